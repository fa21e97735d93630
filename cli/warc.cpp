// tolvane-cli warc: the page scan over archived pages. Every HTML or text page a WARC file holds
// goes through the same scan and merge as a crawled page; nothing is fetched or written.
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>

#include "analysis/page_scan.h"
#include "base/csv.h"
#include "base/status_line.h"
#include "cli/common.h"
#include "cli/json.h"
#include "config/registry_store.h"
#include "config/settings.h"
#include "crawl/crawl_state.h"
#include "crawl/warc_scan.h"
#include "crawl/web_rules.h"
#include "filters/filter_file.h"
#include "filters/filter_set.h"
#include "store/store_writer.h"
#include "store/suppression.h"

namespace tolvane::cli {

int RunWarc(const std::vector<std::string>& args);

namespace {

// Kept apart from the plain done status so that a script can tell an archive read with gaps from
// one read whole. The rows and the summary are printed in both cases.
constexpr int kExitSkipped = 3;

constexpr const char* kHelp =
    "Usage: tolvane-cli warc [OPTIONS] FILE...\n"
    "\n"
    "Reads WARC files (WARC/1.0 and 1.1, plain or gzip per record) and runs every response and\n"
    "resource record holding an HTML or text page through the page scan a crawl uses, all\n"
    "pages sharing one result table that starts empty. A damaged record is skipped and counted;\n"
    "reading goes on at the next record.\n"
    "\n"
    "Output (JSON Lines on stdout, as pages are read): one line per address and page,\n"
    "  {\"address\":...,\"url\":...,\"title\":...,\"found\":\"text\",\"new\":true,\"file\":...,"
    "\"offset\":N}\n"
    "where new is true on the page that made the address a result row and offset is that of\n"
    "the record's gzip member (of the record in a plain file); with --format csv the same\n"
    "columns under a header line. On a terminal, stderr shows a progress line while reading.\n"
    "Then, on stderr, one summary line:\n"
    "  {\"records\":N,\"pages\":N,\"addresses\":N,\"not_pages\":N,\"skipped\":N,\"why\":{...}}\n"
    "\n"
    "Settings (MaxPageBytes), the filter file and the suppression list come from the program\n"
    "folder; the addresses found are added to its results store (as project #warc) when it\n"
    "has one.\n"
    "\n"
    "Options:\n";
constexpr const char* kHelpEnd =
    "\nExit status: 0 done, 3 done with skipped records, 2 bad arguments or an unreadable "
    "file.\n";

const std::vector<OptionSpec> kOptions = {
    {"program-folder", "DIR", "the program folder (default: the folder of tolvane-cli)"},
    {"remove-filter", "", "apply the remove filter words"},
    {"extract-filter", "", "apply the extract filter words"},
    {"format", "jsonl|csv", "the output format (default: jsonl)"},
    {"jobs", "N",
     "read, inflate and scan a gzip file on N threads (default: 1); rows keep file order"},
    kWebOption,
};

// The status line of a long archive: records, pages and addresses so far, and the speed.
class ProgressLine {
 public:
  // The clock starts here and is not reset between files, so the speed shown is the average over
  // the whole run.
  explicit ProgressLine(bool shown) : line_(shown), start_(Clock::now()) {}

  void Update(int64_t records, int64_t pages, int64_t addresses, int64_t bytes_read) {
    if (!line_.Shown() || !line_.Due()) return;
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    // Bytes become MiB by dividing by 1 << 20: 52428800 bytes in 4 seconds are 50 MiB, shown as
    // 12.5 MiB/s. The test keeps a first update at zero elapsed time from dividing by zero.
    const double rate = seconds > 0 ? static_cast<double>(bytes_read) / (1 << 20) / seconds : 0;
    line_.Drawf("%lld records | %lld pages | %lld addresses | %.1f MiB/s",
                static_cast<long long>(records), static_cast<long long>(pages),
                static_cast<long long>(addresses), rate);
  }
  // Rows written to the same terminal would run into the line; into a file or a pipe they
  // leave it be, so it does not flicker.
  void ClearForRows() {
    if (rows_on_terminal_) line_.Clear();
  }
  // Before anything else is written to the terminal.
  void Clear() { line_.Clear(); }

