#include "crawl/download_control.h"

#include <algorithm>
#include <exception>

#include "analysis/text_util.h"
#include "analysis/today_links.h"
#include "crawl/fetcher.h"
#include "crawl/view.h"
#include "platform/clock.h"

namespace tolvane {

ocxParseWeb::ocxParseWeb(CrawlState& state, Fetcher& fetcher, EngineView& view, const Clock& clock,
                         PageReaders& readers)
    : state_(state), fetcher_(fetcher), view_(view), clock_(clock), readers_(readers) {
  ChannelComplete = [this](int channel) { state_.CountDown(channel); };
  ResetDeadTime = [this] { state_.DeadTime = 0; };
  fetcher_.SetHandlers(Fetcher::Handlers{
      [this](const PageRequest& request, FetchStatus status) { OnProgress(request, status); },
      [this](const PageRequest& request, FetchResult result) { OnCompletion(request, result); }});
}

ocxParseWeb::~ocxParseWeb() {
  fetcher_.SetHandlers({});
  if (pending_requests_.size() > 1) {
    for (size_t i = 1; i < pending_requests_.size(); ++i) fetcher_.Cancel(pending_requests_[i]);
    pending_keys_.resize(1);
    pending_requests_.resize(1);
  }
}

void ocxParseWeb::BeginDownload(const PageRequest& request) {
  const std::string key = request.Key();
  if (!fetcher_.Start(request)) {
    EndWithoutPage(key);
    return;
  }
  pending_keys_.push_back(key);
  pending_requests_.push_back(request);
  view_.SetPanel(1, "Connecting: " + request.url);
}

void ocxParseWeb::OnProgress(const PageRequest& request, FetchStatus status) {
  if (status == FetchStatus::kReceiving) {
    if (!state_.StopExtract) view_.SetPanel(1, "Receiving data ...");
  } else if (status == FetchStatus::kFailed) {
    if (request.http_fallback) return;  // the completion decides whether http is tried
    if (!state_.StopExtract) view_.SetPanel(1, "Some errors occured ...");
    EndWithoutPage(request.Key());
  }
}

void ocxParseWeb::OnCompletion(const PageRequest& request, const FetchResult& result) {
  if (result.status == FetchStatus::kFailed) {
    if (FallBackToHttp(request, result)) return;
    if (state_.TodayWeb && !state_.StopExtract) {
      std::string host = request.url;
      if (const auto address = ParseWebAddress(request.url)) host = address->host;
      std::string why = result.error.empty() ? "the read failed" : result.error;
      if (why.rfind(kRefusedByRobots, 0) == 0) {
        ++state_.RobotsRefused;
        why += " (" + std::to_string(state_.RobotsRefused) + " pages so far)";
      }
      if (!result.error_told) view_.SetPanel(1, host + ": " + why);
      if (PageFailed) PageFailed(request, result);
    }
    // Today's read service says "failed" in a progress notice first, which ended the
    // download already; ending it twice would free its channel twice, and a crawl whose
    // counters reach 0 with reads in flight ends before they land.
    if (!state_.TodayWeb || IsPending(request.Key())) EndWithoutPage(request.Key());
    return;
  }
  if (result.status == FetchStatus::kComplete) {
    delivered_url_ = result.final_url;
    delivered_content_type_ = result.content_type;
    DeliverPage(request.Key(), result.body);
    delivered_url_.clear();
    delivered_content_type_.clear();
  }
}

void ocxParseWeb::DeliverPage(const std::string& key, const std::string& body) {
  if (state_.StopExtract) {
    // The stop that follows empties PendingKeys.
    if (ResetDeadTime) ResetDeadTime();
    return;
  }
  RemoveKey(key);
  view_.SetPanel(1, "Download complete ...");
  const char letter = key.empty() ? '\0' : key[0];
  if (letter == 'M') FirstPageEnded(key);
  // Scans never nest here (each runs to its end before the next notice), so every delivered
  // page is scanned; the flag only marks that a large one is under way.
  state_.LargePageBusy = body.size() > 200000;
  try {
    if (letter == 'U') {
      readers_.ParseUpgradeHtml(body);
    } else if (letter == 'G') {
      readers_.ParseGoogleHtml(body, key);
    } else if (ChannelOfKeyLetter(letter) >= 0) {
      readers_.ParsePage(body, key);
    }
  } catch (const std::exception&) {
    // A failing reader ends this page only; its event still frees the channel below.
  }
  state_.LargePageBusy = false;
  RaiseEvent(key);
  if (ResetDeadTime) ResetDeadTime();
}

bool ocxParseWeb::FallBackToHttp(const PageRequest& request, const FetchResult& result) {
  // Only a server that never answered over https is asked over http: an answer with an
  // error status, or a host nobody knows, would be the same over http.
  if (!request.http_fallback || result.http_status != 0 || result.error == "unknown host" ||
      state_.StopExtract || !StartsWithLowered(request.url, "https://")) {
    return false;
  }
  PageRequest plain = request;
  plain.url = "http://" + request.url.substr(8);
  plain.http_fallback = false;
  const std::string old_key = request.Key();
  RemoveKey(old_key);
  if (state_.MainKey == old_key) state_.MainKey = plain.Key();
  BeginDownload(plain);
  return true;
}

void ocxParseWeb::EndWithoutPage(const std::string& key) {
  RemoveKey(key);
  const char letter = key.empty() ? '\0' : key[0];
  if (letter == 'U') {
    state_.UpgradeDone = true;
    if (state_.ProjectReady) {
      view_.SetEnabled(Control::cmdExtract, true);
      view_.SetPanel(1, "Ready now !");
    }
  } else if (letter == 'M') {
    FirstPageEnded(key);
  }
  RaiseEvent(key);
}

void ocxParseWeb::FirstPageEnded(const std::string& key) {
  state_.MainTime = clock_.Now();
  state_.MainPending = false;
  FreeFirstPageSlot(key);
}

void ocxParseWeb::FreeFirstPageSlot(const std::string& key) {
  const int channel = key.size() > 1 ? ChannelOfDigit(key[1]) : -1;
  if (channel > 0) state_.FirstPageBusy[static_cast<size_t>(channel)] = false;
}

bool ocxParseWeb::IsPending(const std::string& key) const {
  return std::find(pending_keys_.begin() + 1, pending_keys_.end(), key) != pending_keys_.end();
}

void ocxParseWeb::RemoveKey(const std::string& key) {
  for (size_t i = 1; i < pending_keys_.size(); ++i) {
    if (pending_keys_[i] == key) {
      pending_keys_.erase(pending_keys_.begin() + static_cast<std::ptrdiff_t>(i));
      pending_requests_.erase(pending_requests_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

void ocxParseWeb::RaiseEvent(const std::string& key) {
  const int channel = key.empty() ? -1 : ChannelOfKeyLetter(key[0]);
  if (channel >= 0 && ChannelComplete) ChannelComplete(channel);
}

bool ocxParseWeb::CancelDownload() {
  view_.SetPanel(1, "Canceling ...");
  // Only a pending read can still be in flight. Its key stays pending: the cancel of
  // everything that follows a stop or the dead-time watchdog clears it.
  for (size_t i = 1; i < pending_keys_.size(); ++i) {
    if (pending_keys_[i] == state_.MainKey) {
      fetcher_.Cancel(pending_requests_[i]);
      break;
    }
  }
  // Its channel may ask for the next site's first page.
  FreeFirstPageSlot(state_.MainKey);
  state_.MainBusy() = 0;
  return true;
}

bool ocxParseWeb::CancelAllDownload() {
  view_.SetPanel(1, "Canceling ...");
  for (size_t i = 1; i < pending_requests_.size(); ++i) fetcher_.Cancel(pending_requests_[i]);
  pending_keys_.resize(1);
  pending_requests_.resize(1);
  state_.Busy.fill(0);
  state_.FirstPageBusy.fill(false);
  for (int n = 1; n <= 10; ++n) state_.ExpandLinks(n).Clear();
  return true;
}

}  // namespace tolvane
