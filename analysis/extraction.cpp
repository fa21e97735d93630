#include "analysis/extraction.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "analysis/patterns.h"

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

// Whether [from, to) holds something address-shaped ([a-z0-9._%+-]+@[a-z0-9.-]+\.[a-z]{2,4})
// whose name starts after `from`. Both patterns need one; most "@" of a page (style rules,
// version numbers, handles) are not, and cost no pattern run this way.
bool HasAddressShape(std::string_view text, size_t from, size_t to) {
  for (size_t at = FindByte(text, '@', from, to); at != kNone;
       at = FindByte(text, '@', at + 1, to)) {
    if (at == from || !Is(text[at - 1], kName)) continue;
    if (at + 1 >= to || !Is(text[at + 1], kDomain)) continue;
    // The domain run after the "@" must hold a dot, not its first character, and two letters.
    for (size_t i = at + 2; i + 2 < to && Is(text[i], kDomain); ++i) {
      if (text[i] == '.' && Is(text[i + 1], kLetter) && Is(text[i + 2], kLetter)) return true;
    }
  }
  return false;
}

std::string_view AnchoredMatch(const RE2& re, std::string_view text) {
  re2::StringPiece match;
  if (!re.Match(text, 0, text.size(), RE2::ANCHOR_START, &match, 1)) return {};
  return std::string_view(match.data(), match.size());
}

}  // namespace

AddressStretches FindAddressStretches(std::string_view html) {
  // Neither pattern can match across a "<" other than its own first (tag) or last (text)
  // character, and both need an "@". So each stretch between one "<" and the next holds at
  // most one match of each: the tag match starting at its "<", and the text match running
  // from its first ">" to the "<" that ends it. Only stretches with an "@" can match.
  AddressStretches found;
  const PagePatterns& patterns = Patterns();
  const size_t n = html.size();
  size_t done = 0;  // stretches before this position have been looked at
  for (size_t at = FindByte(html, '@', 0, n); at != kNone; at = FindByte(html, '@', done, n)) {
    const size_t open = FindLastByte(html, '<', done, at);
    const size_t from = open == kNone ? done : open + 1;
    const size_t close = FindByte(html, '<', at, n);
    const size_t end = close == kNone ? n : close;
    // The tag match needs a ">" after its address; the text match an address after its ">".
    if (open != kNone && FindByte(html, '>', at, end) != kNone &&
        HasAddressShape(html, open + 1, end)) {
      const std::string_view tag = AnchoredMatch(patterns.tag, html.substr(open, end - open));
      if (!tag.empty()) found.tag.push_back(tag);
    }
    const size_t first_gt = FindByte(html, '>', from, end);
    if (close != kNone && first_gt != kNone && HasAddressShape(html, first_gt + 1, close)) {
      const std::string_view text =
          AnchoredMatch(patterns.text, html.substr(first_gt, close + 1 - first_gt));
      if (!text.empty()) found.text.push_back(text);
    }
    if (close == kNone) break;
    done = close;
  }
  return found;
}

std::string_view FirstAddressIn(std::string_view text) {
  // No address can begin before the run of name characters in front of the first "@", so the
  // search starts there; the text before it stays the context of the word boundary.
  const size_t at = text.find('@');
  if (at == std::string_view::npos) return {};
  size_t start = at;
  while (start > 0 && Is(text[start - 1], kName)) --start;
  const auto match = FindFirst(Patterns().address, text, start);
  return match ? *match : std::string_view();
}

}  // namespace tolvane
