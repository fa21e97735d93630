// The store's rows for other programs: the export's columns, every one filled from the store,
// then what only the store knows (context, last_seen, pages, projects). Through the one CSV and
// the one JSON encoder, as the project export writes; or a copy of the rows as a SQLite file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "projects/export.h"
#include "store/results_store.h"

namespace tolvane {

// "2026-12-16T15:04:05Z" for milliseconds since 1970.
std::string IsoTime(int64_t ms);
void AppendIsoTime(int64_t ms, std::string* out);
// A date ("2026-12-16", midnight UTC) or a time ("2026-12-16T15:04:05Z") as milliseconds.
std::optional<int64_t> ParseIsoTime(std::string_view text);

enum class StoreFormat { kCsv, kJsonLines, kSqlite };

// CSV: the header line, then one CR LF line per row. JSON Lines: one LF-ended object per row.
std::string StoreExportHeader(StoreFormat format);
void AppendStoreExportLine(StoreFormat format, const StoredRow& row, std::string* out);

// A SQLite file at path holding the rows in a table "results" with the export's columns,
// written beside it and renamed over it once whole. rows() feeds the rows to the given taker
// and returns whether reading them went well.
class SqliteCopy {
 public:
  explicit SqliteCopy(std::string path);
  ~SqliteCopy();
  bool Begin(std::string* error);
  bool Add(const StoredRow& row);
  bool Commit(std::string* error);

 private:
  std::string path_;
  std::string temp_;
  struct sqlite3* db_ = nullptr;
  struct sqlite3_stmt* insert_ = nullptr;
  std::string error_;
};

class SuppressionList;

// The desktop program's "Export...": the project's rows from the store at store_path to path,
// as CSV, JSON Lines or SQLite by the name's ending (.csv; .jsonl, .ndjson, .json; .sqlite).
// nullopt when the store holds nothing of the project, which is then exported from the results
// table as before.
std::optional<ExportOutcome> ExportProjectFromStore(const QString& path,
                                                    const std::string& store_path,
                                                    const std::string& project,
                                                    const SuppressionList& suppressed);

}  // namespace tolvane
