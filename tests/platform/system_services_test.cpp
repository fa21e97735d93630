#include "platform/system_services.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(OpenWebPageTest, WebAddressesPassUnchangedAndPathsBecomeFileAddresses) {
  struct Case {
    const char* address;
    const char* target;
  } cases[] = {
      {"http://www.flowers.test/a.html", "http://www.flowers.test/a.html"},
      {"HTTP://WWW.Flowers.test/", "HTTP://WWW.Flowers.test/"},
      {"https://secure.test/x", "https://secure.test/x"},
      {"HTTPS://Secure.test/x", "HTTPS://Secure.test/x"},
      {"/home/me/My Reports/flowers_en.rpt", "file:///home/me/My%20Reports/flowers_en.rpt"},
      {"C:\\Program Files\\report\\a b.rpt", "file:///C:/Program%20Files/report/a%20b.rpt"},
  };
  for (const Case& c : cases) EXPECT_EQ(WebPageTarget(c.address), c.target) << c.address;
}

}  // namespace
}  // namespace tolvane
