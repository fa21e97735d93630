// tolvane-cli warc: the page scan over archived pages. Every HTML or text page a WARC file holds
// goes through the same scan and merge as a crawled page; nothing is fetched or written.
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <unordered_set>

#include "analysis/page_scan.h"
#include "base/csv.h"
#include "base/status_line.h"
#include "cli/common.h"
#include "cli/json.h"
#include "config/registry_store.h"
#include "config/settings.h"
#include "crawl/crawl_state.h"
#include "crawl/page_merge.h"
#include "filters/filter_file.h"
#include "filters/filter_set.h"
#include "warc/warc_reader.h"

namespace tolvane::cli {

int RunWarc(const std::vector<std::string>& args);

namespace {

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
    "Settings (MaxPageBytes) and the filter file come from the program folder.\n"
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
    kWebOption,
};

class RowSink : public AnalysisSink {
 public:
  void SetPanel(int, const std::string&) override {}
  void AddResultLine(int64_t, const AddressItem& row) override { added.insert(row.Address); }
  void SaveProjectFiles() override {}
  std::unordered_set<std::string> added;
};

bool IsPageType(const std::string& media_type) {
  return media_type.empty() || media_type.rfind("text/", 0) == 0 ||
         media_type.find("html") != std::string::npos;
}

// The status line of a long archive: records, pages and addresses so far, and the speed.
class ProgressLine {
 public:
  explicit ProgressLine(bool shown) : line_(shown), start_(Clock::now()) {}

  void Update(int64_t records, int64_t pages, int64_t addresses, int64_t bytes_read) {
    if (!line_.Shown() || !line_.Due()) return;
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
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
  bool rows_on_terminal_ = isatty(STDOUT_FILENO) != 0;
  Clock::time_point start_;
};

struct Totals {
  int64_t records = 0;
  int64_t pages = 0;
  int64_t not_pages = 0;
  int64_t skipped = 0;
  std::map<std::string, int64_t> why;
};

class WarcScan {
 public:
  WarcScan(const FilterSet& filters, const ScanSettings& settings, int64_t max_page, bool csv,
           ProgressLine& progress)
      : filters_(filters),
        settings_(settings),
        max_page_(max_page),
        csv_(csv),
        progress_(progress) {
    state_.MaxLinkDepth = 1;  // archived pages are read, their links never followed
  }

  void ReadFile(const std::string& path) {
    warc::FileInput input;
    if (!input.Open(path)) {
      Skip("read_error");
      return;
    }
    // Room for the HTTP header block on top of the page itself.
    warc::Reader reader(input, warc::Limits{max_page_ + 256 * 1024, 256 * 1024});
    warc::Record record;
    warc::Fault fault{};
    int64_t offset = 0;
    for (;;) {
      const warc::Reader::Step step = reader.Next(&record, &fault, &offset);
      if (step == warc::Reader::Step::kEnd) break;
      ++totals_.records;
      if (step == warc::Reader::Step::kSkipped) {
        Skip(std::string(warc::FaultName(fault)));
      } else {
        offset = record.offset;
        ReadRecord(record, path);
      }
      progress_.Update(totals_.records, totals_.pages, state_.AddressCount, bytes_done_ + offset);
    }
    bytes_done_ += QFileInfo(QString::fromStdString(path)).size();
  }

  const Totals& totals() const { return totals_; }
  int64_t Addresses() const { return state_.AddressCount; }

 private:
  void Skip(const std::string& why) {
    ++totals_.skipped;
    ++totals_.why[why];
  }

  void ReadRecord(const warc::Record& record, const std::string& path) {
    std::string media_type, charset;
    std::string body;
    if (record.type == "response") {
      warc::SplitContentType(record.content_type, &media_type, &charset);
      if (media_type != "application/http") {
        ++totals_.not_pages;
        return;
      }
      warc::HttpResponse response;
      const warc::HttpFault fault = warc::ParseHttpResponse(record.block, max_page_, &response);
      if (fault != warc::HttpFault::kNone) {
        Skip(std::string(warc::HttpFaultName(fault)));
        return;
      }
      if (response.status < 200 || response.status > 299 || !IsPageType(response.content_type)) {
        ++totals_.not_pages;
        return;
      }
      body = std::move(response.body);
    } else if (record.type == "resource") {
      warc::SplitContentType(record.content_type, &media_type, &charset);
      if (!IsPageType(media_type)) {
        ++totals_.not_pages;
        return;
      }
      if (static_cast<int64_t>(record.block.size()) > max_page_) {
        Skip("too_large");
        return;
      }
      body = record.block;
    } else {
      ++totals_.not_pages;
      return;
    }
    ScanBody(body, record, path);
  }

