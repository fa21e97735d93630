// The results store: one SQLite file in the program folder that keeps every address found, per
// project, with the page it was first found on, that page's title, how it was found, the text
// around it, when it was first and last seen and on how many pages. It sits beside the project
// files, which stay as they are; a crawl that cannot use it goes on without it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tolvane {

class SuppressionList;
struct FoundAddress;
struct LoggedPage;

// One address of one project as the store holds it; texts are UTF-8.
struct StoredRow {
  std::string address;
  std::string url;
  std::string title;
  std::string found;
  bool marked = false;
  int64_t first_seen = 0;  // milliseconds since 1970, UTC
  std::string context;
  int64_t last_seen = 0;
  int64_t pages = 0;
  std::string projects;  // the project, or for every project the projects joined by " "
};

class ResultsStore {
 public:
  // Why a store could not be used: its file is no (whole) database, another process holds it,
  // or anything else (a full disk, a folder that cannot be written).
  enum class Fault { kNone, kDamaged, kLocked, kOther };

  explicit ResultsStore(std::string path);
  ~ResultsStore();
  ResultsStore(const ResultsStore&) = delete;
  ResultsStore& operator=(const ResultsStore&) = delete;

  static std::string FileName() { return "Results.sqlite"; }
  // The page log beside the store (see store/page_log.h): its path is the store's and this.
  static std::string PageLogSuffix() { return "-pages"; }

  // Opens the file, making it (private to its owner) when create and it is missing, and folds
  // the pages a crawl that ended without folding left in the page log. False with Problem()
  // and LastFault() when it cannot be used.
  bool Open(bool create);
  bool IsOpen() const { return db_ != nullptr; }
  void Close();
  const std::string& Path() const { return path_; }
  const std::string& Problem() const { return problem_; }
  Fault LastFault() const { return fault_; }

  // One page's addresses in one transaction: new ones are added with this page, known ones
  // get their last sighting and, when this page is new to them, one more page.
  bool RecordPage(std::string_view project, std::string_view url, std::string_view title,
                  const std::vector<FoundAddress>& addresses, size_t count, int64_t now_ms);

  // Many pages in one transaction, as the page log hands them over.
  bool RecordPages(const std::vector<LoggedPage>& pages);
  // The same for the page log's records as they are in the log (see PageLog::Encode).
  bool RecordLogged(std::string_view records);

  // The rows a project's report keeps, all projects' when project is empty (one row per address
  // with its projects), first seen after since_ms when given, in the order they were first
  // found. A marked row (a page's lone address in a tag) is stored but left out, as the report
  // leaves it out.
  bool ForEachRow(std::string_view project, std::optional<int64_t> since_ms,
                  const std::function<void(const StoredRow&)>& take);
  bool HasProject(std::string_view project);

  // The time of the last export of a scope ("" every project, else its name), and marking one.
  std::optional<int64_t> LastExport(std::string_view scope);
  bool MarkExport(std::string_view scope, int64_t now_ms);

  // Removes every row the list suppresses; *removed counts them. The removed text is
  // overwritten and the log emptied, so nothing of it stays in the file.
  bool RemoveSuppressed(const SuppressionList& list, int64_t* removed);

 private:
  bool Fail(int code, std::string_view what);
  // One address seen on one page (url and title already UTF-8).
  bool RecordAddress(std::string_view project, std::string_view url, std::string_view title,
                     std::string_view address, std::string_view found_by, std::string_view context,
                     bool marked, int64_t now_ms);
  // An address known to be the row id: this sighting added to it. False with *stale when the
  // row is no longer there (another process removed it).
  bool TouchRow(int64_t id, std::string_view project, std::string_view key, std::string_view url,
                int64_t now_ms, bool* stale);
  bool FoldPageLog();
  // Whether project holds so many of the rows that reading them all in order is cheaper.
  bool MostlyOneProject(std::string_view project);
  bool Exec(const char* sql);
  // Runs a kept statement that returns no rows.
  bool Step(sqlite3_stmt** slot, const char* sql);
  sqlite3_stmt* Prepare(sqlite3_stmt** slot, const char* sql);

  std::string path_;
  sqlite3* db_ = nullptr;
  std::string problem_;
  Fault fault_ = Fault::kNone;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* find_ = nullptr;
  sqlite3_stmt* seen_ = nullptr;
  sqlite3_stmt* unseen_ = nullptr;
  sqlite3_stmt* touch_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  // The row of each address this connection wrote or met, by a hash of its project and key:
  // a crawl meets the same addresses on page after page, and a row found by its id needs no
  // look-up by key. Checked against the key on every use, since another process may have
  // removed the row (and two keys may share a hash).
  std::unordered_map<uint64_t, int64_t> rows_;
  std::string row_key_, utf8_address_, utf8_context_, key_, utf8_url_, utf8_title_;
};

// A file's SQLite header says it is whole: the right magic, and at least the pages it counts.
// Empty when it is; else what is wrong.
std::string DamageOf(const std::string& path);

}  // namespace tolvane
