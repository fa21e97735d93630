/*
 * Feeds pages already in memory, in order, to the control that takes finished downloads. One local
 * object serves as both page reader and analysis sink: the control hands it pages, analysis
 * reports back to it, and it passes rows and panel texts on to the view. They all share one crawl
 * state, whose rules must be set before the first page is delivered.
 */
#include "crawl/page_files_scan.h"

#include "analysis/address_filter.h"
#include "config/settings.h"
#include "crawl/download_control.h"
#include "crawl/offline_fetcher.h"
#include "crawl/page_merge.h"
#include "crawl/view.h"
#include "crawl/web_rules.h"
#include "platform/clock.h"
#include "search/search_profile.h"

namespace tolvane {

namespace {

// Hands pages to page analysis and its reports to the view; saves nothing.
class HandedInReaders : public PageReaders, public AnalysisSink {
 public:
  // Keeps references only, so the arguments have to outlive the object; the scan holds it as a
  // local, which ends before they do.
  HandedInReaders(CrawlState& state, const AddressFilter& filters, const Settings& settings,
                  EngineView& view, const PageAddressesTaker& page_read)
      : state_(state), filters_(filters), settings_(settings), view_(view), page_read_(page_read) {}

  void ParseUpgradeHtml(const PageRequest&, const FetchResult&) override {}
  bool ParseGoogleHtml(const PageRequest&, const FetchResult& page) override {
    return ReadResultPage(page.body, ClassicSearch(), state_.MainLinks(), *state_.web);
  }
  bool ParsePage(const PageRequest& request, const FetchResult& page) override {
    return ReadPage(page.body, request, state_, filters_, ScanSettingsOf(settings_, *state_.web),
                    *this);
  }
  void SetPanel(int panel, const std::string& text) override { view_.SetPanel(panel, text); }
  void AddResultLine(int64_t number, const AddressItem& row) override {
    view_.AddResultLine(number, row);
  }
  void SaveProjectFiles() override {}
  void PageAddresses(const std::string& url, const std::string& title,
                     const std::vector<FoundAddress>& addresses, size_t count) override {
    if (page_read_) page_read_(url, title, addresses, count);
  }

 private:
  CrawlState& state_;
  const AddressFilter& filters_;
  const Settings& settings_;
  EngineView& view_;
  const PageAddressesTaker& page_read_;
};

}  // namespace

void ScanHandedInPages(const std::vector<HandedInPage>& pages, const Settings& settings,
                       const AddressFilter& filters, EngineView& view, CrawlState& state,
                       const PageAddressesTaker& page_read) {
  // The pages are read by the rules of the Web setting, as a crawl of them would.
  state.web = &WebRulesOf(settings);
  // Comes from the rules, so state.web has to be set first. Without a focused crawl this depth
  // decides whether a page's links are walked.
  state.MaxLinkDepth = state.web->LinkDepth(settings);
  SystemClock clock;
  OfflineFetcher fetcher;
  HandedInReaders readers(state, filters, settings, view, page_read);
  ocxParseWeb control(state, fetcher, view, clock, readers);
  for (const HandedInPage& handed : pages) {
    if (handed.request) {
      control.DeliverPage(*handed.request, handed.page);
    } else if (!state.StopExtract) {
      // A key that names no page still shows as finished, unless an earlier page has stopped the
      // scan.
      view.SetPanel(1, "Download complete ...");
    }
  }
}

}  // namespace tolvane
