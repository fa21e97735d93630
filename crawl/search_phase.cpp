/*
 * Tracks where a keyword search stands and turns each page's outcome into the next step. Reset
 * must come before Begin, which builds the first address from page_; then each round is
 * NextRequest, one of ReadAnswer or Failed, and Judge. The rounds share state_: SearchURL is the
 * page to fetch, and MainLinks gathers sites whose count Judge compares with the last one.
 * Service() is null for classic result pages, which take the same path without a service's checks.
 */
#include "crawl/search_phase.h"

#include <algorithm>
#include <utility>

#include "config/settings.h"
#include "crawl/crawl_state.h"
#include "crawl/engine.h"
#include "crawl/page_merge.h"
#include "search/languages.h"
#include "search/search_profile.h"
#include "search/service_profiles.h"

namespace tolvane {

std::string NoSearchResultsMessage(std::string words) {
  std::replace(words.begin(), words.end(), '+', ' ');
  return "The search service returned no results for \"" + words +
         "\". Try other words, or another service on the options' Search tab.";
}

SearchPhase::SearchPhase(CrawlState& state, const Settings& settings)
    : state_(state), settings_(settings) {}

// code_ and answered_ are left alone: Begin sets the first for a service's crawl, NextRequest
// clears the second before each page.
void SearchPhase::Reset() {
  page_ = 0;
  seen_count_ = 0;
  attempts_ = 0;
  pages_requested_ = 0;
  no_more_ = false;
}

std::string SearchPhase::Begin() {
  const SearchService* service = Service();
  if (service == nullptr) return {};
  // The project was prepared with a classic address; its language carries over.
  code_ = ClassicSearch().LanguageOf(state_.SearchURL);
  const SearchLanguage* setting = LanguageOfSearch(settings_.Search);
  if (code_.empty()) code_ = setting != nullptr ? setting->code : "en";
  // code_ must be settled by now: NextResultPage uses it, and this overwrites the classic address
  // it was read from.
  state_.SearchURL = NextResultPage();
  if (service->NeedsKey() && ServiceKey(settings_, *service).empty()) {
    return FailureText(*service, kNoSearchKeyReason);
  }
  return {};
}

PageRequest SearchPhase::NextRequest() {
  ++pages_requested_;
  // Stays false when neither ReadAnswer nor Failed follows, which Judge fails for a service.
  answered_ = false;
  PageRequest request = PageRequest::ResultPage(state_.SearchURL);
  if (const SearchService* service = Service()) {
    ServiceRequest asked = service->Request(ServiceBase(settings_, *service), state_.SearchWords,
                                            code_, page_, ServiceKey(settings_, *service));
    request.url = std::move(asked.url);
    request.headers = std::move(asked.headers);
    // Secret parameters stay out of request.url: one named "key" becomes the header entry "?key".
    for (auto& [name, value] : asked.secret_query) request.headers.emplace_back("?" + name, value);
  }
  return request;
}

bool SearchPhase::ReadAnswer(const std::string& html, std::string* failure) {
  answered_ = true;
  if (const SearchService* service = Service(); service != nullptr && state_.SearchMode) {
    const ServiceAnswer answer = service->ReadAnswer(html);
    // An error answer also returns true, so the caller must look at failure as well; no site is
    // added.
    if (!answer.error.empty()) {
      *failure = FailureText(*service, answer.error);
      return true;
    }
    // A negative LastPage sets no limit. With LastPage 4, the answer to page_ 4 (the fifth page)
    // is the last, though its sites are still read below.
    if (!answer.more || (service->LastPage() >= 0 && page_ >= service->LastPage())) {
      no_more_ = true;
    }
    return ReadResultPage(html, *service, state_.MainLinks(), *state_.web);
  }
  return ReadResultPage(html, ClassicSearch(), state_.MainLinks(), *state_.web);
}

std::string SearchPhase::Failed(const FetchResult& result) {
  answered_ = true;
  const SearchService* service = Service();
  if (service == nullptr) return {};
  return FailureText(*service,
                     service->FailureReason(result.http_status, result.headers, result.error,
                                            result.reason == FetchError::kRobots));
}

SearchPhase::Decision SearchPhase::Judge() {
  const int64_t count = state_.MainLinks().Count();
  if (const SearchService* service = Service()) {
    // A service that lets the dead-time rule cancel its page has not answered: retrying or
    // calling the search done would both hide that.
    if (!answered_) return {Decision::kFail, FailureText(*service, "no answer in time")};
    if (no_more_) {
      if (count > 0) return {Decision::kHandOver, {}};
      return {Decision::kEnd,
              page_ == 0 ? NoSearchResultsMessage(state_.SearchWords) : Engine::kMsgExhausted};
    }
  }
  // With no site yet, page_ and SearchURL stay, so the same page is asked for again; the fourth
  // empty outcome ends the search.
  if (count == 0) {
    ++attempts_;
    if (attempts_ <= 3) return {Decision::kAskNext, {}};
    return {Decision::kEnd, Engine::kMsgExhausted};
  }
  // A page that adds no site ends the paging. Counts of 10, 20 and 20 move page_ to 1, then 2,
  // then hand over.
  if (count <= seen_count_) return {Decision::kHandOver, {}};
  seen_count_ = count;
  ++page_;
  state_.SearchURL = NextResultPage();
  return {Decision::kAskNext, {}};
}

const SearchService* SearchPhase::Service() const {
  if (!state_.web->asks_search_service) return nullptr;
  const auto id = ParseSearchService(settings_.SearchService);
  return SearchServiceOf(id.value_or(SearchServiceId::kSearxng));
}

std::string SearchPhase::NextResultPage() const {
  // The project's own language pages on: the code its first page was asked in (a typed
  // "_de" suffix, or the Search setting at preparation), so a crawl never mixes languages.
  if (const SearchService* service = Service()) {
    return service->ResultPageAddress(ServiceBase(settings_, *service), state_.SearchWords, code_,
                                      page_);
  }
  const SearchProfile& search = ClassicSearch();
  std::string code = search.LanguageOf(state_.SearchURL);
  const SearchLanguage* setting = LanguageOfSearch(settings_.Search);
  if (code.empty() && setting != nullptr) code = setting->code;
  if (code.empty()) return state_.SearchURL;  // the same page again brings nothing new
  return search.ResultPageAddress(settings_.SearchBase, state_.SearchWords, code, page_);
}

std::string SearchPhase::FailureText(const SearchService& service,
                                     const std::string& reason) const {
  std::string message = std::string(service.DisplayName()) + ": " + reason;
  // An empty key must be skipped: find would match it at position 0 each time and the loop would
  // never end.
  if (const std::string key = ServiceKey(settings_, service); !key.empty()) {
    for (size_t at; (at = message.find(key)) != std::string::npos;) {
      message.replace(at, key.size(), MaskedKey(key));
    }
  }
  return message;
}

}  // namespace tolvane
