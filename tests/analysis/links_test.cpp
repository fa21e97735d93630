/*
 * Checks how a link target found on a page becomes an absolute address, and how a page address is
 * cut to its path, folder and site root. Targets that lead to no page, such as scripts, mail links
 * and empty text, come back as an empty string. Results are compared character by character, so
 * letter case and added slashes are part of what is pinned.
 */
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
  // A climb drops straight to the site root: "../x.html" on /a/b/c.html gives /x.html. An absolute
  // target keeps its host's capitals, but its scheme is put in small letters and a missing path
  // becomes a slash. A page below users/hosted resolves against the hosted folder itself, so the
  // "me" level disappears from the result.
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
  // A slash is added even when the address already ends in one, which is why the second result
  // ends in two. Empty input stays empty.
  EXPECT_EQ(GetPagePath(Page), Page + "/");
  EXPECT_EQ(GetPagePath(R + "/"), R + "//");
  EXPECT_EQ(GetPagePath(""), "");
  EXPECT_EQ(GetPageFolder(Page), R + "/a/");
  EXPECT_EQ(GetPageFolder("no-slash"), "");
  // A named string is needed here because GetSiteRoot writes to its argument; the host's capitals
  // survive in both the result and the changed text.
  std::string bare = "WWW.Flowers.test/a/";
  EXPECT_EQ(GetSiteRoot(bare), "http://WWW.Flowers.test");
  EXPECT_EQ(bare, "http://WWW.Flowers.test/a/");  // the caller's text gains the scheme
}

}  // namespace
}  // namespace tolvane