 private:
  using Clock = std::chrono::steady_clock;
  StatusLine line_;
  // Looks at stdout, where the rows go, while the line itself is drawn on stderr. With stdout sent
  // to a file the two cannot collide, even when stderr is a terminal.
  bool rows_on_terminal_ = isatty(STDOUT_FILENO) != 0;
  Clock::time_point start_;
};

// Each address of each page, as a line of the chosen format; a page's rows are flushed
// together when the page is done.
void PrintRow(const WarcRow& row, bool csv) {
  if (csv) {
    // Text fields are quoted whatever they hold, so a comma or quote in a title cannot shift the
    // columns. The true or false and the offset need no quotes. The order here must match the
    // header line RunWarc prints, which has no column for the context.
    constexpr CsvQuoting kQuoted = CsvQuoting::kAlways;
    WriteLine(CsvField(row.address.address, kQuoted) + "," + CsvField(row.url, kQuoted) + "," +
              CsvField(row.title, kQuoted) + "," + CsvField(row.address.found_by, kQuoted) + "," +
              (row.added ? "true" : "false") + "," + CsvField(row.file, kQuoted) + "," +
              std::to_string(row.offset));
    return;
  }
  JsonObject line;
  line.Add("address", row.address.address)
      .Add("url", row.url)
      .Add("title", row.title)
      .Add("found", row.address.found_by);
  // Only today's web carries the text around an address; classic lines stay as they were.
  if (!row.address.context.empty()) line.Add("context", row.address.context);
  WriteLine(line.Add("new", row.added).Add("file", row.file).Add("offset", row.offset).Text());
}

}  // namespace

// Checks options, folder, files, settings, filters and suppression list first, so a bad one stops
// the run before a row is printed. One reader then takes all files in turn, its callbacks printing
// rows, filling the store and drawing progress. Because that reader keeps its table, an address
// met in the first file is not new in the second.
int RunWarc(const std::vector<std::string>& args) {
  CommandLine parsed(kOptions);
  if (const auto answered = parsed.ParseOrAnswer(args, "warc", kHelp, kHelpEnd)) return *answered;
  std::string error;
  bool csv = false;
  if (const auto value = parsed.Value("format")) {
    if (*value != "csv" && *value != "jsonl") {
      return UsageError("warc", "--format takes jsonl or csv, not " + *value);
    }
    csv = *value == "csv";
  }
  int jobs = 1;
  if (const auto value = parsed.Value("jobs")) {
    int64_t n = 0;
    // Both ends are allowed: 1 and 256 pass, 0 and 257 are refused. The upper limit also makes the
    // narrowing to int below lossless.
    if (!ParseWholeNumber(*value, 1, 256, &n)) {
      return UsageError("warc", "--jobs takes a number of threads from 1 to 256, not " + *value);
    }
    jobs = static_cast<int>(n);
  }
  QString folder;
  if (!ResolveProgramFolder(parsed, QCoreApplication::applicationDirPath(), &folder, &error) ||
      !RequireFolder(folder, &error)) {
    return UsageError("warc", error);
  }
  const std::vector<std::string>& files = parsed.Operands();
  if (files.empty()) return UsageError("warc", "no FILE given");
  // All names are checked before the first file is read, so a mistyped third name does not surface
  // after two archives of output.
  for (const std::string& path : files) {
    const QFileInfo info(QString::fromStdString(path));
    if (!info.isFile() || !info.isReadable()) return UsageError("warc", "cannot read " + path);
  }

  Settings settings;
  RegistryStore registry(folder + "/Tolvane.ini");
  SettingsStore store(registry, settings);
  // Loaded before the options are applied, since the stored values would otherwise overwrite them.
  // The overrides below live in the settings object for this run and are not stored.
  store.LoadWithoutStoring();
  if (parsed.Has("remove-filter")) settings.RemoveFilter = 1;
  if (parsed.Has("extract-filter")) settings.ExtractFilter = 1;
  if (!ApplyWebOption(parsed, settings, &error)) return UsageError("warc", error);

  FilterSet filters;
  if (!LoadFilterFile(folder + "/data/ExtractFilter.dat", filters, &error)) {
    return UsageError("warc", error);
  }
  // Built after the overrides, so that the filter and web options take part in the scan.
  ScanSettings scan = ScanSettingsOf(settings, WebRulesOf(settings));
  scan.StopNumber = INT64_MAX;  // an archive is read whole

  SuppressionList suppressed;
  // An unreadable list ends the run, because going on without it could print addresses that were
  // to be kept out.
  if (!suppressed.Load(SuppressionList::PathIn(folder), &error)) return UsageError("warc", error);
  // The reader gets this filter instead of the plain one, so the suppression list has its say
  // before a row reaches the output or the store.
  const SuppressingFilter guarded(filters, suppressed);

  ProgressLine progress(isatty(STDERR_FILENO) != 0);
  WarcScan reader(guarded, scan, settings.MaxPageBytes);
  // Only a store the folder already has is added to, as project #warc.
  StoreWriter results(folder.toStdString(), false);
  results.SetProject("#warc");
  // Clears the progress line first so that the message starts on a clean line. A store problem is
  // only reported: reading goes on and the exit status does not change.
  results.Told = [&](const std::string& problem) {
    progress.Clear();
    std::fprintf(stderr, "tolvane-cli warc: %s\n", problem.c_str());
  };
  reader.PageRead = [&](const std::string& url, const std::string& title,
                        const std::vector<FoundAddress>& addresses,
                        size_t count) { results.RecordPage(url, title, addresses, count); };
  // Marks that the current record has printed rows. With three rows, the first clears the progress
  // line, the other two just print, and the Progress call after the record flushes once and resets
  // the mark. The callbacks hold references to these locals and must not outlive this function.
  bool rows_since_progress = false;
  reader.RowFound = [&](const WarcRow& row) {
    if (!rows_since_progress) progress.ClearForRows();
    rows_since_progress = true;
    PrintRow(row, csv);
  };
  reader.Progress = [&](const WarcTotals& totals, int64_t addresses, int64_t bytes_read) {
    // Called after every record: the record's rows reach a reader now, in one write.
    if (rows_since_progress) std::fflush(stdout);
    rows_since_progress = false;
    progress.Update(totals.records, totals.pages, addresses, bytes_read);
  };
  // Printed before reading starts, so an archive without any address still gives a CSV with its
  // header.
  if (csv) PrintLine("address,url,title,found,new,file,offset");
  for (const std::string& path : files) reader.ReadFile(path, jobs);
  // The progress line goes and the last rows are flushed before the summary, so the summary comes
  // after them when both streams share a terminal.
  progress.Clear();
  std::fflush(stdout);

  const WarcTotals& totals = reader.Totals();
  JsonObject why;
  // Turns the counts by reason into a nested object, which the summary carries under why.
  for (const auto& [name, count] : totals.why) why.Add(name, count);
  const std::string summary = JsonObject()
                                  .Add("records", totals.records)
                                  .Add("pages", totals.pages)
                                  .Add("addresses", reader.Addresses())
                                  .Add("not_pages", totals.not_pages)
                                  .Add("skipped", totals.skipped)
                                  .Add("why", why)
                                  .Text();
  std::fprintf(stderr, "%s\n", summary.c_str());
  // Records that are no pages do not count as skipped: an archive holding only images still ends
  // as done.
  return totals.skipped > 0 ? kExitSkipped : kExitDone;
}

}  // namespace tolvane::cli
