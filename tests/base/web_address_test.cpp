#include "base/web_address.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

namespace tolvane {
namespace {

struct Resolution {
  const char* reference;
  const char* expected;  // "" when no web page results
};

// Each reference against `base`, alone and through a base shared by a page's links (into one
// address reused from link to link).
void ExpectResolutions(const std::string& base, std::span<const Resolution> cases) {
  const WebAddressBase shared(base);
  WebAddress reused;
  for (const Resolution& c : cases) {
    const auto resolved = ResolveWebAddress(base, c.reference);
    EXPECT_EQ(resolved ? resolved->Text() : std::string(), c.expected) << c.reference;
    EXPECT_EQ(shared.ResolveInto(c.reference, reused) ? reused.Text() : std::string(), c.expected)
        << c.reference;
  }
}

// The normal and abnormal examples of RFC 3986 (5.4), on an http base, plus what pages write.
TEST(WebAddressTest, ResolvesReferencesAsABrowserDoes) {
  const std::string base = "http://a/b/c/d;p?q";
  const Resolution cases[] = {
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g/"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q"},
      {"g#s", "http://a/b/c/g"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"g..", "http://a/b/c/g.."},
      {"./../g", "http://a/b/g"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"http:g", "http://a/b/c/g"},
      {"HTTPS://Www.Example.TEST:443/x", "https://www.example.test/x"},
      {"https://h.test:8443", "https://h.test:8443/"},
      {"  /spaced path\n", "http://a/spaced%20path"},
      {"mailto:ann@a.test", ""},
      {"tel:+4930123", ""},
      {"javascript:void(0)", ""},
      {"data:text/html,hi", ""},
      {"ftp://a/file", ""},
      {"https://user:key@h.test/", ""},
      {"http://h.test:notaport/", ""},
      {"http:///nohost", ""},
  };
  ExpectResolutions(base, cases);
}

// A base written with dot segments (an address typed so) is read in the one written form
// first, as a browser does: an empty reference or a query alone gives that form, not the
// dots as written.
TEST(WebAddressTest, ABaseWithDotSegmentsGivesTheWrittenForm) {
  const std::string base = "https://WWW.Example.TEST:443/c/./a/../b?q";
  const Resolution cases[] = {
      {"", "https://www.example.test/c/b?q"},
      {"?y", "https://www.example.test/c/b?y"},
      {"#s", "https://www.example.test/c/b?q"},
      {"g", "https://www.example.test/c/g"},
  };
  ExpectResolutions(base, cases);
}

TEST(WebAddressTest, HttpAndHttpsFormsShareOneKey) {
  const auto plain = ParseWebAddress("http://www.a.test/p?x=1");
  const auto secure = ParseWebAddress("https://WWW.A.test:443/p?x=1#top");
  ASSERT_TRUE(plain && secure);
  EXPECT_EQ(plain->WithoutScheme(), secure->WithoutScheme());
  EXPECT_EQ(secure->PathAndQuery(), "/p?x=1");
}

// What the robots.txt cache, the crawl's filing and the read service key on, for the written
// forms one origin or one site takes.
TEST(WebAddressTest, HostOriginAndSiteKey) {
  struct Case {
    const char* address;
    const char* host_name;
    int port;
    const char* origin;
    const char* site_key;
  };
  const Case cases[] = {
      {"HTTPS://WWW.Flowers.test/a?b", "www.flowers.test", 443, "https://www.flowers.test:443",
       "http://www.flowers.test"},
      {"https://www.flowers.test:443/b", "www.flowers.test", 443, "https://www.flowers.test:443",
       "http://www.flowers.test"},
      {"http://www.flowers.test/", "www.flowers.test", 80, "http://www.flowers.test:80",
       "http://www.flowers.test"},
      {"http://www.flowers.test:8080/x", "www.flowers.test", 8080, "http://www.flowers.test:8080",
       "http://www.flowers.test:8080"},
      {"https://www.flowers.test:80/", "www.flowers.test", 80, "https://www.flowers.test:80",
       "http://www.flowers.test:80"},
      {"http://[::1]:81/", "[::1]", 81, "http://[::1]:81", "http://[::1]:81"},
      {"http://[::1]/", "[::1]", 80, "http://[::1]:80", "http://[::1]"},
  };
  for (const Case& c : cases) {
    const auto address = ParseWebAddress(c.address);
    ASSERT_TRUE(address) << c.address;
    EXPECT_EQ(address->HostName(), c.host_name) << c.address;
    EXPECT_EQ(address->Port(), c.port) << c.address;
    EXPECT_EQ(address->Origin(), c.origin) << c.address;
    EXPECT_EQ(address->SiteKey(), c.site_key) << c.address;
  }
}

// What a read service is asked to connect to: user-info is the server's to judge and a host
// may arrive percent-encoded, but the host itself follows the rules of every other address.
TEST(WebAddressTest, TheAddressARequestGoesTo) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://www.flowers.test/a?b", "http://www.flowers.test/a?b"},
      {"http://user:pw@WWW.Flowers.test:8080/", "http://www.flowers.test:8080/"},
      {"http://info@flowers.test/", "http://flowers.test/"},
      {"http://a@b@flowers.test/", "http://flowers.test/"},
      {"http://%77ww.flowers.test/", "http://www.flowers.test/"},
      {"http://b%C3%BCcher.test/",
       "http://b\xC3\xBC"
       "cher.test/"},
      // A decoded delimiter would move the host's end: no host is named.
      {"http://www.flowers.test%3A80/", nullptr},
      {"http://evil.test%40www.flowers.test/", nullptr},
      {"http://user@/x", nullptr},
      {"http://www.flowers.test:0/", nullptr},
      // Two ":" and no "@" left to take the first: no host, where a port once failed to read.
      {"https://user:kps:/x", nullptr},
      {"http://a:b:80/", nullptr},
      {"http:///x", nullptr},
      {"ftp://files.test/", nullptr},
      {"mailto:a@flowers.test", nullptr},
  };
  for (const auto& [text, expected] : cases) {
    const std::optional<WebAddress> address = ParseRequestAddress(text);
    if (expected == nullptr) {
      EXPECT_FALSE(address) << text;
    } else {
      ASSERT_TRUE(address) << text;
      EXPECT_EQ(address->Text(), expected) << text;
    }
  }
}

// Typed and stored text is asked whether it carries a scheme before it is known to be an
// address at all.
TEST(WebAddressTest, SchemeMarkOfTextThatMayBeNoAddress) {
  const std::tuple<const char*, bool, const char*> cases[] = {
      {"http://www.a.test/x", true, "www.a.test/x"},
      {"www.a.test", false, "www.a.test"},
      {"flowers and trees", false, "flowers and trees"},
      {"ftp://files.test/a://b", true, "files.test/a://b"},
      {"://", true, ""},
  };
  for (const auto& [text, marked, after] : cases) {
    EXPECT_EQ(HasSchemeMark(text), marked) << text;
    EXPECT_EQ(AfterSchemeMark(text), after) << text;
  }
}

}  // namespace
}  // namespace tolvane
