// Byte-wise text helpers, the one set every layer from page analysis up uses. Pages are bytes,
// one byte one character; "lower-cased" always means ASCII lower-casing, which finds the same
// ASCII needles as lower-casing the whole code page would. Plain C++, nothing else.
#pragma once

#include <string>
#include <string_view>

namespace tolvane {

constexpr char LowerChar(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ToLower(std::string_view text);

// Whether two texts are equal but for the case of ASCII letters.
inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  }
  return true;
}

// The blanks of HTML and of addresses written on a page: space, tab, line feed, carriage
// return, form feed.
constexpr bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Position of needle in the lower-cased haystack, searching from `from`; npos when absent.
// The needle is compared as given, so only a lower-case needle can be found.
size_t FindInLowered(std::string_view haystack, std::string_view needle, size_t from = 0);
inline bool ContainsInLowered(std::string_view haystack, std::string_view needle) {
  return FindInLowered(haystack, needle) != std::string_view::npos;
}
inline bool StartsWithLowered(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (size_t i = 0; i < lower_prefix.size(); ++i) {
    if (LowerChar(text[i]) != lower_prefix[i]) return false;
  }
  return true;
}

// Leading and trailing blanks removed (blanks only, as the word "trim" means here).
inline std::string_view TrimBlanks(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  return text.substr(begin, end - begin);
}

// The value of a hexadecimal digit, either case; -1 for any other byte.
constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
  return -1;
}

// Appends `c` as "%XX" (upper-case hex), as addresses carry a byte they cannot hold.
inline void AppendPercentByte(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// Position of the first `byte` at or after `from`; npos when there is none. Tags and the text
// between them are mostly short: a few bytes are looked at before paying for a call.
size_t FindNextByte(std::string_view text, char byte, size_t from);

// Every occurrence of `from`, left to right and without rescanning replaced text, by `to`.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// Length of the valid UTF-8 sequence starting at text[i], or 0 when the byte starts none: no
// overlong forms, no surrogates, nothing above U+10FFFF.
size_t Utf8SequenceAt(std::string_view text, size_t i);
// How many bytes at text[i], which start no valid sequence, one U+FFFD stands for: the byte
// and the continuation bytes a valid sequence could still have gone on with, as browsers count
// them (so "\xE2\x82" followed by "A" is one replacement, "\xC0\xAF" two).
size_t Utf8IllFormedLength(std::string_view text, size_t i);

}  // namespace tolvane
