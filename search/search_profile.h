// A search engine as the crawl's search phase uses it: where its result pages are, what a
// result page links to, and which of those links are the engine's own pages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

class SearchProfile {
 public:
  virtual ~SearchProfile() = default;

  // The address of result page `page` (0 the first) for `words` (joined by "+") in language
  // `code`, at the engine whose address is `base`.
  virtual std::string ResultPageAddress(std::string_view base, std::string_view words,
                                        std::string_view code, int64_t page) const = 0;
  // The language code one of this engine's result page addresses asks for, when it is one of
  // the six; else an empty text.
  virtual std::string LanguageOf(std::string_view address) const = 0;
  // The links of the results on a result page, in page order, as the page writes them.
  virtual std::vector<std::string> ResultLinks(std::string_view page) const = 0;
  // Whether a result link leads to the engine's own pages rather than to a site.
  virtual bool IsEngineLink(std::string_view link) const = 0;
};

// The result pages the crawler has always read: a hundred results a page, each a level-3
// heading around its link.
const SearchProfile& ClassicSearch();

}  // namespace tolvane
