#include "crawl/polite_fetcher.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

#include "base/web_address.h"
#include "crawl/robots_cache.h"
#include "crawl/web_rules.h"

namespace tolvane {

namespace {

// robots.txt is kept per origin; an address without one has no robots.txt to ask.
std::string OriginOf(const std::string& url) {
  if (const auto address = ParseWebAddress(url)) return RobotsOrigin(*address);
  return {};
}

// robots.txt speaks to crawlers about a site's pages. The upgrade check is our own, and a
// search service is an interface the user chose to ask (SearXNG's robots.txt forbids its
// search pages to crawlers); both are asked, still two at a time per host.
bool RobotsApply(const PageRequest& request) { return request.kind == PageKind::kSitePage; }

std::string PathAndQueryOf(const std::string& url) {
  if (const auto address = ParseWebAddress(url)) return address->PathAndQuery();
  return "/";
}

}  // namespace

std::string HostOf(const std::string& url) {
  if (const auto address = ParseWebAddress(url)) return address->host;
  return url;
}

std::optional<int64_t> RetryAfterMs(const FetchResult& result) {
  for (const auto& [name, value] : result.headers) {
    if (QByteArray::fromStdString(name).compare("Retry-After", Qt::CaseInsensitive) != 0) {
      continue;
    }
    const QByteArray text = QByteArray::fromStdString(value).trimmed();
    bool number = false;
    const qlonglong seconds = text.toLongLong(&number);
    if (number) return seconds < 0 ? std::nullopt : std::optional<int64_t>(seconds * 1000);
    // An HTTP date is written as RFC 2822 writes dates.
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(text), Qt::RFC2822Date);
    if (!when.isValid()) return std::nullopt;
    return std::max<int64_t>(0, QDateTime::currentDateTimeUtc().msecsTo(when));
  }
  return std::nullopt;
}

PoliteFetcher::PoliteFetcher(Fetcher& inner, RobotsCache* cache, const Clock* clock)
    : inner_(inner), cache_(cache), clock_(clock != nullptr ? *clock : system_clock_) {
  wake_.setSingleShot(true);
  QObject::connect(&wake_, &QTimer::timeout, this, [this] { Pump(); });
  refusal_timer_.setSingleShot(true);
  refusal_timer_.setInterval(0);
  QObject::connect(&refusal_timer_, &QTimer::timeout, this, [this] {
    while (!refusals_.empty()) {
      auto [request, reason, why] = std::move(refusals_.front());
      refusals_.pop_front();
      FetchResult result;
      result.reason = reason;
      result.error = why;
      const Host& host = hosts_[HostOf(request.url)];
      result.error_told = !host.given_up.empty() && why == host.given_up;
      if (handlers_.completion) handlers_.completion(request, std::move(result));
    }
  });
  inner_.SetHandlers(Handlers{
      [this](const PageRequest& request, FetchStatus status) { OnProgress(request, status); },
      [this](const PageRequest& request, FetchResult result) {
        OnCompletion(request, std::move(result));
      }});
}

PoliteFetcher::~PoliteFetcher() { inner_.SetHandlers({}); }

int64_t PoliteFetcher::NowMs() const { return std::llround(clock_.Now() * 1000.0); }

void PoliteFetcher::SetOptions(Options options) {
  if (options.obey_robots != options_.obey_robots) origins_.clear();
  options_ = options;
}

void PoliteFetcher::NewCrawl(const WebRules& web) {
  Options options = OptionsAtCrawlStart ? OptionsAtCrawlStart() : options_;
  options.enabled = web.polite;
  options_ = options;
  if (cache_ != nullptr) cache_->Prune();
  origins_.clear();
  for (auto& [name, host] : hosts_) {
    host.not_before_ms = 0;
    host.given_up.clear();
  }
}

bool PoliteFetcher::Start(const PageRequest& request) {
  if (!options_.enabled) return inner_.Start(request);
  const std::optional<WebAddress> address = ParseWebAddress(request.url);
  if (!address) return inner_.Start(request);  // the read service says no as it always did
  Host& host = hosts_[address->host];
  if (!host.given_up.empty()) return false;
  host.queue.push_back({request, 0});
  queued_.insert(address->host);
  Pump();
  return true;
}

bool PoliteFetcher::RobotsReady(const PageRequest& request, const std::string& origin, Host& host) {
  if (!options_.obey_robots || !RobotsApply(request)) return true;
  Origin& o = origins_[origin];
  if (o.state == RobotsState::kKnown) return true;
  if (o.state == RobotsState::kAsking) return false;
  if (cache_ != nullptr) {
    if (std::optional<RobotsRules> rules = cache_->Find(origin)) {
      o.rules = std::move(*rules);
      o.state = RobotsState::kKnown;
      return true;
    }
  }
  o.state = RobotsState::kAsking;
  PageRequest robots;
  robots.kind = PageKind::kRobots;
  robots.url = origin + "/robots.txt";
  if (!inner_.Start(robots)) {
    o.rules = RobotsRules::DisallowAll();
    o.state = RobotsState::kKnown;
    return true;
  }
  ++host.in_flight;
  return false;
}

