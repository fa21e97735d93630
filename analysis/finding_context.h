// The evidence beside a finding: the text a reader sees around an address on its page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/address_finder.h"

namespace tolvane {

// About `kContextReach` characters each side of the address, as one line: runs of white space
// and control characters one blank, the ends trimmed, never a sequence cut in half. Looked up
// in the visible text, then (an address a finder read from a tag, a script or parts) in the
// page with its tags dropped; empty when neither holds it.
class FindingContexts {
 public:
  static constexpr size_t kContextReach = 40;

  explicit FindingContexts(const PageText& page) : page_(page) {}
  // `found_by`: the finder's name; an address read from the visible text in pieces ("at-dot")
  // is looked for there, any other in the page's bytes.
  std::string For(std::string_view address, std::string_view found_by);

 private:
  const PageText& page_;
  // Where each address of the visible text first stands, made on first use.
  std::unordered_map<std::string_view, AddressSpan> in_view_;
  bool in_view_made_ = false;
  // The same by the address in small letters, made when an address is not there as found.
  std::unordered_map<std::string, AddressSpan> lowered_;
  bool lowered_made_ = false;
  // The first place in the page's bytes where `address` stands as a word of its own.
  size_t FindStandingAddress(std::string_view address);
  // Where the page's bytes hold an "@", in order, made on first use.
  std::vector<size_t> at_signs_;
  bool at_signs_made_ = false;
  // A page with many addresses found only in tags or scripts is searched for a bounded number
  // of them, so the whole stays linear in the page.
  int searches_left_ = 16;
};

// text[begin, end) with kContextReach characters each side, as one line.
std::string ContextAround(std::string_view text, size_t begin, size_t end);

}  // namespace tolvane
