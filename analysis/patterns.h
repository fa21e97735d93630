// The regular expressions of page analysis, as texts and compiled. Every one runs with letters
// matching either case, bytes read as Latin-1 characters, and all matches found left to right
// without overlap.
#pragma once

#include <re2/re2.h>

#include <optional>
#include <string_view>
#include <vector>

namespace tolvane {

// A stretch from a "<" to the next ">" with no "<" inside, holding something address-shaped.
inline constexpr std::string_view TagPattern =
    R"(<[^<]*?[a-z0-9._%+-]+@[a-z0-9.-]+\.[a-z]{2,4}[^<]*?>)";
// A stretch of text from a ">" to the next "<", holding something address-shaped.
inline constexpr std::string_view TextPattern =
    R"(>[^<]*?[a-z0-9._%+-]+@[a-z0-9.-]+\.[a-z]{2,4}[^<]*?<)";
inline constexpr std::string_view AddressPattern = R"(\b[a-z0-9._%+-]+@[a-z0-9.-]+\.[a-z]{2,4}\b)";
inline constexpr std::string_view TitlePattern = R"(<TITLE>([\s\S]*?)</TITLE>)";

RE2::Options PatternOptions();

struct PagePatterns {
  RE2 tag;
  RE2 text;
  RE2 address;
  RE2 title;
};
// Compiled once and never changed; RE2 objects may be shared freely.
const PagePatterns& Patterns();

// Every match of re in text, in order, none overlapping. An empty match moves the search on
// by one character. Word boundaries see the whole text.
std::vector<std::string_view> FindAll(const RE2& re, std::string_view text);
// The first match searched from `from` on, with the whole text as context.
std::optional<std::string_view> FindFirst(const RE2& re, std::string_view text, size_t from = 0);

}  // namespace tolvane
