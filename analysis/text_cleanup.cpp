#include "analysis/text_cleanup.h"

#include <array>
#include <utility>

#include "analysis/patterns.h"
#include "base/text_util.h"

namespace tolvane {

namespace {

// Decoded in this order, each over the whole text; the order is visible ("&amp;gt;" ends as
// ">", "&amp;laquo;" stays "&laquo;").
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kEntities = {{
    {"&#9733;", "\xE2\x98\x85"},  // black star, kept as UTF-8
    {"&#8250;", ">"},
    {"&laquo;", "<<"},
    {"&amp;", "&"},
    {"&#038;", "&"},
    {"&#38;", "&"},
    {"&#10;", " "},
    {"&gt;", ">"},
    {"&nbsp;", " "},
}};

std::string_view QuotedPart(std::string_view value, char quote) {
  if (value.empty() || value.front() != quote) return value;
  value.remove_prefix(1);
  return value.substr(0, value.find(quote));
}

}  // namespace

std::string_view TagValueIn(std::string_view text, std::string_view name, std::string& buffer) {
  const size_t at = FindInLowered(text, name);
  if (at == std::string_view::npos) return {};
  std::string_view value = text.substr(at + name.size());
  value = QuotedPart(value, '"');
  value = QuotedPart(value, '\'');
  value = value.substr(0, value.find(' '));
  value = value.substr(0, value.find("\r\n"));
  if (value.find("amp;") == std::string_view::npos) return TrimBlanks(value);
  buffer = ReplaceAll(value, "amp;", "");
  return TrimBlanks(buffer);
}

std::string GetTagValue(std::string_view text, std::string_view name) {
  std::string buffer;
  return std::string(TagValueIn(text, name, buffer));
}

std::string GetPageTitle(std::string_view html) {
  const auto match = FindFirst(Patterns().title, html);
  if (!match) return {};
  return GetTextBetween(*match, ">", "<");
}

std::string GetTextBetween(std::string_view text, std::string_view opening,
                           std::string_view closing) {
  const size_t a = text.find(opening);
  if (a == std::string_view::npos) return {};
  const size_t c = text.find(closing, a);
  const size_t from = a + opening.size();
  // A closing marker that overlaps the opening one leaves nothing between them.
  if (c == std::string_view::npos || c < from) return {};
  return CleanText(text.substr(from, c - from));
}

std::string CleanText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 33 || byte > 126) c = ' ';
  }
  for (const auto& [entity, replacement] : kEntities) {
    if (out.find(entity) != std::string::npos) out = ReplaceAll(out, entity, replacement);
  }
  return std::string(TrimBlanks(out));
}

}  // namespace tolvane
