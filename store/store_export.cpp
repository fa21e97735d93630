/*
 * Writes a project's rows from the results store as CSV, JSON Lines or a separate SQLite database,
 * and converts between the store's milliseconds and ISO 8601 text in UTC. An export opens the
 * store, picks the format from the file's name, then passes each row through the suppression list
 * straight to a writer, so the rows are not gathered in memory first. CSV and JSON Lines collect
 * in a text chunk that is flushed as it fills. A SQLite copy needs Begin, then Add for each row,
 * then Commit, which alone puts the finished file under its real name.
 */
#include "store/store_export.h"

#include <sqlite3.h>
#include <unistd.h>

#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "base/csv.h"
#include "base/json.h"
#include "config/text_file.h"
#include "store/suppression.h"

namespace tolvane {

namespace {

// The CSV header. AppendStoreExportLine writes its fields in this order, so a column added or
// moved here must change there too.
constexpr const char* kColumns =
    "address,url,title,found,marked,first_seen,context,last_seen,pages,projects";

}  // namespace

void AppendIsoTime(int64_t ms, std::string* out) {
  const int64_t seconds = ms / 1000;
  // Division truncates toward zero, so a negative remainder takes one day more off: second -1
  // gives day -1 and of_day 86399, which is 23:59:59 on 1969-12-31.
  const int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
  const int64_t of_day = seconds - days * 86400;
  // The civil date of a day count (the proleptic Gregorian calendar, eras of 400 years).
  const int64_t z = days + 719468;
  // The subtraction makes the division round down for negative z: z = -1 gives era -1, not 0.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t of_era = z - era * 146097;
  // Takes out the leap days so that 365 divides evenly. The last term matters on an era's final
  // day: 146096 gives 145999 / 365 = 399, where without it the year would come out as 400.
  const int64_t year_of_era = (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
  const int64_t of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Years are counted from 1 March here, which puts the leap day last and lets one formula give
  // the month. Day 0 has of_era 135080, year_of_era 369 and of_year 306, so shifted_month is 10
  // and day is 1.
  const int64_t shifted_month = (5 * of_year + 2) / 153;
  const int64_t day = of_year - (153 * shifted_month + 2) / 5 + 1;
  const int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  // January and February end the March-based year, so they belong to the next civil one: for day
  // 0, 369 + 4 * 400 + 1 = 1970.
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  if (year < 1000 || year > 9999) {
    // Never a clock's time: written as the C library writes it.
    const std::time_t whole = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char text[48];
    out->append(text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc));
    return;
  }
  // Exactly the 20 characters of "1970-01-01T00:00:00Z" with no terminator, so it is appended by
  // size.
  char text[20] = {};
  const auto put = [&](int at, int64_t value, int digits) {
    // Fills from the last digit back, which pads with zeros: month 3 in two digits becomes "03".
    for (int i = digits - 1; i >= 0; --i, value /= 10)
      text[at + i] = static_cast<char>('0' + value % 10);
  };
  put(0, year, 4);
  text[4] = '-';
  put(5, month, 2);
  text[7] = '-';
  put(8, day, 2);
  text[10] = 'T';
  put(11, of_day / 3600, 2);
  text[13] = ':';
  put(14, of_day / 60 % 60, 2);
  text[16] = ':';
  put(17, of_day % 60, 2);
  text[19] = 'Z';
  out->append(text, sizeof text);
}

std::string IsoTime(int64_t ms) {
  std::string text;
  AppendIsoTime(ms, &text);
  return text;
}

// Takes a bare date as midnight UTC, or a date with a time; nothing when Qt cannot read it. Ten
// bytes is the length of "2024-05-01", so a text of that length is read only as a date.
std::optional<int64_t> ParseIsoTime(std::string_view text) {
  const QString typed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QDateTime time;
  if (text.size() == 10) {
    const QDate date = QDate::fromString(typed, Qt::ISODate);
    if (date.isValid()) time = QDateTime(date, QTime(0, 0), Qt::UTC);
  } else {
    time = QDateTime::fromString(typed, Qt::ISODate);
    // A time typed without a zone comes back as local time. Its clock reading is kept and
    // relabelled as UTC, so the result does not depend on the machine's time zone.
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
  if (format == StoreFormat::kCsv) {
    // Straight into the output: an export of millions of rows makes no string per field.
    for (const std::string* text : {&row.address, &row.url, &row.title, &row.found}) {
      AppendCsvField(*text, out);
      out->push_back(',');
    }
    out->append(marked).push_back(',');
    const size_t first_at = out->size();
    AppendIsoTime(row.first_seen, out);
    const size_t first_end = out->size();
    out->push_back(',');
    AppendCsvField(row.context, out);
    out->push_back(',');
    // Both sides drop the milliseconds just as AppendIsoTime does, so equal seconds mean equal
    // text.
    if (row.last_seen / 1000 == row.first_seen / 1000) {
      // Seen once, or again within the second: the text written for first_seen.
      char same[64];
      const size_t size = first_end - first_at;
      if (size <= sizeof same) {
        // Goes through a local buffer, since appending may move the storage the text is in.
        out->copy(same, size, first_at);
        out->append(same, size);
      } else {
        AppendIsoTime(row.last_seen, out);
      }
    } else {
      AppendIsoTime(row.last_seen, out);
    }
    out->push_back(',');
    char pages[24];
    // An int64_t takes at most 20 characters, so the conversion cannot run out of room.
    out->append(pages, std::to_chars(pages, pages + sizeof pages, row.pages).ptr);
    out->push_back(',');
    AppendCsvField(row.projects, out);
    out->append("\r\n");
    return;
  }
  const std::string first = IsoTime(row.first_seen), last = IsoTime(row.last_seen);
  const auto json = [](const std::string& text) {
    return JsonString(text, JsonControls::kExportForms);
  };
  // Only found and context become null when empty; the other texts stay "".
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

// temp_ is built from path_, so path_ must be declared before it in the class. The process id
// keeps two processes exporting to the same path apart.
SqliteCopy::SqliteCopy(std::string path)
    : path_(std::move(path)), temp_(path_ + ".part-" + std::to_string(getpid())) {}

SqliteCopy::~SqliteCopy() {
  sqlite3_finalize(insert_);
  // db_ is still set when Commit was not reached or failed before closing the copy; the partial
  // file is then dropped.
  if (db_ != nullptr) {
    sqlite3_close_v2(db_);
    std::error_code ignored;
    std::filesystem::remove(temp_, ignored);
  }
}

bool SqliteCopy::Begin(std::string* error) {
  std::error_code ignored;
  // A leftover under the same name would make CREATE TABLE fail.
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
  // The first failure sticks: ForEachRow's callback cannot stop the reading, so later rows are
  // turned away here and Commit reports the error.
  if (!error_.empty()) return false;
  sqlite3_reset(insert_);
  int column = 0;
  // Columns are bound by position, so the calls below must follow the table's column order.
  // SQLITE_TRANSIENT makes SQLite copy the text, which the IsoTime temporaries need because they
  // are gone before the step.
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
  // Must come before the close: sqlite3_close refuses a connection that still has a statement.
  sqlite3_finalize(insert_);
  insert_ = nullptr;
  if (error_.empty() && sqlite3_close(db_) != SQLITE_OK) error_ = "Could not write " + path_;
  // After an error the handle is kept, so the destructor closes it and removes the temporary file.
  db_ = error_.empty() ? nullptr : db_;
  if (error_.empty()) {
    std::error_code why;
    std::filesystem::rename(temp_, path_, why);
    if (why) error_ = "Could not write " + path_ + ": " + why.message();
  }
  if (!error_.empty() && error != nullptr) *error = error_;
  return error_.empty();
}

// Returns nothing when the store cannot be opened or has no row of the project, as distinct from
// an outcome that reports a failed export. A project with only marked rows passes HasProject, but
// ForEachRow leaves those out, so it exports 0 addresses.
std::optional<ExportOutcome> ExportProjectFromStore(const QString& path,
                                                    const std::string& store_path,
                                                    const std::string& project,
                                                    const SuppressionList& suppressed) {
  ResultsStore store(store_path);
  // Open also folds in pages that an ended crawl left in the page log, so they are part of the
  // export.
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
      // Counts only rows really added, so suppressed ones are missing from both the file and the
      // total.
      if (!suppressed.Matches(row.address) && copy.Add(row)) ++rows;
    });
    // When reading fails, Commit is skipped and the copy's destructor discards the temporary file,
    // leaving the target path untouched.
    if (read && !copy.Commit(&error)) return ExportOutcome{false, error};
  } else {
    TextFileWriter file(path);
    std::string chunk = StoreExportHeader(*format);
    read = store.ForEachRow(project, std::nullopt, [&](const StoredRow& row) {
      if (suppressed.Matches(row.address)) return;
      ++rows;
      AppendStoreExportLine(*format, row, &chunk);
      // Hands text on in pieces of at least 65536 bytes; what remains after the last row is
      // written below the loop.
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
