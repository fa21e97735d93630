// Crawling politely on today's web: a read service in front of another that asks each origin's
// robots.txt before its first page, never has more than two requests in flight to one host,
// keeps a site's Crawl-delay and pauses a host that answers 429 or 503 with Retry-After.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "crawl/fetcher.h"
#include "crawl/robots.h"
#include "platform/clock.h"

namespace tolvane {

class RobotsCache;

class PoliteFetcher : public QObject, public Fetcher {
 public:
  struct Options {
    bool enabled = true;      // off: every call goes straight through (a web that is not polite)
    bool obey_robots = true;  // off: no robots.txt is asked for (a site one owns)
    int per_host = 2;
    int64_t max_retry_after_ms = 120 * 1000;  // a longer wait gives the host up
    int max_busy_retries = 3;                 // 429/503 answers per page before it is given up
  };

  // cache may be null (no answers kept across crawls); clock null: the system's steady clock.
  PoliteFetcher(Fetcher& inner, RobotsCache* cache, const Clock* clock = nullptr);
  ~PoliteFetcher() override;

  // Takes effect for requests started afterwards. A change of robots obedience forgets the
  // answers this object holds.
  void SetOptions(Options options);
  // A new crawl asks every origin's robots.txt anew (through the cache) and forgets pauses;
  // it takes its options from OptionsAtCrawlStart when that is set (the settings of the crawl
  // that starts, which the user may have changed since the last), and is polite or passes
  // everything through as the crawl's web says.
  void NewCrawl(const WebRules& web) override;
  std::function<Options()> OptionsAtCrawlStart;

  bool Start(const PageRequest& request) override;
  void Cancel(const PageRequest& request) override;
  void CancelAll() override;
  int InFlight() const override;
  bool HoldingBack() const override;
  // Asks the site's robots.txt now when it is not known yet and the host has a free slot.
  void Expect(const std::string& url) override;
  std::vector<std::string> SitemapsOf(const std::string& url) const override;
  // Starts what a pause or a crawl delay held back once its time has come. A timer calls it
  // when the earliest wait ends; whoever steps the clock by hand calls it after each step.
  void Wake() { Pump(); }

 private:
  struct Waiting {
    PageRequest request;
    int busy_answers = 0;
  };
  struct Host {
    int in_flight = 0;
    int64_t not_before_ms = 0;  // a pause or the crawl delay
    std::deque<Waiting> queue;
    // Set when the host asked for a wait past the cap: why its pages are not read in this
    // crawl. Pages handed over afterwards are refused at the door, without a word each.
    std::string given_up;
  };
  enum class RobotsState { kUnknown, kAsking, kKnown };
  struct Origin {
    RobotsState state = RobotsState::kUnknown;
    RobotsRules rules;
    // Why nothing of the origin may be read when its robots.txt could not be: the reason
    // its pages are refused with.
    std::string refusal = kRefusedByRobots;
    FetchError refusal_reason = FetchError::kRobots;
  };
  struct Started {
    std::string host;
    int busy_answers = 0;
  };

  void OnProgress(const PageRequest& request, FetchStatus status);
  void OnCompletion(const PageRequest& request, FetchResult result);
  void OnRobots(const PageRequest& request, const FetchResult& result);
  // Starts whatever may start now and sets the timer for the earliest wait.
  void Pump();
  // False when the request must wait for its origin's robots.txt (which is then asked for).
  bool RobotsReady(const PageRequest& request, const std::string& origin, Host& host);
  void Refuse(const PageRequest& request, FetchError reason, const std::string& why);
  // Ends every page the host holds back with `why` and turns its later pages away.
  void GiveUp(const std::string& name, const std::string& why);
  int64_t NowMs() const;

  Fetcher& inner_;
  RobotsCache* cache_;
  Options options_;
  SystemClock system_clock_;
  const Clock& clock_;
  QTimer wake_;
  std::map<std::string, Host> hosts_;
  std::set<std::string> queued_;  // hosts whose queue may hold requests
  std::map<std::string, Origin> origins_;
  std::multimap<std::string, Started> started_;  // request key -> where it was counted
  // Refusals are told from the event loop, never from inside Start.
  std::deque<std::tuple<PageRequest, FetchError, std::string>> refusals_;
  QTimer refusal_timer_;
};

// The wait an answer's Retry-After asks for, in milliseconds: delta-seconds or an HTTP date;
// nullopt when there is no usable one.
std::optional<int64_t> RetryAfterMs(const FetchResult& result);

// The host a request counts against ("www.x.test", a port written only when it is not the
// scheme's own): http and https of one host share their two requests.
std::string HostOf(const std::string& url);

}  // namespace tolvane
