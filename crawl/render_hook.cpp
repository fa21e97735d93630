#include "crawl/render_hook.h"

#include <exception>
#include <vector>

#include "base/text_util.h"
#include "crawl/crawl_state.h"
#include "crawl/page_merge.h"
#include "crawl/page_renderer.h"
#include "crawl/web_rules.h"

namespace tolvane {

RenderHook::RenderHook(CrawlState& state, const Settings& settings, const AddressFilter& filters,
                       AnalysisSink& sink, PageRenderer& renderer)
    : state_(state), settings_(settings), filters_(filters), sink_(sink), renderer_(renderer) {}

RenderHook::~RenderHook() { renderer_.CancelAll(); }

void RenderHook::NewCrawl() {
  CancelAll();
  if (state_.web != nullptr) renderer_.NewCrawl(*state_.web);
}

void RenderHook::CancelAll() {
  ++crawl_;
  in_progress_ = 0;
  renderer_.CancelAll();
}

void RenderHook::AfterStaticScan(const PageRequest& request, const FetchResult& page) {
  // Only today's web renders, and only pages whose reading went to its end.
  if (state_.web == nullptr || state_.web->mode != WebMode::kToday) return;
  if (request.kind != PageKind::kSitePage || state_.StopExtract) return;
  if (!page.content_type.empty() && !ContainsInLowered(page.content_type, "html")) return;
  const RenderDecision decision = renderer_.Decide(request, page);
  if (Log) Log((decision.render ? "render " : "static ") + request.url + ": " + decision.reason);
  if (!decision.render) return;
  sink_.SetPanel(1, "Rendering " + request.url + " (" + decision.reason + ")");
  // The page's channel stays busy until the render ends, so the crawl does not end under it.
  ++state_.Busy[static_cast<size_t>(request.channel)];
  ++in_progress_;
  const int64_t crawl = crawl_;
  renderer_.Render(request, page, [this, crawl, request, page](RenderedPage result) {
    if (crawl != crawl_) return;
    --in_progress_;
    Rendered(request, page, result);
    if (Release) Release(request.channel);
  });
}

void RenderHook::Rendered(const PageRequest& request, const FetchResult& page,
                          const RenderedPage& result) {
  if (!result.rendered) {
    if (Log) Log("not rendered " + request.url + ": " + result.why_not);
    sink_.SetPanel(1, "Not rendered: " + request.url + ": " + result.why_not);
    return;
  }
  if (state_.StopExtract) return;
  PageRequest read = request;
  if (state_.web->reads_at_final_address && !page.final_url.empty()) read.url = page.final_url;
  const int64_t before = state_.AddressCount;
  const int64_t scans = state_.ScanCount;
  try {
    const ScanSettings settings = ScanSettingsOf(settings_, *state_.web);
    ScanOptions options = ScanOptionsFor(read, state_, settings);
    options.content_type = "text/html; charset=utf-8";
    PageFindings found = ScanPage(result.html, read.url, options, filters_);
    // The merge skips what the static page (or any other) gave already: whatever is left was
    // found only after rendering, and says so.
    std::vector<std::string> labels;
    labels.reserve(found.addresses.size());
    for (FoundAddress& address : found.addresses) {
      labels.push_back(address.found_by == "text" ? std::string("rendered")
                                                  : "rendered+" + std::string(address.found_by));
      address.found_by = labels.back();
    }
    MergeFindings(std::move(found), read, state_, filters_, settings, sink_);
  } catch (const std::exception&) {
    // The page keeps what its static reading found.
  }
  // The same page read twice is still one page scanned.
  state_.ScanCount = scans;
  sink_.SetPanel(3, "Scan " + std::to_string(state_.ScanCount));
  const int64_t added = state_.AddressCount - before;
  renderer_.Learn(read.url, added);
  if (Log) Log("rendered " + request.url + ": " + std::to_string(added) + " new addresses");
}

}  // namespace tolvane
