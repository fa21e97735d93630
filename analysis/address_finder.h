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
#include "analysis/today_address.h"
#include "analysis/today_page.h"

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
  // Today's reading of the page, and the addresses in its visible text. The reading goes into
  // buffers this thread keeps from page to page; a page's scan never starts another on the
  // same thread, so one set serves.
  const TodayPage& Today() const {
    if (!today_) {
      thread_local TodayPage buffers;
      ReadTodayPage(bytes_, buffers);
      today_ = &buffers;
    }
    return *today_;
  }
  const std::vector<AddressSpan>& VisibleAddresses() const {
    if (!visible_addresses_) {
      visible_addresses_.emplace();
      FindTodayAddresses(Today().visible, *visible_addresses_);
    }
    return *visible_addresses_;
  }

 private:
  std::string_view bytes_;
  mutable std::optional<AddressStretches> stretches_;
  mutable const TodayPage* today_ = nullptr;
  mutable std::optional<std::vector<AddressSpan>> visible_addresses_;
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
// their addresses are added in. These read the page as the program always has.
std::span<const AddressFinder* const> AddressFinders();

// The finders of today's web, each finding every address of its kind (several per tag, text
// or script), checked by today's address rules and guard:
//   "mailto"      every address of every mailto: URL (to, ?to=, ?cc=, ?bcc=, commas),
//                 percent-encoding and character references decoded
//   "text"        the visible text (tags, comments and <wbr> removed)
//   "entity"      the visible text where character references (&#64; &commat;) wrote it
//   "cloudflare"  Cloudflare's data-cfemail and /cdn-cgi/l/email-protection#... forms
//   "at-dot"      "ann [at] shop [dot] test", (ät), 【アット】, " arroba ", " at ... dot ..."
//                 and the like in every language of vocabulary.tsv, taken only when the
//                 result is an address (at_dot.h)
//   "script"      script and JSON strings with their escapes (\u0040, \/, surrogate pairs,
//                 escaped twice) and references read
//   "joined"      string literals a script joins around an "@" (script_joins.h)
//   "attributes"  data-* attributes a script joins into an address
//   "reversed"    text shown forwards by unicode-bidi: bidi-override; direction: rtl
//   "tag"         the attributes of any tag, JSON in them with its escapes read (in tags:
//                 counted only when not in view)
// Samples and templates (placeholders.tsv) are turned down by the address guard.
std::span<const AddressFinder* const> TodayAddressFinders();

}  // namespace tolvane
