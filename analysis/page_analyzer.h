// The page scanners of the main channel and the ten expansion channels, one routine over the
// channel table, and the reader of search-engine result pages.
#pragma once

#include <string>
#include <string_view>

#include "analysis/filters.h"
#include "analysis/page_state.h"

namespace tolvane {

// The search engine's own domain: result links holding it are the engine's own pages.
inline constexpr std::string_view EngineDomain = "search.test";

// Status texts of a channel's scan (0 main, 1 .. 10 expansion).
std::string ScanStartText(int channel);
std::string ScanEndText(int channel);

// Files every result link of a result page in main_links, one per site root.
void AddResultSites(std::string_view html, LinkList& main_links);

class PageAnalyzer {
 public:
  PageAnalyzer(PageState& state, const FilterSet& filters, AnalysisSink& sink);

  // The scanner of a key's channel: "M" + list digit + address goes to the main-page scanner
  // (ParseMainHtml), "X" .. "T" + depth + address to the expansion scanners
  // (ParseExpand1Html .. ParseExpand10Html). Extracts the page's addresses, then walks its
  // anchor and frame tags and files their targets. True when the walk ran to its end or the
  // depth limit ended the scan; false when a stop request ended it, or for a key of any other
  // letter (nothing is done then).
  bool ParsePage(const std::string& html, const std::string& key, const ScanSettings& settings);

  // A search-engine result page (key "G..."): files the new sites of its results in MainLinks.
  bool ParseGoogleHtml(const std::string& html, const std::string& key);

 private:
  bool ScanPage(int channel, std::string_view html, const std::string& key,
                const ScanSettings& settings);
  bool WalkTags(int channel, std::string_view html, const std::string& url, char digit,
                int64_t depth, const ScanSettings& settings);

  PageState& state_;
  const FilterSet& filters_;
  AnalysisSink& sink_;
};

}  // namespace tolvane
