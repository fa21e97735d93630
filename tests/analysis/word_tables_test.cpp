// The word tables, line by line: every word of vocabulary.tsv writes an address the at-dot
// finder reads, and every entry of placeholders.tsv turns its sample addresses down while the
// nearest real-looking one passes. A line that does nothing fails here by its own text.
#include "analysis/word_tables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "analysis/page_scan.h"
#include "analysis/today_address.h"
#include "filters/filter_set.h"

namespace tolvane {
namespace {

std::vector<std::string> Found(const std::string& html) {
  FilterSet no_words;
  no_words.Compile();
  ScanOptions options;
  options.rules = ScanRules::kToday;
  options.links = false;
  std::vector<std::string> found;
  for (const FoundAddress& a :
       ScanPage(html, "http://www.flowers.test/", options, no_words).addresses) {
    found.push_back(a.address);
  }
  return found;
}

const std::vector<std::string> kAnn = {"ann@shop.test"};

TEST(WordTables, VocabularyCoversThirtyLanguagesAndTheirScripts) {
  std::set<std::string> languages;
  bool arabic = false, hebrew = false, devanagari = false, cjk = false, thai = false,
       cyrillic = false, greek = false, full_width = false;
  for (const VocabularyWord& w : AddressVocabulary()) {
    languages.insert(w.language);
    const auto lead = static_cast<unsigned char>(w.word[0]);
    const auto second = w.word.size() > 1 ? static_cast<unsigned char>(w.word[1]) : 0;
    arabic = arabic || lead == 0xD8 || lead == 0xD9 || lead == 0xDA || lead == 0xDB;
    hebrew = hebrew || lead == 0xD7;
    cyrillic = cyrillic || lead == 0xD0 || lead == 0xD1;
    greek = greek || lead == 0xCE || lead == 0xCF;
    devanagari = devanagari || (lead == 0xE0 && (second == 0xA4 || second == 0xA5));
    thai = thai || (lead == 0xE0 && (second == 0xB8 || second == 0xB9));
    cjk = cjk || (lead >= 0xE3 && lead <= 0xE9) || lead == 0xEA || lead == 0xEB || lead == 0xEC;
    full_width = full_width || lead == 0xEF;
  }
  languages.erase("any");
  EXPECT_GE(languages.size(), 30u);
  EXPECT_TRUE(arabic && hebrew && devanagari && cjk && thai && cyrillic && greek && full_width);
}

TEST(WordTables, EveryAtWordWritesAnAddress) {
  for (const VocabularyWord& w : AddressVocabulary()) {
    if (!w.at) continue;
    const std::string& word = w.word;
    EXPECT_EQ(Found("<p>ann(" + word + ")shop.test</p>"), kAnn) << w.language << " " << word;
    EXPECT_EQ(Found("<p>ann \xEF\xBC\xBB" + word + "\xEF\xBC\xBD shop.test</p>"), kAnn)
        << w.language << " " << word << " in full-width brackets";
    if (w.brackets_only) continue;
    // Between blanks a prose word needs a written-out dot; any word does with one.
    EXPECT_EQ(Found("<p>ann " + word + " shop [dot] test</p>"), kAnn) << w.language << " " << word;
    EXPECT_EQ(Found("<p>ann " + word + " shop.test</p>"),
              w.prose ? std::vector<std::string>{} : kAnn)
        << w.language << " " << word << " with a plain dot";
    // Prose around the word stays prose: no domain follows it.
    EXPECT_EQ(Found("<p>we meet " + word + " noon, " + word + " home</p>"),
              std::vector<std::string>{})
        << w.language << " " << word;
  }
}

TEST(WordTables, EveryDotWordWritesADot) {
  for (const VocabularyWord& w : AddressVocabulary()) {
    if (w.at) continue;
    const std::string& word = w.word;
    EXPECT_EQ(Found("<p>ann [at] shop(" + word + ")test</p>"), kAnn) << w.language << " " << word;
    if (word == "." || w.brackets_only) continue;
    EXPECT_EQ(Found("<p>ann [at] shop " + word + " test</p>"), kAnn) << w.language << " " << word;
    EXPECT_EQ(Found("<p>ann.lee [at] shop.test and jo " + word + " kim (at) shop.test</p>"),
              (std::vector<std::string>{"ann.lee@shop.test", "jo.kim@shop.test"}))
        << w.language << " " << word << " in the name";
  }
}

TEST(WordTables, EveryPlaceholderIsTurnedDownAndItsNeighbourPasses) {
  ASSERT_GE(Placeholders().size(), 100u);
  std::set<std::string> languages;
  for (const Placeholder& p : Placeholders()) {
    languages.insert(p.language);
    std::vector<std::string> samples;
    std::string neighbour;
    switch (p.kind) {
      case PlaceholderKind::kDomainLabel:
        samples = {"ann@" + p.text + ".de", "ann@mail." + p.text + ".com"};
        neighbour = "ann@x-" + p.text + ".de";
        break;
      case PlaceholderKind::kDomainStart:
        samples = {"ann@" + p.text + ".com", "ann@" + p.text + ".de"};
        neighbour = "ann@x-" + p.text + ".com";
        break;
      case PlaceholderKind::kDomain:
        samples = {"ann@" + p.text, "ann@mail." + p.text};
        neighbour = "ann@x-" + p.text;
        break;
      case PlaceholderKind::kLocalPart:
        samples = {p.text + "@shop.de"};
        neighbour = p.text + "2@shop.de";
        break;
    }
    for (const std::string& sample : samples) {
      EXPECT_FALSE(IsTodayAddress(sample)) << p.language << " " << sample;
      const size_t at = sample.rfind('@');
      EXPECT_EQ(GuardVerdict(sample, 0, at, sample.size()), NotAnAddress::kPlaceholder) << sample;
    }
    EXPECT_TRUE(IsTodayAddress(neighbour)) << p.language << " " << neighbour;
  }
  EXPECT_GE(languages.size(), 20u);
}

TEST(WordTables, TemplatesAreNoAddresses) {
  for (const char* text : {"{account_id}@inbound.shop.test", "%s@shop.test", "${user}@shop.test",
                           "{{email}}@shop.test"}) {
    EXPECT_EQ(Found(std::string("<p>") + text + "</p>"), std::vector<std::string>{}) << text;
  }
  EXPECT_EQ(Found("<p>a!b$c*d+e^f`g{h|i}j~k@shop.test</p>"),
            std::vector<std::string>{"a!b$c*d+e^f`g{h|i}j~k@shop.test"});
  // A "%" inside a name routes mail the old way; it makes no template.
  EXPECT_EQ(Found("<p>maria%sales@shop.test</p>"),
            std::vector<std::string>{"maria%sales@shop.test"});
}

}  // namespace
}  // namespace tolvane
