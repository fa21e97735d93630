#include "platform/system_services.h"

#include <gtest/gtest.h>

#include <QString>
#include <string>
#include <vector>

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

// Pages and files open through what the program was linked with: in a program without the
// desktop's services (the command line, these tests) nothing opens and the report's opener
// says so; with openers set, the page goes as WebPageTarget writes it.
TEST(OpenWebPageTest, OpensThroughTheOpenersTheProgramWasLinkedWith) {
  EXPECT_FALSE(OpenTextFile("/tmp/flowers_en.rpt"));
  OpenWebPage("http://www.flowers.test/");  // no opener: nothing happens, nothing crashes

  static std::vector<std::string> pages;
  static std::vector<QString> files;
  SetDesktopOpeners({[](const std::string& target) { pages.push_back(target); },
                     [](const QString& path) {
                       files.push_back(path);
                       return true;
                     }});
  OpenWebPage("/home/me/a b.rpt");
  EXPECT_TRUE(OpenTextFile("/tmp/flowers_en.rpt"));
  SetDesktopOpeners({});
  EXPECT_EQ(pages, std::vector<std::string>{"file:///home/me/a%20b.rpt"});
  EXPECT_EQ(files, std::vector<QString>{"/tmp/flowers_en.rpt"});
}

}  // namespace
}  // namespace tolvane
