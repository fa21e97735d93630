/*
 * Checks how lists of filter words become patterns and how these decide whether an address is
 * kept. A test fills the word lists, calls `Compile`, and then asks for a verdict through
 * `JudgeFirstAddress` or for a plain match. The verdict carries two answers: whether the address
 * passes, and whether a word that could not be compiled had a part in it. The later tests cover
 * words that fail alone, words that fail only when joined, and a very long list.
 */
#include "filters/filter_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/extraction.h"

namespace tolvane {
namespace {

// The verdict on the first address of a stretch, as the page scan asks it.
AddressFilter::Verdict JudgeFirstAddress(std::string_view text, const FilterSet& filters,
                                         FilterSwitches on, std::string* passed) {
  const std::string_view address = FirstAddressIn(text);
  // Stays as it is when the text holds no address: nothing passes, and no bad word was met.
  AddressFilter::Verdict verdict{false, false};
  if (!address.empty()) verdict = filters.Judge(address, on);
  *passed = verdict.passes ? std::string(address) : std::string();
  return verdict;
}

// One star at each end of a word is dropped, since the pattern is searched for anywhere in the
// address: "*sales*" gives `(sales)`. Other stars become `[\s\S]*`, which also runs over line
// breaks. So "**x**" loses its outer stars and keeps one run on each side, while "*" and the empty
// word both give the empty group, which matches everything.
TEST(CompilePattern, OneGroupPerWordWithStarsAsAnyRun) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, ""},
      {{"info"}, "(info)"},
      {{"info", "*sales*", "web*master"}, R"((info)|(sales)|(web[\s\S]*master))"},
      {{"*"}, "()"},
      {{""}, "()"},
      {{"a*b*c"}, R"((a[\s\S]*b[\s\S]*c))"},
      {{"**x**"}, R"(([\s\S]*x[\s\S]*))"},
      {{"a.b+"}, "(a.b+)"},
  };
  // The words are otherwise copied unescaped, so "a.b+" keeps its meaning as a pattern.
  for (const auto& [words, pattern] : cases) EXPECT_EQ(CompilePattern(words), pattern);
}

// One row of the table: the switches (1 is on), the words, the page text, and the address that
// must come through, empty when none does.
struct FilterCase {
  const char* what;
  int remove_on;
  std::vector<std::string> remove;
  int extract_on;
  std::vector<std::string> extract;
  std::string text;
  std::string expected;
};

TEST(AddressFilter, AppliesTheSwitchedOnFiltersToTheFirstAddress) {
  const std::vector<FilterCase> cases = {
      {"no filters", 0, {}, 0, {}, ">write to bob@x.test<", "bob@x.test"},
      {"remove word in the name, any case", 1, {"info"}, 0, {}, ">Info@x.test<", ""},
      {"remove word in the domain", 1, {"info"}, 0, {}, ">sales@INFO.test<", ""},
      {"remove word absent", 1, {"info"}, 0, {}, ">bob@x.test<", "bob@x.test"},
      {"remove filter off", 0, {"info"}, 0, {}, ">info@x.test<", "info@x.test"},
      {"extract word present", 0, {}, 1, {"sales", "web*master"}, ">sales@x.test<", "sales@x.test"},
      {"extract star word",
       0,
       {},
       1,
       {"sales", "web*master"},
       ">web-site-master@x.test<",
       "web-site-master@x.test"},
      {"extract word absent", 0, {}, 1, {"sales", "web*master"}, ">bob@x.test<", ""},
      {"remove wins over extract", 1, {"info"}, 1, {"info"}, ">info@x.test<", ""},
      {"remove on with no words lets everything pass", 1, {}, 0, {}, ">a@x.test<", "a@x.test"},
      {"extract on with no words lets everything pass", 0, {}, 1, {}, ">a@x.test<", "a@x.test"},
      {"an empty extract word matches every address", 0, {}, 1, {""}, ">a@x.test<", "a@x.test"},
      {"only the first address is tried, even when dropped",
       1,
       {"a@"},
       0,
       {},
       ">a@x.test b@y.test<",
       ""},
      {"the second address is never taken", 0, {}, 0, {}, ">a@x.test b@y.test<", "a@x.test"},
      {"a last part longer than four letters is no address", 0, {}, 0, {}, ">bob@x.museum<", ""},
      {"no address at all", 0, {}, 0, {}, "<a href=\"x.html\">", ""},
  };
  for (const auto& c : cases) {
    FilterSet filters;
    filters.RemoveWords = c.remove;
    filters.ExtractWords = c.extract;
    // The lists are plain data, so the patterns have to be built after they are filled and before
    // the first verdict.
    filters.Compile();
    const FilterSwitches on{c.remove_on == 1, c.extract_on == 1};
    std::string passed;
    const AddressFilter::Verdict verdict = JudgeFirstAddress(c.text, filters, on, &passed);
    EXPECT_EQ(passed, c.expected) << c.what;
    // The words in the table all compile, so the mark for a bad word must stay off even where an
    // address is dropped.
    EXPECT_FALSE(verdict.met_invalid_word) << c.what;
  }
}

