/*
 * Builds requests for three JSON search services, reads their answers and puts their failures into
 * words. A concrete service supplies what differs: the URL and headers in Request, the JSON shape
 * in ReadAnswer, its language codes, its language parameter and its own host. The SearchService
 * base turns those into the plain result-page interface, so an address it builds can be read back
 * by LanguageOf, and ResultLinks goes through ReadAnswer. The free functions at the end map a
 * service id to its text name, its shared instance and its settings row. The service objects hold
 * no state; base address and key are passed in with each request.
 */
#include "search/service_profiles.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>
#include <QUrl>
#include <algorithm>
#include <charconv>

#include "base/text_util.h"
#include "base/web_address.h"
#include "search/languages.h"

namespace tolvane {

namespace {

// QUrl leaves only letters, digits and "-", ".", "_", "~" bare, so "a&b" becomes "a%26b" and stays
// inside its own parameter. Text beyond ASCII is encoded as its UTF-8 bytes.
std::string Encoded(std::string_view value) {
  const QByteArray bytes = QUrl::toPercentEncoding(
      QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
  return bytes.toStdString();
}

// A keyword project keeps its words joined by "+"; the services take them as typed.
std::string WordsAsTyped(std::string_view words) {
  // This has to come before encoding: "red+shoes" becomes "red shoes" and then "red%20shoes",
  // whereas a "+" left in place would be sent as "%2B", a literal plus sign.
  std::string out(words);
  std::replace(out.begin(), out.end(), '+', ' ');
  return out;
}

// base + path + "?" + name=value&..., every value percent-encoded. A base typed with a
// trailing "/" gives no "//".
std::string BuildUrl(std::string_view base, std::string_view path,
                     const std::vector<std::pair<std::string_view, std::string>>& query) {
  std::string url(base);
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += path;
  // The first parameter is joined by "?", later ones by "&". Only values are encoded, so the
  // parameter names passed in must already be fit for a URL.
  char joint = '?';
  for (const auto& [name, value] : query) {
    url += joint;
    url += name;
    url += '=';
    url += Encoded(value);
    joint = '&';
  }
  return url;
}

// Header names are compared without regard to letter case, and the first match wins. The result is
// a view into `headers`, so it must not outlive that list; a missing header gives an empty view,
// which Numbers turns into an empty list.
std::string_view HeaderValue(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (ToLower(key) == ToLower(name)) return value;
  }
  return {};
}

// Splits a comma-separated header value into numbers: "1, 86400" gives {1, 86400}. A piece that is
// not wholly a number is kept as -1 rather than dropped, so that entries of two headers still line
// up by index in WaitSeconds. Callers must therefore skip negative values.
std::vector<int64_t> Numbers(std::string_view text) {
  std::vector<int64_t> out;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == ',')) ++at;
    size_t end = at;
    while (end < text.size() && text[end] != ',') ++end;
    std::string_view piece = text.substr(at, end - at);
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // Both checks are needed: from_chars accepts a leading number and stops, so "60s" would
    // otherwise count as 60. A value too big for int64_t reports an error and also becomes -1.
    out.push_back(ec == std::errc() && ptr == piece.data() + piece.size() ? value : -1);
    at = end;
  }
  return out;
}

// Either `error` is empty and `root` holds the answer, or `error` is set and `root` is empty;
// callers test `error` first.
struct Parsed {
  QJsonObject root;
  std::string error;
};

Parsed ParseObject(std::string_view body) {
  Parsed parsed;
  QJsonParseError problem;
  // fromRawData wraps the body without copying it, so the bytes must stay alive while they are
  // parsed, which they do within this call. Valid JSON whose top level is an array is turned down
  // too, since the readers look up members by name.
  const QJsonDocument document = QJsonDocument::fromJson(
      QByteArray::fromRawData(body.data(), static_cast<qsizetype>(body.size())), &problem);
  if (problem.error != QJsonParseError::NoError || !document.isObject()) {
    parsed.error = "the answer is not JSON";
    return parsed;
  }
  parsed.root = document.object();
  return parsed;
}

