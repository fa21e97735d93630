// One crawl from the press of Extract to its end, on the calling thread's event loop, for a
// front end without a window (tolvane-cli crawl). The front end prepares the project, wires
// what it shows to the engine's hooks, and asks Stop() when its user does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tolvane {

class Engine;
struct CrawlState;

// How a crawl ended, as a front end reports it.
struct CrawlSummary {
  std::string end_message;
  int64_t address_count = 0;
  int64_t scan_count = 0;
  // Pages robots.txt kept the crawl from; only a web that reports failed pages counts them.
  std::optional<int64_t> disallowed;
  int64_t sites_ended_by_budget = 0;
  // The typed address could not be read or the search service failed: the crawl never
  // really began, whatever its end message says.
  bool first_page_failed = false;
};

class CrawlDriver {
 public:
  CrawlDriver(Engine& engine, const CrawlState& state) : engine_(engine), state_(state) {}

  // Once the crawl has started, before the event loop runs: timers of the front end started
  // here fire after the crawl's own.
  std::function<void()> Started;

  // Starts a crawl of the project prepared and runs the event loop until the crawl's end
  // actions are done. nullopt: the crawl did not start (the view was told why).
  std::optional<CrawlSummary> Run();
  // As the Stop button: the crawl ends its work in hand and saves.
  void Stop();

 private:
  Engine& engine_;
  const CrawlState& state_;
};

}  // namespace tolvane
