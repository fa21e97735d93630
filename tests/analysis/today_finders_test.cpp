// Today's address finders, each through the page scan, so what a case shows is what a crawl
// gets: the finder's name, the order, the marking and the duplicates dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/page_scan.h"
#include "filters/filter_set.h"

namespace tolvane {
namespace {

struct Found {
  std::string address;
  std::string found_by;
  bool marked = false;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& found) {
  return out << found.address << " (" << found.found_by << (found.marked ? ", marked)" : ")");
}

std::vector<Found> Scan(const std::string& html, ScanRules rules = ScanRules::kToday) {
  FilterSet no_words;
  no_words.Compile();
  ScanOptions options;
  options.rules = rules;
  options.links = false;
  std::vector<Found> found;
  for (const FoundAddress& a :
       ScanPage(html, "http://www.flowers.test/", options, no_words).addresses) {
    found.push_back({a.address, std::string(a.found_by), a.marked});
  }
  return found;
}

struct Case {
  const char* what;
  std::string html;
  std::vector<Found> found;
};

void Check(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(Scan(c.html), c.found) << c.what;
}

TEST(TodayFinders, Mailto) {
  Check({
      {"every address of the URL: to, commas, cc, bcc; the subject's is hidden in the tag",
       R"(<a href="mailto:a@x.test,b@x.test?cc=c@x.test&amp;bcc=d@x.test,e@x.test&subject=f@x.test">m</a>)",
       {{"a@x.test", "mailto"},
        {"b@x.test", "mailto"},
        {"c@x.test", "mailto"},
        {"d@x.test", "mailto"},
        {"e@x.test", "mailto"},
        {"f@x.test", "tag", true}}},
      {"percent-encoding decoded",
       R"(<a href="mailto:coach%2Bjuniors%40x.test">m</a>)",
       {{"coach+juniors@x.test", "mailto"}}},
      {"references in the link decoded",
       R"(<a href="&#109;ailto:ann&#64;x.test">m</a>)",
       {{"ann@x.test", "mailto"}}},
      {"its visible text is the same address",
       R"(<a href="MAILTO:Ann@X.test">ann@x.test</a>)",
       {{"Ann@X.test", "mailto"}}},
      {"mail links first, wherever they stand",
       R"(<p>p@x.test</p><a href='mailto:m@x.test'>write</a>)",
       {{"m@x.test", "mailto"}, {"p@x.test", "text"}}},
      {"a mail link to nothing that is an address", R"(<a href="mailto:?subject=hi">m</a>)", {}},
  });
}

TEST(TodayFinders, VisibleText) {
  Check({
      {"every address of a stretch",
       "<p>a@x.test or b@x.test, c@y.coffee</p>",
       {{"a@x.test", "text"}, {"b@x.test", "text"}, {"c@y.coffee", "text"}}},
      {"pieces split by tags and comments join",
       "<p>ann<span>@</span>x.test bob<!-- -->@x<wbr>.test</p>",
       {{"ann@x.test", "text"}, {"bob@x.test", "text"}}},
      {"block elements do not run into each other",
       "<td>ann@x.test</td><td>Next</td>",
       {{"ann@x.test", "text"}}},
      {"written with references",
       "<p>ann&#64;x&period;test &#98;ob&#x40;x.test</p>",
       {{"ann@x.test", "entity"}, {"bob@x.test", "entity"}}},
      {"an address inside a script is no text", "<script>var a = 1;</script><p>none</p>", {}},
  });
}

std::string Cloudflare(std::string_view address, unsigned key) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex = {kHex[key >> 4], kHex[key & 15]};
  for (unsigned char c : address) {
    hex += kHex[(c ^ key) >> 4];
    hex += kHex[(c ^ key) & 15];
  }
  return hex;
}

TEST(TodayFinders, Cloudflare) {
  Check({
      {"the attribute",
       R"(<span class="__cf_email__" data-cfemail=")" + Cloudflare("ann@x.test", 0x3c) +
           R"(">[email&#160;protected]</span>)",
       {{"ann@x.test", "cloudflare"}}},
      {"the link target",
       R"(<a href="/cdn-cgi/l/email-protection#)" + Cloudflare("bob@x.test", 0xa5) +
           R"(">write</a>)",
       {{"bob@x.test", "cloudflare"}}},
      {"a decoded text that is no address",
       R"(<span data-cfemail=")" + Cloudflare("no address", 0x11) + R"("></span>)",
       {}},
      {"cut short or not hexadecimal",
       R"(<span data-cfemail="3c"></span><a href="/cdn-cgi/l/email-protection#zz">x</a>)",
       {}},
  });
}