TEST(AddressFilter, AnInvalidWordIsReportedAndTheOtherWordsStillFilter) {
  FilterSet filters;
  // "sa(les" opens a group it never closes, while "info" is sound; the pair shows that one bad
  // word does not disable its neighbour.
  filters.RemoveWords = {"sa(les", "info"};
  filters.ExtractWords = {"x[y"};
  filters.Compile();
  EXPECT_EQ(filters.RemovePattern, "(sa(les)|(info)");  // kept as written
  const std::string message = filters.InvalidWordsMessage();
  EXPECT_NE(message.find("Remove filter word \"sa(les\" is ignored"), std::string::npos);
  EXPECT_NE(message.find("Extract filter word \"x[y\" is ignored"), std::string::npos);

  const FilterSwitches remove{true, false};
  std::string passed;
  // The sound word removes this address, yet the verdict still reports the bad word in the same
  // list.
  EXPECT_TRUE(JudgeFirstAddress(">info@x.test<", filters, remove, &passed).met_invalid_word);
  EXPECT_EQ(passed, "");
  EXPECT_TRUE(JudgeFirstAddress(">sales@x.test<", filters, remove, &passed).met_invalid_word);
  // The bad word is not tried as plain text either, so an address that merely resembles it passes.
  EXPECT_EQ(passed, "sales@x.test");
  EXPECT_TRUE(filters.HoldsInvalidWord(remove));

  // An extract list with no usable word lets nothing pass, and says why.
  const FilterSwitches extract{false, true};
  EXPECT_TRUE(JudgeFirstAddress(">sales@x.test<", filters, extract, &passed).met_invalid_word);
  EXPECT_EQ(passed, "");
  EXPECT_TRUE(filters.HoldsInvalidWord(extract));

  // A removed address is not asked about again: the extract list's bad word took no part.
  FilterSet valid_remove;
  // Here the remove list is sound and only the extract list is bad, so the mark in the verdict
  // shows whether the extract list was consulted.
  valid_remove.RemoveWords = {"info"};
  valid_remove.ExtractWords = {"x[y"};
  valid_remove.Compile();
  const AddressFilter::Verdict removed =
      JudgeFirstAddress(">info@x.test<", valid_remove, {true, true}, &passed);
  EXPECT_FALSE(removed.passes);
  EXPECT_FALSE(removed.met_invalid_word);
  // `HoldsInvalidWord` answers for the switched-on lists as a whole, without an address, so it is
  // true even though the verdict above met no bad word.
  EXPECT_TRUE(valid_remove.HoldsInvalidWord({true, true}));
}

TEST(FilterSet, WordsThatOnlyFailTogetherStillFilter) {
  // Each word compiles alone; together they name one group twice.
  FilterSet filters;
  // The pattern syntax refuses two groups with the name `n`, so the joined pattern fails although
  // neither word is at fault; neither may be reported as invalid.
  filters.RemoveWords = {"(?P<n>info)", "(?P<n>sales)"};
  filters.Compile();
  EXPECT_EQ(filters.InvalidWordsMessage(), "");
  EXPECT_TRUE(filters.RemoveMatches("info@x.test"));
  EXPECT_TRUE(filters.RemoveMatches("sales@x.test"));
  // Shows that the words still select, rather than everything matching once the joined pattern has
  // failed.
  EXPECT_FALSE(filters.RemoveMatches("bob@x.test"));
}

// A list far longer than anyone types (a filter file grown by a script, or damaged) compiles
// in bounded memory and filters as a short one does; a word too large to compile is named.
TEST(FilterSet, AHundredThousandWordsFilterLikeAFew) {
  FilterSet filters;
  // The closing "x" keeps one number from matching as the start of a longer one: without it,
  // "word10000" would be found inside "word100000", and the negative check below could not hold.
  for (int i = 0; i < 100000; ++i) filters.RemoveWords.push_back("word" + std::to_string(i) + "x");
  std::string huge;  // reads as a pattern, but its program runs to millions of steps
  // The word is only 4000 characters long, 400 pieces of 10, but asks for 400 times 1000 = 400000
  // letters in a row.
  for (int i = 0; i < 400; ++i) huge += "[ab]{1000}";
  filters.RemoveWords.push_back(huge);
  filters.Compile();
  EXPECT_TRUE(filters.RemoveMatches("word0x@x.test"));
  // The last numbered word must work as well as the first, here in the domain, so no part of the
  // long list may be lost.
  EXPECT_TRUE(filters.RemoveMatches("me@word99999x.test"));
  EXPECT_FALSE(filters.RemoveMatches("word100000x@x.test"));
  // Exactly one entry: the huge word is named, and none of the hundred thousand sound words is
  // blamed along with it.
  ASSERT_EQ(filters.InvalidWords().size(), 1u);
  EXPECT_EQ(filters.InvalidWords()[0].word, huge);
  EXPECT_EQ(filters.InvalidWords()[0].reason, "it is too large");
}

}  // namespace
}  // namespace tolvane
