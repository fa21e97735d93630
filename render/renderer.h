// Pages read in one headless browser, driven over the DevTools protocol: started on first
// need, at most a few tabs at once, each page with a deadline, images, media, fonts and styles
// never loaded. Whatever a page asks for is read through the crawl's own read service (so
// robots.txt, the two requests per host, the proxy and the trusted authorities apply) and
// handed to the browser, which itself reaches no network. A browser that crashes, hangs or
// grows past its memory cap is killed and started again for the next page; the pages it held
// end unrendered with the reason.
#pragma once

#include <sys/types.h>

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "crawl/page_renderer.h"

namespace tolvane {

class BrowserProcess;
class DevToolsPipe;

class Renderer : public PageRenderer {
 public:
  struct Options {
    RenderMode mode = RenderMode::kNever;
    std::string browser;  // the program; empty: none installed
    int64_t deadline_ms = 15000;
    int64_t memory_cap_bytes = int64_t{1} << 30;
    int tabs = 4;
    // A loaded page counts as rendered once nothing it asked for has been pending this long.
    int settle_ms = 300;
    // A site whose first this many rendered pages added nothing is rendered no more (auto).
    int learning_tries = 3;
    // A browser with no page to render for this long is ended; the next page starts another.
    int idle_ms = 30000;
  };

  // `reads` is the read service the browser's requests go through; its handlers become ours.
  // The options are taken from `settings` at each crawl's start.
  Renderer(const Settings& settings, Fetcher& reads);
  ~Renderer() override;
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Options of our own instead of the settings' (tests, benchmarks); kept across crawls.
  void SetOptions(Options options);
  const Options& options() const { return options_; }

  void NewCrawl(const WebRules& web) override;
  RenderDecision Decide(const PageRequest& request, const FetchResult& page) override;
  void Render(const PageRequest& request, const FetchResult& page,
              std::function<void(RenderedPage)> done) override;
  void Learn(const std::string& url, int64_t added) override;
  void CancelAll() override;
  int InProgress() const override;

  // The running browser's process id (its group's too); -1 when none runs.
  pid_t BrowserPid() const;
  // How often a browser was started.
  int BrowserStarts() const { return starts_; }
  // The largest memory the browser's processes were seen to hold, in bytes.
  int64_t PeakBrowserMemory() const { return peak_memory_; }
  // Lines worth a log: the browser's starts and ends.
  std::function<void(const std::string& line)> Log;

 private:
  struct Page;
  struct Read;

  void Pump();
  bool EnsureBrowser();
  void Open(const std::shared_ptr<Page>& page);
  void OnEvent(const QString& method, const QJsonObject& params, const QString& session);
  void OnRequestPaused(Page& page, const QJsonObject& params);
  void OnRead(const PageRequest& request, const FetchResult& result);
  void Settle(Page& page);
  void Capture(Page& page);
  // Ends a page: `done` is told on the next turn of the event loop; its tab closes.
  void Finish(Page& page, RenderedPage outcome);
  void CloseTab(Page& page, bool stop_scripts);
  void DropReads(Page& page);
  void BrowserLost(const std::string& why);
  void CheckMemory();
  Page* PageOf(const QString& session);
  std::shared_ptr<Page> Find(int64_t id);
  void Say(const std::string& line) {
    if (Log) Log(line);
  }

  const Settings& settings_;
  Fetcher& reads_;
  Options options_;
  bool own_options_ = false;
  bool today_ = true;
  std::unique_ptr<BrowserProcess> browser_;
  std::unique_ptr<DevToolsPipe> pipe_;
  int starts_ = 0;
  int quick_failures_ = 0;  // browsers that ended before any page was rendered in them
  bool rendered_in_browser_ = false;
  std::string disabled_;  // why this crawl renders nothing more; empty while it may
  int64_t peak_memory_ = 0;
  int64_t next_id_ = 1;
  std::deque<std::shared_ptr<Page>> queue_;
  std::map<int64_t, std::shared_ptr<Page>> active_;
  std::vector<std::unique_ptr<Read>> reads_in_flight_;
  struct SiteRecord {
    int tries = 0;
    int64_t added = 0;
  };
  std::map<std::string, SiteRecord> sites_;
  QTimer memory_timer_;
  QTimer idle_timer_;  // a browser with nothing to do goes after a while
  QObject context_;    // queued calls die with this object
};

}  // namespace tolvane
