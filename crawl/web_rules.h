// The two webs the program reads, each as one immutable set of rules. A crawl, a scan of files
// and a WARC scan each take the rules of the Web setting once, when they start, and every
// decision that differs between the webs asks those rules: nothing else looks at the setting.
#pragma once

#include <cstdint>
#include <string_view>

#include "analysis/page_scan.h"
#include "config/settings.h"

namespace tolvane {

struct WebRules {
  WebMode mode;
  // How a page is read: which address finders, links as a browser resolves them or not.
  ScanRules scan;
  // Links and result pages come absolute in one written form, http and https alike, and a
  // page seen in either scheme is filed once; otherwise the described filing (plain http only).
  bool files_links_in_one_form;
  // A page that redirected is read, filed and archived at the address it led to.
  bool reads_at_final_address;
  // Result rows say how their address was found.
  bool rows_say_found;
  // A bare host is asked over https first, then over http when https cannot connect.
  bool bare_host_https_first;
  // Each channel asks for its own next site's first page while its last pages land, and the
  // sites next in line are readied ahead (robots.txt asked); otherwise one first page at a
  // time for an idle channel.
  bool first_page_per_channel;
  // Milliseconds from Extract to the crawl tick.
  int crawl_tick_ms;
  // robots.txt, two requests per host, Crawl-delay and Retry-After pauses.
  bool polite;
  // A failed page is named in panel 1 with why, robots.txt refusals are counted and shown at
  // the end, a typed address that cannot be read ends the crawl with why; and a failure the
  // read service reports twice ends its download once.
  bool reports_failed_pages;
  // Keyword projects ask the chosen search service rather than the classic result pages.
  bool asks_search_service;
  // Project names come from the typed host as today's web writes it (scheme and case ignored).
  bool names_projects_by_host;
  // The desktop program as today's users meet it: typed text is named once typing ends, the
  // release check is quiet at start and can be asked for from the menu, a failed crawl keeps
  // its reason in panel 1, the options are saved or discarded together, and Help opens the
  // manual at hand. Otherwise the window behaves as it always did.
  bool explained_desktop;
  // Each site's pages are read most promising first (its contact pages), with its site maps,
  // a budget per site and bounded traps (crawl/focus_crawl.h); otherwise in filing order.
  bool contact_first;
  // Clicks from a site's first page followed when MaxLinkDepth is not set.
  int64_t default_link_depth;

  // The link depth a crawl uses: MaxLinkDepth when set, else this web's default.
  int64_t LinkDepth(const Settings& settings) const {
    return settings.MaxLinkDepth ? *settings.MaxLinkDepth : default_link_depth;
  }
};

const WebRules& TodayWebRules();
const WebRules& ClassicWebRules();
// The rules of a web, and of the Web setting: the one place the setting is read.
const WebRules& WebRulesOf(WebMode mode);
inline const WebRules& WebRulesOf(const Settings& settings) { return WebRulesOf(settings.Web); }

}  // namespace tolvane
