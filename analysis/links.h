// Turning link targets into absolute addresses, and filing them in the crawl's link lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/page_state.h"

namespace tolvane {

// Links into this online encyclopedia lead everywhere and to no addresses; the main channel
// never files them.
inline constexpr std::string_view EncyclopediaDomain = "wikipedia.org";

// The address of the page links are found on, with what resolving and filing its links
// compares against, worked out once per page.
struct PageAddress {
  explicit PageAddress(std::string_view address);
  std::string given;          // as the download key holds it
  std::string with_scheme;    // with "http://" in front when it lacked it, as GetSiteRoot leaves it
  std::string root;           // GetSiteRoot of it
  std::string relative_base;  // what a plain relative target is put behind
};

// The absolute "http://" address of `link` found on page `base`, or an empty text when the
// target is not a page (script, mail link, empty). "../" climbs resolve against the site root.
std::string MakeAbsoluteLink(std::string_view base, std::string_view link);
std::string MakeAbsoluteLink(const PageAddress& base, std::string_view link);

// The address followed by "/" (an empty address stays empty).
std::string GetPagePath(std::string_view address);
// The address up to and including its last "/"; empty when it has none.
std::string GetPageFolder(std::string_view address);

// MakeLink (channel 0) and MakeExpand1Link .. MakeExpand10Link (channels 1 .. 10) as one
// routine: drops unwanted links, files same-site links in the channel's list (the list named
// by `list_digit` for the main channel) and other-site links in MainLinks, one per site root,
// when Correlation is 1 or the project is an address project.
void FileLink(PageState& state, const ScanSettings& settings, int channel, std::string link,
              const std::string& page_url, char list_digit, int64_t page_depth);
void FileLink(PageState& state, const ScanSettings& settings, int channel, std::string link,
              const PageAddress& page, char list_digit, int64_t page_depth);

}  // namespace tolvane
