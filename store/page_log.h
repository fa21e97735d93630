// The results store's page log: each page's findings appended in one write before its rows are
// shown, and folded into the store many pages to a transaction. A crawl's commit per page cost
// a dozen system calls; an append costs one, and a kill at any moment loses nothing shown,
// since whoever opens the store next folds what the log still holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/page_scan.h"

namespace tolvane {

// One page's findings as the store takes them.
struct LoggedPage {
  std::string project;
  std::string url;
  std::string title;
  std::vector<FoundAddress> addresses;  // found_by points to names that live for the program
  int64_t now_ms = 0;
};

// A finder's name kept for as long as the program runs. A finding's name may be made for one
// page (a rendered page's "rendered+text"), and a logged page outlives it.
std::string_view KeptFinderName(std::string_view name);

class PageLog {
 public:
  explicit PageLog(std::string path) : path_(std::move(path)) {}
  ~PageLog();
  PageLog(const PageLog&) = delete;
  PageLog& operator=(const PageLog&) = delete;

  // Opens the log (made private to its owner) and takes it for this process; false when
  // another running process holds it, or it cannot be opened. A process that dies lets go.
  bool Take();
  bool Taken() const { return fd_ >= 0; }
  void Release();

  bool Append(const LoggedPage& page);
  // The pages the log holds, whole records only (a record cut short at the end is left out).
  std::vector<LoggedPage> Read() const;
  bool Clear();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace tolvane
