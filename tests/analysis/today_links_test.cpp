#include "analysis/today_links.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvane {
namespace {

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
