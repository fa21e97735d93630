#include "store/results_store.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "analysis/page_scan.h"
#include "analysis/today_address.h"
#include "projects/export.h"
#include "store/page_log.h"
#include "store/suppression.h"

namespace tolvane {

namespace {

constexpr const char* kSchema =
    "PRAGMA synchronous=NORMAL;"
    // A page's commit appends its changed pages to the log; copying them back into the file
    // seldom copies a page changed by many commits once instead of again and again.
    "PRAGMA wal_autocheckpoint=20000;"
    "PRAGMA journal_size_limit=67108864;"
    // What suppression and forget remove is overwritten, not just unlinked.
    "PRAGMA secure_delete=ON;"
    "CREATE TABLE IF NOT EXISTS findings("
    " id INTEGER PRIMARY KEY, project TEXT NOT NULL, key TEXT NOT NULL, address TEXT NOT NULL,"
    " url TEXT NOT NULL, title TEXT NOT NULL, found TEXT NOT NULL, context TEXT NOT NULL,"
    " marked INTEGER NOT NULL, first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL,"
    " pages INTEGER NOT NULL, UNIQUE(project, key));"
    "CREATE TABLE IF NOT EXISTS seen_on(finding INTEGER NOT NULL, url TEXT NOT NULL,"
    " PRIMARY KEY(finding, url)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS exports(scope TEXT PRIMARY KEY, at INTEGER NOT NULL);";

// An empty view may point nowhere, which SQLite would take for NULL.
const char* TextOf(std::string_view text) { return text.data() == nullptr ? "" : text.data(); }

void Bind(sqlite3_stmt* statement, int index, std::string_view text) {
  sqlite3_bind_text(statement, index, TextOf(text), static_cast<int>(text.size()),
                    SQLITE_TRANSIENT);
}

// For texts that outlive the statement's step: SQLite reads them where they are.
void BindKept(sqlite3_stmt* statement, int index, std::string_view text) {
  sqlite3_bind_text(statement, index, TextOf(text), static_cast<int>(text.size()), SQLITE_STATIC);
}

bool Ascii(std::string_view bytes) {
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The text as the store keeps it (see ExportText): most is ASCII already and is taken as it is.
std::string_view Utf8(std::string_view bytes, std::string* scratch) {
  if (Ascii(bytes)) return bytes;
  *scratch = ExportText(bytes);
  return *scratch;
}

// AddressKey of a UTF-8 address; an ASCII one already lower-cased is its own key.
std::string_view KeyOf(std::string_view address, std::string* scratch) {
  bool own = true;
  for (const char c : address) {
    if (static_cast<unsigned char>(c) >= 0x80 || (c >= 'A' && c <= 'Z')) {
      own = false;
      break;
    }
  }
  if (own) return address;
  *scratch = AddressKey(address);
  return *scratch;
}

// Before a crawl's rows are cached they are this many at most: a store of millions of
// addresses met again costs look-ups, not memory.
constexpr size_t kMaxCachedRows = size_t{1} << 18;

uint32_t BigEndian(const unsigned char* bytes, int n) {
  uint32_t value = 0;
  for (int i = 0; i < n; ++i) value = value << 8 | bytes[i];
  return value;
}

// The SQL function the suppression list is asked through.
void SuppressedFunction(sqlite3_context* context, int, sqlite3_value** values) {
  const auto* list = static_cast<const SuppressionList*>(sqlite3_user_data(context));
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
  const std::string_view address(text == nullptr ? "" : text,
                                 static_cast<size_t>(sqlite3_value_bytes(values[0])));
  sqlite3_result_int(context, list->Matches(address) ? 1 : 0);
}

}  // namespace

std::string DamageOf(const std::string& path) {
  std::error_code why;
  const auto size = std::filesystem::file_size(path, why);
  if (why || size == 0) return {};  // missing or empty: SQLite begins a new database there
  if (size < 100) return "shorter than its header";
  unsigned char header[100];
  std::ifstream in(path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return "unreadable header";
  if (std::string_view(reinterpret_cast<const char*>(header), 16) !=
      std::string_view("SQLite format 3\0", 16)) {
    return "not a database";
  }
  uint32_t page_size = BigEndian(header + 16, 2);
  if (page_size == 1) page_size = 65536;
  if (page_size < 512 || (page_size & (page_size - 1)) != 0) return "a broken header";
  // After a kill the log may still hold pages the file has not got yet; SQLite reads them
  // from there, so only a store without a log must hold every page its header counts.
  const auto log = std::filesystem::file_size(path + "-wal", why);
  if (!why && log > 0) return {};
  const uint32_t pages = BigEndian(header + 28, 4);
  const bool count_valid = BigEndian(header + 24, 4) == BigEndian(header + 92, 4);
  if (count_valid && pages > 0 && static_cast<uint64_t>(pages) * page_size > size) {
    return "truncated";
  }
  return {};
}

ResultsStore::ResultsStore(std::string path) : path_(std::move(path)) {}

ResultsStore::~ResultsStore() { Close(); }

void ResultsStore::Close() {
  rows_.clear();
  for (sqlite3_stmt** statement :
       {&insert_, &find_, &seen_, &unseen_, &touch_, &begin_, &commit_}) {
    sqlite3_finalize(*statement);
    *statement = nullptr;
  }
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool ResultsStore::Fail(int code, std::string_view what) {
  const int primary = code & 0xff;
  fault_ = primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? Fault::kDamaged
           : primary == SQLITE_BUSY || primary == SQLITE_LOCKED  ? Fault::kLocked
                                                                 : Fault::kOther;
  problem_ =
      std::string(what) + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
  if (db_ != nullptr && !sqlite3_get_autocommit(db_)) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  rows_.clear();  // the rows this transaction made are gone with it
  return false;
}

bool ResultsStore::Exec(const char* sql) {
  const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  return code == SQLITE_OK || Fail(code, "The results store " + path_ + " cannot be used");
}

bool ResultsStore::Step(sqlite3_stmt** slot, const char* sql) {
  sqlite3_stmt* statement = Prepare(slot, sql);
  if (statement == nullptr) return false;
  const int code = sqlite3_step(statement);
  sqlite3_reset(statement);
  return code == SQLITE_DONE || Fail(code, "Could not write the results store " + path_);
}

sqlite3_stmt* ResultsStore::Prepare(sqlite3_stmt** slot, const char* sql) {
  if (*slot == nullptr) {
    const int code = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, slot, nullptr);
    if (code != SQLITE_OK) {
      Fail(code, "The results store " + path_ + " cannot be used");
      return nullptr;
    }
  }
  sqlite3_reset(*slot);
  return *slot;
}

bool ResultsStore::Open(bool create) {
  Close();
  fault_ = Fault::kNone;
  problem_.clear();
  std::error_code why;
  const bool existed = std::filesystem::exists(path_, why);
  if (!existed && !create) {
    fault_ = Fault::kOther;
    problem_ = "There is no results store " + path_;
    return false;
  }
  if (const std::string damage = DamageOf(path_); !damage.empty()) {
    fault_ = Fault::kDamaged;
    problem_ = "The results store " + path_ + " is damaged: " + damage;
    return false;
  }
  int code = sqlite3_open_v2(
      path_.c_str(), &db_,
      SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX, nullptr);
  if (code != SQLITE_OK) {
    Fail(code, "The results store " + path_ + " cannot be opened");
    Close();
    return false;
  }
  // The addresses are other people's: the store is its owner's alone (its log files take the
  // same permissions).
  if (!existed) {
    std::filesystem::permissions(
        path_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, why);
  }
  // Another writer holding the store for longer than this is taken as a lock, not a wait.
  sqlite3_busy_timeout(db_, 2000);
  if (!Exec("PRAGMA journal_mode=WAL") || !Exec(kSchema)) {
    Close();
    return false;
  }
  // Pages a crawl logged but did not fold before it ended (killed, or its machine stopped).
  if (!FoldPageLog()) {
    Close();
    return false;
  }
  return true;
}

bool ResultsStore::TouchRow(int64_t id, std::string_view project, std::string_view key,
                            std::string_view url, int64_t now_ms, bool* stale) {
  *stale = false;
  sqlite3_stmt* seen = Prepare(&seen_, "INSERT OR IGNORE INTO seen_on(finding,url) VALUES(?1,?2)");
  if (seen == nullptr) return false;
  sqlite3_bind_int64(seen, 1, id);
  BindKept(seen, 2, url);
  int code = sqlite3_step(seen);
  if (code != SQLITE_DONE) return Fail(code, "Could not write the results store " + path_);
  const bool new_page = sqlite3_changes(db_) > 0;
  // Checked against the key as well: a removed row's id may have gone to another address.
  sqlite3_stmt* touch = Prepare(&touch_,
                                "UPDATE findings SET last_seen=?2,pages=pages+?3 WHERE id=?1 AND "
                                "key=?4 AND project=?5");
  if (touch == nullptr) return false;
  sqlite3_bind_int64(touch, 1, id);
  sqlite3_bind_int64(touch, 2, now_ms);
  sqlite3_bind_int(touch, 3, new_page ? 1 : 0);
  BindKept(touch, 4, key);
  BindKept(touch, 5, project);
  code = sqlite3_step(touch);
  if (code != SQLITE_DONE) return Fail(code, "Could not write the results store " + path_);
  if (sqlite3_changes(db_) > 0) return true;
  *stale = true;
  if (!new_page) return true;
  sqlite3_stmt* unseen = Prepare(&unseen_, "DELETE FROM seen_on WHERE finding=?1 AND url=?2");
  if (unseen == nullptr) return false;
  sqlite3_bind_int64(unseen, 1, id);
  BindKept(unseen, 2, url);
  code = sqlite3_step(unseen);
  return code == SQLITE_DONE || Fail(code, "Could not write the results store " + path_);
}

bool ResultsStore::RecordAddress(std::string_view project, std::string_view url,
                                 std::string_view title, std::string_view raw_address,
                                 std::string_view found_by, std::string_view raw_context,
                                 bool marked, int64_t now_ms) {
  const std::string_view address = Utf8(raw_address, &utf8_address_);
  const std::string_view key = KeyOf(address, &key_);
  row_key_.assign(project).push_back('\0');
  row_key_.append(key);
  // Only a hint: a row met under the same hash by another address fails the key check.
  const uint64_t hint = std::hash<std::string>()(row_key_);
  bool stale = false;
  if (const auto cached = rows_.find(hint); cached != rows_.end()) {
    if (!TouchRow(cached->second, project, key, url, now_ms, &stale)) return false;
    if (!stale) return true;
    rows_.erase(cached);
  }

  // A new address gets its row with this page; one the store knows from before is touched.
  sqlite3_stmt* insert =
      Prepare(&insert_,
              "INSERT INTO findings(project,key,address,url,title,found,context,marked,first_seen,"
              "last_seen,pages) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?9,1) ON CONFLICT(project,key) "
              "DO NOTHING");
  if (insert == nullptr) return false;
  BindKept(insert, 1, project);
  BindKept(insert, 2, key);
  BindKept(insert, 3, address);
  BindKept(insert, 4, url);
  BindKept(insert, 5, title);
  BindKept(insert, 6, found_by);
  BindKept(insert, 7, Utf8(raw_context, &utf8_context_));
  sqlite3_bind_int(insert, 8, marked ? 1 : 0);
  sqlite3_bind_int64(insert, 9, now_ms);
  int code = sqlite3_step(insert);
  if (code != SQLITE_DONE) return Fail(code, "Could not write the results store " + path_);
  int64_t id = 0;
  if (sqlite3_changes(db_) > 0) {
    id = sqlite3_last_insert_rowid(db_);
    sqlite3_stmt* seen =
        Prepare(&seen_, "INSERT OR IGNORE INTO seen_on(finding,url) VALUES(?1,?2)");
    if (seen == nullptr) return false;
    sqlite3_bind_int64(seen, 1, id);
    BindKept(seen, 2, url);
    code = sqlite3_step(seen);
    if (code != SQLITE_DONE) return Fail(code, "Could not write the results store " + path_);
  } else {
    sqlite3_stmt* find = Prepare(&find_, "SELECT id FROM findings WHERE project=?1 AND key=?2");
    if (find == nullptr) return false;
    BindKept(find, 1, project);
    BindKept(find, 2, key);
    code = sqlite3_step(find);
    if (code != SQLITE_ROW) {
      return Fail(code == SQLITE_DONE ? SQLITE_CORRUPT : code,
                  "Could not write the results store " + path_);
    }
    id = sqlite3_column_int64(find, 0);
    sqlite3_reset(find);
    if (!TouchRow(id, project, key, url, now_ms, &stale)) return false;
    if (stale) return Fail(SQLITE_CORRUPT, "Could not write the results store " + path_);
  }
  if (rows_.size() >= kMaxCachedRows) rows_.clear();
  rows_.insert_or_assign(hint, id);
  return true;
}

bool ResultsStore::RecordPage(std::string_view project, std::string_view url,
                              std::string_view title, const std::vector<FoundAddress>& addresses,
                              size_t count, int64_t now_ms) {
  if (db_ == nullptr) return false;
  if (!Step(&begin_, "BEGIN IMMEDIATE")) return false;
  const std::string_view page = Utf8(url, &utf8_url_), page_title = Utf8(title, &utf8_title_);
  for (size_t i = 0; i < count && i < addresses.size(); ++i) {
    const FoundAddress& found = addresses[i];
    if (!RecordAddress(project, page, page_title, found.address, found.found_by, found.context,
                       found.marked, now_ms)) {
      return false;
    }
  }
  return Step(&commit_, "COMMIT");
}

bool ResultsStore::RecordPages(const std::vector<LoggedPage>& pages) {
  if (db_ == nullptr) return false;
  if (pages.empty()) return true;
  if (!Step(&begin_, "BEGIN IMMEDIATE")) return false;
  for (const LoggedPage& page : pages) {
    const std::string_view url = Utf8(page.url, &utf8_url_);
    const std::string_view title = Utf8(page.title, &utf8_title_);
    for (const FoundAddress& found : page.addresses) {
      if (!RecordAddress(page.project, url, title, found.address, found.found_by, found.context,
                         found.marked, page.now_ms)) {
        return false;
      }
    }
  }
  return Step(&commit_, "COMMIT");
}

bool ResultsStore::RecordLogged(std::string_view records) {
  if (db_ == nullptr) return false;
  if (records.empty()) return true;
  if (!Step(&begin_, "BEGIN IMMEDIATE")) return false;
  const bool recorded = PageLog::ForEachRecord(records, [&](PageRecord& page) {
    const std::string_view url = Utf8(page.url, &utf8_url_);
    const std::string_view title = Utf8(page.title, &utf8_title_);
    PageRecord::Address found;
    while (page.Next(&found)) {
      if (!RecordAddress(page.project, url, title, found.address, found.found_by, found.context,
                         found.marked, page.now_ms)) {
        return false;
      }
    }
    return true;
  });
  return recorded && Step(&commit_, "COMMIT");
}

bool ResultsStore::FoldPageLog() {
  PageLog log(path_ + PageLogSuffix());
  std::error_code why;
  if (std::filesystem::file_size(log.Path(), why) == 0 || why) return true;
  // A log held by a running crawl is that crawl's to fold.
  if (!log.Take()) return true;
  return RecordLogged(log.Bytes()) && log.Clear();
}

bool ResultsStore::MostlyOneProject(std::string_view project) {
  // A table scan in row order needs no sort but reads every project's rows; the project's
  // index reads only its own but must be sorted. The scan wins once the project holds an
  // eighth of the rows, counted on the index no further than that.
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_,
                         "SELECT (SELECT count(*) FROM (SELECT 1 FROM findings WHERE project=?1 "
                         "LIMIT (SELECT ifnull(max(id),0)/8+1 FROM findings)))>="
                         "(SELECT ifnull(max(id),0)/8+1 FROM findings)",
                         -1, &statement, nullptr) != SQLITE_OK) {
    return false;
  }
  Bind(statement, 1, project);
  const bool mostly = sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int(statement, 0);
  sqlite3_finalize(statement);
  return mostly;
}

bool ResultsStore::ForEachRow(std::string_view project, std::optional<int64_t> since_ms,
                              const std::function<void(const StoredRow&)>& take) {
  if (db_ == nullptr) return false;
  std::string sql;
  if (!project.empty()) {
    sql =
        "SELECT address,url,title,found,marked,first_seen,context,last_seen,pages,project "
        "FROM findings";
    if (MostlyOneProject(project)) sql += " NOT INDEXED";
    sql += " WHERE project=?1 AND marked=0";
    if (since_ms) sql += " AND first_seen>?2";
    sql += " ORDER BY id";
  } else {
    sql =
        "SELECT f.address,f.url,f.title,f.found,f.marked,g.first,f.context,g.last,g.pages,"
        "g.projects FROM (SELECT min(id) AS first_id,min(first_seen) AS first,"
        "max(last_seen) AS last,sum(pages) AS pages,group_concat(project,';') AS projects "
        "FROM findings WHERE marked=0 GROUP BY key) AS g JOIN findings AS f ON f.id=g.first_id";
    if (since_ms) sql += " WHERE g.first>?2";
    sql += " ORDER BY g.first_id";
  }
  sqlite3_stmt* statement = nullptr;
  int code = sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr);
  if (code != SQLITE_OK) return Fail(code, "Could not read the results store " + path_);
  if (!project.empty()) Bind(statement, 1, project);
  if (since_ms) sqlite3_bind_int64(statement, 2, *since_ms);
  // One row refilled in place: its strings keep their room from row to row.
  StoredRow row;
  const auto text = [&](int index, std::string* to) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    to->assign(bytes == nullptr ? "" : bytes,
               static_cast<size_t>(sqlite3_column_bytes(statement, index)));
  };
  while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
    text(0, &row.address);
    text(1, &row.url);
    text(2, &row.title);
    text(3, &row.found);
    row.marked = sqlite3_column_int(statement, 4) != 0;
    row.first_seen = sqlite3_column_int64(statement, 5);
    text(6, &row.context);
    row.last_seen = sqlite3_column_int64(statement, 7);
    row.pages = sqlite3_column_int64(statement, 8);
    text(9, &row.projects);
    take(row);
  }
  sqlite3_finalize(statement);
  return code == SQLITE_DONE || Fail(code, "Could not read the results store " + path_);
}

