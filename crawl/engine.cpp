#include "crawl/engine.h"

#include <algorithm>
#include <string_view>

#include "base/web_address.h"
#include "config/settings.h"
#include "crawl/crawl_state.h"
#include "crawl/focus_crawl.h"
#include "crawl/page_merge.h"
#include "crawl/project_store.h"
#include "crawl/render_hook.h"
#include "crawl/view.h"
#include "platform/clock.h"
#include "platform/connectivity.h"

namespace tolvane {

namespace {

constexpr double kMainWatchdogSeconds = 15;
// How many sites of MainLinks past the next one to hand out get ready ahead (today's web).
constexpr int64_t kSitesReadiedAhead = 10;
constexpr double kPassWatchdogSeconds = 30;
constexpr int64_t kDeadTicks = 10;

// A site of MainLinks as today's web first asks for it: a bare host in its https form.
std::string TodayFirstAddress(const std::string& link) {
  return HasSchemeMark(link) ? link : "https://" + link;
}

}  // namespace

Engine::Engine(CrawlState& state, Settings& settings, const AddressFilter& filters,
               EngineView& view, const Clock& clock, Connectivity& connectivity,
               ProjectStore& store)
    : state_(state),
      settings_(settings),
      view_(view),
      clock_(clock),
      connectivity_(connectivity),
      store_(store),
      filters_(filters),
      search_(state, settings) {
  ArmCrawlTick = [this] {
    QTimer::singleShot(state_.web->crawl_tick_ms, &context_, [this] { CrawlTick(); });
  };
  pass_timer_.setSingleShot(true);
  pass_timer_.setInterval(0);
  QObject::connect(&pass_timer_, &QTimer::timeout, &context_, [this] { RunPass(); });
  QObject::connect(&watchdog_timer_, &QTimer::timeout, &context_, [this] { WatchdogTick(); });
}

Engine::~Engine() { state_.focus = nullptr; }

void Engine::SetDownloadControl(ocxParseWeb& control) {
  control_ = &control;
  // frmTray's answer to the eleven events, plus the wake-up for the scheduler or the search
  // phase: a freed channel is the change they wait for.
  control_->ChannelComplete = [this](int channel) {
    state_.CountDown(channel);
    QueuePass();
  };
  control_->PageFailed = [this](const PageRequest& request, const FetchResult& result) {
    PageFailed(request, result);
  };
}

RenderHook& Engine::SetRenderer(PageRenderer& renderer) {
  render_ = std::make_unique<RenderHook>(state_, settings_, filters_, *this, renderer);
  render_->Release = [this](int channel) {
    if (control_ != nullptr && control_->ChannelComplete) control_->ChannelComplete(channel);
  };
  return *render_;
}

// ---------------------------------------------------------------------------------------------
// Extract / Stop

void Engine::ExtractClicked() {
  if (running_ && !stop_requested_) {
    Stop();
  } else {
    Start();
  }
}

void Engine::Stop() {
  if (!running_ || stop_requested_) return;
  stop_requested_ = true;
  view_.CrawlChanged(CrawlEvent::kStopping);
  // Also held over the start steps, which clear StopExtract: a stop asked for before the
  // crawl tick would otherwise be lost, and the crawl would run on while the view, told it
  // is stopping, offers no way to stop it again.
  state_.StopExtract = true;
  QueuePass();
}

bool Engine::Start() {
  if (phase_ != Phase::Idle) return false;  // a crawl is still ending
  if (!connectivity_.IsOnline()) {
    view_.ShowMessage(kMsgOffline);
    return false;
  }
  if (view_.ComboText().empty()) {
    view_.ShowMessage(kMsgNoProject);
    return false;
  }
  state_.ScanCount = 0;
  state_.DeadTime = 0;
  // The one moment a crawl looks at the Web setting: everything after asks these rules.
  state_.web = &WebRulesOf(settings_);
  state_.MaxLinkDepth = state_.web->LinkDepth(settings_);
  state_.PagesSeen.Clear();
  state_.RobotsRefused = 0;
  StartFocus();
  if (control_ != nullptr) control_->NewCrawl(*state_.web);
  if (render_) render_->NewCrawl();
  failure_message_.clear();
  first_page_failed_ = false;
  store_.RegisterProject();
  stop_requested_ = false;
  running_ = true;
  view_.CrawlChanged(CrawlEvent::kStarted);
  view_.SetPanel(1, "Started to extract email address process at " + clock_.TimeOfDay());
  phase_ = Phase::Armed;
  if (ArmCrawlTick) ArmCrawlTick();
  return true;
}

void Engine::StartFocus() {
  state_.focus = nullptr;
  focus_.reset();
  if (!state_.web->contact_first || settings_.ContactFirst == 0) return;
  focus_ = std::make_unique<FocusCrawl>(state_, FocusOptionsOf(settings_, state_.MaxLinkDepth));
  focus_->SitemapsOf = [this](const std::string& url) {
    return control_ != nullptr ? control_->SitemapsOf(url) : std::vector<std::string>();
  };
  focus_->Note = [this](const std::string& text) { view_.SetPanel(1, text); };
  state_.focus = focus_.get();
  if (FocusCrawlStarted) FocusCrawlStarted(*focus_);
}

void Engine::CrawlTick() {
  if (phase_ != Phase::Armed) return;  // one tick per crawl
  if (state_.SearchMode) {
    StartSearchPhase();
  } else {
    StartScheduler();
  }
}

// ---------------------------------------------------------------------------------------------
// The one-second alarm

void Engine::AlarmTick() {
  if (!connectivity_.IsOnline()) {
    if (state_.ExtractRunning) state_.StopExtract = true;
    state_.Offline = true;
    view_.SetPanel(1, kMsgOffline);
    QueuePass();
    return;
  }
  // Reads held back on purpose (a pause a server asked for, a crawl delay) are not a dead
  // crawl: the watchdog would cancel them and lose the pages waiting.
  const bool rendering = render_ && render_->Busy();
  if (state_.ExtractRunning && ((control_ != nullptr && control_->HoldingBack()) || rendering)) {
    state_.DeadTime = 0;
  } else if (state_.ExtractRunning) {
    ++state_.DeadTime;
    if (state_.DeadTime > kDeadTicks) {
      state_.DeadTime = 0;
      if (control_ != nullptr) control_->CancelAllDownload();
      QueuePass();
    }
  }
  if (!upgrade_started_) {
    upgrade_started_ = true;
    if (settings_.NeverUpgrade == 0 && control_ != nullptr) {
      const std::string page = settings_.HomePage + "/Tolvane/upgrade.htm";
      ++state_.MainBusy();
      control_->BeginDownload(PageRequest::Upgrade(page));
    } else {
      // No check in this run: it counts as ended at once, so a crawl can start.
      UpgradeCheckEnded();
    }
  }
}

void Engine::UpgradeCheckEnded() {
  state_.UpgradeDone = true;
  if (state_.ProjectReady) {
    view_.CrawlChanged(CrawlEvent::kReady);
    view_.SetPanel(1, "Ready now !");
  }
}

// ---------------------------------------------------------------------------------------------
// Passes

void Engine::QueuePass() {
  if (phase_ == Phase::Searching || phase_ == Phase::Scheduling) pass_timer_.start();
}

void Engine::RunPass() {
  if (phase_ == Phase::Searching) {
    SearchCheck();
  } else if (phase_ == Phase::Scheduling) {
    SchedulerPass();
  }
}

void Engine::WatchdogTick() {
  if (phase_ == Phase::Scheduling) {
    pass_timer_.stop();
    SchedulerPass();
  }
}

// ---------------------------------------------------------------------------------------------
// The search phase

void Engine::StartSearchPhase() {
  state_.ExtractRunning = true;
  state_.StopExtract = false;
  state_.Offline = false;
  state_.MainBusy() = 0;
  if (stop_requested_) state_.StopExtract = true;
  search_.Reset();
  phase_ = Phase::Searching;
  if (store_.HasSavedLinks()) {
    HandOver();
    return;
  }
  if (const std::string why = search_.Begin(); !why.empty()) {
    FailSearch(why);
    EarlyEnd(failure_message_);
    return;
  }
  FetchSearchPage();
}

void Engine::FetchSearchPage() {
  ++state_.MainBusy();
  const PageRequest request = search_.NextRequest();
  if (control_ != nullptr) control_->BeginDownload(request);
  // The wait looks at the flags at least once, even when the page failed to start.
  QueuePass();
}

void Engine::SearchCheck() {
  if (state_.StopExtract) {
    if (control_ != nullptr) control_->CancelAllDownload();
    EarlyEnd(StopMessage());
    return;
  }
  if (!failure_message_.empty()) {
    if (control_ != nullptr) control_->CancelAllDownload();
    EarlyEnd(failure_message_);
    return;
  }
  if (state_.MainBusy() == 0) JudgeSearchPage();
}

void Engine::JudgeSearchPage() {
  const SearchPhase::Decision decision = search_.Judge();
  switch (decision.kind) {
    case SearchPhase::Decision::kFail:
      FailSearch(decision.text);
      EarlyEnd(failure_message_);
      return;
    case SearchPhase::Decision::kEnd:
      EarlyEnd(decision.text);
      return;
    case SearchPhase::Decision::kHandOver:
      HandOver();
      return;
    case SearchPhase::Decision::kAskNext:
      FetchSearchPage();
      return;
  }
}

void Engine::FailSearch(const std::string& message) {
  failure_message_ = message;
  first_page_failed_ = true;
  view_.SetPanel(1, message);
  QueuePass();
}

void Engine::HandOver() {
  if (state_.MainLinks().HasPending()) ShowProblem(store_.SaveLinks());
  StartScheduler();
}

void Engine::EarlyEnd(const std::string& message) {
  phase_ = Phase::Ending;
  if (render_) render_->CancelAll();
  pass_timer_.stop();
  view_.ShowMessage(message);
  stop_requested_ = false;
  running_ = false;
  view_.CrawlChanged(CrawlEvent::kEndedEarly);
  view_.ProjectDeletable(settings_.ProjectNum > 0);
  view_.SetPanel(1, "Extract process ended at " + clock_.TimeOfDay());
  state_.focus = nullptr;
  state_.ExtractRunning = false;
  phase_ = Phase::Idle;
  if (CrawlEnded) CrawlEnded(message);
}

std::string Engine::StopMessage() const {
  if (state_.Offline) return kMsgOffline;
  // Page analysis raises StopExtract itself once StopNumber addresses have been found.
  return stop_requested_ ? kMsgStopButton : kMsgStopNumber;
}

// ---------------------------------------------------------------------------------------------
// The scheduler

void Engine::StartScheduler() {
  state_.MainTime = clock_.Now();
  state_.PassTime = clock_.Now();
  state_.StopExtract = false;
  state_.Offline = false;
  if (stop_requested_) state_.StopExtract = true;
  state_.StartAddressCount = state_.AddressCount;
  state_.ExtractRunning = true;
  state_.ChannelLimit = 2;
  state_.FirstPageBusy.fill(false);
  readied_until_ = 0;
  phase_ = Phase::Scheduling;
  watchdog_timer_.start(watchdog_interval_ms);
  SchedulerPass();
}

void Engine::SchedulerPass() {
  if (phase_ != Phase::Scheduling || control_ == nullptr) return;
  ocxParseWeb& control = *control_;
  LinkList& main_links = state_.MainLinks();

  for (int channel = 1; channel <= 10; ++channel) {
    LinkList& list = state_.ExpandLinks(channel);
    int64_t& busy = state_.Busy[static_cast<size_t>(channel)];
    const ChannelInfo& info = kChannels[channel];
    if (focus_ != nullptr) {
      // The site's most promising page first; the channel takes its next site only once this
      // one has ended and its pages have landed.
      while (busy < state_.ChannelLimit) {
        const std::optional<PageRequest> page = focus_->Next(channel, list, busy);
        if (!page) break;
        ++busy;
        control.BeginDownload(*page);
      }
      if (!focus_->SiteDone(channel, list, busy) || !main_links.HasPending()) continue;
    }
    while (focus_ == nullptr && busy < state_.ChannelLimit && list.Next < list.Count()) {
      const LinkItem item = list[list.Next];
      ++busy;
      control.BeginDownload(PageRequest::ExpandPage(channel, item.LinkDepth, item.Link));
      // A read that cannot start ends inside BeginDownload; a cancel in there may even have
      // emptied the list, and Next must stay within it.
      if (list.Next < list.Count()) ++list.Next;
    }
    if (list.Next < list.Count() || !main_links.HasPending()) continue;
    // The classic main channel reads one first page at a time, for an idle channel. On
    // today's web a channel with nothing left to hand out asks for its next site's first
    // page itself while its last pages land: the channels fill in parallel, and no site ever
    // has more than its two reads.
    const bool ask_first_page = state_.web->first_page_per_channel
                                    ? !state_.FirstPageBusy[static_cast<size_t>(channel)]
                                    : busy == 0 && state_.MainBusy() < 1;
    if (!ask_first_page) continue;
    const std::string link = main_links[main_links.Next].Link;
    state_.MainTime = clock_.Now();
    state_.MainPending = true;
    list.Clear();
    PageRequest page = PageRequest::MainPage(info.digit, link);
    if (state_.web->bare_host_https_first) {
      page.url = TodayFirstAddress(link);
      page.http_fallback = page.url != link;  // a bare host is tried on http when https fails
    }
    state_.MainRequest = page;
    if (focus_ != nullptr) focus_->NewSite(channel, page);
    state_.FirstPageBusy[static_cast<size_t>(channel)] = true;
    ++state_.MainBusy();
    ++main_links.Next;
    control.BeginDownload(page);
  }
  if (state_.web->first_page_per_channel) {
    // The sites next in line get their robots.txt asked for while the channels read, so a
    // channel that takes one reads its first page without waiting for that answer first.
    const int64_t until = std::min(main_links.Count(), main_links.Next + kSitesReadiedAhead);
    for (int64_t i = std::max(readied_until_, main_links.Next); i < until; ++i) {
      control.Expect(TodayFirstAddress(main_links[i].Link));
    }
    readied_until_ = std::max(readied_until_, until);
  }

  const double now = clock_.Now();
  if (now - state_.MainTime > kMainWatchdogSeconds && state_.MainPending) {
    control.CancelDownload();
    view_.SetPanel(1, "Kill mian invalid link");
    QueuePass();  // the freed main channel refills on the next pass
  }
  if (now - state_.PassTime > kPassWatchdogSeconds) {
    control.CancelAllDownload();
    view_.SetPanel(1, "Kill sub invalid links");
    QueuePass();
  }
  state_.PassTime = clock_.Now();

  if (state_.StopExtract) {
    control.CancelAllDownload();
    EndCrawl(StopMessage());
    return;
  }
  if (!failure_message_.empty()) {
    control.CancelAllDownload();
    EndCrawl(failure_message_);
    return;
  }
  if (AllListsUsedUp()) {
    control.CancelAllDownload();
    // The message first, as the user sees it; the data file goes once the crawl has used up
    // everything it held.
    phase_ = Phase::Ending;
    watchdog_timer_.stop();
    view_.ShowMessage(kMsgExhausted);
    store_.ForgetSavedLinks();
    EndCrawl(kMsgExhausted);
  }
}

bool Engine::AllListsUsedUp() const {
  for (const LinkList& list : state_.lists) {
    if (list.HasPending()) return false;
  }
  for (int64_t busy : state_.Busy) {
    if (busy != 0) return false;
  }
  return true;
}

void Engine::EndCrawl(const std::string& message) {
  if (render_) render_->CancelAll();
  pass_timer_.stop();
  watchdog_timer_.stop();
  if (phase_ != Phase::Ending) {
    phase_ = Phase::Ending;
    view_.ShowMessage(message);
  }
  // The report before the data file: a crash between the two then loses no address, only
  // links that the next crawl finds again.
  std::string problem;
  if (state_.AddressCount > 0) problem = ShowProblem(store_.SaveResults());
  bool pending = false;
  for (const LinkList& list : state_.lists) pending = pending || list.HasPending();
  if (pending) {
    const std::string links_problem = ShowProblem(store_.SaveLinks());
    if (problem.empty()) problem = links_problem;
  }
  stop_requested_ = false;
  running_ = false;
  view_.CrawlChanged(CrawlEvent::kEnded);
  view_.ProjectDeletable(settings_.ProjectNum > 0);
  std::string ended = "Extract process ended at " + clock_.TimeOfDay();
  if (focus_ != nullptr && focus_->SitesEndedByBudget() > 0) {
    ended += "; " + std::to_string(focus_->SitesEndedByBudget()) + " sites ended by their budget";
  }
  state_.focus = nullptr;
  view_.SetPanel(1, ended);
  // A file the end could not write stays named once the crawl is over: the end text would
  // hide it, and the results would then live in the window alone without anyone knowing.
  if (!problem.empty()) view_.SetPanel(1, problem);
  state_.ExtractRunning = false;
  phase_ = Phase::Idle;
  if (CrawlEnded) CrawlEnded(message);
}

// ---------------------------------------------------------------------------------------------
// Page readers and the analysis sink

void Engine::ParseUpgradeHtml(const PageRequest& /*request*/, const FetchResult& page) {
  if (UpgradeReader) {
    UpgradeReader(page.body);
  } else {
    UpgradeCheckEnded();
  }
}

bool Engine::ParseGoogleHtml(const PageRequest& /*request*/, const FetchResult& page) {
  std::string failure;
  const bool read = search_.ReadAnswer(page.body, &failure);
  if (!failure.empty()) FailSearch(failure);
  return read;
}

bool Engine::ParsePage(const PageRequest& request, const FetchResult& page) {
  if (state_.focus != nullptr && state_.focus->ReadIfSitemap(request, page.body)) return true;
  const bool read =
      ReadPage(page.body, request, state_, filters_, ScanSettingsOf(settings_, *state_.web), *this,
               page.final_url, page.content_type);
  if (read && render_) render_->AfterStaticScan(request, page);
  return read;
}

void Engine::SetPanel(int panel, const std::string& text) { view_.SetPanel(panel, text); }

void Engine::PageFailed(const PageRequest& request, const FetchResult& result) {
  if (request.kind == PageKind::kResultPage) {
    const std::string failure = search_.Failed(result);
    if (!failure.empty() && phase_ == Phase::Searching) FailSearch(failure);
    return;
  }
  // The address the user typed could not be read at all: nothing else of the site can be
  // found, and "all links parsed" would hide why.
  if (state_.SearchMode || request.channel != 0 || state_.ScanCount != 0) return;
  const std::string& typed = state_.SearchURL;
  const bool is_typed =
      request.url == typed || request.url == "https://" + typed || request.url == "http://" + typed;
  if (!is_typed) return;
  failure_message_ = "Cannot read " + typed + ": " +
                     (result.error.empty() ? std::string("the read failed") : result.error);
  first_page_failed_ = true;
  QueuePass();
}

void Engine::AddResultLine(int64_t row_number, const AddressItem& row) {
  view_.AddResultLine(row_number, row);
  if (RowFound) RowFound(row_number, row);
}

void Engine::SaveProjectFiles() {
  if (state_.DataFile.empty()) return;  // no project open
  // Report first, for the same reason as at the end of a crawl.
  ShowProblem(store_.SaveResults());
  ShowProblem(store_.SaveLinks());
}

std::string Engine::ShowProblem(std::string problem) {
  if (!problem.empty()) view_.SetPanel(1, problem);
  return problem;
}

}  // namespace tolvane
