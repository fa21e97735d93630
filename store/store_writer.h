// What a crawl, a scan or a WARC scan hands the results store, page by page. The store is
// opened at the first page with addresses; one that is damaged or locked by another process
// is renamed aside with the reason and a new one begun, and one that cannot be used at all is
// given up for the run: either way the reader of pages goes on and is told once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/page_log.h"
#include "store/results_store.h"

namespace tolvane {

class StoreWriter {
 public:
  // create: make the store when the folder has none (a crawl); else only add to one that
  // exists (a scan of files, which makes nothing on its own).
  StoreWriter(const std::string& program_folder, bool create);
  // Folds what is still logged.
  ~StoreWriter();

  // Problems with the store, each a whole sentence, as they happen.
  std::function<void(const std::string& message)> Told;
  // The project the pages belong to.
  void SetProject(std::string project) { project_ = std::move(project); }

  // The page's findings are in the page log when this returns (or in the store itself when
  // another process holds the log), so a kill after its rows are shown loses none of them.
  // Pages are folded into the store a batch at a time.
  void RecordPage(const std::string& url, const std::string& title,
                  const std::vector<FoundAddress>& addresses, size_t count);
  // Folds the logged pages into the store now: before the store is read in this process.
  void Flush();

  // The path a store set aside went to, for the tests and the messages; empty if none.
  const std::string& SetAsidePath() const { return aside_; }
  bool GivenUp() const { return given_up_; }
  ResultsStore& store() { return store_; }

 private:
  bool Ready();
  // Records in the page log's form (PageLog::Encode), in one transaction.
  bool Store(std::string_view records);
  bool SetAside(ResultsStore::Fault fault, const std::string& problem);
  void GiveUp(const std::string& problem);

  ResultsStore store_;
  bool create_;
  bool given_up_ = false;
  std::string project_;
  std::string aside_;
  PageLog log_;
  // Logged, not yet folded: the records as they went to the log, so a fold reads them in place.
  std::string pending_;
  size_t pending_pages_ = 0;
  int64_t oldest_pending_ms_ = 0;
};

// The program folder's store file.
std::string StorePathIn(const std::string& program_folder);
// Milliseconds since 1970, UTC, as the store keeps time.
int64_t StoreNow();

}  // namespace tolvane
