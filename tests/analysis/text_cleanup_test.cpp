/*
 * Checks the string helpers that read an attribute value, a page title, cleaned text and the text
 * between two markers. When there is nothing to find they return an empty string. Several expected
 * values depend on the order of the steps inside a helper, such as cutting before trimming or
 * decoding one entity before another.
 */
#include "analysis/text_cleanup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane {
namespace {

struct TagValueCase {
  const char* what;
  std::string tag;
  std::string name;
  std::string expected;
};

TEST(GetTagValue, ReadsTheFirstOccurrenceAndCutsAtTheFirstBlank) {
  // The name is searched as plain text in either case and includes the equals sign, so "href ="
  // does not match, while the "href=" inside data-href does. Cutting at a blank applies even
  // within quotes: "my page.html" gives my. Quotes of both kinds are stripped, and an unclosed one
  // does no harm to the value.
  const std::vector<TagValueCase> cases = {
      {"double quotes", R"(a href="x.html" class="c")", "href=", "x.html"},
      {"unquoted value ends at a blank", "a href=x.html class=c", "href=", "x.html"},
      {"a quoted value holding a blank is cut at the blank", R"(a href="my page.html")",
       "href=", "my"},
      {"&amp; in a query string becomes &", "a href=p.php?a=1&amp;b=2", "href=", "p.php?a=1&b=2"},
      {"blanks around the equals sign give nothing", R"(a href = "x.html")", "href=", ""},
      {"an attribute ending in href counts when it comes first",
       R"(a data-href="d.html" href="x.html")", "href=", "d.html"},
      {"capital name, single quotes", "FRAME SRC='Menu.html'", "src=", "Menu.html"},
      {"double then single quotes", R"(a href="'x.html'")", "href=", "x.html"},
      {"an unclosed quote runs to the end", R"(a href="x.html)", "href=", "x.html"},
      {"cut at the first line break pair", "a href=x.html\r\nclass=c", "href=", "x.html"},
      {"no such attribute", "a name=top", "href=", ""},
      {"an empty quoted value", R"(a href="")", "href=", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetTagValue(c.tag, c.name), c.expected) << c.what;
}

struct TitleCase {
  const char* what;
  std::string html;
  std::string expected;
};

TEST(GetPageTitle, GivesTheCleanedTextOfTheFirstTitle) {
  // A line break pair becomes two blanks, which gives "a b  c". The title is cut at an inner < and
  // trimmed afterwards, so "Shop <b>now</b>" leaves "Shop" without its trailing blank.
  const std::vector<TitleCase> cases = {
      {"plain", "<html><head><title>Flower shop</title></head>", "Flower shop"},
      {"capital tags", "<TITLE>Flowers</TITLE>", "Flowers"},
      {"a word ending in an accented letter loses the letter", "<title>Caf\xE9</title>", "Caf"},
      {"tab and line break become blanks, only the ends are trimmed", "<title> a\tb\r\nc </title>",
       "a b  c"},
      {"no title tag", "<html><body>x</body></html>", ""},
      {"an empty title", "<title></title>", ""},
      {"&amp; shows &", "<title>Tom &amp; Jerry</title>", "Tom & Jerry"},
      {"cut at a < inside the title", "<title>Shop <b>now</b></title>", "Shop"},
      {"the first title counts", "<title>one</title><title>two</title>", "one"},
      {"an unclosed title is no title", "<title>open", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetPageTitle(c.html), c.expected) << c.what;
}

TEST(GetPageTitle, ReadsTitlesLongerThan32767Characters) {
  // Far beyond what a signed 16-bit length can hold; the title must come back whole.
  const std::string words(100000, 'w');
  EXPECT_EQ(GetPageTitle("<title>" + words + "</title>"), words);
}

TEST(CleanText, DecodesItsEntitiesInOrder) {
  // Each entity is decoded in one pass over the text. "&amp;gt;" first becomes "&gt;" and a later
  // pass makes it ">", but in "&amp;laquo;" the pass for "&laquo;" is already over, so the new
  // entity stays. Raw bytes above 127 are dropped at the ends, whereas the star decoded from its
  // entity is kept.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"&#9733; Stars", "\xE2\x98\x85 Stars"},
      {"a &#8250; b", "a > b"},
      {"&laquo;back", "<<back"},
      {"R&amp;D &#038; &#38; co", "R&D & & co"},
      {"line&#10;break", "line break"},
      {"a &gt; b&nbsp;c", "a > b c"},
      // "&amp;" is decoded after "&laquo;" but before "&gt;" and "&nbsp;".
      {"&amp;gt; &amp;nbsp;x", ">  x"},
      {"&amp;laquo;", "&laquo;"},
      {"&eacute; &lt;", "&eacute; &lt;"},
      {"  \x01padded\x7F  ", "padded"},
      {"\xC3\xA9t\xC3\xA9", "t"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(CleanText(in), out) << in;
}

TEST(GetTextBetween, CutsBetweenTheMarkers) {
  EXPECT_EQ(GetTextBetween("x[abc]y", "[", "]"), "abc");
  // The end marker stands before the start marker, which counts as nothing between them.
  EXPECT_EQ(GetTextBetween("x]abc[y", "[", "]"), "");
  EXPECT_EQ(GetTextBetween("no markers", "[", "]"), "");
  // With equal markers both are taken to be the bar at index 1, so the result is empty and not
  // "b".
  EXPECT_EQ(GetTextBetween("a|b|c", "|", "|"), "");
}

}  // namespace
}  // namespace tolvane
