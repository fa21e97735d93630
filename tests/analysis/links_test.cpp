#include "analysis/links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/site_root.h"

namespace tolvane {
namespace {

const std::string R = "http://www.flowers.test";
const std::string Page = R + "/a/b.html";

struct AbsoluteCase {
  const char* what;
  std::string base;
  std::string link;
  std::string expected;
};

TEST(MakeAbsoluteLink, ResolvesTargetsAgainstThePage) {
  const std::vector<AbsoluteCase> cases = {
      {"site-relative", Page, "/x.html", R + "/x.html"},
      {"page-relative", Page, "x.html", R + "/a/x.html"},
      {"two climbs resolve against the site root", Page, "../../x.html", R + "/x.html"},
      {"one climb resolves against the site root too", R + "/a/b/c.html", "../x.html",
       R + "/x.html"},
      {"a climb to nothing", Page, "../", ""},
      {"fragment", Page, "#top", Page + "/#top"},
      {"javascript", Page, "javascript:void(0)", ""},
      {"javascript in capitals", Page, "JavaScript:go()", ""},
      {"mailto", Page, "mailto:info@flowers.test", ""},
      {"mailto in capitals", Page, "MAILTO:info@flowers.test", ""},
      {"another host in capitals without a path", Page, "HTTP://WWW.OTHER.TEST",
       "http://WWW.OTHER.TEST/"},
      {"an absolute address with a path", Page, "http://www.other.test/p.html",
       "http://www.other.test/p.html"},
      {"empty target", Page, "", ""},
      {"bare site base", R, "x.html", R + "/x.html"},
      {"site base with its slash", R + "/", "x.html", R + "/x.html"},
      {"hosted pages resolve against the hosted folder", R + "/users/hosted/me/p.html", "q.html",
       R + "/users/hosted/q.html"},
      {"hosted in capitals", R + "/Users/HOSTED/me/p.html", "q.html", R + "/Users/HOSTED/q.html"},
      {"https is a relative path here", Page, "https://www.x.test/", R + "/a/https://www.x.test/"},
      {"two slashes are site-relative", Page, "//cdn.test/x.js", R + "//cdn.test/x.js"},
      {"dot slash", Page, "./x.html", R + "/a/./x.html"},
      {"a base without a scheme gains it", "www.flowers.test/a/b.html", "x.html", R + "/a/x.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeAbsoluteLink(c.base, c.link), c.expected) << c.what;
}

TEST(PageAddresses, PathFolderAndSiteRoot) {
  EXPECT_EQ(GetPagePath(Page), Page + "/");
  EXPECT_EQ(GetPagePath(R + "/"), R + "//");
  EXPECT_EQ(GetPagePath(""), "");
  EXPECT_EQ(GetPageFolder(Page), R + "/a/");
  EXPECT_EQ(GetPageFolder("no-slash"), "");
  std::string bare = "WWW.Flowers.test/a/";
  EXPECT_EQ(GetSiteRoot(bare), "http://WWW.Flowers.test");
  EXPECT_EQ(bare, "http://WWW.Flowers.test/a/");  // the caller's text gains the scheme
}

struct FilingCase {
  const char* what;
  bool search_mode;
  int correlation;
  int channel;
  char digit;
  int64_t page_depth;
  std::string link;
  int expected_list;  // -1: nothing filed
  std::string expected_link;
  int64_t expected_depth;
};

TEST(FileLink, FilesEachLinkInTheRightList) {
  const std::string other = "http://www.other.test/p.html";
  const std::vector<FilingCase> cases = {
      {"same site on the main channel, list 3", true, 1, 0, '3', 1, R + "/x.html", 3, R + "/x.html",
       1},
      {"list digit 0 names Expand10Links", true, 1, 0, '0', 1, R + "/x.html", 10, R + "/x.html", 1},
      {"a digit that names no list", true, 1, 0, 'x', 1, R + "/x.html", -1, "", 0},
      {"the page itself", true, 1, 0, '3', 1, Page, -1, "", 0},
      {"a trailing slash is dropped", true, 1, 0, '3', 1, R + "/dir/", 3, R + "/dir", 1},
      {"other site, Correlation 1", true, 1, 0, '3', 1, other, 0, other, 1},
      {"other site, keyword project with Correlation 0", true, 0, 0, '3', 1, other, -1, "", 0},
      {"other site, address project with Correlation 0", false, 0, 0, '3', 1, other, 0, other, 1},
      {"other site without a path", true, 1, 0, '3', 1, "http://WWW.OTHER.TEST/", 0,
       "http://WWW.OTHER.TEST", 1},
      {"microsoft in any case", false, 1, 0, '3', 1, "http://www.MicroSoft.test/x", -1, "", 0},
      {"https", false, 1, 0, '3', 1, R + "/a/https://www.x.test/", -1, "", 0},
      {"fragment", false, 1, 0, '3', 1, Page + "/#top", -1, "", 0},
      {"encyclopedia on the main channel", false, 1, 0, '3', 1, "http://en.Wikipedia.org/wiki/Rose",
       -1, "", 0},
      {"encyclopedia on an expansion channel", false, 1, 4, '0', 1,
       "http://en.wikipedia.org/wiki/Rose", 0, "http://en.wikipedia.org/wiki/Rose", 1},
      {"same site on an expansion channel, one deeper", true, 1, 4, '0', 2, R + "/x.html", 4,
       R + "/x.html", 3},
      {"an expansion page may file its own address", true, 1, 4, '0', 0, Page, 4, Page, 1},
      {"other site from an expansion channel", true, 1, 7, '0', 5, other, 0, other, 1},
      {"microsoft on an expansion channel", true, 1, 7, '0', 0, R + "/microsoft.html", -1, "", 0},
  };
  for (const auto& c : cases) {
    PageState state;
    state.SearchMode = c.search_mode;
    ScanSettings settings;
    settings.Correlation = c.correlation;
    FileLink(state, settings, c.channel, c.link, Page, c.digit, c.page_depth);
    int filed_in = -1;
    int64_t total = 0;
    for (int list = 0; list < kChannelCount; ++list) {
      total += state.lists[list].Count();
      if (state.lists[list].Count() > 0) filed_in = list;
    }
    EXPECT_EQ(filed_in, c.expected_list) << c.what;
    EXPECT_LE(total, 1) << c.what;
    if (filed_in >= 0) {
      EXPECT_EQ(state.lists[filed_in][0].Link, c.expected_link) << c.what;
      EXPECT_EQ(state.lists[filed_in][0].LinkDepth, c.expected_depth) << c.what;
    }
  }
}

TEST(FileLink, FilesEachSiteOnceAndEachPageOnce) {
  PageState state;
  state.MainLinks().Append({"http://www.known.test/start.html", 1});
  ScanSettings settings;
  for (int round = 0; round < 2; ++round) {
    for (const char* link : {"http://www.other.test/p.html", "http://www.other.test/q.html",
                             "http://www.known.test/r.html", "http://www.flowers.test/x.html",
                             "http://www.flowers.test/y.html", "http://www.flowers.test/X.html"}) {
      FileLink(state, settings, 0, link, Page, '1', 1);
    }
  }
  ASSERT_EQ(state.MainLinks().Count(), 2);
  EXPECT_EQ(state.MainLinks()[1].Link, "http://www.other.test/p.html");
  ASSERT_EQ(state.ExpandLinks(1).Count(), 3);  // letter case counts between pages
  EXPECT_EQ(state.ExpandLinks(1)[2].Link, "http://www.flowers.test/X.html");
}

}  // namespace
}  // namespace tolvane
