// Where a page's addresses can be: the stretches the tag and text patterns match, and the
// address inside such a stretch, found by hand without running the patterns: the same matches,
// at a fraction of a pattern run's fixed cost.
#pragma once

#include <string_view>
#include <vector>

namespace tolvane {

// The matches of TagPattern and of TextPattern over a page, each list in page order: exactly
// what searching the whole page with each pattern gives, found only in the stretches between
// two "<" that hold an "@".
struct AddressStretches {
  std::vector<std::string_view> tag;
  std::vector<std::string_view> text;
};
AddressStretches FindAddressStretches(std::string_view html);

// The first match of the address pattern (AddressPattern) in text, or an empty view.
std::string_view FirstAddressIn(std::string_view text);

}  // namespace tolvane
