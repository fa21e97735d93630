#include "analysis/patterns.h"

namespace tolvane {

RE2::Options PatternOptions() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_case_sensitive(false);
  options.set_log_errors(false);
  return options;
}

const PagePatterns& Patterns() {
  static const PagePatterns patterns{
      RE2(TagPattern, PatternOptions()),
      RE2(TextPattern, PatternOptions()),
      RE2(AddressPattern, PatternOptions()),
      RE2(TitlePattern, PatternOptions()),
  };
  return patterns;
}

std::optional<std::string_view> FindFirst(const RE2& re, std::string_view text, size_t from) {
  if (from > text.size()) return std::nullopt;
  re2::StringPiece match;
  if (!re.Match(text, from, text.size(), RE2::UNANCHORED, &match, 1)) return std::nullopt;
  return std::string_view(match.data(), match.size());
}

std::vector<std::string_view> FindAll(const RE2& re, std::string_view text) {
  std::vector<std::string_view> matches;
  size_t pos = 0;
  while (auto match = FindFirst(re, text, pos)) {
    matches.push_back(*match);
    const size_t end = static_cast<size_t>(match->data() - text.data()) + match->size();
    pos = match->empty() ? end + 1 : end;
  }
  return matches;
}

}  // namespace tolvane
