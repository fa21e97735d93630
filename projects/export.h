// Results for other programs: CSV (RFC 4180) or JSON Lines, one row per address, in table
// order. The desktop program and tolvane-cli write through here, so both write the same bytes.
// The report file stays the project's own record; an export never replaces it.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crawl/crawl_state.h"

namespace tolvane {

enum class ExportFormat { kCsv, kJsonLines };

// "csv" or "jsonl".
std::optional<ExportFormat> ExportFormatNamed(std::string_view word);
// By the file name's ending, in any letter case: ".csv"; ".jsonl", ".ndjson" or ".json".
std::optional<ExportFormat> ExportFormatOfFile(const QString& path);

// One exported row. Texts are the page's bytes; they leave as UTF-8 (see ExportText).
struct ExportRow {
  std::string address;
  std::string url;
  std::string title;
  std::string found;  // how the address was found ("mailto", "text", "tag"); empty: not known
  bool marked = false;
  std::string first_seen;  // UTC, ISO 8601 ("2026-12-16T15:04:05Z"); empty: not known
};

// The results table does not keep how or when an address was found, and the report file
// cannot hold it, so rows from either leave those two fields empty.
ExportRow ExportRowOf(const AddressItem& item);

// Page bytes as UTF-8: every valid UTF-8 sequence as it stands, every other byte read as
// Latin-1, so no byte is lost and the file is valid UTF-8 whatever the page held.
std::string ExportText(std::string_view bytes);

// CSV: the header line "address,url,title,found,marked,first_seen", then one line per row;
// fields holding a comma, a quote, CR or LF are quoted with quotes doubled; lines end with
// CR LF; no byte order mark. marked is "true" or "false".
// JSON Lines: no header; one object per line with the same names in the same order, found and
// first_seen null when not known; lines end with LF.
std::string ExportHeader(ExportFormat format);
std::string ExportLine(ExportFormat format, const ExportRow& row);

// Writes the rows to path, replacing it only when every byte is written; progress(done, total)
// is called now and then. False with the file and the reason in *error.
bool ExportToFile(const QString& path, ExportFormat format, const std::vector<AddressItem>& rows,
                  std::string* error, const std::function<void(int64_t, int64_t)>& progress = {});

// The desktop program's "Export...": the results table, marked rows included, to path in the
// format its ending names. The message says what was written, or why nothing was; ok tells
// which.
struct ExportOutcome {
  bool ok = false;
  std::string message;
};
ExportOutcome ExportResults(const QString& path, const CrawlState& state);

// Why path must not receive an export: it is the open project's data or report file (an export
// there would destroy the project's record). Empty when it may.
std::string ExportTargetProblem(const QString& path, const CrawlState& state);

}  // namespace tolvane
