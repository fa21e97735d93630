#pragma once

#include <functional>
#include <string>
#include <vector>

#include "crawl/crawl_state.h"
#include "crawl/fetcher.h"

namespace tolvane {

class Clock;
class EngineView;

// Where the completion handler hands delivered pages, by the key's first letter.
class PageReaders {
 public:
  virtual ~PageReaders() = default;
  virtual void ParseUpgradeHtml(const std::string& html) = 0;                         // "U"
  virtual bool ParseGoogleHtml(const std::string& html, const std::string& key) = 0;  // "G"
  virtual bool ParsePage(const std::string& html, const std::string& key) = 0;  // "M", "X".."T"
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
  bool CancelDownload();     // the most recent main-channel page (MainKey)
  bool CancelAllDownload();  // everything; empties the ten expansion lists

  // While a delivered page is read: the address its last redirect led to, when the read
  // service said; empty otherwise.
  const std::string& DeliveredUrl() const { return delivered_url_; }
  // Its Content-Type header, while the same page is read.
  const std::string& DeliveredContentType() const { return delivered_content_type_; }

  bool HoldingBack() const { return fetcher_.HoldingBack(); }
  void NewCrawl() { fetcher_.NewCrawl(); }
  void Expect(const std::string& url) { fetcher_.Expect(url); }

  // Index 0 is never used; keys in flight stand at 1 .. n in start order.
  const std::vector<std::string>& PendingKeys() const { return pending_keys_; }

  // The eleven completion events: channel 0 is DownloadTolvaneComplete, n is
  // DownloadTolvaneExpand<n>Complete. The tray form's handlers count the busy counter down.
  std::function<void(int channel)> ChannelComplete;
  // Today's web: a page that could not be read, with why (after any fallback to http).
  std::function<void(const PageRequest& request, const FetchResult& result)> PageFailed;
  // frmTray.ResetDeadTime, called after every delivered page.
  std::function<void()> ResetDeadTime;

  // Notices from the read service.
  void OnProgress(const PageRequest& request, FetchStatus status);
  void OnCompletion(const PageRequest& request, const FetchResult& result);
  // A whole page read elsewhere, under any download key, as if the read service had
  // delivered it (a headless front end that reads files).
  void DeliverPage(const std::string& key, const std::string& body);

 private:
  void EndWithoutPage(const std::string& key);
  void FirstPageEnded(const std::string& key);
  // The channel named by a first page's key ("M" + digit) may ask for its next site's.
  void FreeFirstPageSlot(const std::string& key);
  bool FallBackToHttp(const PageRequest& request, const FetchResult& result);
  bool IsPending(const std::string& key) const;
  void RemoveKey(const std::string& key);
  void RaiseEvent(const std::string& key);

  CrawlState& state_;
  Fetcher& fetcher_;
  EngineView& view_;
  const Clock& clock_;
  PageReaders& readers_;
  // Side by side: the keys the crawl sees, the requests to cancel them by.
  std::vector<std::string> pending_keys_{std::string()};
  std::vector<PageRequest> pending_requests_{PageRequest()};
  std::string delivered_url_;
  std::string delivered_content_type_;
};

}  // namespace tolvane
