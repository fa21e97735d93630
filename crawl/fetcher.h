#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crawl/channels.h"

namespace tolvane {
struct WebRules;
}

namespace tolvane {

// What a page is read for.
enum class PageKind { kUpgrade, kResultPage, kSitePage, kRobots };

// The reason given for a page robots.txt does not let the crawl read.
inline constexpr const char* kRefusedByRobots = "disallowed by robots.txt";

// One page to read. A site page on the main channel (0) fills the expansion list its list
// digit names; one on expansion channel n (1 .. 10) was filed in Expand<n> at depth.
struct PageRequest {
  PageKind kind = PageKind::kSitePage;
  int channel = 0;
  char list_digit = '\0';
  int64_t depth = 0;
  std::string url;
  // A typed bare host asked for over https: when https cannot connect, it is asked for once
  // more over http. Not part of the key.
  bool http_fallback = false;
  // Header lines sent with the request (a search service's key, Accept). A name that starts
  // with "?" is a query item instead, added to the address only when the request is sent: a
  // key a service takes in its query then never stands in `url`, which status texts, download
  // keys and archives show. Not part of the key.
  std::vector<std::pair<std::string, std::string>> headers;

  static PageRequest Upgrade(std::string url) {
    return {PageKind::kUpgrade, 0, '\0', 0, std::move(url), false, {}};
  }
  static PageRequest ResultPage(std::string url) {
    return {PageKind::kResultPage, 0, '\0', 0, std::move(url), false, {}};
  }
  static PageRequest MainPage(char list_digit, std::string url) {
    return {PageKind::kSitePage, 0, list_digit, 0, std::move(url), false, {}};
  }
  static PageRequest ExpandPage(int channel, int64_t depth, std::string url) {
    return {PageKind::kSitePage, channel, '\0', depth, std::move(url), false, {}};
  }

  // The download key of the page, as the crawl has always shown and stored it: "U" or "G" +
  // url, "M" + list digit + url, the channel's letter + depth + url.
  std::string Key() const {
    switch (kind) {
      case PageKind::kUpgrade:
        return "U" + url;
      case PageKind::kResultPage:
        return "G" + url;
      case PageKind::kRobots:
        return "B" + url;
      case PageKind::kSitePage:
        break;
    }
    if (channel == 0) return std::string(1, 'M') + list_digit + url;
    return kChannels[channel].letter + std::to_string(depth) + url;
  }

  bool operator==(const PageRequest&) const = default;
  // The same page asked for the same purpose: what the key says, headers and fallback aside.
  bool SamePage(const PageRequest& other) const {
    return kind == other.kind && channel == other.channel && list_digit == other.list_digit &&
           depth == other.depth && url == other.url;
  }

  // The request a download key names (tolvane-cli scan's KEY): "U", "G" and "B" keys, "M" +
  // list digit, an expansion channel's letter + depth digits (one character that is no digit
  // reads as depth 0). nullopt for a key of no page.
  static std::optional<PageRequest> FromKey(std::string_view key);
};

enum class FetchStatus { kFailed, kReceiving, kComplete };

// Why a read failed, for the code that decides what to do about it; the words shown to the
// user travel beside it (FetchResult::error).
enum class FetchError {
  kNone,
  kUnknownHost,
  kConnectionRefused,  // the server (or the proxy's tunnel to it) refused
  kProxy,              // the proxy cannot be reached or asks for a password
  kTimeout,
  kCertificate,
  kSecureConnection,
  kBrokenOff,  // closed without an answer, or in the middle of one
  kBadCompression,
  kTooLarge,
  kHttpStatus,  // the server answered with an error status
  kTooManyRedirects,
  kRedirectRefused,  // to another scheme, from https to http, or not to be followed
  kRobots,           // robots.txt does not let the crawl read it
  kServerBusy,       // the server asked to wait longer than the crawl waits
  kOther,
};

// How a read ended. A failed read carries no body; its HTTP status is 0 when no answer came.
struct FetchResult {
  FetchStatus status = FetchStatus::kFailed;
  int http_status = 0;
  std::string final_url;  // after redirects
  std::string content_type;
  std::string body;
  // Why a read failed, in words a user can act on ("the certificate is not trusted",
  // "connection refused"); empty when it did not fail or no reason is known.
  std::string error;
  FetchError reason = FetchError::kNone;  // what `error` says, for decisions
  // The error stands in a status text already, said once for many reads (a host given up
  // for the crawl): not worth showing again for this one.
  bool error_told = false;
  // The answer's header lines as they came, names as sent, and the address of the server
  // when known; an archive of the crawl keeps them.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string peer_address;
};

// The asynchronous read service under the download control. Notices always arrive later,
// from the event loop, never from inside Start or Cancel.
class Fetcher {
 public:
  struct Handlers {
    // kReceiving on the first bytes; kFailed may come here too, and the end follows.
    std::function<void(const PageRequest& request, FetchStatus status)> progress;
    // Once per read that started and was not cancelled: kComplete or kFailed.
    std::function<void(const PageRequest& request, FetchResult result)> completion;
  };
  virtual ~Fetcher() = default;
  void SetHandlers(Handlers handlers) { handlers_ = std::move(handlers); }
  // False when the read cannot start (then no notice follows).
  virtual bool Start(const PageRequest& request) = 0;
  // Cancels the oldest read of an equal request; no notice follows. Others are ignored.
  virtual void Cancel(const PageRequest& request) = 0;
  virtual void CancelAll() = 0;
  virtual int InFlight() const = 0;
  // Reads held back on purpose (a host's pause or crawl delay, robots.txt first): the crawl
  // is waiting, not stuck.
  virtual bool HoldingBack() const { return false; }
  // A crawl starts, reading the web `web` names: what a service remembers per crawl
  // (robots.txt answers, pauses) goes, and a service that behaves differently on the two webs
  // takes the crawl's.
  virtual void NewCrawl(const WebRules& /*web*/) {}
  // A page of this address's site is likely to be asked for soon: a service may get ready
  // for it (ask its robots.txt) while other reads are under way.
  virtual void Expect(const std::string& /*url*/) {}
  // The site maps the robots.txt of this address's origin names, once it has been read.
  virtual std::vector<std::string> SitemapsOf(const std::string& /*url*/) const { return {}; }

 protected:
  Handlers handlers_;
};

}  // namespace tolvane
