// The results store's page log: each page's findings appended before its rows are shown, and
// folded into the store many pages to a transaction. A crawl's commit per page cost a dozen
// system calls; an append is a copy into the log's file mapped in memory, and a kill at any
// moment loses nothing shown, since whoever opens the store next folds what the log still
// holds. (A mapped file's pages belong to the system, not to the process that wrote them.)
#pragma once

#include <cstdint>
#include <functional>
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

// One logged page read in place: texts are views into the log's bytes, valid while they are.
struct PageRecord {
  std::string_view project;
  std::string_view url;
  std::string_view title;
  int64_t now_ms = 0;
  uint32_t count = 0;  // addresses

  // One address of the page, in the order they were logged.
  struct Address {
    std::string_view address;
    std::string_view found_by;
    std::string_view context;
    bool marked = false;
  };
  // The next address; false after the last.
  bool Next(Address* address);

  std::string_view rest;  // the addresses not read yet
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
  // One record as Encode made it, whole or (after a kill during the copy) unreadable.
  bool AppendRecord(std::string_view record);
  // A page's record appended to out, as the log holds it.
  static void Encode(std::string_view project, std::string_view url, std::string_view title,
                     int64_t now_ms, const FoundAddress* addresses, size_t count, std::string* out);
  // Calls take for each whole record of bytes, in order, until one is cut short or broken or
  // take returns false; false when take did.
  static bool ForEachRecord(std::string_view bytes,
                            const std::function<bool(PageRecord& page)>& take);
  // The log's bytes as they are on disk.
  std::string Bytes() const;
  // The pages the log holds, whole records only (a record cut short at the end is left out).
  std::vector<LoggedPage> Read() const;
  bool Clear();
  const std::string& Path() const { return path_; }

 private:
  // How many of bytes' first bytes are whole records, each handed to take (when given) until
  // it returns false (npos then).
  static size_t WholeRecords(std::string_view bytes,
                             const std::function<bool(PageRecord& page)>& take);
  // The file mapped from its start with room for size more bytes at end_; false when it
  // cannot grow (the record is then written instead).
  bool Room(size_t size);

  std::string path_;
  int fd_ = -1;
  size_t end_ = 0;  // where the next record goes: the log's bytes end here, zeros follow
  char* map_ = nullptr;
  size_t mapped_ = 0;
};

}  // namespace tolvane
