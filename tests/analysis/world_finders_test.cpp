// Today's finders on the writing of pages in every language and script: the edges of an
// address by general category, string escapes, addresses a script joins from parts, and the
// text each finding carries beside it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/page_scan.h"
#include "analysis/script_joins.h"
#include "filters/filter_set.h"

namespace tolvane {
namespace {

// Each test hands small pages to ScanPage and compares what comes back, in order, with a written
// list. Scan boils a page's findings down to pairs of address and the way it was found, and Check
// runs a table of such pages through it. The last test works on ScanToday's findings directly,
// because it needs the context that Scan drops. A filter set without words is used throughout, so
// no result depends on a word list.
struct Found {
  std::string address;
  std::string found_by;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& found) {
  return out << found.address << " (" << found.found_by << ")";
}

// The filter set is compiled even though it holds no words, and link collecting is switched off
// because these tests look at addresses alone. Passing kClassic runs the same page under the older
// rules, with all other options equal.
PageFindings ScanToday(const std::string& html, ScanRules rules = ScanRules::kToday) {
  FilterSet no_words;
  no_words.Compile();
  ScanOptions options;
  options.rules = rules;
  options.links = false;
  return ScanPage(html, "http://www.flowers.test/", options, no_words);
}

std::vector<Found> Scan(const std::string& html) {
  std::vector<Found> found;
  // The temporary findings live until the loop ends because the range names their data member
  // directly. Going through a function that returns a reference would lose that.
  for (const FoundAddress& a : ScanToday(html).addresses) {
    found.push_back({a.address, std::string(a.found_by)});
  }
  return found;
}

// An empty found list is a real expectation: the page must give no address at all.
struct Case {
  const char* what;
  std::string html;
  std::vector<Found> found;
};

void Check(const std::vector<Case>& cases) {
  // The whole lists are compared, so an extra address, a missing one or another order fails the
  // case. EXPECT lets the remaining cases run, and what tells which page failed.
  for (const auto& c : cases) EXPECT_EQ(Scan(c.html), c.found) << c.what;
}

TEST(WorldFinders, AnAddressEndsAtWhatCannotBePartOfIt) {
  Check({
      {"Arabic comma", "<p>البريد: a@x.test، b</p>", {{"a@x.test", "text"}}},
      {"Devanagari danda and double danda",
       "<p>ईमेल: a@x.test। b@x.test॥</p>",
       {{"a@x.test", "text"}, {"b@x.test", "text"}}},
      {"inside right-to-left and left-to-right marks",
       "<p>"
       "\u200f"
       ""
       "a@x.test"
       "\u200f"
       " "
       "\u200e"
       ""
       "b@x.test"
       "\u200e"
       "</p>",
       {{"a@x.test", "text"}, {"b@x.test", "text"}}},
      {"after a zero-width non-joiner",
       "<p>ایمیل:"
       "\u200c"
       ""
       "a@x.test</p>",
       {{"a@x.test", "text"}}},
      {"Greek ano teleia and Armenian full stop",
       "<p>a@x.test· b@x.test։</p>",
       {{"a@x.test", "text"}, {"b@x.test", "text"}}},
      {"a typographic apostrophe after the domain", "<p>a@x.test’ye</p>", {{"a@x.test", "text"}}},
      {"Thai written on both sides without blanks",
       "<p>อีเมลa@x.testหรือ</p>",
       {{"a@x.test", "text"}}},
      {"Arabic right before the name", "<p>للدعمsupport@x.test</p>", {{"support@x.test", "text"}}},
      {"Cyrillic after a colon with no blank, and a Cyrillic address whole",
       "<p>почта:a@x.test почта@примеры.рф</p>",
       {{"a@x.test", "text"}, {"почта@примеры.рф", "text"}}},
      {"a sentence after an address that starts with a dot word is the sentence's",
       "<p>ann@x.test Point final. bo@x.test punto de venta</p>",
       {{"ann@x.test", "text"}, {"bo@x.test", "text"}}},
      {"a Latin name beyond ASCII stays whole",
       "<p>Jürgen.Müller@x.test</p>",
       {{"Jürgen.Müller@x.test", "text"}}},
  });
}

TEST(WorldFinders, StringEscapesAreReadBeforeFinding) {
  Check({
      {"a \\n before a name in a script is a line break",
       R"(<script>var s = "Contact:\nnina@x.test";</script>)",
       {{"nina@x.test", "script"}}},
      {"the same in a JSON attribute, with references",
       R"(<div data-props="{&quot;t&quot;:&quot;Mail:\nnina@x.test\tok&quot;}"></div>)",
       {{"nina@x.test", "tag"}}},
      {"\\u0040 and a \\u00e4 in the domain of a JSON attribute",
       R"(<div data-page='{"a":"info\u0040b\u00e4cker.test"}'></div>)",
       {{"info@bä"
         "cker.test",
         "tag"}}},
      {"surrogate pairs in a script do not break the text around",
       R"(<script>x = "\ud83d\ude00 hi\u0040x.test";</script>)",
       {{"hi@x.test", "script"}}},
      {"JSON escaped twice in a streamed payload",
       R"(<script>self.__next_f.push([1,"{\"e\":\"press\\u0040x.test\"}"])</script>)",
       {{"press@x.test", "script"}}},
      {"a reference inside JSON in a script",
       R"(<script type="application/json">{"h":"ann&#64;x.test"}</script>)",
       {{"ann@x.test", "script"}}},
      {"a \\t left standing in visible text",
       R"(<pre>"a":"\tops@x.test"</pre>)",
       {{"ops@x.test", "text"}}},
  });
}

