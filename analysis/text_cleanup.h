// Small text routines of page analysis: attribute values of a tag, the page title, and the
// cleanup that turns title text into plain printable characters.
#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// The value of attribute `name` ("href=", "src=") in the trimmed text of one tag, without its
// angle brackets. The first occurrence of name counts, wherever it stands; the value is cut
// at its first blank, quotes or not, and "amp;" is removed from it.
std::string GetTagValue(std::string_view text, std::string_view name);
// The same where it stands in `text`, or in `buffer` when "amp;" had to be taken out.
std::string_view TagValueIn(std::string_view text, std::string_view name, std::string& buffer);

// The cleaned text between the first "<title>" and its "</title>" (any letter case), cut at
// any "<" inside; empty when the page has none.
std::string GetPageTitle(std::string_view html);

// The cleaned text between the first `opening` and the first `closing` from there on; empty
// when either is missing.
std::string GetTextBetween(std::string_view text, std::string_view opening,
                           std::string_view closing);

// Bytes outside printable ASCII become blanks, a short fixed list of entities is decoded, and
// the ends are trimmed.
std::string CleanText(std::string_view text);

}  // namespace tolvane
