// The crawl engine: starting and stopping a crawl, the crawl tick with the search phase and the
// scheduler, the one-second alarm's crawl duties, and the readers and sink that page analysis
// reports to. Everything runs on the event loop in short steps; nothing here waits or spins.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "crawl/download_control.h"
#include "crawl/page_state.h"
#include "crawl/search_phase.h"

namespace tolvane {

class Clock;
class Connectivity;
class FocusCrawl;
class EngineView;
class ProjectStore;
struct CrawlState;
class AddressFilter;
struct Settings;
class PageRenderer;
class RenderHook;

class Engine : public PageReaders, public AnalysisSink {
 public:
  enum class Phase { Idle, Armed, Searching, Scheduling, Ending };

  // The end messages a crawl can finish with.
  static constexpr const char* kMsgOffline = "You are not on the internet !";
  static constexpr const char* kMsgStopNumber = "You have extracted emails as your desire !";
  static constexpr const char* kMsgStopButton = "You press the stop button !";
  static constexpr const char* kMsgExhausted = "All links have been parsed !";
  static constexpr const char* kMsgNoProject = "Please enter keyword or URL !";

  Engine(CrawlState& state, Settings& settings, const AddressFilter& filters, EngineView& view,
         const Clock& clock, Connectivity& connectivity, ProjectStore& store);
  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The download control is built over this engine (its page readers), so it comes second.
  // Takes over the control's completion events: each counts its channel down and queues a pass.
  void SetDownloadControl(ocxParseWeb& control);
  // Today's site pages may be rendered after their static scan (see crawl/render_hook.h).
  // After SetDownloadControl; the hook returned lives as long as the engine.
  RenderHook& SetRenderer(PageRenderer& renderer);

  // Starts a crawl, armed until the crawl tick. False, and nothing started, while a crawl
  // still runs, offline or without a project (the user has been told why).
  bool Start();
  // Asks the running crawl to end; it ends on its next pass. Ignored when no crawl runs or
  // a stop has been asked for already.
  void Stop();
  // cmdExtract's click: Stop() while a crawl runs that nobody has asked to stop, else Start().
  void ExtractClicked();
  // Today's web: the crawl ended because the typed address could not be read, or because the
  // search service failed.
  bool FirstPageFailed() const { return first_page_failed_; }
  // From Start() until the crawl's end actions are done (CrawlEvent::kEnded or kEndedEarly).
  bool Running() const { return running_; }
  // The user (Stop()) asked this crawl to end, as against StopNumber or going offline.
  bool StopRequested() const { return stop_requested_; }
  // tmrExtract's one tick: the search phase for a keyword project, else the scheduler.
  void CrawlTick();
  // tmrAlarm's tick: internet check and offline stop, the dead-time watchdog, the upgrade
  // trigger once per run.
  void AlarmTick();
  // The scheduler's short periodic tick, which lets the 15- and 30-second watchdogs fire while
  // nothing else happens. Runs a pass at once when a crawl is in its scheduler phase.
  void WatchdogTick();

  // Marks the upgrade check ended; with the project read, a crawl can start (kReady).
  void UpgradeCheckEnded();

  Phase CurrentPhase() const { return phase_; }
  // Result pages the search phase has asked for in this crawl (first-page retries included).
  int64_t SearchPagesRequested() const { return search_.PagesRequested(); }

  // Arms the crawl tick; by default a 100 ms single shot, as tmrExtract, on the classic web,
  // and the next turn of the event loop on today's, where nobody waits for a tray timer.
  std::function<void()> ArmCrawlTick;
  // After the end actions of every crawl, with the message it ended with.
  std::function<void(const std::string& message)> CrawlEnded;
  // Reads a delivered upgrade page. By default the check simply ends.
  std::function<void(const std::string& page)> UpgradeReader;
  // A crawl on a web whose sites are read contact pages first has made its FocusCrawl (which
  // says what it fetches and why, and how many sites ended by their budget).
  std::function<void(FocusCrawl& focus)> FocusCrawlStarted;
  // The most recent crawl's, while it runs and after it ended; null on the classic web.
  const FocusCrawl* Focus() const { return focus_.get(); }
  // Every new result row, as page analysis adds it.
  std::function<void(int64_t number, const AddressItem& row)> RowFound;
  // Every page's addresses before they are merged (see AnalysisSink::PageAddresses).
  std::function<void(const std::string& url, const std::string& title,
                     const std::vector<FoundAddress>& addresses, size_t count)>
      PageRead;
  // Interval of the scheduler's periodic tick while a crawl runs.
  int watchdog_interval_ms = 500;

  // PageReaders: where the download control hands delivered pages.
  void ParseUpgradeHtml(const PageRequest& request, const FetchResult& page) override;
  bool ParseGoogleHtml(const PageRequest& request, const FetchResult& page) override;
  bool ParsePage(const PageRequest& request, const FetchResult& page) override;

  // AnalysisSink: what page analysis reports.
  void SetPanel(int panel, const std::string& text) override;
  void AddResultLine(int64_t row_number, const AddressItem& row) override;
  void SaveProjectFiles() override;
  void PageAddresses(const std::string& url, const std::string& title,
                     const std::vector<FoundAddress>& addresses, size_t count) override {
    if (PageRead) PageRead(url, title, addresses, count);
  }

 private:
  void PageFailed(const PageRequest& request, const FetchResult& result);
  void QueuePass();
  void RunPass();
  // A failed save is named in status panel 1, as the file writers used to do themselves.
  std::string ShowProblem(std::string problem);

  void StartSearchPhase();
  void FetchSearchPage();
  void SearchCheck();
  void JudgeSearchPage();
  void HandOver();
  void EarlyEnd(const std::string& message);

  void StartScheduler();
  void SchedulerPass();
  bool AllListsUsedUp() const;
  void EndCrawl(const std::string& message);
  std::string StopMessage() const;
  // Ends the search phase at its next check with why the search failed.
  void FailSearch(const std::string& message);

  CrawlState& state_;
  Settings& settings_;
  EngineView& view_;
  const Clock& clock_;
  Connectivity& connectivity_;
  ProjectStore& store_;
  const AddressFilter& filters_;
  ocxParseWeb* control_ = nullptr;
  std::unique_ptr<RenderHook> render_;

  // Today's web: the crawl reads each site contact pages first.
  void StartFocus();

  Phase phase_ = Phase::Idle;
  int64_t readied_until_ = 0;  // MainLinks before this index were readied ahead
  bool running_ = false;
  bool stop_requested_ = false;
  std::string failure_message_;  // set when the typed address failed; ends the crawl
  bool first_page_failed_ = false;
  bool upgrade_started_ = false;

  // Which result page comes next and what the answers decide.
  SearchPhase search_;
  std::unique_ptr<FocusCrawl> focus_;

  QObject context_;  // single shots die with the engine
  QTimer pass_timer_;
  QTimer watchdog_timer_;
};

}  // namespace tolvane
