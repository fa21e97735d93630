#include "store/store_export.h"

#include <sqlite3.h>
#include <unistd.h>

#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "base/csv.h"
#include "base/json.h"
#include "config/text_file.h"
#include "store/suppression.h"

namespace tolvane {

namespace {

constexpr const char* kColumns =
    "address,url,title,found,marked,first_seen,context,last_seen,pages,projects";

}  // namespace

std::string IsoTime(int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::optional<int64_t> ParseIsoTime(std::string_view text) {
  const QString typed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QDateTime time;
  if (text.size() == 10) {
    const QDate date = QDate::fromString(typed, Qt::ISODate);
    if (date.isValid()) time = QDateTime(date, QTime(0, 0), Qt::UTC);
  } else {
    time = QDateTime::fromString(typed, Qt::ISODate);
    if (time.isValid() && time.timeSpec() == Qt::LocalTime) time.setTimeSpec(Qt::UTC);
  }
  if (!time.isValid()) return std::nullopt;
  return time.toMSecsSinceEpoch();
}

std::string StoreExportHeader(StoreFormat format) {
  return format == StoreFormat::kCsv ? std::string(kColumns) + "\r\n" : std::string();
}

void AppendStoreExportLine(StoreFormat format, const StoredRow& row, std::string* out) {
  const char* marked = row.marked ? "true" : "false";
  const std::string first = IsoTime(row.first_seen), last = IsoTime(row.last_seen);
  if (format == StoreFormat::kCsv) {
    for (const std::string* text : {&row.address, &row.url, &row.title, &row.found}) {
      out->append(CsvField(*text)).push_back(',');
    }
    out->append(marked).push_back(',');
    out->append(first).push_back(',');
    out->append(CsvField(row.context)).push_back(',');
    out->append(last).push_back(',');
    out->append(std::to_string(row.pages)).push_back(',');
    out->append(CsvField(row.projects)).append("\r\n");
    return;
  }
  const auto json = [](const std::string& text) {
    return JsonString(text, JsonControls::kExportForms);
  };
  const auto json_or_null = [&](const std::string& text) {
    return text.empty() ? std::string("null") : json(text);
  };
  out->append("{\"address\":").append(json(row.address));
  out->append(",\"url\":").append(json(row.url));
  out->append(",\"title\":").append(json(row.title));
  out->append(",\"found\":").append(json_or_null(row.found));
  out->append(",\"marked\":").append(marked);
  out->append(",\"first_seen\":\"").append(first);
  out->append("\",\"context\":").append(json_or_null(row.context));
  out->append(",\"last_seen\":\"").append(last);
  out->append("\",\"pages\":").append(std::to_string(row.pages));
  out->append(",\"projects\":").append(json(row.projects)).append("}\n");
}

SqliteCopy::SqliteCopy(std::string path)
    : path_(std::move(path)), temp_(path_ + ".part-" + std::to_string(getpid())) {}

SqliteCopy::~SqliteCopy() {
  sqlite3_finalize(insert_);
  if (db_ != nullptr) {
    sqlite3_close_v2(db_);
    std::error_code ignored;
    std::filesystem::remove(temp_, ignored);
  }
}

bool SqliteCopy::Begin(std::string* error) {
  std::error_code ignored;
  std::filesystem::remove(temp_, ignored);
  const bool opened =
      sqlite3_open_v2(temp_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
          SQLITE_OK &&
      sqlite3_exec(db_,
                   "PRAGMA journal_mode=OFF;PRAGMA synchronous=OFF;"
                   "CREATE TABLE results(address TEXT,url TEXT,title TEXT,found TEXT,"
                   "marked INTEGER,first_seen TEXT,context TEXT,last_seen TEXT,pages INTEGER,"
                   "projects TEXT);BEGIN",
                   nullptr, nullptr, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db_, "INSERT INTO results VALUES(?,?,?,?,?,?,?,?,?,?)", -1, &insert_,
                         nullptr) == SQLITE_OK;
  if (!opened && error != nullptr) {
    *error =
        "Could not write " + path_ + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "cannot open");
  }
  return opened;
}

bool SqliteCopy::Add(const StoredRow& row) {
  if (!error_.empty()) return false;
  sqlite3_reset(insert_);
  int column = 0;
  const auto text = [&](const std::string& value) {
    sqlite3_bind_text(insert_, ++column, value.data(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
  };
  text(row.address);
  text(row.url);
  text(row.title);
  text(row.found);
  sqlite3_bind_int(insert_, ++column, row.marked ? 1 : 0);
  text(IsoTime(row.first_seen));
  text(row.context);
  text(IsoTime(row.last_seen));
  sqlite3_bind_int64(insert_, ++column, row.pages);
  text(row.projects);
  if (sqlite3_step(insert_) != SQLITE_DONE) {
    error_ = "Could not write " + path_ + ": " + sqlite3_errmsg(db_);
    return false;
  }
  return true;
}

bool SqliteCopy::Commit(std::string* error) {
  if (error_.empty() && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    error_ = "Could not write " + path_ + ": " + sqlite3_errmsg(db_);
  }
  sqlite3_finalize(insert_);
  insert_ = nullptr;
  if (error_.empty() && sqlite3_close(db_) != SQLITE_OK) error_ = "Could not write " + path_;
  db_ = error_.empty() ? nullptr : db_;
  if (error_.empty()) {
    std::error_code why;
    std::filesystem::rename(temp_, path_, why);
    if (why) error_ = "Could not write " + path_ + ": " + why.message();
  }
  if (!error_.empty() && error != nullptr) *error = error_;
  return error_.empty();
}

std::optional<ExportOutcome> ExportProjectFromStore(const QString& path,
                                                    const std::string& store_path,
                                                    const std::string& project,
                                                    const SuppressionList& suppressed) {
  ResultsStore store(store_path);
  if (!store.Open(false) || !store.HasProject(project)) return std::nullopt;
  const std::string shown = path.toStdString();
  std::optional<StoreFormat> format;
  if (QFileInfo(path).suffix().compare("sqlite", Qt::CaseInsensitive) == 0) {
    format = StoreFormat::kSqlite;
  } else if (const auto named = ExportFormatOfFile(path)) {
    format = *named == ExportFormat::kCsv ? StoreFormat::kCsv : StoreFormat::kJsonLines;
  }
  if (!format) {
    return ExportOutcome{
        false, "Name the file .csv for CSV, .jsonl for JSON Lines or .sqlite for SQLite: " + shown};
  }
  std::string error;
  int64_t rows = 0;
  bool read = false;
  if (*format == StoreFormat::kSqlite) {
    SqliteCopy copy(shown);
    if (!copy.Begin(&error)) return ExportOutcome{false, error};
    read = store.ForEachRow(project, std::nullopt, [&](const StoredRow& row) {
      if (!suppressed.Matches(row.address) && copy.Add(row)) ++rows;
    });
    if (read && !copy.Commit(&error)) return ExportOutcome{false, error};
  } else {
    TextFileWriter file(path);
    std::string chunk = StoreExportHeader(*format);
    read = store.ForEachRow(project, std::nullopt, [&](const StoredRow& row) {
      if (suppressed.Matches(row.address)) return;
      ++rows;
      AppendStoreExportLine(*format, row, &chunk);
      if (chunk.size() >= (size_t{1} << 16)) {
        file.Text(chunk);
        chunk.clear();
      }
    });
    file.Text(chunk);
    if (read && !file.Commit(&error)) return ExportOutcome{false, error};
  }
  if (!read) return ExportOutcome{false, store.Problem()};
  return ExportOutcome{
      true, "Exported " + std::to_string(rows) + " addresses from the results store to " + shown};
}

}  // namespace tolvane