  void ScanBody(const std::string& body, const warc::Record& record, const std::string& path) {
    // A record's page is read as a first-level page of a site's own channel.
    const PageRequest page = PageRequest::ExpandPage(1, 1, record.target_uri);
    PageFindings found;
    try {
      found = ScanPage(body, page.url, ScanOptionsFor(page, state_, settings_), filters_);
    } catch (const std::exception&) {
      Skip("scan_failed");
      return;
    }
    ++totals_.pages;
    const PageFindings seen = found;  // the merge takes the findings
    RowSink sink;
    MergeFindings(std::move(found), page, state_, filters_, settings_, sink);
    if (!seen.addresses.empty()) progress_.ClearForRows();
    for (const FoundAddress& address : seen.addresses) {
      const bool added = sink.added.count(address.address) != 0;
      if (csv_) {
        constexpr CsvQuoting kQuoted = CsvQuoting::kAlways;
        PrintLine(CsvField(address.address, kQuoted) + "," + CsvField(page.url, kQuoted) + "," +
                  CsvField(seen.title, kQuoted) + "," + CsvField(address.found_by, kQuoted) + "," +
                  (added ? "true" : "false") + "," + CsvField(path, kQuoted) + "," +
                  std::to_string(record.offset));
      } else {
        PrintLine(JsonObject()
                      .Add("address", address.address)
                      .Add("url", page.url)
                      .Add("title", seen.title)
                      .Add("found", address.found_by)
                      .Add("new", added)
                      .Add("file", path)
                      .Add("offset", record.offset)
                      .Text());
      }
    }
  }

  const FilterSet& filters_;
  ScanSettings settings_;
  int64_t max_page_;
  bool csv_;
  ProgressLine& progress_;
  int64_t bytes_done_ = 0;  // of the files read before this one
  PageState state_;
  Totals totals_;
};

}  // namespace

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
  QString folder;
  if (!ResolveProgramFolder(parsed, QCoreApplication::applicationDirPath(), &folder, &error) ||
      !RequireFolder(folder, &error)) {
    return UsageError("warc", error);
  }
  const std::vector<std::string>& files = parsed.Operands();
  if (files.empty()) return UsageError("warc", "no FILE given");
  for (const std::string& path : files) {
    const QFileInfo info(QString::fromStdString(path));
    if (!info.isFile() || !info.isReadable()) return UsageError("warc", "cannot read " + path);
  }

  Settings settings;
  RegistryStore registry(folder + "/Tolvane.ini");
  SettingsStore store(registry, settings);
  store.LoadWithoutStoring();
  if (parsed.Has("remove-filter")) settings.RemoveFilter = 1;
  if (parsed.Has("extract-filter")) settings.ExtractFilter = 1;
  if (!ApplyWebOption(parsed, settings, &error)) return UsageError("warc", error);

  FilterSet filters;
  if (!LoadFilterFile(folder + "/data/ExtractFilter.dat", filters, &error)) {
    return UsageError("warc", error);
  }
  ScanSettings scan = ScanSettingsOf(settings, WebRulesOf(settings));
  scan.StopNumber = INT64_MAX;  // an archive is read whole

  ProgressLine progress(isatty(STDERR_FILENO) != 0);
  WarcScan reader(filters, scan, settings.MaxPageBytes, csv, progress);
  if (csv) PrintLine("address,url,title,found,new,file,offset");
  for (const std::string& path : files) reader.ReadFile(path);
  progress.Clear();

  const Totals& totals = reader.totals();
  JsonObject why;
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
  return totals.skipped > 0 ? kExitSkipped : kExitDone;
}

}  // namespace tolvane::cli