// url of every object in `results` that has one as text.
std::vector<std::string> UrlsOf(const QJsonValue& results) {
  std::vector<std::string> links;
  // toArray gives an empty array for a missing or differently typed value, so this yields no links
  // instead of failing. A caller that must tell "no list" from "empty list" has to check
  // beforehand.
  const QJsonArray array = results.toArray();
  links.reserve(static_cast<size_t>(array.size()));
  for (const QJsonValue& item : array) {
    const QJsonValue url = item.toObject().value(QLatin1String("url"));
    if (url.isString()) links.push_back(url.toString().toStdString());
  }
  return links;
}

// SearXNG counts pages from 1, so page 0 is sent as pageno=1. It takes no key, and the key
// argument is ignored.
class Searxng final : public SearchService {
 public:
  SearchServiceId Id() const override { return SearchServiceId::kSearxng; }
  std::string_view DisplayName() const override { return "SearXNG"; }
  std::string_view DefaultBase() const override { return "http://127.0.0.1:8888"; }
  bool NeedsKey() const override { return false; }
  std::string ServiceLanguage(std::string_view code) const override { return std::string(code); }

  ServiceRequest Request(std::string_view base, std::string_view words, std::string_view code,
                         int64_t page, std::string_view /*key*/) const override {
    return {BuildUrl(base, "/search",
                     {{"q", WordsAsTyped(words)},
                      {"format", "json"},
                      {"pageno", std::to_string(page + 1)},
                      {"language", ServiceLanguage(code)}}),
            {{"Accept", "application/json"}},
            {}};
  }

  ServiceAnswer ReadAnswer(std::string_view body) const override {
    Parsed parsed = ParseObject(body);
    if (!parsed.error.empty()) return {{}, false, parsed.error};
    // Without this check an answer lacking the list would pass for an empty page, and so for the
    // normal end of the results.
    if (!parsed.root.value(QLatin1String("results")).isArray()) {
      return {{}, false, "the answer holds no result list"};
    }
    ServiceAnswer answer;
    answer.links = UrlsOf(parsed.root.value(QLatin1String("results")));
    // SearXNG tells no total; a page without results is the end.
    answer.more = !answer.links.empty();
    return answer;
  }

  std::string FailureReason(int http_status, const HeaderList& headers, std::string_view error,
                            bool refused) const override {
    // The service takes no key, so the base class would report a 403 only as a bare status number;
    // here it gets advice on the instance's settings instead.
    if (http_status == 403) {
      return "the instance does not answer in JSON (HTTP 403): add json to search.formats "
             "in its settings.yml (search: formats: [html, json]) and restart it";
    }
    return SearchService::FailureReason(http_status, headers, error, refused);
  }

 protected:
  std::string_view LanguageParameter() const override { return "language"; }
  std::string_view OwnHost() const override { return {}; }
};

// The offset parameter counts pages, not results, so `page` goes out unchanged. With pages 0 to 9
// at 20 results each, a search reaches at most 200 results. The key travels in a header and never
// enters the address.
class Brave final : public SearchService {
 public:
  SearchServiceId Id() const override { return SearchServiceId::kBrave; }
  std::string_view DisplayName() const override { return "Brave Search"; }
  std::string_view DefaultBase() const override { return "https://api.search.brave.com"; }
  bool NeedsKey() const override { return true; }
  std::string ServiceLanguage(std::string_view code) const override {
    // Brave's own code for Japanese.
    return code == "ja" ? "jp" : std::string(code);
  }
  int64_t LastPage() const override { return 9; }

  ServiceRequest Request(std::string_view base, std::string_view words, std::string_view code,
                         int64_t page, std::string_view key) const override {
    return {BuildUrl(base, "/res/v1/web/search",
                     {{"q", WordsAsTyped(words)},
                      {"count", "20"},
                      {"offset", std::to_string(page)},
                      {"search_lang", ServiceLanguage(code)}}),
            {{"Accept", "application/json"}, {"X-Subscription-Token", std::string(key)}},
            {}};
  }

