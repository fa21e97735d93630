#include "base/text_util.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/byte_match.h"

namespace tolvane {
namespace {

// The search as written out, a place at a time: what the quick search must agree with.
size_t FindInLoweredSlowly(std::string_view haystack, std::string_view needle, size_t from) {
  for (size_t i = from; i + needle.size() <= haystack.size(); ++i) {
    if (ToLower(haystack.substr(i, needle.size())) == needle) return i;
  }
  return std::string_view::npos;
}

// Needles standing at every place of pages long enough for the 16-byte steps, in both letter
// cases, after near misses (the first byte alone, the first two without the rest), and at the
// very end where a step cannot read past it.
TEST(FindInLoweredTest, AgreesWithAPlaceByPlaceSearch) {
  const std::string_view needles[] = {"</script", "<base", "charset", "ab", "<!--", "x"};
  // Fillers that hold a needle's first bytes, or its first and last at the needle's length.
  const std::string_view fillers[] = {"<<<<<<<<<", "<b<ba<bas", "</scrip</SCRIP",
                                      "aaaa",      "-",         "<xxxE</scr_pt<!-x-"};
  for (std::string_view needle : needles) {
    for (std::string_view filler : fillers) {
      for (size_t place = 0; place < 48; ++place) {
        for (bool capitals : {false, true}) {
          std::string page;
          while (page.size() < place) page += filler;
          page.resize(place);
          const std::string written = capitals ? std::string(needle) : ToLower(needle);
          std::string upper = written;
          if (capitals) {
            for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
          }
          page += upper;
          for (size_t tail : {size_t{0}, size_t{1}, size_t{17}}) {
            const std::string whole = page + std::string(tail, '.');
            for (size_t from : {size_t{0}, place / 2, place, place + 1}) {
              SCOPED_TRACE(whole + " from " + std::to_string(from));
              EXPECT_EQ(FindInLowered(whole, needle, from),
                        FindInLoweredSlowly(whole, needle, from));
            }
          }
        }
      }
    }
  }
}

TEST(MatchBytes16Test, SetsTheBitOfEveryByteOfTheSet) {
  const char text[] = "a<b&c<\xE3x>yz@@ \t.";
  const uint32_t mask = MatchBytes16<'<', '&', '@', 0xE3>(text);
  uint32_t expected = 0;
  for (int k = 0; k < 16; ++k) {
    const char c = text[k];
    if (c == '<' || c == '&' || c == '@' || c == '\xE3') expected |= 1u << k;
  }
  EXPECT_EQ(mask, expected);
  EXPECT_EQ(LowestBit(mask), 1);
}

// Every start, forward and back, over texts whose stops sit on and around the 64-byte block
// edges and whose last block is short.
TEST(ByteStopsTest, AgreesWithAPlainSearchFromEveryPlace) {
  for (const size_t size : {0, 1, 63, 64, 65, 130, 200}) {
    std::string text(size, 'x');
    for (const size_t at : {0, 1, 62, 63, 64, 65, 127, 128, 129, 199}) {
      if (at < size) text[at] = at % 2 == 0 ? '<' : '>';
    }
    ByteStops<'<', '>'> stops(text);
    for (size_t from = 0; from <= size + 1; ++from) {
      EXPECT_EQ(stops.Next(from), text.find_first_of("<>", from)) << size << " " << from;
    }
    for (size_t from = size + 1; from-- > 0;) {
      EXPECT_EQ(stops.Next(from), text.find_first_of("<>", from)) << size << " " << from;
    }
  }
}

}  // namespace
}  // namespace tolvane
