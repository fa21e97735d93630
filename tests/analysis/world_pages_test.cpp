// Contact pages in many languages and scripts (world_pages/), beside the addresses a careful
// reader finds on each and the sample addresses a reader knows are none (expected.tsv).
// bench/address_recall.sh gives the same figures through tolvane-cli, per family.
#include <gtest/gtest.h>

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
const fs::path kPages = fs::path(TOLVANE_SOURCE_DIR) / "tests/analysis/world_pages";

struct Expected {
  std::set<std::string> found;    // address keys
  std::set<std::string> samples;  // sample and template addresses, never to be found
  std::set<std::string> known;    // lines the scan is known to get wrong (a fourth column)
};

std::map<std::string, Expected> ExpectedAddresses() {
  std::map<std::string, Expected> expected;
  std::ifstream in(kPages / "expected.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    const size_t family = line.find('\t', tab + 1);
    std::string address = line.substr(tab + 1, family - tab - 1);
    Expected& page = expected[line.substr(0, tab)];
    if (family != std::string::npos && line.find('\t', family + 1) != std::string::npos) {
      page.known.insert(AddressKey(address[0] == '!' ? address.substr(1) : address));
    }
    if (address[0] == '!') {
      page.samples.insert(AddressKey(address.substr(1)));
    } else {
      page.found.insert(AddressKey(address));
    }
  }
  return expected;
}

TEST(WorldPages, FindWhatACarefulReaderFindsAndNoSample) {
  const auto expected = ExpectedAddresses();
  ASSERT_GE(expected.size(), 30u);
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
    const auto it = expected.find(name);
    ASSERT_NE(it, expected.end()) << name << " has no line in expected.tsv";
    std::set<std::string> found;
    for (const FoundAddress& a :
         ScanPage(html, "http://www.x.test/", options, no_words).addresses) {
      found.insert(AddressKey(a.address));
      EXPECT_FALSE(a.context.empty()) << a.address << " on " << name << " has no context";
    }
    for (const std::string& a : it->second.found) {
      if (found.count(a)) {
        ++hits;
        EXPECT_FALSE(it->second.known.count(a)) << "now found on " << name << ": " << a;
      } else if (it->second.known.count(a)) {
        ++misses;
      } else {
        ++misses;
        ADD_FAILURE() << "missed on " << name << ": " << a;
      }
    }
    for (const std::string& a : found) {
      if (it->second.found.count(a)) continue;
      ++wrong;
      if (it->second.known.count(a)) continue;
      ADD_FAILURE() << (it->second.samples.count(a) ? "sample taken on " : "wrongly found on ")
                    << name << ": " << a;
    }
  }
  EXPECT_EQ(pages, static_cast<int>(expected.size()));
  RecordProperty("recall_percent", hits * 100 / std::max(1, hits + misses));
  RecordProperty("precision_percent", hits * 100 / std::max(1, hits + wrong));
}

// The scan steps over a page 16 bytes at a time; where a page's bytes fall in those steps must
// not change what it finds. Each page of both corpora, moved on by 1 to 16 leading blanks,
// gives the same addresses, each found the same way with the same context, and the same links.
TEST(WorldPages, MovedByAFewBytesFindTheSame) {
  FilterSet no_words;
  no_words.Compile();
  ScanOptions options;
  options.rules = ScanRules::kToday;
  options.link_context = true;
  const auto summary = [&](const std::string& html) {
    std::string out;
    const PageFindings findings = ScanPage(html, "http://www.x.test/", options, no_words);
    for (const FoundAddress& a : findings.addresses) {
      out += a.address + " " + std::string(a.found_by) + " " + a.context + "\n";
    }
    for (const std::string& link : findings.links) out += link + "\n";
    for (const LinkContext& context : findings.link_contexts) out += context.text + "\n";
    return out;
  };
  int pages = 0;
  for (const fs::path& dir : {kPages, kPages.parent_path() / "today_pages"}) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() != ".html") continue;
      ++pages;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string html((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      const std::string expected = summary(html);
      for (size_t blanks = 1; blanks <= 16; ++blanks) {
        EXPECT_EQ(summary(std::string(blanks, ' ') + html), expected)
            << entry.path().filename() << " moved by " << blanks;
      }
    }
  }
  EXPECT_GE(pages, 40);
}

}  // namespace
}  // namespace tolvane
