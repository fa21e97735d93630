/*
 * Checks the classic search on literal strings alone: cutting result links out of a page, building
 * result page addresses, reading the language back from them, and telling the engine's own pages
 * from results. Building and reading are tested as a pair, so a change to the address format must
 * be made on both sides. The language table is checked at both ends of its range.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/patterns.h"
#include "search/classic_search.h"
#include "search/languages.h"
#include "search/search_profile.h"

namespace tolvane {
namespace {

TEST(ClassicSearch, ResultPatternEndsAtTheClosingQuoteOfTheFirstHref) {
  const RE2 re(ResultPattern, PatternOptions());
  ASSERT_TRUE(re.ok());
  std::vector<std::string> matches;
  // The two raw strings join into one text holding two results. A pattern that ran on to the last
  // quote would give one long match instead of two.
  for (std::string_view m : FindAll(re, R"(<h3 class="r"><a href="http://a.test/">A</a></h3>)"
                                        R"(<h3 class="r"><a href="http://b.test/x">B</a>)")) {
    matches.emplace_back(m);
  }
  EXPECT_EQ(matches, (std::vector<std::string>{R"(<h3 class="r"><a href="http://a.test/")",
                                               R"(<h3 class="r"><a href="http://b.test/x")"}));
}

TEST(ClassicSearch, ResultPagesAskAHundredResultsAtATimeInTheirLanguage) {
  const SearchProfile& search = ClassicSearch();
  EXPECT_EQ(search.ResultPageAddress("http://search.test", "red+roses", "de", 0),
            "http://search.test/search?hl=de&q=red+roses&btnG=Google+Search&num=100&start=0");
  // The page number counts from zero and start is that number times one hundred, so page 2 starts
  // at 200.
  const std::string third = search.ResultPageAddress("http://s.test", "tulips", "ja", 2);
  EXPECT_EQ(third, "http://s.test/search?hl=ja&q=tulips&btnG=Google+Search&num=100&start=200");
  EXPECT_EQ(search.LanguageOf(third), "ja");

  // An empty string means no language could be read. The near misses each break one part of the
  // expected shape: the path, the code or the q parameter after it.
  const std::vector<std::pair<std::string, std::string>> languages = {
      {"http://s.test/search?hl=fr&q=x", "fr"},
      {"http://s.test/search?hl=xx&q=x", ""},  // not one of the six
      {"http://s.test/search?hl=de&r=x", ""},  // no words after the code
      {"http://s.test/search?hl=de&q", ""},    // too short to hold them
      {"http://s.test/find?hl=de&q=x", ""},
  };
  for (const auto& [address, code] : languages) EXPECT_EQ(search.LanguageOf(address), code);
}

TEST(ClassicSearch, TheEnginesOwnPagesAreKnownByItsDomain) {
  const SearchProfile& search = ClassicSearch();
  EXPECT_TRUE(search.IsEngineLink("http://www.search.test/help"));
  // The domain counts even inside the query of another host's address.
  EXPECT_TRUE(search.IsEngineLink("http://x.test/?u=search.test"));
  EXPECT_FALSE(search.IsEngineLink("http://www.flowers.test/"));
}

TEST(SearchLanguages, TheSearchSettingNumbersTheSix) {
  // ASSERT ends the test on null, because the next line dereferences the result. Valid numbers run
  // from 0 to 5.
  ASSERT_NE(LanguageOfSearch(0), nullptr);
  EXPECT_EQ(LanguageOfSearch(0)->name, "English");
  EXPECT_EQ(LanguageOfSearch(5)->code, "ja");
  EXPECT_EQ(LanguageOfSearch(-1), nullptr);
  EXPECT_EQ(LanguageOfSearch(6), nullptr);
  EXPECT_TRUE(IsLanguageCode("es"));
  EXPECT_FALSE(IsLanguageCode("ES"));
}

}  // namespace
}  // namespace tolvane
