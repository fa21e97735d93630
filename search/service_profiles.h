// Search services meant for programs: a SearXNG instance, the Brave Search API and the Mojeek
// API. Each asks for a result page with a plain GET and answers in JSON; each says in its own
// way that a key is refused, that it is asked too often, or that there is nothing more.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "search/search_profile.h"

namespace tolvane {

enum class SearchServiceId { kSearxng, kBrave, kMojeek, kClassic };

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The setting's name for a service ("searxng", "brave", "mojeek", "classic"), and back
// (letter case ignored; nullopt for any other text).
std::string_view SearchServiceName(SearchServiceId id);
std::optional<SearchServiceId> ParseSearchService(std::string_view text);

// One result page to ask for. The key never stands in `url`: addresses end up in status texts,
// download keys and archives. A service that takes its key in the query lists it in
// `secret_query`, added to the address only when the request is sent.
struct ServiceRequest {
  std::string url;
  HeaderList headers;
  HeaderList secret_query;
};

// What an answer that arrived whole says.
struct ServiceAnswer {
  std::vector<std::string> links;  // results[].url as given, in answer order
  bool more = true;                // false: the service says there is no further page
  std::string error;               // why the answer is not a result list; empty when it is
};

class SearchService : public SearchProfile {
 public:
  virtual SearchServiceId Id() const = 0;
  // As the user knows the service: "SearXNG", "Brave Search", "Mojeek".
  virtual std::string_view DisplayName() const = 0;
  virtual std::string_view DefaultBase() const = 0;
  virtual bool NeedsKey() const = 0;
  // The service's own code for one of the six language codes ("de" -> "DE" for Mojeek).
  virtual std::string ServiceLanguage(std::string_view code) const = 0;
  // Result page `page` (0 the first) for `words` ("+"-joined, as a keyword project keeps
  // them) in language `code`. Every value is percent-encoded: a keyword cannot add or change
  // a parameter.
  virtual ServiceRequest Request(std::string_view base, std::string_view words,
                                 std::string_view code, int64_t page,
                                 std::string_view key) const = 0;
  virtual ServiceAnswer ReadAnswer(std::string_view body) const = 0;
  // The last page the service hands out (0 the first), or -1 when it sets no limit.
  virtual int64_t LastPage() const { return -1; }
  // Why a read that failed failed, in words that say what to do. `http_status` 0: no answer
  // came, `error` says why. `refused`: the crawl's own rules (robots.txt) kept it from
  // asking, which `error` says as it stands.
  virtual std::string FailureReason(int http_status, const HeaderList& headers,
                                    std::string_view error, bool refused = false) const;

  // SearchProfile, for code that knows result pages only.
  std::string ResultPageAddress(std::string_view base, std::string_view words,
                                std::string_view code, int64_t page) const override;
  std::string LanguageOf(std::string_view address) const override;
  std::vector<std::string> ResultLinks(std::string_view page) const override;
  bool IsEngineLink(std::string_view link) const override;

 protected:
  // The query parameter that carries the language.
  virtual std::string_view LanguageParameter() const = 0;
  // The service's own site; results that lead there are no site to visit.
  virtual std::string_view OwnHost() const = 0;
};

const SearchService& SearxngSearch();
const SearchService& BraveSearch();
const SearchService& MojeekSearch();
// nullptr for kClassic, which reads result pages rather than answers.
const SearchService* SearchServiceOf(SearchServiceId id);

// "abcd…wxyz"-style: enough of a key to tell two apart, never the key itself.
std::string MaskedKey(std::string_view key);

// Where the settings keep a service's own values: its base address (empty: the one the
// service documents) and, for a service that takes one, its key and the name the key is
// stored under. One row per service; a new service adds its row here.
struct ServiceSettingFields {
  std::string Settings::*base;
  std::string Settings::*key;  // nullptr: the service takes no key
  std::string_view key_name;   // "BraveKey", "MojeekKey"; empty: no key
};
const ServiceSettingFields& ServiceSettingsOf(SearchServiceId id);
// The address a crawl asks the service at: its setting, or the documented one when empty.
std::string ServiceBase(const Settings& settings, const SearchService& service);
// The service's key; empty when none is set or the service takes none.
std::string ServiceKey(const Settings& settings, const SearchService& service);

// Seconds to wait before asking again, from Retry-After (seconds) or X-RateLimit-Reset (the
// per-window seconds Brave sends, "1, 86400": the window that ran out when
// X-RateLimit-Remaining says which, else the shortest). nullopt when neither says.
std::optional<int64_t> WaitSeconds(const HeaderList& headers);

}  // namespace tolvane
