/*
 * Checks ScanPage, which turns one page's text into a set of findings: title, addresses with the
 * way each was found, link targets and flags about tags and filter words. It is given the page
 * address to resolve links, the options and a compiled filter set, and it keeps no crawl state.
 * The tables cover address order and marking, the title, the word filters and the link walk in
 * turn.
 */
#include "analysis/page_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/filter_set.h"

namespace tolvane {
namespace {

const std::string R = "http://www.flowers.test";
const std::string Page = R + "/a/b.html";

// A comparable and printable copy of a found address, holding its own strings.
struct Found {
  std::string address;
  std::string found_by;
  bool marked;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& found) {
  return out << found.address << " (" << found.found_by << (found.marked ? ", marked)" : ")");
}

std::vector<Found> AddressesOf(const PageFindings& findings) {
  std::vector<Found> found;
  for (const FoundAddress& a : findings.addresses) {
    found.push_back({a.address, std::string(a.found_by), a.marked});
  }
  return found;
}

struct AddressCase {
  const char* what;
  std::string html;
  std::vector<Found> found;
};

TEST(ScanPage, TakesTheAddressesOfOnePage) {
  // Addresses come in the order mailto, text, tag, and one found by an earlier route is not
  // repeated by a later one, whatever its case. Marking looks at what is left: with a@ and b@ in
  // tags and A@ in the text, a@ drops out, b@ is the only in-tag address and so it is marked.
  // Without the text, both stay and neither is marked.
  const std::vector<AddressCase> cases = {
      {"a mailto anchor with its address as text gives one address",
       R"(<p><a href="mailto:info@flowers.test">info@flowers.test</a></p>)",
       {{"info@flowers.test", "mailto", false}}},
      {"a lone in-tag address is marked",
       R"(<form><input type="text" value="sales@flowers.test"></form>)",
       {{"sales@flowers.test", "tag", true}}},
      {"two in-tag addresses are not marked",
       R"(<input value="a@flowers.test"><input value="b@flowers.test">)",
       {{"a@flowers.test", "tag", false}, {"b@flowers.test", "tag", false}}},
      {"only the first address of a text run",
       "<p>a@flowers.test or b@flowers.test</p>",
       {{"a@flowers.test", "text", false}}},
      {"only the first address of a tag",
       R"(<input value="a@flowers.test b@flowers.test">)",
       {{"a@flowers.test", "tag", true}}},
      {"text and anchor addresses come before in-tag ones",
       R"(<input value="t@flowers.test"><p>p@flowers.test</p>)",
       {{"p@flowers.test", "text", false}, {"t@flowers.test", "tag", true}}},
      {"mail links come before the text, wherever they stand",
       R"(<p>p@flowers.test</p><a href="mailto:m@flowers.test">write</a>)",
       {{"m@flowers.test", "mailto", false}, {"p@flowers.test", "text", false}}},
      {"an in-tag address also in the text counts as text",
       R"(<input value="a@flowers.test"><p>A@Flowers.test</p><input value="b@flowers.test">)",
       {{"A@Flowers.test", "text", false}, {"b@flowers.test", "tag", true}}},
      {"a mailto anchor in capitals",
       R"(<A HREF="MAILTO:BOB@FLOWERS.TEST">mail</A>)",
       {{"BOB@FLOWERS.TEST", "mailto", false}}},
      {"a mailto text outside an anchor is an in-tag address",
       R"(<link rel="x" href="mailto:x@flowers.test">)",
       {{"x@flowers.test", "tag", true}}},
      {"a retina image name is address-shaped",
       R"(<img src="/img/logo@2x.png">)",
       {{"logo@2x.png", "tag", true}}},
      {"no address", "<p>write to us</p>", {}},
  };
  FilterSet no_words;
  no_words.Compile();
  for (const auto& c : cases) {
    const PageFindings first = ScanPage(c.html, Page, {}, no_words);
    EXPECT_EQ(AddressesOf(first), c.found) << c.what;
    // Nothing is remembered between pages: the same page gives the same addresses again.
    EXPECT_EQ(AddressesOf(ScanPage(c.html, Page, {}, no_words)), c.found) << c.what;
  }
}

TEST(ScanPage, ReadsTheTitle) {
  FilterSet no_words;
  const PageFindings findings =
      ScanPage("<TITLE>Flower &amp; Shop</TITLE><p>a@flowers.test</p>", Page, {}, no_words);
  EXPECT_EQ(findings.title, "Flower & Shop");
  // A page without a title gives an empty string, and its address does not stand in for the title.
  EXPECT_EQ(ScanPage("<p>a@flowers.test</p>", Page, {}, no_words).title, "");
}

struct FilterFlagCase {
  const char* what;
  std::vector<std::string> remove;
  std::vector<std::string> extract;
  // The remove switch comes first and the extract switch second; empty braces leave both off.
  FilterSwitches on;
  std::string html;
  std::vector<std::string> addresses;
  // True when an address was actually put to a switched-on list that holds an invalid word.
  bool met_invalid_word;
  // Wider than the flag above: true when the page had an address and a switched-on list holds an
  // invalid word, even if no address got as far as that list.
  bool invalid_word_applies;
};

TEST(ScanPage, FiltersTheAddressesAndSaysWhenAnInvalidWordTookPart) {
  // One address in the text and one in a tag, so the filters are tried on both routes.
  const std::string two = "<p>info@flowers.test</p><input value=\"bob@flowers.test\">";
  // The remove list is asked before the extract list. In the fourth case "flowers" matches both
  // addresses by their domain, so none is left for the extract list and its bad word "x[y" is
  // never met, yet it applies. An invalid word does not disable its list: beside "sa(les", the
  // word "info" still removes its address.
  const std::vector<FilterFlagCase> cases = {
      {"filters off: a bad word plays no part",
       {"sa(les"},
       {},
       {},
       two,
       {"info@flowers.test", "bob@flowers.test"},
       false,
       false},
      {"remove filter with a bad word",
       {"sa(les", "info"},
       {},
       {true, false},
       two,
       {"bob@flowers.test"},
       true,
       true},
      {"a page without addresses asks no filter",
       {"sa(les"},
       {},
       {true, false},
       "<p>no one here</p>",
       {},
       false,
       false},
      {"every address removed before the extract list's bad word is asked",
       {"flowers"},
       {"x[y"},
       {true, true},
       two,
       {},
       false,
       true},
      {"the extract filter keeps only addresses holding its words",
       {},
       {"bob"},
       {false, true},
       two,
       {"bob@flowers.test"},
       false,
       false},
  };
  for (const auto& c : cases) {
    FilterSet filters;
    filters.RemoveWords = c.remove;
    filters.ExtractWords = c.extract;
    // Has to follow the two assignments, so that the case's own words are the ones compiled.
    filters.Compile();
    ScanOptions options;
    options.filters = c.on;
    const PageFindings findings = ScanPage(c.html, Page, options, filters);
    std::vector<std::string> addresses;
    for (const FoundAddress& a : findings.addresses) addresses.push_back(a.address);
    EXPECT_EQ(addresses, c.addresses) << c.what;
    EXPECT_EQ(findings.met_invalid_word, c.met_invalid_word) << c.what;
    EXPECT_EQ(findings.invalid_word_applies, c.invalid_word_applies) << c.what;
  }
}

struct LinkCase {
  const char* what;
  std::string html;
  std::vector<std::string> links;
  // True when the walk found at least one complete tag; a lone < with no > after it does not
  // count.
  bool has_tags;
};

// The filing rules (repeats, fragments, other sites) belong to the crawl; the scan hands over
// every target it walked past, made absolute.
TEST(ScanPage, GivesTheLinkTargetsInWalkOrder) {
  // Unlike the crawl's lists, the result keeps the second x.html and the fragment; the slash
  // before #top comes from the page path. Scripts and mail links are missing because they have no
  // absolute form. In the third case the second anchor is never closed, so 2.html and the frame
  // after it are not reached.
  const std::vector<LinkCase> cases = {
      {"repeats and fragments are kept",
       R"(<a href="x.html">1</a><a href="#top">t</a><a href="x.html">2</a>)",
       {R + "/a/x.html", Page + "/#top", R + "/a/x.html"},
       true},
      {"frames and anchors in page order, scripts and mail links left out",
       R"html(<frame src="f.html"><a href="javascript:go()">j</a><a href="mailto:a@b.test">m</a>)html"
       R"(<a href="http://www.other.test/o.html">o</a>)",
       {R + "/a/f.html", "http://www.other.test/o.html"},
       true},
      {"an anchor never closed ends the walk",
       R"(<a href="1.html">one</a><a href="2.html">two<frame src="3.html">)",
       {R + "/a/1.html"},
       true},
      {"a page without a whole tag", "text < more text", {}, false},
  };
  FilterSet no_words;
  for (const auto& c : cases) {
    const PageFindings findings = ScanPage(c.html, Page, {}, no_words);
    EXPECT_EQ(findings.links, c.links) << c.what;
    EXPECT_EQ(findings.has_tags, c.has_tags) << c.what;
  }
  ScanOptions no_links;
  no_links.links = false;
  // Uses the first case's page, which gave three links above. With links switched off the walk
  // does not run, so has_tags stays false too, although the page is full of tags; it says nothing
  // about the page in that mode.
  const PageFindings findings = ScanPage(cases[0].html, Page, no_links, no_words);
  EXPECT_TRUE(findings.links.empty());
  EXPECT_FALSE(findings.has_tags);
}

}  // namespace
}  // namespace tolvane
