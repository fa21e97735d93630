// Address finders: each knows one way an address stands on a page (a mail link, the page's
// text, a tag's attributes). The page scan asks every finder in turn, filters what they give
// and decides the order and the marking; a finder only finds.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/extraction.h"

namespace tolvane {

// One page as the finders see it. What several finders need is worked out once per page, on
// first use, so adding a finder never costs the others a second pass over the page.
class PageText {
 public:
  explicit PageText(std::string_view bytes) : bytes_(bytes) {}
  PageText(const PageText&) = delete;
  PageText& operator=(const PageText&) = delete;

  std::string_view Bytes() const { return bytes_; }
  const AddressStretches& Stretches() const {
    if (!stretches_) stretches_ = FindAddressStretches(bytes_);
    return *stretches_;
  }

 private:
  std::string_view bytes_;
  mutable std::optional<AddressStretches> stretches_;
};

class AddressFinder {
 public:
  virtual ~AddressFinder() = default;

  // The name a finding carries ("mailto", "text", "tag").
  virtual std::string_view Name() const = 0;
  // Addresses hidden in tags count only when no other finder has them, and are marked when a
  // page holds exactly one of them; every other finder's addresses are in plain view.
  virtual bool InTags() const = 0;
  // Appends the addresses found, in page order, unfiltered; repeats are allowed.
  virtual void Find(const PageText& page, std::vector<std::string>& addresses) const = 0;
};

// Every finder, in the order the page scan asks them: the in-view finders' order is the order
// their addresses are added in.
std::span<const AddressFinder* const> AddressFinders();

}  // namespace tolvane
