/*
 * Builds the addresses of a search engine's result pages, reads the language code back out of such
 * an address, and pulls the result links from a page's markup, all through one shared object
 * without state.
 */
#include "search/classic_search.h"

#include <re2/re2.h>

#include "analysis/patterns.h"
#include "base/text_util.h"
#include "search/languages.h"
#include "search/search_profile.h"

namespace tolvane {

namespace {

constexpr std::string_view kSearchPath = "/search?hl=";
constexpr int64_t kResultsPerPage = 100;

class Classic final : public SearchProfile {
 public:
  std::string ResultPageAddress(std::string_view base, std::string_view words,
                                std::string_view code, int64_t page) const override {
    // The words and code are appended as they stand, so they must already be escaped for a URL.
    // Pages count from 0: page 2 gives start=200.
    std::string address(base);
    address += kSearchPath;
    address += code;
    address += "&q=";
    address += words;
    address += "&btnG=Google+Search&num=100&start=";
    address += std::to_string(page * kResultsPerPage);
    return address;
  }

  std::string LanguageOf(std::string_view address) const override {
    // "...?hl=de&q=...": two letters between the path and the words.
    const size_t p = address.find(kSearchPath);
    // The path takes 11 characters, the code 2 and "&q=" 3, hence 16; empty words still pass. A
    // longer code such as "zh-CN" fails the "&q=" check below and gives an empty string.
    if (p == std::string_view::npos || address.size() < p + 16) return {};
    const std::string_view code = address.substr(p + 11, 2);
    if (address.substr(p + 13, 3) != "&q=") return {};
    return IsLanguageCode(code) ? std::string(code) : std::string();
  }

  std::vector<std::string> ResultLinks(std::string_view page) const override {
    // Compiled once, on the first call.
    static const RE2 result(ResultPattern, PatternOptions());
    std::vector<std::string> links;
    for (std::string_view match : FindAll(result, page)) {
      // The pattern accepts HREF=" in any letter case; where only another case stands, the
      // link starts after that one.
      size_t href = match.find("href=\"");
      if (href == std::string_view::npos) href = FindInLowered(match, "href=\"");
      if (href == std::string_view::npos) continue;
      std::string_view value = match.substr(href + 6);
      // The pattern ends each match at that quote.
      if (!value.empty()) value.remove_suffix(1);  // the closing double quote
      links.emplace_back(value);
    }
    return links;
  }

  bool IsEngineLink(std::string_view link) const override {
    // Matches anywhere in the link, its query included.
    return link.find(EngineDomain) != std::string_view::npos;
  }
};

}  // namespace

const SearchProfile& ClassicSearch() {
  static const Classic classic;
  return classic;
}

}  // namespace tolvane