TEST(TodayFinders, WrittenOutAtAndDot) {
  Check({
      {"bracketed at", "<p>ann [at] x.test</p>", {{"ann@x.test", "at-dot"}}},
      {"round and curly brackets, no blanks",
       "<p>ann(at)x.test bob{at}x.test</p>",
       {{"ann@x.test", "at-dot"}, {"bob@x.test", "at-dot"}}},
      {"bracketed at and dot, dotted name",
       "<p>ann [dot] lee [at] mail [dot] x [dot] test</p>",
       {{"ann.lee@mail.x.test", "at-dot"}}},
      {"spaced at and dot", "<p>write to ann at x dot test</p>", {{"ann@x.test", "at-dot"}}},
      {"capitals",
       "<p>ANN AT X DOT TEST and bob AT x.test</p>",
       {{"ANN@X.TEST", "at-dot"}, {"bob@x.test", "at-dot"}}},
      {"French", "<p>ann [arobase] x [point] test</p>", {{"ann@x.test", "at-dot"}}},
      {"a real @ with a written-out dot", "<p>ann@x [dot] test</p>", {{"ann@x.test", "at-dot"}}},
      {"full-width forms",
       "<p>招聘：hr＠x.test，press［at］x.test</p>",
       {{"hr@x.test", "at-dot"}, {"press@x.test", "at-dot"}}},
      {"prose stays prose",
       "<p>meet at noon; find us at shop.test; at home dot com-ish; look (at) this</p>",
       {}},
      {"not a top-level domain", "<p>ann [at] x [dot] nothing</p>", {}},
      {"the guard holds for decoded forms too", "<p>you [at] example [dot] com</p>", {}},
  });
}

TEST(TodayFinders, Scripts) {
  Check({
      {"JSON-LD",
       R"(<script type="application/ld+json">{"email":"ann@x.test"}</script>)",
       {{"ann@x.test", "script"}}},
      {"escapes read",
       R"(<script id="__NEXT_DATA__">{"a":"bob\u0040x.test","b":"c\x40x.test","u":"https:\/\/x.test"}</script>)",
       {{"bob@x.test", "script"}, {"c@x.test", "script"}}},
      {"a key of an error tracker is no address",
       R"(<script>init({dsn:"https://9f3a1b2c3d4e5f60718293a4b5c6d7e8@o1.ingest.sentry.io/2"})</script>)",
       {}},
  });
}

TEST(TodayFinders, Tags) {
  Check({
      {"a lone address in a tag is marked",
       R"(<input value="ann@x.test">)",
       {{"ann@x.test", "tag", true}}},
      {"every address of a tag, none marked",
       R"(<input value="a@x.test b@x.test">)",
       {{"a@x.test", "tag"}, {"b@x.test", "tag"}}},
      {"an address also in view counts in view",
       R"(<input value="a@x.test"><p>A@X.test</p>)",
       {{"A@X.test", "text"}}},
      {"image names are no addresses",
       R"(<img src="/img/logo@2x.png" srcset="/a@3x.webp 3x, /b@1.5x.studio 2x">)",
       {}},
      {"a URL's user-info is no address", R"(<a href="https://key@cdn.x.test/lib.js">x</a>)", {}},
      {"a tag never closed is dropped, as browsers drop it",
       R"(<p>x</p><input value="a@x.test")",
       {}},
  });
}

TEST(TodayFinders, OneRowPerAddressInItsIdnaForm) {
  EXPECT_EQ(Scan("<p>a@bäcker.test A@xn--bcker-gra.test</p>"),
            (std::vector<Found>{{"a@bäcker.test", "text"}}));
}

TEST(TodayFinders, ClassicRulesStayAsTheyWere) {
  // What classic finds of today's forms: the tag's first address, marked; nothing else.
  EXPECT_EQ(Scan(R"(<p>a@shop.aura.coffee and b@x.test</p><p>c [at] x [dot] test</p>)",
                 ScanRules::kClassic),
            (std::vector<Found>{{"a@shop.aura", "text"}}));
}

}  // namespace
}  // namespace tolvane
