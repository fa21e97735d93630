#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "analysis/channels.h"
#include "config/settings.h"
#include "crawl/page_state.h"

namespace tolvane {

// The whole state of a crawl: the lists, results and counters page analysis uses, plus the
// channels' busy counters, the flags and the time stamps the engine keeps.
struct CrawlState : PageState {
  // Busy[0] is MainBusy, Busy[n] is Expand<n>Busy. Never below 0.
  std::array<int64_t, kChannelCount> Busy{};
  int64_t& MainBusy() { return Busy[0]; }
  // FirstPageBusy[n]: the first page of expansion channel n's next site is being read. Each
  // idle channel asks for its own site's first page, so several may be in flight at once.
  std::array<bool, kChannelCount> FirstPageBusy{};

  bool ExtractRunning = false;
  bool TodayWeb = false;      // this crawl reads today's web (the Web setting at its start)
  int64_t RobotsRefused = 0;  // pages robots.txt kept this crawl from reading
  bool Offline = false;
  bool LargePageBusy = false;
  bool MainPending = false;
  bool UpgradeDone = false;
  bool ProjectReady = false;

  double MainTime = 0;  // seconds on the engine clock
  double PassTime = 0;
  int64_t DeadTime = 0;
  int64_t ChannelLimit = 2;

  std::string MainKey;
  std::string SearchURL;
  std::string SearchWords;
  std::string DataFile;  // full paths
  std::string ReportFile;

  // Counts a channel's completion event: one less busy, never below 0.
  void CountDown(int channel) {
    int64_t& b = Busy[static_cast<size_t>(channel)];
    b = b > 0 ? b - 1 : 0;
  }
  void ClearAllLists() {
    for (LinkList& l : lists) l.Clear();
  }
};

// The settings page analysis reads, as a page is handed to it.
inline ScanSettings ScanSettingsOf(const Settings& settings) {
  ScanSettings s;
  s.Save = static_cast<int>(settings.Save);
  s.StopNumber = settings.StopNumber;
  s.Correlation = static_cast<int>(settings.Correlation);
  s.RemoveFilter = static_cast<int>(settings.RemoveFilter);
  s.ExtractFilter = static_cast<int>(settings.ExtractFilter);
  s.Today = settings.Web == WebMode::kToday;
  return s;
}

}  // namespace tolvane
