// Reading a page the way a browser shows it once its scripts have run. The crawl owns this
// interface and calls it after a page's static scan; a library above the crawl drives the
// browser behind it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "crawl/fetcher.h"

namespace tolvane {

struct WebRules;

struct RenderDecision {
  bool render = false;
  std::string reason;  // a few words for the log: why the page is, or is not, rendered
};

struct RenderedPage {
  bool rendered = false;
  std::string html;     // the document's outerHTML after its scripts ran, UTF-8
  std::string why_not;  // when not rendered: what went wrong, in words a user can act on
};

class PageRenderer {
 public:
  virtual ~PageRenderer() = default;
  // A crawl of `web` starts: the settings of the moment apply and what was learnt per site
  // is forgotten.
  virtual void NewCrawl(const WebRules& web) = 0;
  // Whether the statically read page is worth rendering, and why.
  virtual RenderDecision Decide(const PageRequest& request, const FetchResult& page) = 0;
  // Renders the page; `done` comes once, later, from the event loop, unless CancelAll
  // came first. It never comes later than the page's deadline allows.
  virtual void Render(const PageRequest& request, const FetchResult& page,
                      std::function<void(RenderedPage)> done) = 0;
  // How many addresses a rendered page of `url` added to the crawl: a site whose renders
  // add nothing is no longer rendered.
  virtual void Learn(const std::string& url, int64_t added) = 0;
  virtual void CancelAll() = 0;
  virtual int InProgress() const = 0;
};

}  // namespace tolvane
