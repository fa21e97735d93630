#include "analysis/page_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "analysis/address_finder.h"
#include "analysis/finding_context.h"
#include "analysis/links.h"
#include "analysis/text_cleanup.h"
#include "analysis/today_address.h"
#include "analysis/today_links.h"
#include "analysis/today_page.h"
#include "base/byte_match.h"
#include "base/text_util.h"

namespace tolvane {

namespace {

constexpr size_t kNone = std::string_view::npos;

// A list of addresses without two equal ones: letter case ignored, and on today's web an
// internationalised domain compared in its IDNA form.
class AddressList {
 public:
  explicit AddressList(ScanRules rules) : rules_(rules) {}
  bool Contains(const std::string& address) const { return keys_.count(Key(address)) != 0; }
  void AppendNew(std::string address, std::string_view found_by) {
    if (keys_.insert(Key(address)).second) items_.push_back({std::move(address), found_by, {}});
  }
  std::vector<FoundAddress>& Items() { return items_; }

 private:
  std::string Key(const std::string& address) const {
    return rules_ == ScanRules::kToday ? AddressKey(address) : ToLower(address);
  }
  ScanRules rules_;
  std::vector<FoundAddress> items_;
  std::unordered_set<std::string> keys_;
};

void FindAddresses(std::string_view bytes, const ScanOptions& options, const AddressFilter& filter,
                   PageFindings& found) {
  const PageText page(bytes);
  AddressList in_view(options.rules);
  AddressList in_tags(options.rules);
  bool judged = false;
  std::vector<std::string> addresses;
  // Today's rows carry the text around them; classic rows stay as they always were.
  std::optional<FindingContexts> contexts;
  if (options.rules == ScanRules::kToday) contexts.emplace(page);
  const auto finders =
      options.rules == ScanRules::kToday ? TodayAddressFinders() : AddressFinders();
  for (const AddressFinder* finder : finders) {
    addresses.clear();
    finder->Find(page, addresses);
    judged = judged || !addresses.empty();
    for (std::string& address : addresses) {
      const AddressFilter::Verdict verdict = filter.Judge(address, options.filters);
      found.met_invalid_word = found.met_invalid_word || verdict.met_invalid_word;
      if (!verdict.passes) continue;
      (finder->InTags() ? in_tags : in_view).AppendNew(std::move(address), finder->Name());
    }
  }
  found.invalid_word_applies = judged && filter.HoldsInvalidWord(options.filters);

  found.addresses = std::move(in_view.Items());
  size_t hidden = 0;
  for (FoundAddress& address : in_tags.Items()) {
    if (in_view.Contains(address.address)) continue;
    found.addresses.push_back(std::move(address));
    ++hidden;
  }
  if (hidden == 1) found.addresses.back().marked = true;
  if (contexts) {
    for (FoundAddress& address : found.addresses) {
      address.context = contexts->For(address.address, address.found_by);
    }
  }
}

// Anchor targets with these last four characters (lower-cased) are files, not pages.
constexpr std::array<std::string_view, 20> kSkippedEndings = {
    ".gif", ".jpg", "jpeg", ".bmp", ".png", ".pcx", ".tif", "tiff", ".wmf", ".exe",
    ".zip", ".pdf", ".doc", ".avi", ".mpg", "mpeg", ".wmv", "rmvb", ".mp3", ".wav"};

bool HasSkippedEnding(std::string_view target) {
  if (target.size() < 4) return false;
  const std::string_view ending = target.substr(target.size() - 4);
  for (std::string_view skipped : kSkippedEndings) {
    if (StartsWithLowered(ending, skipped)) return true;
  }
  return false;
}

// Position of the last "</a" in the page, letter case ignored. "Is there a </a after this
// anchor" needs nothing more, so one backward search serves the whole walk.
size_t LastClosingAnchor(std::string_view html) {
  size_t end = html.size();
  while (end >= 3) {
    const void* hit = memrchr(html.data(), '<', end - 2);
    if (!hit) break;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - html.data());
    if (html[at + 1] == '/' && LowerChar(html[at + 2]) == 'a') return at;
    end = at + 2;
  }
  return kNone;
}

enum class TagName { kOther, kAnchor, kFrame };

// The first word of the trimmed tag text, lower-cased, with "&nbsp;" read as a blank; only
// single blanks separate words, so a tab or line break after the name belongs to the name.
TagName NameOf(std::string_view tag) {
  const auto name_is = [tag](std::string_view name) {
    if (!StartsWithLowered(tag, name)) return false;
    const std::string_view rest = tag.substr(name.size());
    return rest.empty() || rest.front() == ' ' || StartsWithLowered(rest, "&nbsp;");
  };
  if (name_is("a")) return TagName::kAnchor;
  if (name_is("frame")) return TagName::kFrame;
  return TagName::kOther;
}

// A tag runs from a "<" to the next ">"; a "<" inside it belongs to it.
void WalkTags(std::string_view html, const std::string& url, PageFindings& found) {
  size_t last_closing_anchor = kNone;
  bool closing_anchor_known = false;
  const PageAddress page(url);
  std::string buffer;  // a tag value with "amp;" taken out
  const auto keep = [&](std::string_view target) {
    std::string link = MakeAbsoluteLink(page, target);
    if (!link.empty()) found.links.push_back(std::move(link));
  };

  // Tags stand a few bytes apart: each byte's places are found a block at a time.
  ByteStops<'<'> opens(html);
  ByteStops<'>'> closes(html);
  size_t b = opens.Next(0);
  if (b == kNone) return;
  size_t c = closes.Next(b + 1);
  found.has_tags = c != kNone;
  while (c != kNone) {
    const std::string_view tag = TrimBlanks(html.substr(b + 1, c - b - 1));
    switch (NameOf(tag)) {
      case TagName::kFrame:
        keep(TagValueIn(tag, "src=", buffer));
        break;
      case TagName::kAnchor: {
        const std::string_view target = TagValueIn(tag, "href=", buffer);
        if (!closing_anchor_known) {
          last_closing_anchor = LastClosingAnchor(html);
          closing_anchor_known = true;
        }
        // An anchor never closed ends the walk: the rest of the page is not looked at.
        if (last_closing_anchor == kNone || last_closing_anchor <= c) return;
        if (!HasSkippedEnding(target)) keep(target);
        break;
      }
      case TagName::kOther:
        break;
    }
    b = opens.Next(c + 1);
    if (b == kNone) break;
    c = closes.Next(b + 1);
  }
}

}  // namespace

PageFindings ScanPage(std::string_view bytes, const std::string& page_url,
                      const ScanOptions& options, const AddressFilter& filter) {
  PageFindings found;
  found.title = options.rules == ScanRules::kToday ? GetTodayPageTitle(bytes, options.content_type)
                                                   : GetPageTitle(bytes);
  FindAddresses(bytes, options, filter, found);
  if (options.links) {
    if (options.rules == ScanRules::kToday) {
      found.links = TodayLinks(bytes, page_url, &found.has_tags,
                               options.link_context ? &found.link_contexts : nullptr);
    } else {
      WalkTags(bytes, page_url, found);
    }
  }
  return found;
}

}  // namespace tolvane
