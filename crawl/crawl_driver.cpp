#include "crawl/crawl_driver.h"

#include <QCoreApplication>
#include <QTimer>

#include "crawl/crawl_state.h"
#include "crawl/engine.h"
#include "crawl/focus_crawl.h"
#include "crawl/web_rules.h"

namespace tolvane {

std::optional<CrawlSummary> CrawlDriver::Run() {
  std::string end_message;
  // Whatever hook the front end had is kept: the driver only adds the loop's end to it.
  const std::function<void(const std::string&)> ended = engine_.CrawlEnded;
  engine_.CrawlEnded = [&](const std::string& message) {
    end_message = message;
    if (ended) ended(message);
    QCoreApplication::exit(0);
  };
  const auto restore = [&] { engine_.CrawlEnded = ended; };
  if (!engine_.Start()) {
    restore();
    return std::nullopt;
  }
  QTimer alarm;  // tmrAlarm: the dead-crawl watchdog and the connection check
  QObject::connect(&alarm, &QTimer::timeout, [this] { engine_.AlarmTick(); });
  alarm.start(1000);
  if (Started) Started();
  QCoreApplication::exec();
  alarm.stop();
  restore();

  CrawlSummary summary;
  summary.end_message = end_message;
  summary.address_count = state_.AddressCount;
  summary.scan_count = state_.ScanCount;
  if (state_.web->reports_failed_pages) summary.disallowed = state_.RobotsRefused;
  if (const FocusCrawl* focus = engine_.Focus(); focus != nullptr) {
    summary.sites_ended_by_budget = focus->SitesEndedByBudget();
  }
  summary.first_page_failed = engine_.FirstPageFailed();
  return summary;
}

void CrawlDriver::Stop() { engine_.Stop(); }

}  // namespace tolvane
