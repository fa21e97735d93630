// The Proxy setting as the read service and the updater read it when stored, and as
// tolvane-cli crawl --proxy takes it when typed.
#include "config/proxy.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(ProxySettingTest, SplitsAtTheLastColonAndReadsThePort) {
  using Kind = ProxySetting::Kind;
  struct Case {
    const char* text;
    Kind stored;
    const char* host;
    uint16_t port;  // of a stored setting read as a proxy
    Kind typed;
  };
  const Case cases[] = {
      {"", Kind::kDirect, "", 0, Kind::kDirect},
      {"proxy.test:8080", Kind::kProxy, "proxy.test", 8080, Kind::kProxy},
      {"[::1]:3128", Kind::kProxy, "[::1]", 3128, Kind::kProxy},
      {"::1:3128", Kind::kProxy, "::1", 3128, Kind::kProxy},
      {"h:65535", Kind::kProxy, "h", 65535, Kind::kProxy},
      {"h:1", Kind::kProxy, "h", 1, Kind::kProxy},
      {"h:+80", Kind::kProxy, "h", 80, Kind::kProxy},
      {"h:000000000000000080", Kind::kProxy, "h", 80, Kind::kProxy},
      // A stored setting is forgiven what a typed one is refused.
      {"h: 8080", Kind::kProxy, "h", 8080, Kind::kMalformed},
      {"h:8080\n", Kind::kProxy, "h", 8080, Kind::kMalformed},
      {"my proxy:80", Kind::kProxy, "my proxy", 80, Kind::kMalformed},
      {"http://h:80", Kind::kProxy, "http://h", 80, Kind::kMalformed},
      {"h:0000000000000000080", Kind::kProxy, "h", 80, Kind::kMalformed},
      // Neither reads a proxy here; the host is still what stands before the colon.
      {"nohost", Kind::kMalformed, "", 0, Kind::kMalformed},
      {":8080", Kind::kMalformed, "", 0, Kind::kMalformed},
      {"h:", Kind::kMalformed, "h", 0, Kind::kMalformed},
      {"h:0", Kind::kMalformed, "h", 0, Kind::kMalformed},
      {"h:65536", Kind::kMalformed, "h", 0, Kind::kMalformed},
      {"h:-80", Kind::kMalformed, "h", 0, Kind::kMalformed},
      {"h:0x50", Kind::kMalformed, "h", 0, Kind::kMalformed},
      {"h:8 0", Kind::kMalformed, "h", 0, Kind::kMalformed},
      {"localhost:http", Kind::kMalformed, "localhost", 0, Kind::kMalformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ProxySetting stored = ParseProxy(c.text);
    EXPECT_EQ(stored.kind, c.stored);
    EXPECT_EQ(stored.host, c.host);
    EXPECT_EQ(stored.port, c.port);
    const ProxySetting typed = ParseProxy(c.text, ProxySyntax::kTyped);
    EXPECT_EQ(typed.kind, c.typed);
    // What --proxy accepts, the read service uses as it was typed.
    if (typed.kind == Kind::kProxy) {
      EXPECT_EQ(typed.host, stored.host);
      EXPECT_EQ(typed.port, stored.port);
    }
  }
}

}  // namespace
}  // namespace tolvane
