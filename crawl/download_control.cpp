#include "crawl/download_control.h"

#include <algorithm>
#include <exception>

#include "base/text_util.h"
#include "base/web_address.h"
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
  for (const PageRequest& request : pending_) fetcher_.Cancel(request);
  pending_.clear();
}

std::vector<std::string> ocxParseWeb::PendingKeys() const {
  std::vector<std::string> keys{std::string()};
  for (const PageRequest& request : pending_) keys.push_back(request.Key());
  return keys;
}

void ocxParseWeb::BeginDownload(const PageRequest& request) {
  if (!fetcher_.Start(request)) {
    EndWithoutPage(request);
    return;
  }
  pending_.push_back(request);
  if (!Quiet(request)) view_.SetPanel(1, "Connecting: " + request.url);
}

void ocxParseWeb::OnProgress(const PageRequest& request, FetchStatus status) {
  const bool quiet = Quiet(request);
  if (status == FetchStatus::kReceiving) {
    if (!state_.StopExtract && !quiet) view_.SetPanel(1, "Receiving data ...");
  } else if (status == FetchStatus::kFailed) {
    if (request.http_fallback) return;  // the completion decides whether http is tried
    if (!state_.StopExtract && !quiet) view_.SetPanel(1, "Some errors occured ...");
    EndWithoutPage(request);
  }
}

void ocxParseWeb::OnCompletion(const PageRequest& request, const FetchResult& result) {
  if (result.status == FetchStatus::kFailed) {
    if (FallBackToHttp(request, result)) return;
    const bool reports = state_.web->reports_failed_pages;
    if (reports && !state_.StopExtract && !Quiet(request)) {
      std::string host = request.url;
      if (const auto address = ParseWebAddress(request.url)) host = address->host;
      std::string why = result.error.empty() ? "the read failed" : result.error;
      if (result.reason == FetchError::kRobots) {
        ++state_.RobotsRefused;
        why += " (" + std::to_string(state_.RobotsRefused) + " pages so far)";
      }
      if (!result.error_told) view_.SetPanel(1, host + ": " + why);
      if (PageFailed) PageFailed(request, result);
    }
    // Today's read service says "failed" in a progress notice first, which ended the
    // download already; ending it twice would free its channel twice, and a crawl whose
    // counters reach 0 with reads in flight ends before they land.
    if (!reports || IsPending(request)) EndWithoutPage(request);
    return;
  }
  if (result.status == FetchStatus::kComplete) DeliverPage(request, result);
}

void ocxParseWeb::DeliverPage(const PageRequest& request, const FetchResult& page) {
  if (state_.StopExtract) {
    // The stop that follows empties the reads in flight.
    if (ResetDeadTime) ResetDeadTime();
    return;
  }
  Remove(request);
  if (!Quiet(request)) view_.SetPanel(1, "Download complete ...");
  if (request.kind == PageKind::kSitePage && request.channel == 0) FirstPageEnded(request);
  // Scans never nest here (each runs to its end before the next notice), so every delivered
  // page is scanned; the flag only marks that a large one is under way.
  state_.LargePageBusy = page.body.size() > 200000;
  try {
    switch (request.kind) {
      case PageKind::kUpgrade:
        readers_.ParseUpgradeHtml(request, page);
        break;
      case PageKind::kResultPage:
        readers_.ParseGoogleHtml(request, page);
        break;
      case PageKind::kSitePage:
        readers_.ParsePage(request, page);
        break;
      case PageKind::kRobots:
        break;
    }
  } catch (const std::exception&) {
    // A failing reader ends this page only; its event still frees the channel below.
  }
  state_.LargePageBusy = false;
  RaiseEvent(request);
  if (ResetDeadTime) ResetDeadTime();
}

bool ocxParseWeb::FallBackToHttp(const PageRequest& request, const FetchResult& result) {
  // Only a server that never answered over https is asked over http: an answer with an
  // error status, or a host nobody knows, would be the same over http.
  if (!request.http_fallback || result.http_status != 0 ||
      result.reason == FetchError::kUnknownHost || state_.StopExtract ||
      !StartsWithLowered(request.url, "https://")) {
    return false;
  }
  PageRequest plain = request;
  plain.url = "http://" + request.url.substr(8);
  plain.http_fallback = false;
  Remove(request);
  if (state_.MainRequest.SamePage(request)) state_.MainRequest = plain;
  BeginDownload(plain);
  return true;
}

bool ocxParseWeb::Quiet(const PageRequest& request) const {
  return request.kind == PageKind::kUpgrade && QuietUpgradeCheck && QuietUpgradeCheck();
}

void ocxParseWeb::EndWithoutPage(const PageRequest& request) {
  Remove(request);
  if (request.kind == PageKind::kUpgrade) {
    state_.UpgradeDone = true;
    if (state_.ProjectReady) {
      view_.CrawlChanged(CrawlEvent::kReady);
      view_.SetPanel(1, "Ready now !");
    }
  } else if (request.kind == PageKind::kSitePage && request.channel == 0) {
    FirstPageEnded(request);
  }
  RaiseEvent(request);
}

void ocxParseWeb::FirstPageEnded(const PageRequest& request) {
  state_.MainTime = clock_.Now();
  state_.MainPending = false;
  FreeFirstPageSlot(request);
}

void ocxParseWeb::FreeFirstPageSlot(const PageRequest& request) {
  if (request.kind != PageKind::kSitePage || request.channel != 0) return;
  const int channel = ChannelOfDigit(request.list_digit);
  if (channel > 0) state_.FirstPageBusy[static_cast<size_t>(channel)] = false;
}

bool ocxParseWeb::IsPending(const PageRequest& request) const {
  return std::any_of(pending_.begin(), pending_.end(),
                     [&](const PageRequest& p) { return p.SamePage(request); });
}

void ocxParseWeb::Remove(const PageRequest& request) {
  const auto found = std::find_if(pending_.begin(), pending_.end(),
                                  [&](const PageRequest& p) { return p.SamePage(request); });
  if (found != pending_.end()) pending_.erase(found);
}

void ocxParseWeb::RaiseEvent(const PageRequest& request) {
  // The upgrade check and the result pages share the main channel's event; robots.txt,
  // read for the polite layer, raises none.
  const int channel = request.kind == PageKind::kRobots ? -1 : request.channel;
  if (channel >= 0 && ChannelComplete) ChannelComplete(channel);
}

bool ocxParseWeb::CancelDownload() {
  view_.SetPanel(1, "Canceling ...");
  // Only a pending read can still be in flight. It stays pending: the cancel of everything
  // that follows a stop or the dead-time watchdog clears it.
  for (const PageRequest& request : pending_) {
    if (request.SamePage(state_.MainRequest)) {
      fetcher_.Cancel(request);
      break;
    }
  }
  // Its channel may ask for the next site's first page.
  FreeFirstPageSlot(state_.MainRequest);
  state_.MainBusy() = 0;
  return true;
}

bool ocxParseWeb::CancelAllDownload() {
  view_.SetPanel(1, "Canceling ...");
  for (const PageRequest& request : pending_) fetcher_.Cancel(request);
  pending_.clear();
  state_.Busy.fill(0);
  state_.FirstPageBusy.fill(false);
  for (int n = 1; n <= 10; ++n) state_.ExpandLinks(n).Clear();
  return true;
}

}  // namespace tolvane
