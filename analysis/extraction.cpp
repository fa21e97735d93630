#include "analysis/extraction.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace tolvane {

namespace {

constexpr size_t kNone = std::string_view::npos;

size_t FindByte(std::string_view text, char byte, size_t from, size_t to) {
  if (from >= to) return kNone;
  const void* hit = std::memchr(text.data() + from, byte, to - from);
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : kNone;
}

size_t FindLastByte(std::string_view text, char byte, size_t from, size_t to) {
  if (from >= to) return kNone;
  const void* hit = memrchr(text.data() + from, byte, to - from);
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : kNone;
}

// Character classes of the address shape, one table lookup per byte.
enum : uint8_t { kName = 1, kDomain = 2, kLetter = 4 };
constexpr std::array<uint8_t, 256> kClasses = [] {
  std::array<uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool alnum = letter || (c >= '0' && c <= '9');
    const bool domain = alnum || c == '.' || c == '-';
    const bool name = domain || c == '_' || c == '%' || c == '+';
    classes[c] =
        static_cast<uint8_t>((name ? kName : 0) | (domain ? kDomain : 0) | (letter ? kLetter : 0));
  }
  return classes;
}();
constexpr bool Is(char c, uint8_t kind) { return kClasses[static_cast<unsigned char>(c)] & kind; }

constexpr bool IsWord(char c) { return Is(c, kLetter) || (c >= '0' && c <= '9') || c == '_'; }

// The first "@" in [from, to) with something address-shaped ([a-z0-9._%+-]+@[a-z0-9.-]+\.
// [a-z]{2,4}) around it, all of it inside [from, to); npos when there is none. Both stretch
// patterns need one; most "@" of a page (style rules, version numbers, handles) are not.
size_t ShapedAt(std::string_view text, size_t from, size_t to) {
  for (size_t at = FindByte(text, '@', from, to); at != kNone;
       at = FindByte(text, '@', at + 1, to)) {
    if (at == from || !Is(text[at - 1], kName)) continue;
    if (at + 1 >= to || !Is(text[at + 1], kDomain)) continue;
    // The domain run after the "@" must hold a dot, not its first character, and two letters.
    for (size_t i = at + 2; i + 2 < to && Is(text[i], kDomain); ++i) {
      if (text[i] == '.' && Is(text[i + 1], kLetter) && Is(text[i + 2], kLetter)) return at;
    }
  }
  return kNone;
}

// Where the address pattern's domain part ([a-z0-9.-]+\.[a-z]{2,4}\b) after the "@" at `at`
// ends, tried in the pattern's own order (the longest domain first); npos when it cannot match
// there. A shorter ending than the letters allow always stands before a letter, where the word
// boundary cannot be, so only the longest is tried.
size_t DomainEnd(std::string_view text, size_t at) {
  size_t run_end = at + 1;
  while (run_end < text.size() && Is(text[run_end], kDomain)) ++run_end;
  for (size_t dot = run_end; dot-- > at + 2;) {
    if (text[dot] != '.') continue;
    size_t letters = 0;
    while (letters < 4 && dot + 1 + letters < run_end && Is(text[dot + 1 + letters], kLetter)) {
      ++letters;
    }
    const size_t end = dot + 1 + letters;
    if (letters >= 2 && (end == text.size() || !IsWord(text[end]))) return end;
  }
  return kNone;
}

}  // namespace

AddressStretches FindAddressStretches(std::string_view html) {
  // Neither pattern can match across a "<" other than its own first (tag) or last (text)
  // character, and both need an "@". So each stretch between one "<" and the next holds at
  // most one match of each: the tag match starting at its "<", and the text match running
  // from its first ">" to the "<" that ends it. Only stretches with an "@" can match.
  //
  // Inside a stretch the lazy parts leave nothing to search for: the tag match runs from its
  // "<" to the first ">" after the first address-shaped "@" (no ">" can stand inside the
  // shape, and a later shape ends later), the text match is the whole stretch from its first
  // ">" whenever a shape stands after that ">". So no pattern runs at all.
  AddressStretches found;
  const size_t n = html.size();
  size_t done = 0;  // stretches before this position have been looked at
  for (size_t at = FindByte(html, '@', 0, n); at != kNone; at = FindByte(html, '@', done, n)) {
    const size_t open = FindLastByte(html, '<', done, at);
    const size_t from = open == kNone ? done : open + 1;
    const size_t close = FindByte(html, '<', at, n);
    const size_t end = close == kNone ? n : close;
    // The tag match needs a ">" after its address (looked for first: it is cheap and a stretch
    // of a thousand "@" may have none).
    if (open != kNone && FindByte(html, '>', at, end) != kNone) {
      if (const size_t shaped = ShapedAt(html, open + 1, end); shaped != kNone) {
        const size_t gt = FindByte(html, '>', shaped, end);
        if (gt != kNone) found.tag.push_back(html.substr(open, gt + 1 - open));
      }
    }
    const size_t first_gt = FindByte(html, '>', from, end);
    if (close != kNone && first_gt != kNone && ShapedAt(html, first_gt + 1, close) != kNone) {
      found.text.push_back(html.substr(first_gt, close + 1 - first_gt));
    }
    if (close == kNone) break;
    done = close;
  }
  return found;
}

std::string_view FirstAddressIn(std::string_view text) {
  // The pattern's leftmost match, found as RE2 would find it: at the first "@" whose name (the
  // run of name characters before it, from its first place at a word boundary) and domain both
  // match. Names before two "@" never overlap, so an earlier "@" always means an earlier start.
  for (size_t at = FindByte(text, '@', 0, text.size()); at != kNone;
       at = FindByte(text, '@', at + 1, text.size())) {
    size_t run = at;
    while (run > 0 && Is(text[run - 1], kName)) --run;
    size_t start = run;
    bool word_before = run > 0 && IsWord(text[run - 1]);
    while (start < at && IsWord(text[start]) == word_before) word_before = IsWord(text[start++]);
    if (start == at) continue;
    const size_t end = DomainEnd(text, at);
    if (end != kNone) return text.substr(start, end - start);
  }
  return {};
}

}  // namespace tolvane
