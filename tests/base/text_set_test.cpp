#include "base/text_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

namespace tolvane {
namespace {

// Against a plain set through several growths: texts of every length up to a few words (the
// hash reads eight bytes a step), texts that differ in one byte only, the empty text.
TEST(TextSetTest, AnswersAsAPlainSetDoesThroughGrowth) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> length(0, 40);
  std::uniform_int_distribution<int> byte('a', 'd');
  TextSet set;
  std::set<std::string> plain;
  for (int round = 0; round < 5000; ++round) {
    std::string text(static_cast<size_t>(length(rng)), 'x');
    for (char& c : text) c = static_cast<char>(byte(rng));
    EXPECT_EQ(set.Contains(text), plain.count(text) != 0) << text;
    EXPECT_EQ(set.Insert(text), plain.insert(text).second) << text;
    EXPECT_TRUE(set.Contains(text));
  }
  EXPECT_EQ(set.size(), plain.size());
  for (const std::string& text : plain) {
    std::string other = text + "e";
    EXPECT_FALSE(set.Contains(other)) << other;
  }
  set.Clear();
  EXPECT_TRUE(set.empty());
  EXPECT_FALSE(set.Contains(*plain.begin()));
  EXPECT_TRUE(set.Insert(*plain.begin()));
}

}  // namespace
}  // namespace tolvane
