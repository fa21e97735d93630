// Today's contact pages (today_pages/), written the way sites write contact details now, beside
// the addresses a careful reader finds on each (expected.tsv). bench/address_recall.sh gives
// the same figures through tolvane-cli.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "analysis/page_scan.h"
#include "analysis/today_address.h"
#include "filters/filter_set.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
const fs::path kPages = fs::path(TOLVANE_SOURCE_DIR) / "tests/analysis/today_pages";

struct Expected {
  std::set<std::string> found;   // address keys
  std::set<std::string> missed;  // known to be missed
};

std::map<std::string, Expected> ExpectedAddresses() {
  std::map<std::string, Expected> expected;
  std::ifstream in(kPages / "expected.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    const size_t why = line.find('\t', tab + 1);
    const std::string key = AddressKey(line.substr(tab + 1, why - tab - 1));
    Expected& page = expected[line.substr(0, tab)];
    (why == std::string::npos ? page.found : page.missed).insert(key);
  }
  return expected;
}

// Every address a reader finds is found, except the few known to be missed (which would show
// up here once found), and nothing else is; the recall and precision over the whole set are
// recorded as the test's properties.
TEST(TodayPages, FindWhatACarefulReaderFinds) {
  const auto expected = ExpectedAddresses();
  ASSERT_FALSE(expected.empty());
  FilterSet no_words;
  no_words.Compile();
  ScanOptions options;
  options.rules = ScanRules::kToday;
  int pages = 0, hits = 0, misses = 0, wrong = 0;
  for (const auto& entry : fs::directory_iterator(kPages)) {
    if (entry.path().extension() != ".html") continue;
    ++pages;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string name = entry.path().filename().string();
    std::set<std::string> found;
    for (const FoundAddress& a :
         ScanPage(html, "http://www.page.test/", options, no_words).addresses) {
      found.insert(AddressKey(a.address));
    }
    const Expected want = expected.count(name) ? expected.at(name) : Expected();
    for (const std::string& a : want.found) {
      hits += found.count(a) ? 1 : 0;
      misses += found.count(a) ? 0 : 1;
      EXPECT_TRUE(found.count(a)) << "missed on " << name << ": " << a;
    }
    for (const std::string& a : want.missed) {
      ++misses;
      EXPECT_FALSE(found.count(a)) << "now found on " << name << ": " << a;
    }
    for (const std::string& a : found) {
      if (want.found.count(a) || want.missed.count(a)) continue;
      ++wrong;
      ADD_FAILURE() << "wrongly found on " << name << ": " << a;
    }
  }
  EXPECT_EQ(pages, static_cast<int>(expected.size()));
  RecordProperty("recall", std::to_string(100.0 * hits / std::max(1, hits + misses)));
  RecordProperty("precision", std::to_string(100.0 * hits / std::max(1, hits + wrong)));
}

}  // namespace
}  // namespace tolvane