  ServiceAnswer ReadAnswer(std::string_view body) const override {
    Parsed parsed = ParseObject(body);
    if (!parsed.error.empty()) return {{}, false, parsed.error};
    ServiceAnswer answer;
    // A missing "web" or "results" member reads as an empty list, not as an error.
    const QJsonObject web = parsed.root.value(QLatin1String("web")).toObject();
    answer.links = UrlsOf(web.value(QLatin1String("results")));
    const QJsonValue more = parsed.root.value(QLatin1String("query"))
                                .toObject()
                                .value(QLatin1String("more_results_available"));
    // The service's own flag decides when it is there. toBool on a missing value would give false
    // and end the search early, so in that case a page with links is taken to have a successor.
    answer.more = more.isBool() ? more.toBool() : !answer.links.empty();
    return answer;
  }

 protected:
  std::string_view LanguageParameter() const override { return "search_lang"; }
  std::string_view OwnHost() const override { return "search.brave.com"; }
};

// Mojeek addresses results by the number of the first one, counted from 1: with ten a page, page 0
// sends s=1 and page 2 sends s=21. Its key belongs in the query, so it is handed over in
// secret_query, apart from the URL.
class Mojeek final : public SearchService {
 public:
  static constexpr int64_t kPerPage = 10;

  SearchServiceId Id() const override { return SearchServiceId::kMojeek; }
  std::string_view DisplayName() const override { return "Mojeek"; }
  std::string_view DefaultBase() const override { return "https://api.mojeek.com"; }
  bool NeedsKey() const override { return true; }
  std::string ServiceLanguage(std::string_view code) const override {
    std::string upper(code);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
  }

  ServiceRequest Request(std::string_view base, std::string_view words, std::string_view code,
                         int64_t page, std::string_view key) const override {
    return {BuildUrl(base, "/search",
                     {{"q", WordsAsTyped(words)},
                      {"fmt", "json"},
                      {"s", std::to_string(1 + page * kPerPage)},
                      {"t", std::to_string(kPerPage)},
                      {"lb", ServiceLanguage(code)}}),
            {{"Accept", "application/json"}},
            {{"api_key", std::string(key)}}};
  }

  ServiceAnswer ReadAnswer(std::string_view body) const override {
    Parsed parsed = ParseObject(body);
    if (!parsed.error.empty()) return {{}, false, parsed.error};
    const QJsonObject response = parsed.root.value(QLatin1String("response")).toObject();
    const QString status = response.value(QLatin1String("status")).toString();
    // The status inside the JSON body is checked as well, so an error text there is not mistaken
    // for an empty result page. A status that is absent or not text arrives here as an empty
    // string.
    if (status != QLatin1String("OK")) {
      // Mojeek words its errors itself ("ERROR: Invalid API key"); they are shown as given.
      return {{}, false, status.isEmpty() ? "the answer has no status" : status.toStdString()};
    }
    ServiceAnswer answer;
    answer.links = UrlsOf(response.value(QLatin1String("results")));
    // No total is read, so a full page is taken to mean there may be more. With exactly 20
    // results, pages 0 and 1 are both full, and the empty page 2 ends the search.
    answer.more = static_cast<int64_t>(answer.links.size()) >= kPerPage;
    return answer;
  }

 protected:
  std::string_view LanguageParameter() const override { return "lb"; }
  std::string_view OwnHost() const override { return "mojeek.com"; }
};

}  // namespace

// The classic id leaves the switch and gets the final return, as would a value outside the enum.
// ParseSearchService compares against these same texts, so both directions stay in step.
std::string_view SearchServiceName(SearchServiceId id) {
  switch (id) {
    case SearchServiceId::kSearxng:
      return "searxng";
    case SearchServiceId::kBrave:
      return "brave";
    case SearchServiceId::kMojeek:
      return "mojeek";
    case SearchServiceId::kClassic:
      break;
  }
  return "classic";
}

