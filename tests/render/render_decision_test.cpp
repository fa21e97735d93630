// The auto decision from the static page alone: each page of the scripted site, and the
// shapes of page that must not be rendered for nothing.
#include "render/render_decision.h"

#include <gtest/gtest.h>

#include "tests/fixtureweb/render_web.h"

namespace tolvane::testing {
namespace {

// The page bodies are handed straight to ReadStaticPageSigns, so nothing is fetched or rendered
// here. Each scripted page carries its own expected answer in needs_browser, which means a page
// added to the site is checked without a change to this test.
TEST(StaticPageSigns, EveryScriptedPageIsJudgedAsItNeeds) {
  fixture::FixtureWeb web;
  const fixture::ScriptedSite site = fixture::InstallScriptedWeb(web);
  for (const fixture::ScriptedPage& page : site.pages) {
    const StaticPageSigns signs = ReadStaticPageSigns(page.body.toStdString());
    EXPECT_EQ(signs.needs_browser, page.needs_browser)
        << page.path.toStdString() << " (" << page.exercises.toStdString() << "): " << signs.reason;
  }
}

TEST(StaticPageSigns, TableOfPageShapes) {
  // Six hundred characters of plain text make a page that already shows content. In the rows that
  // use it, only the markup around the text can call for a browser.
  const std::string text(600, 'x');
  struct Case {
    const char* name;
    std::string html;
    bool needs_browser;
    const char* reason_holds;
  };
  // Several rows differ from a neighbour in one respect. An application root with a script needs a
  // browser, but the same kind of root without a script, or already filled with text, does not. An
  // address a script fetches counts, while the /collect call does not.
  const Case cases[] = {
      {"angular root", "<body><app-root></app-root><script src=main.js></script></body>", true,
       "application shell"},
      {"react root, no scripts", "<body><div id=\"root\"></div></body>", false, "without"},
      {"root with a page of text",
       "<body><div id=\"root\"><p>" + text + "</p></div><script src=a.js></script></body>", false,
       "without"},
      {"data attribute", "<p>" + text + "</p><div data-endpoint=\"/api/team\"></div>", true,
       "/api/team"},
      {"jQuery ajax", "<p>" + text + "</p><script>$.getJSON('/people.json', f)</script>", true,
       "/people.json"},
      {"analytics fetch", "<p>" + text + "</p><script>fetch('/collect?v=1')</script>", false,
       "without"},
      {"char code", "<p>" + text + "</p><script>x=String.fromCharCode(64)</script>", true,
       "parts of an address"},
      {"whole address in a script", "<p>" + text + "</p><script>var m='ann@x.test'</script>", false,
       "without"},
      {"noscript about cookies", "<p>" + text + "</p><noscript><img src=p.gif></noscript>", false,
       "without"},
      {"noscript asks", "<noscript><p>You need to <b>enable JavaScript</b>.</p></noscript>", true,
       "noscript"},
  };
  for (const Case& c : cases) {
    const StaticPageSigns signs = ReadStaticPageSigns(c.html);
    EXPECT_EQ(signs.needs_browser, c.needs_browser) << c.name << ": " << signs.reason;
    // Only a part of the reason is compared, so its wording can change around that part. Rows that
    // need no browser look for "without".
    EXPECT_NE(signs.reason.find(c.reason_holds), std::string::npos)
        << c.name << ": " << signs.reason;
  }
}

}  // namespace
}  // namespace tolvane::testing
