// The page patterns on RE2 give the matches the crawler relies on, and the stretch-first
// search finds exactly what a search over the whole page finds.
#include "analysis/patterns.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "analysis/extraction.h"

namespace tolvane {
namespace {

// Compiles the pattern with the shared PatternOptions and returns the matches in page order. The
// matches are views into the subject, so they are copied into strings that can outlive it.
std::vector<std::string> AllMatches(std::string_view pattern, std::string_view subject) {
  const RE2 re(pattern, PatternOptions());
  EXPECT_TRUE(re.ok()) << pattern;
  std::vector<std::string> out;
  for (std::string_view m : FindAll(re, subject)) out.emplace_back(m);
  return out;
}

struct PatternCase {
  const char* what;
  std::string_view pattern;
  std::string subject;
  std::vector<std::string> expected;
};

TEST(PagePatterns, GiveTheMatchesTheCrawlerExpects) {
  const std::vector<PatternCase> cases = {
      {"lazy tag match ends at the first > after the address",
       TagPattern,
       R"(<a href="mailto:x@y.com">x@y.com</a>)",
       {R"(<a href="mailto:x@y.com">)"}},
      {"tag match may run over a > before the address",
       TagPattern,
       "<a x>y@b.com>",
       {"<a x>y@b.com>"}},
      {"tag match starts at the last < before the address",
       TagPattern,
       "<a <b c@d.com>",
       {"<b c@d.com>"}},
      {"one tag match per tag, in page order",
       TagPattern,
       R"(<input value="a@b.com"><i>q</i><input value="c@d.org" name="x@y.net">)",
       {R"(<input value="a@b.com">)", R"(<input value="c@d.org" name="x@y.net">)"}},
      {"text match runs from > to the next <",
       TextPattern,
       "<p>Mail a@b.com now</p>",
       {">Mail a@b.com now<"}},
      {"text match starts at the first > of the stretch",
       TextPattern,
       "<p>x>y a@b.com<",
       {">x>y a@b.com<"}},
      {"[^<] spans line breaks",
       TextPattern,
       "<p>line\r\nmail a@b.com\n</p>",
       {">line\r\nmail a@b.com\n<"}},
      {"bytes above 127 are single characters",
       TextPattern,
       "<p>\xE9t\xE9 a@b.com</p>",
       {">\xE9t\xE9 a@b.com<"}},
      {"letters match in either case",
       AddressPattern,
       "Mail INFO@Flowers.TEST today",
       {"INFO@Flowers.TEST"}},
      {"two to four letters after the last dot",
       AddressPattern,
       "a@x.c b@x.co c@x.info d@x.museum",
       {"b@x.co", "c@x.info"}},
      {"the word boundary refuses a name glued to a word character",
       AddressPattern,
       "x@y.com_ z@y.com",
       {"z@y.com"}},
      {"the word boundary moves the start past a leading %",
       AddressPattern,
       "%bob@x.com",
       {"bob@x.com"}},
      {"an underscore is part of the name", AddressPattern, "_bob@x.com", {"_bob@x.com"}},
      {"lazy title match stops at the first closing tag",
       TitlePattern,
       "<title>a</title><TITLE>b</TiTlE>",
       {"<title>a</title>", "<TITLE>b</TiTlE>"}},
      {"[\\s\\S] crosses line breaks",
       TitlePattern,
       "<Title>one\r\ntwo</title>",
       {"<Title>one\r\ntwo</title>"}},
      {"alternation of filter words finds each in order",
       "(info)|(sales)",
       "info SALES info",
       {"info", "SALES", "info"}},
      {"a star becomes any run of characters",
       R"((web[\s\S]*master))",
       "web-site-master",
       {"web-site-master"}},
  };
  for (const PatternCase& c : cases) {
    EXPECT_EQ(AllMatches(c.pattern, c.subject), c.expected) << c.what;
  }
}

// Pages of the characters that decide where the patterns match, with address-shaped pieces
// and the words the extraction looks for mixed in.
std::string RandomPage(std::mt19937& rng) {
  // Single characters make broken tags and near misses, while the longer pieces make real
  // addresses and tags likely enough to turn up in a short page.
  static constexpr std::string_view kPieces[] = {
      "<",    ">",    "@",     ".",       "a",   "b",    "z",      "Q",       "0",    "7",
      " ",    "-",    "_",     "%",       "+",   "\"",   "'",      "\n",      "/",    "=",
      "\xE9", ".com", ".info", "mailto:", "<a ", "</a>", "x@y.ab", "@2x.png", "info", "<title>",
  };
  // Counts pieces, not characters; 0 is included, so empty pages are tried as well.
  std::uniform_int_distribution<size_t> length(0, 300);
  // Both ends of the distribution are inclusive, hence the minus one to stay inside the array.
  std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
  std::string page;
  for (size_t i = length(rng); i > 0; --i) page += kPieces[piece(rng)];
  return page;
}

using Spans = std::vector<std::pair<size_t, size_t>>;

// Turns matches into offset and length, so that equal text found at a different place counts as a
// difference. The views must point into this very page, as the offset is a pointer difference.
Spans SpansIn(std::string_view page, const std::vector<std::string_view>& matches) {
  Spans spans;
  for (std::string_view m : matches) spans.emplace_back(m.data() - page.data(), m.size());
  return spans;
}

TEST(AddressStretches, MatchAWholePageSearchOnRandomPages) {
  // The fixed seed gives the same pages on every run with the same standard library, so a failure
  // can be repeated.
  std::mt19937 rng(20240601);
  for (int round = 0; round < 20000; ++round) {
    const std::string page = RandomPage(rng);
    const AddressStretches found = FindAddressStretches(page);
    // Stops at the first page that differs and prints it. The right-hand side is the plain search
    // over the whole page, which serves as the reference for the faster one.
    ASSERT_EQ(SpansIn(page, found.tag), SpansIn(page, FindAll(Patterns().tag, page))) << page;
    ASSERT_EQ(SpansIn(page, found.text), SpansIn(page, FindAll(Patterns().text, page))) << page;
    const auto whole = FindFirst(Patterns().address, page);
    const std::string_view first = FirstAddressIn(page);
    // The two searches report "nothing found" differently, one with an empty optional and the
    // other with an empty view, so presence is compared first.
    ASSERT_EQ(whole.has_value(), !first.empty()) << page;
    if (whole) {
      // Reached only with a match on both sides; without one there is no value to dereference and
      // no position inside the page.
      ASSERT_EQ(SpansIn(page, {*whole}), SpansIn(page, {first})) << page;
    }
  }
}

}  // namespace
}  // namespace tolvane