std::optional<SearchServiceId> ParseSearchService(std::string_view text) {
  const std::string lowered = ToLower(text);
  // A new service must be listed here as well as in SearchServiceName, or its name will not be
  // recognised.
  for (SearchServiceId id : {SearchServiceId::kSearxng, SearchServiceId::kBrave,
                             SearchServiceId::kMojeek, SearchServiceId::kClassic}) {
    if (lowered == SearchServiceName(id)) return id;
  }
  return std::nullopt;
}

std::string SearchService::FailureReason(int http_status, const HeaderList& headers,
                                         std::string_view error, bool refused) const {
  // The order of the tests matters: a refusal by the crawl's own rules comes before the status
  // tests, as a request that was never sent may have no status and would otherwise read as "cannot
  // be reached".
  if (refused) return std::string(error);
  if (http_status == 0) {
    return "cannot be reached (" + std::string(error.empty() ? "no answer" : error) + ")";
  }
  // A 403 counts as a refused key only for a service that needs one; for others it falls through
  // to the general status text below.
  if (http_status == 401 || (http_status == 403 && NeedsKey())) {
    return "the key was refused (HTTP " + std::to_string(http_status) + ")";
  }
  if (http_status == 429) {
    if (const auto wait = WaitSeconds(headers)) {
      return "rate limited: wait " + std::to_string(*wait) + " s before searching again";
    }
    return "rate limited: wait before searching again";
  }
  if (http_status >= 400) return "it answered HTTP status " + std::to_string(http_status);
  return error.empty() ? std::string("the read failed") : std::string(error);
}

std::string SearchService::ResultPageAddress(std::string_view base, std::string_view words,
                                             std::string_view code, int64_t page) const {
  // The key is left empty because only the URL is used, and no service here puts the key in it.
  return Request(base, words, code, page, {}).url;
}

std::string SearchService::LanguageOf(std::string_view address) const {
  const std::string name = std::string(LanguageParameter()) + "=";
  size_t at = 0;
  // A match counts only right after "?" or "&", so a longer parameter name that merely ends in
  // this one is passed over. Text within an encoded value cannot match, since its "=" is written
  // as "%3D".
  while ((at = address.find(name, at)) != std::string_view::npos) {
    if (at > 0 && (address[at - 1] == '?' || address[at - 1] == '&')) break;
    at += name.size();
  }
  if (at == std::string_view::npos) return {};
  const size_t start = at + name.size();
  // When no "&" follows, find returns npos and the oversized length is cut to the end of the
  // address by substr.
  const std::string_view value = address.substr(start, address.find('&', start) - start);
  for (const SearchLanguage& language : kSearchLanguages) {
    // Each table code is translated to the service's form and compared, so no reverse table is
    // needed: "search_lang=jp" gives "ja" for Brave and "lb=DE" gives "de" for Mojeek. The
    // comparison is exact, including letter case.
    if (ServiceLanguage(language.code) == value) return std::string(language.code);
  }
  return {};
}

std::vector<std::string> SearchService::ResultLinks(std::string_view page) const {
  // The error and the `more` flag are dropped here, so an unreadable answer looks like a page
  // without results. Code that must tell them apart calls ReadAnswer.
  return ReadAnswer(page).links;
}

bool SearchService::IsEngineLink(std::string_view link) const {
  const std::string_view own = OwnHost();
  // An empty host must be caught here, because every host name ends with an empty text.
  if (own.empty()) return false;
  // A link that is no web address is no page of the service either (nor of any site).
  const std::optional<WebAddress> address = ParseWebAddress(link);
  if (!address) return false;
  const std::string_view lowered = address->HostName();
  // Accepts the host itself or a subdomain of it. The character before the suffix must be a dot:
  // "blog.mojeek.com" matches "mojeek.com", "notmojeek.com" does not. The size test keeps that
  // index from going below zero.
  return lowered == own || (lowered.size() > own.size() && lowered.ends_with(own) &&
                            lowered[lowered.size() - own.size() - 1] == '.');
}

