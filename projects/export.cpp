/*
 * Turns result rows into CSV or JSON Lines bytes and writes them to a file. ExportResults takes
 * the format from the file's ending, refuses the project's own report and data files, then hands
 * the table to ExportToFile, which sends the header and one ExportLine per row to a TextFileWriter
 * and commits at the end. Text fields pass through ExportText before they are quoted, so the
 * quoting works on UTF-8. The target check is made in ExportResults, not in ExportToFile, so a
 * direct caller of the latter must make it first.
 */
#include "projects/export.h"

#include <QFileInfo>

#include "base/csv.h"
#include "base/json.h"
#include "base/text_util.h"
#include "config/text_file.h"

namespace tolvane {

namespace {

// An empty b means the project has no such file, so nothing can match it. Canonical paths resolve
// symbolic links, so a link to the report counts as the report.
bool SameFile(const QString& a, const std::string& b) {
  if (b.empty()) return false;
  const QFileInfo left(a), right(QString::fromStdString(b));
  // The report may not exist yet; then the paths themselves are compared.
  const QString l = left.exists() ? left.canonicalFilePath() : left.absoluteFilePath();
  const QString r = right.exists() ? right.canonicalFilePath() : right.absoluteFilePath();
  return l == r;
}

}  // namespace

std::optional<ExportFormat> ExportFormatNamed(std::string_view word) {
  if (word == "csv") return ExportFormat::kCsv;
  if (word == "jsonl") return ExportFormat::kJsonLines;
  return std::nullopt;
}

std::optional<ExportFormat> ExportFormatOfFile(const QString& path) {
  // Only the part after the last dot counts: "mails.csv.JSON" gives "json" and so JSON Lines.
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("csv")) return ExportFormat::kCsv;
  if (suffix == QLatin1String("jsonl") || suffix == QLatin1String("ndjson") ||
      suffix == QLatin1String("json")) {
    return ExportFormat::kJsonLines;
  }
  return std::nullopt;
}

ExportRow ExportRowOf(const AddressItem& item) {
  ExportRow row;
  row.address = item.Address;
  row.url = item.URL;
  row.title = item.Title;
  row.marked = item.Marked;
  return row;
}

std::string ExportText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // Zero means no valid sequence starts here, and the byte is then taken alone.
    const size_t length = c < 0x80 ? 1 : Utf8SequenceAt(bytes, i);
    if (length > 0) {
      out.append(bytes.substr(i, length));
      i += length;
      continue;
    }
    // A byte of 0x80 or more becomes the two-byte form of the same code point: 0xE9 gives 0xC3
    // 0xA9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
    ++i;
  }
  return out;
}

std::string ExportHeader(ExportFormat format) {
  if (format == ExportFormat::kJsonLines) return std::string();
  return "address,url,title,found,marked,first_seen\r\n";
}

std::string ExportLine(ExportFormat format, const ExportRow& row) {
  const char* marked = row.marked ? "true" : "false";
  if (format == ExportFormat::kCsv) {
    const auto csv = [](const std::string& bytes) { return CsvField(ExportText(bytes)); };
    return csv(row.address) + ',' + csv(row.url) + ',' + csv(row.title) + ',' + csv(row.found) +
           ',' + marked + ',' + csv(row.first_seen) + "\r\n";
  }
  const auto json = [](const std::string& bytes) {
    return JsonString(ExportText(bytes), JsonControls::kExportForms);
  };
  // Only found and first_seen go through this; an empty url or title stays an empty string.
  const auto json_or_null = [&](const std::string& bytes) {
    return bytes.empty() ? std::string("null") : json(bytes);
  };
  return "{\"address\":" + json(row.address) + ",\"url\":" + json(row.url) +
         ",\"title\":" + json(row.title) + ",\"found\":" + json_or_null(row.found) +
         ",\"marked\":" + marked + ",\"first_seen\":" + json_or_null(row.first_seen) + "}\n";
}

bool ExportToFile(const QString& path, ExportFormat format, const std::vector<AddressItem>& rows,
                  std::string* error, const std::function<void(int64_t, int64_t)>& progress) {
  const auto total = static_cast<int64_t>(rows.size());
  TextFileWriter writer(path);
  writer.Text(ExportHeader(format));
  for (int64_t i = 0; i < total; ++i) {
    writer.Text(ExportLine(format, ExportRowOf(rows[static_cast<size_t>(i)])));
    // Fires after rows 0, 4096, 8192 and so on; an empty table gets only the closing call (0, 0).
    if (progress && i % 4096 == 0) progress(i, total);
  }
  if (progress) progress(total, total);
  // Runs after the last progress call, so done equal to total does not yet mean the export
  // succeeded.
  return writer.Commit(error);
}

ExportOutcome ExportResults(const QString& path, const CrawlState& state) {
  const std::string shown = path.toStdString();
  const std::optional<ExportFormat> format = ExportFormatOfFile(path);
  if (!format) {
    return {false, "Name the file .csv for CSV or .jsonl for JSON Lines: " + shown};
  }
  if (std::string problem = ExportTargetProblem(path, state); !problem.empty()) {
    return {false, std::move(problem)};
  }
  std::string error;
  if (!ExportToFile(path, *format, state.Addresses.Rows(), &error)) return {false, error};
  return {true, "Exported " + std::to_string(state.Addresses.size()) + " addresses to " + shown};
}

std::string ExportTargetProblem(const QString& path, const CrawlState& state) {
  if (SameFile(path, state.ReportFile)) {
    return "An export cannot replace the project's report file " + state.ReportFile;
  }
  if (SameFile(path, state.DataFile)) {
    return "An export cannot replace the project's data file " + state.DataFile;
  }
  return std::string();
}

}  // namespace tolvane