void PoliteFetcher::Expect(const std::string& url) {
  if (!options_.enabled || !options_.obey_robots) return;
  const std::string name = HostOf(url);
  if (name.empty()) return;
  Host& host = hosts_[name];
  if (host.in_flight >= options_.per_host || host.not_before_ms > NowMs() ||
      !host.given_up.empty()) {
    return;
  }
  PageRequest page = PageRequest::MainPage('1', url);
  RobotsReady(page, OriginOf(url), host);
}

std::vector<std::string> PoliteFetcher::SitemapsOf(const std::string& url) const {
  const auto found = origins_.find(OriginOf(url));
  if (found == origins_.end() || found->second.state != RobotsState::kKnown) return {};
  return found->second.rules.Sitemaps();
}

void PoliteFetcher::Pump() {
  int64_t next_wake = -1;
  const int64_t now = NowMs();
  // Only hosts with requests waiting: a long crawl knows thousands of hosts.
  for (auto next = queued_.begin(); next != queued_.end();) {
    const auto at = next++;
    const std::string& name = *at;
    Host& host = hosts_[name];
    if (host.queue.empty()) {
      queued_.erase(at);
      continue;
    }
    while (!host.queue.empty() && host.in_flight < options_.per_host) {
      if (host.not_before_ms > now) {
        if (next_wake < 0 || host.not_before_ms < next_wake) next_wake = host.not_before_ms;
        break;
      }
      Waiting& first = host.queue.front();
      const std::string origin = OriginOf(first.request.url);
      if (!RobotsReady(first.request, origin, host)) break;  // the answer pumps again
      Waiting waiting = std::move(first);
      host.queue.pop_front();
      const PageRequest& request = waiting.request;
      if (options_.obey_robots && RobotsApply(request) &&
          !origins_[origin].rules.Allowed(PathAndQueryOf(request.url))) {
        Refuse(request, origins_[origin].refusal_reason, origins_[origin].refusal);
        continue;
      }
      if (!inner_.Start(request)) {
        Refuse(request, FetchError::kOther, "the address cannot be read");
        continue;
      }
      ++host.in_flight;
      started_.emplace(request.Key(), Started{name, waiting.busy_answers});
      if (options_.obey_robots) {
        if (const auto delay = origins_[origin].rules.CrawlDelay()) {
          host.not_before_ms = now + static_cast<int64_t>(*delay * 1000);
        }
      }
    }
  }
  if (next_wake >= 0) {
    const int64_t wait = std::max<int64_t>(0, next_wake - NowMs());
    if (!wake_.isActive() || wake_.remainingTime() > wait) wake_.start(static_cast<int>(wait));
  }
}

void PoliteFetcher::Refuse(const PageRequest& request, FetchError reason, const std::string& why) {
  refusals_.emplace_back(request, reason, why);
  refusal_timer_.start();
}

void PoliteFetcher::GiveUp(const std::string& name, const std::string& why) {
  Host& host = hosts_[name];
  host.given_up = why;
  // They end with the text the page that gave the host up has just shown.
  for (Waiting& waiting : host.queue) Refuse(waiting.request, FetchError::kServerBusy, why);
  host.queue.clear();
}

void PoliteFetcher::OnProgress(const PageRequest& request, FetchStatus status) {
  if (request.kind == PageKind::kRobots) return;
  // A failure is told by the completion, which may still turn it into a wait.
  if (options_.enabled && status == FetchStatus::kFailed) return;
  if (handlers_.progress) handlers_.progress(request, status);
}

void PoliteFetcher::OnRobots(const PageRequest& request, const FetchResult& result) {
  const std::string origin = OriginOf(request.url);
  Host& host = hosts_[HostOf(request.url)];
  host.in_flight = std::max(0, host.in_flight - 1);
  // A status of 400 or more arrives as a failed read that still carries its status; a read
  // that failed for any other reason (too big, redirected in circles, no answer) counts as
  // no answer, and nothing of the host is read in this crawl.
  int status = result.http_status;
  if (result.status == FetchStatus::kFailed && status < 400) status = 0;
  // More redirects than allowed: RFC 9309 lets a crawler take robots.txt as unavailable,
  // which is what a 4xx says.
  if (result.status == FetchStatus::kFailed && result.reason == FetchError::kTooManyRedirects) {
    status = 404;
  }
  const std::string_view body =
      result.status == FetchStatus::kComplete ? std::string_view(result.body) : std::string_view();
  Origin& o = origins_[origin];
  o.rules = RulesForAnswer(status, body.substr(0, kRobotsMaxBytes));
  o.state = RobotsState::kKnown;
  if (status == 0 && !result.error.empty()) {
    // The host could not be reached at all; its pages fail for that reason, not a rule.
    o.refusal = result.error;
    o.refusal_reason = result.reason;
  } else if (status >= 500 || status == 429) {
    o.refusal =
        std::string(kRefusedByRobots) + " (it answered HTTP status " + std::to_string(status) + ")";
  } else {
    o.refusal = kRefusedByRobots;
  }
  if (status != 0 || result.error.empty()) o.refusal_reason = FetchError::kRobots;
  if (cache_ != nullptr) cache_->Store(origin, status, body.substr(0, kRobotsMaxBytes));
  Pump();
}