const SearchService& SearxngSearch() {
  // Built on first use and kept until the program ends, so callers may hold the reference; the
  // same goes for the two services below.
  static const Searxng service;
  return service;
}

const SearchService& BraveSearch() {
  static const Brave service;
  return service;
}

const SearchService& MojeekSearch() {
  static const Mojeek service;
  return service;
}

const SearchService* SearchServiceOf(SearchServiceId id) {
  switch (id) {
    case SearchServiceId::kSearxng:
      return &SearxngSearch();
    case SearchServiceId::kBrave:
      return &BraveSearch();
    case SearchServiceId::kMojeek:
      return &MojeekSearch();
    case SearchServiceId::kClassic:
      break;
  }
  return nullptr;
}

std::string MaskedKey(std::string_view key) {
  if (key.empty()) return {};
  // Short keys show nothing of themselves; long ones their last four characters.
  if (key.size() < 12) return std::string(key.size(), '*');
  return std::string(8, '*') + std::string(key.substr(key.size() - 4));
}

std::optional<int64_t> WaitSeconds(const HeaderList& headers) {
  const std::vector<int64_t> retry = Numbers(HeaderValue(headers, "Retry-After"));
  // Only a single non-negative number is taken. Retry-After may also be an HTTP date, which
  // contains a comma and words; it splits into pieces of -1 and the rate-limit headers are tried
  // instead.
  if (retry.size() == 1 && retry[0] >= 0) return retry[0];
  const std::vector<int64_t> reset = Numbers(HeaderValue(headers, "X-RateLimit-Reset"));
  const std::vector<int64_t> remaining = Numbers(HeaderValue(headers, "X-RateLimit-Remaining"));
  std::optional<int64_t> wait;
  for (size_t i = 0; i < reset.size(); ++i) {
    if (reset[i] < 0) continue;
    if (i < remaining.size() && remaining[i] == 0) {
      // The longest of the run-out windows is used, since all of them must reset. For resets "1,
      // 86400", remaining "0, 1500" gives 1, while "1, 0" or "0, 0" gives 86400.
      wait = std::max(wait.value_or(0), reset[i]);  // a run-out window decides
    }
  }
  if (wait) return wait;
  // Reached only when no window is known to have run out; the shortest usable reset is then taken,
  // so "1, 86400" alone gives 1. With no usable value the result stays nullopt.
  for (int64_t value : reset) {
    if (value >= 0 && (!wait || value < *wait)) wait = value;
  }
  return wait;
}

// The rows hold pointers to members of Settings, not values, so one static row serves any Settings
// object and the returned reference stays valid.
const ServiceSettingFields& ServiceSettingsOf(SearchServiceId id) {
  static const ServiceSettingFields kSearxng{&Settings::SearxngBase, nullptr, {}};
  static const ServiceSettingFields kBrave{&Settings::BraveBase, &Settings::BraveKey, "BraveKey"};
  static const ServiceSettingFields kMojeek{&Settings::MojeekBase, &Settings::MojeekKey,
                                            "MojeekKey"};
  // The classic result pages are asked at the address every classic search uses.
  static const ServiceSettingFields kClassic{&Settings::SearchBase, nullptr, {}};
  switch (id) {
    case SearchServiceId::kSearxng:
      return kSearxng;
    case SearchServiceId::kBrave:
      return kBrave;
    case SearchServiceId::kMojeek:
      return kMojeek;
    case SearchServiceId::kClassic:
      break;
  }
  return kClassic;
}

std::string ServiceBase(const Settings& settings, const SearchService& service) {
  const std::string& base = settings.*ServiceSettingsOf(service.Id()).base;
  return base.empty() ? std::string(service.DefaultBase()) : base;
}

std::string ServiceKey(const Settings& settings, const SearchService& service) {
  const ServiceSettingFields& fields = ServiceSettingsOf(service.Id());
  // The null test must come first: applying a null member pointer to `settings` is undefined
  // behaviour.
  return fields.key != nullptr ? settings.*fields.key : std::string();
}

}  // namespace tolvane
