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

std::map<std::string, std::set<std::string>> ExpectedAddresses() {
  std::map<std::string, std::set<std::string>> expected;
  std::ifstream in(kPages / "expected.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    expected[line.substr(0, tab)].insert(AddressKey(line.substr(tab + 1)));
  }
  return expected;
}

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
    for (const FoundAddress& a : ScanPage(html, "http://www.page.test/", options, no_words).addresses) {
      found.insert(AddressKey(a.address));
    }
    const auto want = expected.count(name) ? expected.at(name) : std::set<std::string>();
    for (const std::string& a : want) {
      if (found.count(a)) {
        ++hits;
      } else {
        ++misses;
        ADD_FAILURE() << "missed on " << name << ": " << a;
      }
    }
    for (const std::string& a : found) {
      if (!want.count(a)) {
        ++wrong;
        ADD_FAILURE() << "wrongly found on " << name << ": " << a;
      }
    }
  }
  EXPECT_EQ(pages, static_cast<int>(expected.size()));
  // Every miss and every wrong address above is a failure of its own; the figures say how far
  // the whole set is from the goal (95 % recall, 98 % precision).
  RecordProperty("recall", std::to_string(100.0 * hits / (hits + misses)));
  RecordProperty("precision", std::to_string(100.0 * hits / std::max(1, hits + wrong)));
}

}  // namespace
}  // namespace tolvane
