// Reading a delivered page into the crawl: the page scan's findings merged into the lists and
// results, with the status texts, the periodic save and the stop number; and a search engine's
// result page turned into sites to visit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/address_filter.h"
#include "analysis/links.h"
#include "analysis/page_scan.h"
#include "crawl/fetcher.h"
#include "crawl/page_state.h"

namespace tolvane {

class SearchProfile;

// Links into this online encyclopedia lead everywhere and to no addresses; the main channel
// never files them.
inline constexpr std::string_view EncyclopediaDomain = "wikipedia.org";

// New addresses between two saves of the project files: Save 0, 1, 2 give 30, 50, 100; any
// other value is read as 2.
int64_t SaveInterval(int save);

// Status texts of a channel's scan (0 main, 1 .. 10 expansion).
std::string ScanStartText(int channel);
std::string ScanEndText(int channel);

// What the scan of a page from `page` is asked for: the filters switched on, and the links
// unless the page's channel has reached the depth limit.
ScanOptions ScanOptionsFor(const PageRequest& page, const PageState& state,
                           const ScanSettings& settings);

// Counts the scan, adds the page's new addresses to the results (saving every SaveInterval
// new addresses, and setting StopExtract when StopNumber have been found, which leaves the
// page's other addresses and all its links out), then files its links unless the channel has
// reached the depth limit. True when the page was read to its end or the depth limit ended
// it; false when a stop ended it.
bool MergeFindings(PageFindings found, const PageRequest& page, PageState& state,
                   const AddressFilter& filter, const ScanSettings& settings, AnalysisSink& sink);

// ScanPage and MergeFindings for a delivered site page. False, and nothing done, for a
// request of no site page. On today's web a page that redirects is read at the address it
// led to (final_url, when known): its relative links resolve against that, and its title is
// read in the charset its Content-Type names, when it names one.
bool ReadPage(std::string_view html, const PageRequest& page, PageState& state,
              const AddressFilter& filter, const ScanSettings& settings, AnalysisSink& sink,
              std::string_view final_url = {}, std::string_view content_type = {});

// MakeLink (channel 0) and MakeExpand1Link .. MakeExpand10Link (channels 1 .. 10) as one
// routine: drops unwanted links, files same-site links in the channel's list (the list named
// by `list_digit` for the main channel) and other-site links in MainLinks, one per site root,
// when Correlation is 1 or the project is an address project.
void FileLink(PageState& state, const ScanSettings& settings, int channel, std::string link,
              const std::string& page_url, char list_digit, int64_t page_depth);
void FileLink(PageState& state, const ScanSettings& settings, int channel, std::string link,
              const PageAddress& page, char list_digit, int64_t page_depth);

// Files the sites of a result page's links in main_links, one per site root, leaving out the
// engine's own pages. False when reading the page failed.
// On today's web http and https results are kept in one written form, and a site's two
// schemes count as one site.
bool ReadResultPage(std::string_view html, const SearchProfile& profile, LinkList& main_links,
                    const WebRules& web = ClassicWebRules());

}  // namespace tolvane
