// Pages read elsewhere (files handed in under download keys) read as a crawl reads delivered
// pages: the same completion dispatch, page readers and merge, into a crawl state that starts
// empty. Nothing is fetched and nothing is saved.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "crawl/crawl_state.h"
#include "crawl/fetcher.h"

namespace tolvane {

class AddressFilter;
class EngineView;
struct Settings;

struct HandedInPage {
  std::optional<PageRequest> request;  // nullopt: a key of no page, delivered and read by nobody
  FetchResult page;
};

// Reads `pages` in order by the rules of the Web setting; `state` holds the SearchMode the
// caller set and everything the pages added.
// page_read, when given, takes every page's addresses before they are merged.
using PageAddressesTaker =
    std::function<void(const std::string& url, const std::string& title,
                       const std::vector<FoundAddress>& addresses, size_t count)>;
void ScanHandedInPages(const std::vector<HandedInPage>& pages, const Settings& settings,
                       const AddressFilter& filters, EngineView& view, CrawlState& state,
                       const PageAddressesTaker& page_read = {});

}  // namespace tolvane
