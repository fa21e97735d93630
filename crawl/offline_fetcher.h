// The read service of a run that reads no network (tolvane-cli scan hands the pages in
// itself): every read is refused at once, so nothing waits on an answer that cannot come.
#pragma once

#include "crawl/fetcher.h"

namespace tolvane {

class OfflineFetcher : public Fetcher {
 public:
  bool Start(const PageRequest&) override { return false; }
  void Cancel(const PageRequest&) override {}
  void CancelAll() override {}
  int InFlight() const override { return 0; }
};

}  // namespace tolvane
