// The crawl's side of rendering: after a site page's static scan it asks the renderer whether
// the page is worth rendering, keeps the page's channel busy while it is, and reads the
// rendered document with the same scan and merge. Rows the static page did not give say how
// they were found: "rendered" (in the rendered page's text) or "rendered+<finder>".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "crawl/fetcher.h"

namespace tolvane {

class AddressFilter;
class AnalysisSink;
class PageRenderer;
struct RenderedPage;
struct CrawlState;
struct Settings;

class RenderHook {
 public:
  RenderHook(CrawlState& state, const Settings& settings, const AddressFilter& filters,
             AnalysisSink& sink, PageRenderer& renderer);
  ~RenderHook();
  RenderHook(const RenderHook&) = delete;
  RenderHook& operator=(const RenderHook&) = delete;

  void NewCrawl();
  // A site page was delivered and scanned statically.
  void AfterStaticScan(const PageRequest& request, const FetchResult& page);
  // The crawl ends: renders under way are dropped, their channels already freed.
  void CancelAll();
  // Pages are being rendered: the crawl is waiting on purpose.
  bool Busy() const { return in_progress_ > 0; }

  // Frees the channel a page held while it was rendered (the channel's completion event).
  std::function<void(int channel)> Release;
  // Each page's decision and each render's outcome, one line each.
  std::function<void(const std::string& line)> Log;

 private:
  void Rendered(const PageRequest& request, const FetchResult& page, const RenderedPage& result);

  CrawlState& state_;
  const Settings& settings_;
  const AddressFilter& filters_;
  AnalysisSink& sink_;
  PageRenderer& renderer_;
  int64_t crawl_ = 0;  // renders of an earlier crawl are dropped when they end
  int in_progress_ = 0;
};

}  // namespace tolvane
