// Taking the e-mail addresses out of one page and adding the new ones to the results.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/filters.h"
#include "analysis/page_state.h"

namespace tolvane {

// The matches of TagPattern and of TextPattern over a page, each list in page order: exactly
// what searching the whole page with each pattern gives, found by running the patterns only
// on the stretches between two "<" that hold an "@".
struct AddressStretches {
  std::vector<std::string_view> tag;
  std::vector<std::string_view> text;
};
AddressStretches FindAddressStretches(std::string_view html);

// New addresses between two saves of the project files: Save 0, 1, 2 give 30, 50, 100; any
// other value is read as 2.
int64_t SaveInterval(int save);

// Adds the page's new addresses to state.Addresses: mailto-anchor and page-text addresses
// first, then the in-tag ones not among them (marked when there is exactly one). Saves the
// project files every SaveInterval new addresses and sets StopExtract when StopNumber new
// addresses have been found, leaving the page's remaining addresses out. Returns true when a
// filter holding a word that cannot be compiled was applied (its message went to panel 1).
bool ExtractAddress(std::string_view html, const std::string& url, PageState& state,
                    const FilterSet& filters, const ScanSettings& settings, AnalysisSink& sink);

}  // namespace tolvane
