#include "analysis/at_dot.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>

#include "analysis/today_address.h"
#include "analysis/word_tables.h"
#include "base/byte_match.h"
#include "base/text_util.h"

namespace tolvane {

namespace {

constexpr size_t kNone = std::string_view::npos;

struct Word {
  std::string text;  // ASCII letters in lower case
  bool prose = false;
  bool brackets_only = false;
};

// The vocabulary, grouped by the first byte of each word so that a place in the text is
// compared only with the words that could start there.
struct Words {
  std::vector<Word> at, dot;
  std::array<std::vector<const Word*>, 256> at_by_first, dot_by_first;
  // The first two bytes (ASCII in small letters) of every "@" word that may stand between
  // blanks: most blanks of a page are followed by no such pair and are passed at one look.
  std::bitset<65536> spaced_at_starts;
  // The same pairs as the page may write them, in every letter case of ASCII, by their bytes
  // as they stand: the search tests a pair without lower-casing it.
  std::bitset<65536> spaced_at_written;
  // The first bytes of those words, both letter cases of ASCII.
  std::array<uint8_t, 256> spaced_at_first{};
  // Those words by their first two bytes, sorted.
  std::vector<std::pair<size_t, const Word*>> spaced_at_by_pair;
};

size_t PairOf(char first, char second) {
  return static_cast<size_t>(static_cast<unsigned char>(LowerChar(first))) << 8 |
         static_cast<unsigned char>(LowerChar(second));
}

const Words& TheWords() {
  static const Words words = [] {
    Words out;
    for (const VocabularyWord& entry : AddressVocabulary()) {
      Word word{ToLower(entry.word), entry.prose, entry.brackets_only};
      auto& list = entry.at ? out.at : out.dot;
      // A word of two languages is prose when either says so.
      const auto same = std::find_if(list.begin(), list.end(),
                                     [&](const Word& w) { return w.text == word.text; });
      if (same != list.end()) {
        same->prose = same->prose || word.prose;
        same->brackets_only = same->brackets_only && word.brackets_only;
        continue;
      }
      list.push_back(std::move(word));
    }
    // Longer words first, so "at sign" is tried before "at".
    for (auto* list : {&out.at, &out.dot}) {
      std::stable_sort(list->begin(), list->end(),
                       [](const Word& a, const Word& b) { return a.text.size() > b.text.size(); });
    }
    for (const Word& w : out.at) {
      out.at_by_first[static_cast<unsigned char>(w.text[0])].push_back(&w);
      if (w.brackets_only) continue;
      const auto first = static_cast<unsigned char>(w.text[0]);
      out.spaced_at_first[first] = 1;
      if (first >= 'a' && first <= 'z') out.spaced_at_first[first - 'a' + 'A'] = 1;
      if (w.text.size() > 1) {
        out.spaced_at_starts.set(PairOf(w.text[0], w.text[1]));
        out.spaced_at_by_pair.emplace_back(PairOf(w.text[0], w.text[1]), &w);
      } else {
        for (char blank : {' ', '\t', '\n', '\r'})
          out.spaced_at_starts.set(PairOf(w.text[0], blank));
      }
    }
    for (const Word& w : out.dot) {
      out.dot_by_first[static_cast<unsigned char>(w.text[0])].push_back(&w);
    }
    const auto cases = [](char c) {
      const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      return std::array<char, 2>{c, upper};
    };
    for (size_t pair = 0; pair < out.spaced_at_starts.size(); ++pair) {
      if (!out.spaced_at_starts.test(pair)) continue;
      for (char first : cases(static_cast<char>(pair >> 8))) {
        for (char second : cases(static_cast<char>(pair & 0xFF))) {
          out.spaced_at_written.set(static_cast<size_t>(static_cast<unsigned char>(first)) << 8 |
                                    static_cast<unsigned char>(second));
        }
      }
    }
    // Longer words first within a pair, as in the buckets.
    std::stable_sort(out.spaced_at_by_pair.begin(), out.spaced_at_by_pair.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
  }();
  return words;
}

using Bucket = std::array<std::vector<const Word*>, 256>;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Brackets of every kind pages put round the words: ASCII, full-width and CJK.
constexpr std::array<std::string_view, 10> kOpenings = {
    "\xEF\xBC\x88", "\xEF\xBC\xBB", "\xEF\xBD\x9B", "\xEF\xBC\x9C", "\xE3\x80\x90",
    "\xE3\x80\x94", "\xE3\x80\x8C", "\xE3\x80\x8E", "\xE3\x80\x8A", "\xE3\x80\x88"};
constexpr std::array<std::string_view, 10> kClosings = {
    "\xEF\xBC\x89", "\xEF\xBC\xBD", "\xEF\xBD\x9D", "\xEF\xBC\x9E", "\xE3\x80\x91",
    "\xE3\x80\x95", "\xE3\x80\x8D", "\xE3\x80\x8F", "\xE3\x80\x8B", "\xE3\x80\x89"};
constexpr std::string_view kFullWidthAt = "\xEF\xBC\xA0";
constexpr std::string_view kFullWidthDot = "\xEF\xBC\x8E";

size_t OpeningAt(std::string_view v, size_t i) {
  if (i >= v.size()) return 0;
  const char c = v[i];
  if (c == '(' || c == '[' || c == '{' || c == '<') return 1;
  if (c != '\xEF' && c != '\xE3') return 0;
  for (std::string_view b : kOpenings) {
    if (v.compare(i, b.size(), b) == 0) return b.size();
  }
  return 0;
}

size_t ClosingAt(std::string_view v, size_t i) {
  if (i >= v.size()) return 0;
  const char c = v[i];
  if (c == ')' || c == ']' || c == '}' || c == '>') return 1;
  if (c != '\xEF' && c != '\xE3') return 0;
  for (std::string_view b : kClosings) {
    if (v.compare(i, b.size(), b) == 0) return b.size();
  }
  return 0;
}

// Length of the closing bracket that ends at v[end], or 0.
size_t ClosingBefore(std::string_view v, size_t end) {
  if (end == 0) return 0;
  if (ClosingAt(v, end - 1) == 1) return 1;
  if (end >= 3 && ClosingAt(v, end - 3) == 3) return 3;
  return 0;
}

// The word at v[i], ASCII letter case ignored: its end, or npos.
size_t WordAt(std::string_view v, size_t i, std::string_view word) {
  if (i + word.size() > v.size()) return kNone;
  for (size_t k = 0; k < word.size(); ++k) {
    if (LowerChar(v[i + k]) != word[k]) return kNone;
  }
  return i + word.size();
}

struct Match {
  size_t end = kNone;
  const Word* word = nullptr;
};

// A bracketed word ("[ at ]", "(punkt)", "【アット】") opening at v[i].
Match Bracketed(std::string_view v, size_t i, const Bucket& words) {
  const size_t open = OpeningAt(v, i);
  if (open == 0) return {};
  size_t j = i + open;
  while (j < v.size() && j - i - open < 3 && v[j] == ' ') ++j;
  if (j >= v.size()) return {};
  for (const Word* word : words[static_cast<unsigned char>(LowerChar(v[j]))]) {
    size_t k = WordAt(v, j, word->text);
    if (k == kNone) continue;
    while (k < v.size() && k - j < word->text.size() + 3 && v[k] == ' ') ++k;
    if (const size_t close = ClosingAt(v, k); close != 0) return {k + close, word};
  }
  return {};
}

// A word between blanks whose first blank is v[i]: the end after its second blank.
Match Spaced(std::string_view v, size_t i, const Bucket& words) {
  if (i + 1 >= v.size() || !IsSpace(v[i])) return {};
  for (const Word* word : words[static_cast<unsigned char>(LowerChar(v[i + 1]))]) {
    if (word->brackets_only) continue;
    const size_t k = WordAt(v, i + 1, word->text);
    if (k != kNone && k < v.size() && IsSpace(v[k])) return {k + 1, word};
  }
  return {};
}

bool IsLocalByte(unsigned char c) {
  return c >= 0x80 || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ||
         c == '.' || c == '_' || c == '%' || c == '+' || c == '-' || c == '\'';
}
bool IsDomainByte(unsigned char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '.' || c == '-';
}

// Whether the prose word as the page wrote it, v[begin, end), holds a small letter: "AT" in
// capitals is written out on purpose, " at " in small letters is mostly prose.
bool WrittenSmall(std::string_view v, size_t begin, size_t end) {
  for (size_t k = begin; k < end; ++k) {
    if (v[k] >= 'a' && v[k] <= 'z') return true;
  }
  return false;
}

// The written-out forms. A marker for the "@" is a word of the vocabulary in brackets or
// between blanks, a spaced " @ ", a bare "@" or the full-width "＠"; for the dot a dot word
// in brackets or between blanks, or the full-width "．". Prose has " at " all over ("meet at
// noon", "find us at shop.test"), so a prose word in small letters and a bare "@" count only
// with a written-out dot in the domain.
class AtDotFinder final : public AddressFinder {
 public:
  std::string_view Name() const override { return "at-dot"; }
  bool InTags() const override { return false; }
  void Find(const PageText& page, std::vector<std::string>& addresses) const override {
    const std::string_view v = page.Today().visible;
    const Words& words = TheWords();
    size_t parsed_up_to = 0;  // no byte is read twice going back, so the search stays linear
    // Prose meets many markers that come to nothing; their buffers are kept.
    std::string local, domain, candidate;
    std::vector<std::string_view> runs;
    std::vector<AddressSpan> spans;
    const char* const data = v.data();
    const size_t size = v.size();
    for (size_t i = 0; i < size; ++i) {
      i = NextPossibleMarker(data, i, size, words);
      // A marker in the last byte has nothing after it to be an address with.
      if (i + 1 >= size) break;
      Marker marker;
      if (!MatchAtMarker(v, i, words, &marker)) continue;
      // The domain is read first: prose's " at " is mostly followed by no written-out dot, and
      // then the name before it need not be read at all.
      bool written_dot = false;
      local.clear();
      domain.clear();
      const size_t domain_end = DomainAfter(v, marker.end, words, &domain, &written_dot);
      if (domain_end == kNone) continue;
      if (marker.needs_written_dot && !written_dot) continue;
      const bool has_local =
          LocalBefore(v, marker.begin, parsed_up_to, words, runs, &local, &written_dot);
      parsed_up_to = marker.end;
      if (!has_local) continue;
      candidate.assign(local).append("@").append(domain);
      spans.clear();
      FindTodayAddresses(candidate, spans);
      // The run before the marker may hold more than the name ("招聘：hr"); the address is the
      // one around the marker's "@".
      if (spans.empty() || spans[0].begin > local.size() || spans[0].end <= local.size()) continue;
      addresses.emplace_back(spans[0].Of(candidate));
      i = domain_end - 1;
      parsed_up_to = domain_end;
    }
  }

 private:
  struct Marker {
    size_t begin = 0;
    size_t end = 0;
    bool needs_written_dot = false;
  };

  // The first place at or after i where a marker may start, or a place past size - 2 when
  // none does. Most bytes start no marker and most blanks no word: 16 bytes are looked at a
  // step, and a blank stops the search only before the first two bytes of a word of the
  // vocabulary.
  static size_t NextPossibleMarker(const char* data, size_t i, size_t size, const Words& words) {
    // A step needs the two bytes after its last to tell a word after a blank.
    for (; i + 18 <= size; i += 16) {
      const char* step = data + i;
      uint32_t hits = MatchBytes16<'[', '(', '{', '<', '@', 0xEF, 0xE3>(step);
      // Only the last blank of a run (indentation is long runs) can stand before a word.
      uint32_t blanks = MatchBytes16<' ', '\t', '\r', '\n'>(step) &
                        ~MatchBytes16<' ', '\t', '\r', '\n'>(step + 1);
      for (; blanks != 0; blanks &= blanks - 1) {
        const int k = LowestBit(blanks);
        const auto* pair = reinterpret_cast<const unsigned char*>(step + k + 1);
        hits |= static_cast<uint32_t>(words.spaced_at_written[size_t{pair[0]} << 8 | pair[1]]) << k;
      }
      if (hits != 0) return i + static_cast<size_t>(LowestBit(hits));
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    for (; i + 1 < size; ++i) {
      const unsigned char c = bytes[i];
      if ((kMarkerStarts[c] | (kBlanks[c] & words.spaced_at_first[bytes[i + 1]])) == 0) continue;
      if (kMarkerStarts[c]) break;
      if (i + 2 < size && words.spaced_at_starts.test(PairOf(data[i + 1], data[i + 2]))) break;
    }
    return i;
  }

  // "@", the ASCII brackets and the lead bytes of the full-width and CJK forms; blanks (a word
  // between blanks) apart.
  static constexpr std::array<uint8_t, 256> kMarkerStarts = [] {
    std::array<uint8_t, 256> table{};
    for (char c : std::string_view("[({<@\xEF\xE3")) table[static_cast<unsigned char>(c)] = 1;
    return table;
  }();
  static constexpr std::array<uint8_t, 256> kBlanks = [] {
    std::array<uint8_t, 256> table{};
    for (char c : std::string_view(" \t\r\n")) table[static_cast<unsigned char>(c)] = 1;
    return table;
  }();

  static bool MatchAtMarker(std::string_view v, size_t i, const Words& words, Marker* marker) {
    marker->begin = i;
    marker->needs_written_dot = false;
    const char c = v[i];
    if (c == '@') {
      // " @ " is met at its blank; a bare "@" needs a written-out dot to be one.
      marker->end = i + 1;
      marker->needs_written_dot = true;
      return true;
    }
    if (IsSpace(c)) {
      if (i + 2 >= v.size()) return false;
      const size_t pair = PairOf(v[i + 1], v[i + 2]);
      if (!words.spaced_at_starts.test(pair)) return false;
      const auto [from, to] =
          std::equal_range(words.spaced_at_by_pair.begin(), words.spaced_at_by_pair.end(),
                           std::pair<size_t, const Word*>(pair, nullptr),
                           [](const auto& a, const auto& b) { return a.first < b.first; });
      Match spaced;
      for (auto it = from; it != to && spaced.word == nullptr; ++it) {
        const size_t k = WordAt(v, i + 1, it->second->text);
        if (k != kNone && k < v.size() && IsSpace(v[k])) spaced = {k + 1, it->second};
      }
      // A word of one byte (" @ ") needs a blank after it; prose's " a " is passed at once.
      if (spaced.word == nullptr) return IsSpace(v[i + 2]) && SpacedAt(v, i, words, marker);
      marker->end = spaced.end;
      marker->needs_written_dot =
          spaced.word->prose && WrittenSmall(v, i + 1, i + 1 + spaced.word->text.size());
      return true;
    }
    if (v.compare(i, kFullWidthAt.size(), kFullWidthAt) == 0) {
      marker->end = i + kFullWidthAt.size();
      return true;
    }
    const Match bracketed = Bracketed(v, i, words.at_by_first);
    if (bracketed.word == nullptr) return false;
    marker->end = bracketed.end;
    return true;
  }

  // A one-byte word between blanks (" @ "), whose pair is the word and a blank.
  static bool SpacedAt(std::string_view v, size_t i, const Words& words, Marker* marker) {
    const Match spaced = Spaced(v, i, words.at_by_first);
    if (spaced.word == nullptr || spaced.word->text.size() != 1) return false;
    marker->end = spaced.end;
    return true;
  }

  // The written-out dot that ends at v[end] going back; returns its start or npos.
  static size_t DotBefore(std::string_view v, size_t end, size_t floor, const Words& words) {
    if (end >= floor + kFullWidthDot.size() &&
        v.compare(end - kFullWidthDot.size(), kFullWidthDot.size(), kFullWidthDot) == 0) {
      return end - kFullWidthDot.size();
    }
    size_t j = end;
    while (j > floor && end - j < 3 && v[j - 1] == ' ') --j;
    if (ClosingBefore(v, j) != 0) {
      for (size_t open = j - 1; open > floor && j - open < 32;) {
        --open;
        if (OpeningAt(v, open) != 0) {
          return Bracketed(v, open, words.dot_by_first).end == j ? open : kNone;
        }
      }
      return kNone;
    }
    // A dot word between blanks going back.
    if (end < floor + 3 || !IsSpace(v[end - 1])) return kNone;
    for (const Word& word : words.dot) {
      if (word.brackets_only || end < floor + word.text.size() + 2) continue;
      const size_t start = end - 1 - word.text.size();
      if (IsSpace(v[start - 1]) && WordAt(v, start, word.text) == end - 1) return start - 1;
    }
    return kNone;
  }

  // `spaced`: whether a dot word between blanks may count. A run that has dots of its own
  // ("ann@shop.test Point final") is a whole domain, and the sentence after it no part of it.
  static size_t DotAfter(std::string_view v, size_t i, const Words& words, bool spaced) {
    if (v.compare(i, kFullWidthDot.size(), kFullWidthDot) == 0) return i + kFullWidthDot.size();
    size_t j = i;
    while (j < v.size() && j - i < 3 && v[j] == ' ') ++j;
    const Match bracketed = Bracketed(v, j, words.dot_by_first);
    if (bracketed.word != nullptr) return bracketed.end;
    if (!spaced) return kNone;
    const Match word = Spaced(v, i, words.dot_by_first);
    // A prose word that starts a sentence ("Point", "Punkt") is the sentence's.
    if (word.word == nullptr || (word.word->prose && IsCapitalized(v.substr(i + 1)))) return kNone;
    return word.end;
  }

  static bool IsCapitalized(std::string_view word) {
    return word.size() >= 2 && word[0] >= 'A' && word[0] <= 'Z' && word[1] >= 'a' && word[1] <= 'z';
  }

  static bool LocalBefore(std::string_view v, size_t end, size_t floor, const Words& words,
                          std::vector<std::string_view>& runs, std::string* local,
                          bool* written_dot) {
    const size_t lowest = std::max(floor, end > 128 ? end - 128 : 0);
    size_t k = end;
    while (k > lowest && end - k < 3 && IsSpace(v[k - 1])) --k;
    runs.clear();
    while (true) {
      const size_t run_end = k;
      while (k > lowest && IsLocalByte(static_cast<unsigned char>(v[k - 1]))) --k;
      if (k == run_end) return false;
      runs.push_back(v.substr(k, run_end - k));
      const size_t dot = DotBefore(v, k, lowest, words);
      if (dot == kNone) break;
      *written_dot = true;
      k = dot;
      while (k > lowest && dot - k < 3 && v[k - 1] == ' ') --k;
    }
    for (size_t r = runs.size(); r-- > 0;) {
      *local += runs[r];
      if (r > 0) *local += '.';
    }
    return true;
  }

  // Returns the end of the domain in v, or npos.
  static size_t DomainAfter(std::string_view v, size_t begin, const Words& words,
                            std::string* domain, bool* written_dot) {
    size_t k = begin;
    while (k < v.size() && k - begin < 3 && IsSpace(v[k])) ++k;
    while (true) {
      const size_t run_start = k;
      while (k < v.size() && k - begin < 255) {
        const auto c = static_cast<unsigned char>(v[k]);
        const size_t length = c < 0x80 ? (IsDomainByte(c) ? 1 : 0) : Utf8LetterAt(v, k);
        if (length == 0) break;
        k += length;
      }
      if (k == run_start) return domain->empty() ? kNone : run_start;
      const std::string_view run = v.substr(run_start, k - run_start);
      *domain += run;
      const size_t dot = DotAfter(v, k, words, run.find('.') == std::string_view::npos);
      if (dot == kNone || k - begin >= 255) return k;
      *written_dot = true;
      *domain += '.';
      k = dot;
      while (k < v.size() && k - dot < 3 && v[k] == ' ') ++k;
    }
  }
};

const AtDotFinder kAtDot;

}  // namespace

const AddressFinder& WrittenOutAddressFinder() { return kAtDot; }

}  // namespace tolvane
