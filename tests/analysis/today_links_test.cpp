#include <gtest/gtest.h>

#include <string>

#include "analysis/today_links.h"

namespace tolvane {
namespace {

struct Resolution {
  const char* reference;
  const char* expected;  // "" when no web page results
};

// The normal and abnormal examples of RFC 3986 (5.4), on an http base, plus what pages write.
TEST(TodayLinksTest, ResolvesReferencesAsABrowserDoes) {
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
  for (const Resolution& c : cases) {
    const auto resolved = ResolveWebAddress(base, c.reference);
    EXPECT_EQ(resolved ? resolved->Text() : std::string(), c.expected) << c.reference;
  }
}

TEST(TodayLinksTest, HttpAndHttpsFormsShareOneKey) {
  const auto plain = ParseWebAddress("http://www.a.test/p?x=1");
  const auto secure = ParseWebAddress("https://WWW.A.test:443/p?x=1#top");
  ASSERT_TRUE(plain && secure);
  EXPECT_EQ(plain->WithoutScheme(), secure->WithoutScheme());
  EXPECT_EQ(secure->PathAndQuery(), "/p?x=1");
}

TEST(TodayLinksTest, FindsTheLinksOfAPageAndLeavesOutWhatIsNoPage) {
  const std::string page =
      "<html><head><base href=\"https://cdn.site.test/docs/\">"
      "<script>var s = '<a href=\"/in-script\">';</script><style>a{}</style></head><body>"
      "<!-- <a href=\"/commented\"> -->"
      "<a\n  class=\"x\"\n  href = \"team.html?x=1&amp;y=2#people\"\n>Team</a>"
      "<A HREF='../about/'>About</A>"
      "<a href=//other.test/p>Other</a>"
      "<area href=\"map.html\"><iframe src=\"/frame.html\"></iframe>"
      "<a href=\"tel:123\">call</a><a href=\"mailto:x@y.test\">mail</a>"
      "<a href=\"/cdn-cgi/l/email-protection#abcd\">hidden</a>"
      "<a href=\"logo.PNG\">img</a><a href=\"font.woff2\">f</a><a href=\"app.js\">s</a>"
      "<a name=\"no-target\">x</a>"
      "<a href=\"broken";
  bool has_tags = false;
  const std::vector<std::string> links = TodayLinks(page, "http://site.test/index.html", &has_tags);
  EXPECT_TRUE(has_tags);
  const std::vector<std::string> expected = {
      "https://cdn.site.test/docs/team.html?x=1&y=2",
      "https://cdn.site.test/about/",
      "https://other.test/p",
      "https://cdn.site.test/docs/map.html",
      "https://cdn.site.test/frame.html",
  };
  EXPECT_EQ(links, expected);
}

TEST(TodayLinksTest, ABaseThatLeadsNowhereIsIgnored) {
  for (const char* base : {"<base href=\"javascript:alert(1)\">", "<base href=\"ftp://x/\">",
                           "<base href=\"http://\">", "<base href=\"\x01\xff\">"}) {
    const std::string page = std::string(base) + "<a href=\"next.html\">n</a>";
    const auto links = TodayLinks(page, "https://www.site.test/dir/page.html");
    ASSERT_EQ(links.size(), 1u) << base;
    EXPECT_EQ(links[0], "https://www.site.test/dir/next.html") << base;
  }
}

TEST(TodayLinksTest, HostilePagesEndWithoutHarm) {
  // Unclosed quotes, tags and comments, and a million "<" in a row.
  const std::string pages[] = {std::string(1000000, '<'), "<a href=\"" + std::string(100000, 'x'),
                               "<!--" + std::string(100000, '-'), "<a " + std::string(100000, '='),
                               [] {
                                 std::string many;
                                 for (int i = 0; i < 100000; ++i) many += "<base ";
                                 return many;
                               }()};
  for (const std::string& page : pages) {
    EXPECT_TRUE(TodayLinks(page, "http://a.test/").empty());
  }
}

}  // namespace
}  // namespace tolvane
