#include "crawl/web_rules.h"

namespace tolvane {

const WebRules& TodayWebRules() {
  static constexpr WebRules kToday{
      .mode = WebMode::kToday,
      .scan = ScanRules::kToday,
      .files_links_in_one_form = true,
      .reads_at_final_address = true,
      .rows_say_found = true,
      .bare_host_https_first = true,
      .first_page_per_channel = true,
      // Nobody waits for a tray timer on today's web: the crawl starts on the next turn.
      .crawl_tick_ms = 0,
      .polite = true,
      .reports_failed_pages = true,
      .asks_search_service = true,
      .names_projects_by_host = true,
      .explained_desktop = true,
      .contact_first = true,
      .default_link_depth = 2,
  };
  return kToday;
}

// The web the program was first written for, exactly as it behaved then.
const WebRules& ClassicWebRules() {
  static constexpr WebRules kClassic{
      .mode = WebMode::kClassic,
      .scan = ScanRules::kClassic,
      .files_links_in_one_form = false,
      .reads_at_final_address = false,
      .rows_say_found = false,
      .bare_host_https_first = false,
      .first_page_per_channel = false,
      .crawl_tick_ms = 100,
      .polite = false,
      .reports_failed_pages = false,
      .asks_search_service = false,
      .names_projects_by_host = false,
      .explained_desktop = false,
      .contact_first = false,
      .default_link_depth = 1,
  };
  return kClassic;
}

const WebRules& WebRulesOf(WebMode mode) {
  return mode == WebMode::kClassic ? ClassicWebRules() : TodayWebRules();
}

}  // namespace tolvane