TEST(WorldFinders, AddressesAScriptJoinsFromParts) {
  Check({
      {"data-* attributes named for their parts",
       R"(<span data-user="hola" data-domain="estudi" data-tld="test"></span>)",
       {{"hola@estudi.test", "attributes"}}},
      {"names that say nothing, in the order the page's script reads them",
       R"(<i data-b="x.test" data-a="ann"></i><script>e.innerText = el.dataset.a + '@' + el.dataset.b;</script>)",
       {{"ann@x.test", "attributes"}}},
      {"names that say nothing and no script that reads them",
       R"(<i data-b="x.test" data-a="ann"></i>)",
       {}},
      {"literals joined around an @, through names set to literals",
       R"(<script>var u = 'ann'; var d = "x.test"; el.textContent = u + '@' + d;</script>)",
       {{"ann@x.test", "joined"}}},
      {"document.write of a mail link in pieces, String.fromCharCode",
       R"(<script>document.write('<a href="mai' + 'lto:' + 'bo' + String.fromCharCode(64) + 'x.test">');</script>)",
       {{"bo@x.test", "joined"}}},
      {"an array joined, reversed first",
       R"(<script>a = ['x.test', 'cy'].reverse().join('@');</script>)",
       {{"cy@x.test", "joined"}}},
      {"a literal reversed",
       R"(<script>a = 'tset.x@id'.split('').reverse().join('');</script>)",
       {{"di@x.test", "joined"}}},
      {"joins that are no address", R"(<script>a = 'width: ' + w + '@' + '2x';</script>)", {}},
      {"a reversed span shown forwards",
       R"(<span style="unicode-bidi:bidi-override; direction:rtl">tset.x@ofni</span>)",
       {{"info@x.test", "reversed"}}},
      {"a class of the style sheet",
       R"(<style>.r{direction:rtl;unicode-bidi:bidi-override}</style><b class="x r">tset.x@ofni</b>)",
       {{"info@x.test", "reversed"}}},
      {"<bdo dir=rtl>", R"(<bdo dir="rtl">tset.x@ofni</bdo>)", {{"info@x.test", "reversed"}}},
      {"bidi-override without rtl reverses nothing",
       R"(<span style="unicode-bidi:bidi-override">tset.x@ofni</span>)",
       {}},
  });
  // Calls the joiner without a page around it: the three literals come back as one string, and the
  // sum of numbers adds no entry.
  EXPECT_EQ(JoinedLiterals("x = 'a' + '@' + 'b.test'; y = 1 + 2;"),
            std::vector<std::string>{"a@b.test"});
}

TEST(WorldFinders, EveryFindingCarriesTheTextAroundIt) {
  // Longer than the forty characters a context reaches, so the number of x left in each expected
  // text shows how much of the window the words have used up.
  const std::string before(60, 'x');
  const PageFindings found = ScanToday(
      "<p>Sales and orders:\n  write to <b>ann@shop.test</b> any day</p>"
      "<p>" +
      before + " the office: bo [at] shop [dot] test, by noon. " + before +
      "</p>"
      "<a href=\"mailto:cy@shop.test\">our press desk</a>"
      "<p>البريد: di@shop.test،</p>");
  // Stops the test here on a wrong count, since the lines below index all four entries. They are
  // not in page order: the mail link comes first, then the two plain addresses, then the one
  // written out with [at] and [dot].
  ASSERT_EQ(found.addresses.size(), 4u);
  // A mail link's address: the page around the link, its text read.
  EXPECT_EQ(found.addresses[0].address, "cy@shop.test");
  // Before the address stand 39 x and the blank from the paragraph's end, 40 in all. After it the
  // page ends before forty characters are reached.
  EXPECT_EQ(found.addresses[0].context,
            std::string(39, 'x') + " cy@shop.test our press desk البريد: di@shop.test،");
  // Forty characters each side, blocks and runs of blanks one blank, on one line.
  EXPECT_EQ(found.addresses[1].context,
            "Sales and orders: write to ann@shop.test any day " + std::string(31, 'x'));
  EXPECT_EQ(found.addresses[2].address, "di@shop.test");
  // The words between the x and the address take 24 characters, leaving 16 x. Each Arabic letter
  // counts as one character, though it is two bytes in UTF-8. The link's own address is absent
  // because it stands only in the href.
  EXPECT_EQ(found.addresses[2].context,
            std::string(16, 'x') + " our press desk البريد: di@shop.test،");
  // Written out: from the name to the domain's ending.
  EXPECT_EQ(found.addresses[3].address, "bo@shop.test");
  EXPECT_EQ(found.addresses[3].context, std::string(27, 'x') +
                                            " the office: bo [at] shop [dot] test, by noon. " +
                                            std::string(29, 'x'));
  for (const FoundAddress& a : ScanToday("<p>ann@shop.test</p>", ScanRules::kClassic).addresses) {
    EXPECT_EQ(a.context, "") << "classic rows stay as they were";
  }
}

}  // namespace
}  // namespace tolvane
