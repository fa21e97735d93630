#include "crawl/download_control.h"

#include <exception>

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
      [this](const std::string& key, int status) { OnProgress(key, status); },
      [this](const std::string& key, int status, std::string body) {
        OnCompletion(key, status, body);
      }});
}

ocxParseWeb::~ocxParseWeb() {
  fetcher_.SetHandlers({});
  if (pending_keys_.size() > 1) {
    for (size_t i = 1; i < pending_keys_.size(); ++i) fetcher_.Cancel(pending_keys_[i]);
    pending_keys_.resize(1);
  }
}

void ocxParseWeb::BeginDownload(const std::string& URL, const std::string& SaveFile) {
  if (!fetcher_.Start(URL, SaveFile)) {
    EndWithoutPage(SaveFile);
    return;
  }
  pending_keys_.push_back(SaveFile);
  view_.SetPanel(1, "Connecting: " + URL);
}

void ocxParseWeb::OnProgress(const std::string& key, int status) {
  if (status == kStatusReceiving) {
    if (!state_.StopExtract) view_.SetPanel(1, "Receiving data ...");
  } else if (status == kStatusFailed) {
    if (!state_.StopExtract) view_.SetPanel(1, "Some errors occured ...");
    EndWithoutPage(key);
  }
}

void ocxParseWeb::OnCompletion(const std::string& key, int status, const std::string& body) {
  if (status == kStatusFailed) {
    EndWithoutPage(key);
    return;
  }
  if (status != kStatusComplete) return;
  if (state_.StopExtract) {
    // The stop that follows empties PendingKeys.
    if (ResetDeadTime) ResetDeadTime();
    return;
  }
  RemoveKey(key);
  view_.SetPanel(1, "Download complete ...");
  const char letter = key.empty() ? '\0' : key[0];
  if (letter == 'M') {
    state_.MainTime = clock_.Now();
    state_.MainPending = false;
  }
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
    state_.MainTime = clock_.Now();
    state_.MainPending = false;
  }
  RaiseEvent(key);
}

void ocxParseWeb::RemoveKey(const std::string& key) {
  for (size_t i = 1; i < pending_keys_.size(); ++i) {
    if (pending_keys_[i] == key) {
      pending_keys_.erase(pending_keys_.begin() + static_cast<std::ptrdiff_t>(i));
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
  fetcher_.Cancel(state_.MainKey);
  state_.MainBusy() = 0;
  return true;
}

bool ocxParseWeb::CancelAllDownload() {
  view_.SetPanel(1, "Canceling ...");
  for (size_t i = 1; i < pending_keys_.size(); ++i) fetcher_.Cancel(pending_keys_[i]);
  pending_keys_.resize(1);
  state_.Busy.fill(0);
  for (int n = 1; n <= 10; ++n) state_.ExpandLinks(n).Clear();
  return true;
}

}  // namespace tolvane