bool ResultsStore::HasProject(std::string_view project) {
  if (db_ == nullptr) return false;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT 1 FROM findings WHERE project=?1 LIMIT 1", -1, &statement,
                         nullptr) != SQLITE_OK) {
    return false;
  }
  Bind(statement, 1, project);
  const bool has = sqlite3_step(statement) == SQLITE_ROW;
  sqlite3_finalize(statement);
  return has;
}

std::optional<int64_t> ResultsStore::LastExport(std::string_view scope) {
  if (db_ == nullptr) return std::nullopt;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT at FROM exports WHERE scope=?1", -1, &statement, nullptr) !=
      SQLITE_OK) {
    return std::nullopt;
  }
  Bind(statement, 1, scope);
  std::optional<int64_t> at;
  if (sqlite3_step(statement) == SQLITE_ROW) at = sqlite3_column_int64(statement, 0);
  sqlite3_finalize(statement);
  return at;
}

bool ResultsStore::MarkExport(std::string_view scope, int64_t now_ms) {
  if (db_ == nullptr) return false;
  sqlite3_stmt* statement = nullptr;
  int code = sqlite3_prepare_v2(
      db_, "INSERT INTO exports(scope,at) VALUES(?1,?2) ON CONFLICT(scope) DO UPDATE SET at=?2", -1,
      &statement, nullptr);
  if (code != SQLITE_OK) return Fail(code, "Could not write the results store " + path_);
  Bind(statement, 1, scope);
  sqlite3_bind_int64(statement, 2, now_ms);
  code = sqlite3_step(statement);
  sqlite3_finalize(statement);
  return code == SQLITE_DONE || Fail(code, "Could not write the results store " + path_);
}

bool ResultsStore::RemoveSuppressed(const SuppressionList& list, int64_t* removed) {
  if (db_ == nullptr) return false;
  int code = sqlite3_create_function_v2(db_, "suppressed", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                        const_cast<SuppressionList*>(&list), SuppressedFunction,
                                        nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) return Fail(code, "Could not use the results store " + path_);
  if (!Exec("BEGIN IMMEDIATE") || !Exec("DELETE FROM findings WHERE suppressed(address)")) {
    return false;
  }
  const int64_t gone = sqlite3_changes64(db_);
  rows_.clear();
  if (!Exec("DELETE FROM seen_on WHERE finding NOT IN (SELECT id FROM findings)") ||
      !Exec("COMMIT")) {
    return false;
  }
  if (removed != nullptr) *removed = gone;
  // The log still holds the pages as they were before; copied back and emptied, it is gone.
  return Exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

}  // namespace tolvane
