// A keyword crawl's search phase as a reckoning of its own: which result page to ask for next
// (the classic result pages, or today's search service, in the project's language), what each
// answer says, and what the answers so far decide. The engine asks for the pages and acts on
// the decisions; nothing here reads, waits or shows anything.
#pragma once

#include <cstdint>
#include <string>

#include "crawl/fetcher.h"

namespace tolvane {

class SearchService;
struct CrawlState;
struct Settings;

// Why today's crawl refuses a service that needs a key and has none; the options' test of a
// service says the same.
inline constexpr const char* kNoSearchKeyReason =
    "no key is set (the options' Search tab, or TOLVANE_SEARCH_KEY for tolvane-cli)";
// How a crawl ends whose search service found nothing at all for its words ("+" joins them).
std::string NoSearchResultsMessage(std::string words);

class SearchPhase {
 public:
  SearchPhase(CrawlState& state, const Settings& settings);

  struct Decision {
    enum Kind { kAskNext, kHandOver, kEnd, kFail } kind;
    // kEnd: the end message; kFail: why the search failed, naming the service.
    std::string text;
  };

  // A crawl's search starts over.
  void Reset();
  // Ready to ask the first page: the service's language and first address. Non-empty: the
  // service cannot be asked, and why.
  std::string Begin();
  // The next result page to ask for; counted.
  PageRequest NextRequest();
  // The page asked for last came whole: its sites go into MainLinks. False when reading it
  // failed; `failure` set when the service answered with an error instead of results.
  bool ReadAnswer(const std::string& html, std::string* failure);
  // The page asked for last failed. Why, naming the service; empty when no service is asked.
  std::string Failed(const FetchResult& result);
  // What the answers so far decide, once the page asked for last has ended.
  Decision Judge();

  int64_t PagesRequested() const { return pages_requested_; }

 private:
  // Today's search service, when the crawl asks one rather than reading classic result pages.
  const SearchService* Service() const;
  std::string NextResultPage() const;
  // "<service>: <reason>", with the key masked whatever a server put in the reason.
  std::string FailureText(const SearchService& service, const std::string& reason) const;

  CrawlState& state_;
  const Settings& settings_;
  int64_t page_ = 0;  // the result page asked for next, 0 the first
  int64_t seen_count_ = 0;
  int64_t attempts_ = 0;
  int64_t pages_requested_ = 0;
  std::string code_;       // a service's crawl: the language it asks in
  bool no_more_ = false;   // the service said there is no further page
  bool answered_ = false;  // the page asked for last came, whole or failed
};

}  // namespace tolvane
