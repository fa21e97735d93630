#pragma once

#include <functional>
#include <string>
#include <vector>

#include "crawl/crawl_state.h"
#include "crawl/fetcher.h"

namespace tolvane {

class Clock;
class EngineView;

// Where the completion handler hands delivered pages, by what they were asked for.
class PageReaders {
 public:
  virtual ~PageReaders() = default;
  virtual void ParseUpgradeHtml(const PageRequest& request, const FetchResult& page) = 0;
  virtual bool ParseGoogleHtml(const PageRequest& request, const FetchResult& page) = 0;
  // A site page, of the main channel or an expansion channel.
  virtual bool ParsePage(const PageRequest& request, const FetchResult& page) = 0;
};

// ocxParseWeb, the download side: starts reads of page requests, tracks their keys in flight,
// shows progress in status panel 1, hands delivered pages to their channel's reader and raises
// the channel's completion event at the end of every download.
class ocxParseWeb {
 public:
  ocxParseWeb(CrawlState& state, Fetcher& fetcher, EngineView& view, const Clock& clock,
              PageReaders& readers);
  ~ocxParseWeb();
  ocxParseWeb(const ocxParseWeb&) = delete;
  ocxParseWeb& operator=(const ocxParseWeb&) = delete;

  // The caller has counted the channel busy already. A read that cannot start ends at once,
  // raising its event before this returns.
  void BeginDownload(const PageRequest& request);
  bool CancelDownload();     // the most recent main-channel page (MainRequest)
  bool CancelAllDownload();  // everything; empties the ten expansion lists

  bool HoldingBack() const { return fetcher_.HoldingBack(); }
  void NewCrawl(const WebRules& web) { fetcher_.NewCrawl(web); }
  void Expect(const std::string& url) { fetcher_.Expect(url); }
  std::vector<std::string> SitemapsOf(const std::string& url) const {
    return fetcher_.SitemapsOf(url);
  }

  // The reads in flight in start order.
  const std::vector<PageRequest>& Pending() const { return pending_; }
  // Their download keys as the crawl has always shown them: index 0 is never used, the keys
  // in flight stand at 1 .. n.
  std::vector<std::string> PendingKeys() const;

  // The eleven completion events: channel 0 is DownloadTolvaneComplete, n is
  // DownloadTolvaneExpand<n>Complete. The tray form's handlers count the busy counter down.
  std::function<void(int channel)> ChannelComplete;
  // Today's web: a page that could not be read, with why (after any fallback to http).
  std::function<void(const PageRequest& request, const FetchResult& result)> PageFailed;
  // frmTray.ResetDeadTime, called after every delivered page.
  std::function<void()> ResetDeadTime;
  // Whether the upgrade check's reads keep out of status panel 1, which then speaks of
  // crawls alone. Unset: they show there as every read does.
  std::function<bool()> QuietUpgradeCheck;

  // Notices from the read service.
  void OnProgress(const PageRequest& request, FetchStatus status);
  void OnCompletion(const PageRequest& request, const FetchResult& result);
  // A whole page, read by the read service or elsewhere (a headless front end that reads
  // files), handed to its reader.
  void DeliverPage(const PageRequest& request, const FetchResult& page);

 private:
  void EndWithoutPage(const PageRequest& request);
  void FirstPageEnded(const PageRequest& request);
  // The channel a main-channel first page fills may ask for its next site's.
  void FreeFirstPageSlot(const PageRequest& request);
  bool FallBackToHttp(const PageRequest& request, const FetchResult& result);
  bool IsPending(const PageRequest& request) const;
  void Remove(const PageRequest& request);
  void RaiseEvent(const PageRequest& request);
  bool Quiet(const PageRequest& request) const;

  CrawlState& state_;
  Fetcher& fetcher_;
  EngineView& view_;
  const Clock& clock_;
  PageReaders& readers_;
  std::vector<PageRequest> pending_;
};

}  // namespace tolvane