void PoliteFetcher::OnCompletion(const PageRequest& request, FetchResult result) {
  if (request.kind == PageKind::kRobots) {
    OnRobots(request, result);
    return;
  }
  if (!options_.enabled) {
    if (handlers_.completion) handlers_.completion(request, std::move(result));
    return;
  }
  int busy_answers = 0;
  if (auto it = started_.find(request.Key()); it != started_.end()) {
    Host& host = hosts_[it->second.host];
    host.in_flight = std::max(0, host.in_flight - 1);
    busy_answers = it->second.busy_answers;
    started_.erase(it);
  }
  const bool busy = result.status == FetchStatus::kFailed &&
                    (result.http_status == 429 || result.http_status == 503);
  const std::string name = HostOf(request.url);
  if (busy) {
    Host& host = hosts_[name];
    const std::optional<int64_t> wait = RetryAfterMs(result);
    if (!host.given_up.empty()) {
      // Asked before the host was given up; it says nothing new.
      result.reason = FetchError::kServerBusy;
      result.error = host.given_up;
      result.error_told = true;
    } else if (wait && *wait > options_.max_retry_after_ms) {
      // Waiting that long would hold the crawl for the host's sake, and asking sooner is
      // what the server asked us not to do: the host is left for this crawl, said once.
      result.reason = FetchError::kServerBusy;
      result.error = "the server asks to wait " + std::to_string(*wait / 1000) +
                     " s; its pages are given up for this crawl";
      GiveUp(name, result.error);
    } else if (wait && busy_answers + 1 < options_.max_busy_retries) {
      // The whole host waits, pages already queued for it included: the answer speaks for
      // the server, not for one page.
      host.not_before_ms = std::max(host.not_before_ms, NowMs() + *wait);
      host.queue.push_front({request, busy_answers + 1});
      queued_.insert(name);
      Pump();
      return;
    }
  }
  if (result.status == FetchStatus::kFailed && handlers_.progress) {
    handlers_.progress(request, FetchStatus::kFailed);
  }
  if (handlers_.completion) handlers_.completion(request, std::move(result));
  Pump();
}

void PoliteFetcher::Cancel(const PageRequest& request) {
  for (const std::string& name : queued_) {
    Host& host = hosts_[name];
    for (auto it = host.queue.begin(); it != host.queue.end(); ++it) {
      if (it->request == request) {
        host.queue.erase(it);
        return;
      }
    }
  }
  for (auto it = refusals_.begin(); it != refusals_.end(); ++it) {
    if (std::get<PageRequest>(*it) == request) {
      refusals_.erase(it);
      return;
    }
  }
  if (auto it = started_.find(request.Key()); it != started_.end()) {
    Host& host = hosts_[it->second.host];
    host.in_flight = std::max(0, host.in_flight - 1);
    started_.erase(it);
  }
  inner_.Cancel(request);
  Pump();
}

void PoliteFetcher::CancelAll() {
  inner_.CancelAll();
  refusals_.clear();
  started_.clear();
  queued_.clear();
  for (auto& [name, host] : hosts_) {
    host.queue.clear();
    host.in_flight = 0;
  }
  // A robots.txt read cancelled halfway is asked again by the next page of its origin.
  for (auto& [name, origin] : origins_) {
    if (origin.state == RobotsState::kAsking) origin.state = RobotsState::kUnknown;
  }
}

int PoliteFetcher::InFlight() const {
  int waiting = static_cast<int>(refusals_.size());
  for (const std::string& name : queued_) waiting += static_cast<int>(hosts_.at(name).queue.size());
  return inner_.InFlight() + waiting;
}

bool PoliteFetcher::HoldingBack() const {
  for (const std::string& name : queued_) {
    if (!hosts_.at(name).queue.empty()) return true;
  }
  for (const auto& [name, origin] : origins_) {
    if (origin.state == RobotsState::kAsking) return true;
  }
  return false;
}

}  // namespace tolvane
