// tolvane-cli export: a project's results, or every project's, from the results store as CSV,
// JSON Lines or a SQLite file for other programs; a project the store does not know is read
// from its report file as the desktop program does on opening it. Writes nothing else but the
// time of the export into the store.
#include "projects/export.h"

#include <unistd.h>

#include <QFileInfo>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "base/status_line.h"
#include "cli/cli_view.h"
#include "cli/common.h"
#include "cli/json.h"
#include "config/registry_store.h"
#include "config/settings.h"
#include "config/text_file.h"
#include "platform/system_services.h"
#include "projects/project_files.h"
#include "projects/projects.h"
#include "store/results_store.h"
#include "store/store_export.h"
#include "store/store_writer.h"
#include "store/suppression.h"

namespace tolvane::cli {

namespace {

constexpr const char* kHelp =
    "Usage: tolvane-cli export [OPTIONS] PROJECT\n"
    "       tolvane-cli export [OPTIONS] --all-projects\n"
    "\n"
    "Writes the results of PROJECT (typed as in the project box of the desktop program:\n"
    "flowers_en, www.flowers.test) as CSV, JSON Lines or a SQLite file, one row per address\n"
    "in the order they were first found, read from the results store of the program folder\n"
    "(Results.sqlite), which every crawl, scan and WARC scan adds to whatever Export says.\n"
    "\n"
    "Columns, in this order: address, url (the page it was first found on), title (that\n"
    "page's title), found (how it was found: mailto, text, tag or a decoder's name), marked\n"
    "(true or false), first_seen (UTC, ISO 8601), context (the visible text around it, when\n"
    "known), last_seen, pages (how many pages it was seen on), projects (the project, or\n"
    "with --all-projects every project it came from, separated by ;).\n"
    "\n"
    "A project the store holds no rows of (made before the store existed) is exported from\n"
    "its report file as before, saying so on stderr: columns address, url, title, found,\n"
    "marked, first_seen, with found and first_seen empty (null in JSON Lines) and marked\n"
    "false; a report of addresses only (Export=0) has no url or title either.\n"
    "Suppressed addresses (tolvane-cli suppress) are never exported.\n"
    "\n"
    "CSV follows RFC 4180: a header line, fields with commas, quotes or line breaks quoted\n"
    "with quotes doubled, UTF-8 without a byte order mark, lines ended by CR LF. Page bytes\n"
    "that are not UTF-8 are read as Latin-1. A text beginning with = + - @, a tab or a\n"
    "carriage return gets a leading ' so that a spreadsheet shows it instead of running it.\n"
    "JSON Lines: one object per line, ended by LF. sqlite: a new SQLite file (--output\n"
    "needed) with the rows in the table results.\n"
    "\n"
    "Without --output the rows go to stdout. With it, the file is replaced only once every\n"
    "row is written, and stdout gets {\"exported\":N,\"format\":...,\"output\":...}. On a\n"
    "terminal, stderr shows the progress. Every export from the store is remembered for\n"
    "--new-since last-export (per project, and once for --all-projects).\n"
    "\n"
    "Options:\n";
constexpr const char* kHelpEnd =
    "\n"
    "Exit status: 0 written, 1 the project has no results (no rows in the store and no report\n"
    "file), the store cannot be read, or a file could not be read or written, 2 bad\n"
    "arguments.\n";

const std::vector<OptionSpec> kOptions = {
    {"program-folder", "DIR",
     "the program folder (default: the folder of tolvane-cli when it\n"
     "can be written, else the per-user data folder)"},
    {"format", "csv|jsonl|sqlite", "the output format (default: by the --output file's ending)"},
    {"output", "FILE", "write to FILE instead of stdout"},
    {"all-projects", "",
     "every project of the store, one row per address with the projects\n"
     "it came from"},
    {"new-since", "DATE|last-export",
     "only addresses first seen after DATE (2026-12-16 or\n"
     "2026-12-16T15:04:05Z, UTC) or after the last export of the same scope"},
};

// The status line of an export on a terminal: what it is doing, then the rows written.
class ExportProgress {
 public:
  ExportProgress() : line_(isatty(STDERR_FILENO) != 0) {}
  void Say(const char* what) { line_.Draw(what); }
  void Rows(int64_t done, int64_t total) {
    if (!line_.Due() && done < total) return;
    line_.Drawf("Exported %lld of %lld rows", static_cast<long long>(done),
                static_cast<long long>(total));
  }
  void Clear() { line_.Clear(); }

 private:
  StatusLine line_;
};

int Failed(const std::string& message) {
  std::fprintf(stderr, "tolvane-cli export: %s\n", message.c_str());
  return kExitNotStarted;
}

}  // namespace

namespace {

bool Under(const QString& path, const QString& folder) {
  const QString dir = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
  return !dir.isEmpty() && dir == QFileInfo(folder).canonicalFilePath();
}

// The rows of the store to stdout or to a file. Rows the suppression list names are left out,
// whatever the store still holds.
int ExportStoreRows(ResultsStore& store, std::string_view project, std::optional<int64_t> since,
                    StoreFormat format, const std::optional<std::string>& output,
                    const SuppressionList& suppressed, ExportProgress& progress,
                    int64_t* exported) {
  std::string chunk = StoreExportHeader(format);
  std::unique_ptr<TextFileWriter> file;
  std::unique_ptr<SqliteCopy> copy;
  std::string error;
  if (output && format == StoreFormat::kSqlite) {
    copy = std::make_unique<SqliteCopy>(*output);
    if (!copy->Begin(&error)) return Failed(error);
  } else if (output) {
    file = std::make_unique<TextFileWriter>(QString::fromStdString(*output));
  }
  int64_t rows = 0;
  const auto flush = [&] {
    if (file) {
      file->Text(chunk);
    } else if (!copy) {
      std::fwrite(chunk.data(), 1, chunk.size(), stdout);
    }
    chunk.clear();
  };
  const bool read = store.ForEachRow(project, since, [&](const StoredRow& row) {
    if (suppressed.Matches(row.address)) return;
    ++rows;
    if (copy) {
      copy->Add(row);
    } else {
      AppendStoreExportLine(format, row, &chunk);
      if (chunk.size() >= (size_t{1} << 16)) flush();
    }
    if ((rows & 4095) == 0) progress.Rows(rows, rows + 1);
  });
  flush();
  progress.Clear();
  if (!read) return Failed(store.Problem());
  if (copy && !copy->Commit(&error)) return Failed(error);
  if (file && !file->Commit(&error)) return Failed(error);
  if (!output && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
    return Failed("could not write stdout");
  }
  *exported = rows;
  return kExitDone;
}

}  // namespace

int RunExport(const std::vector<std::string>& args) {
  CommandLine parsed(kOptions);
  if (const auto answered = parsed.ParseOrAnswer(args, "export", kHelp, kHelpEnd)) return *answered;
  std::string error;
  const bool all_projects = parsed.Has("all-projects");
  if (all_projects && !parsed.Operands().empty()) {
    return UsageError("export", "give a PROJECT or --all-projects, not both");
  }
  if (!all_projects && parsed.Operands().size() != 1) {
    return UsageError("export", "give exactly one PROJECT");
  }
  const std::optional<std::string> output = parsed.Value("output");
  if (output && output->empty()) return UsageError("export", "--output needs a file name");
  std::optional<StoreFormat> format;
  const auto store_format_of = [](std::optional<ExportFormat> f) -> std::optional<StoreFormat> {
    if (!f) return std::nullopt;
    return *f == ExportFormat::kCsv ? StoreFormat::kCsv : StoreFormat::kJsonLines;
  };
  if (const auto value = parsed.Value("format")) {
    format = *value == "sqlite" ? std::optional(StoreFormat::kSqlite)
                                : store_format_of(ExportFormatNamed(*value));
    // Worded as before the SQLite copy existed, for the scripts that read these lines; --help
    // names all three.
    if (!format) return UsageError("export", "--format takes csv or jsonl, not " + *value);
  } else if (output) {
    const QString suffix = QFileInfo(QString::fromStdString(*output)).suffix().toLower();
    format = suffix == "sqlite" || suffix == "db"
                 ? std::optional(StoreFormat::kSqlite)
                 : store_format_of(ExportFormatOfFile(QString::fromStdString(*output)));
  }
  if (!format) return UsageError("export", "give --format csv or --format jsonl");
  if (*format == StoreFormat::kSqlite && !output) {
    return UsageError("export", "--format sqlite needs --output FILE");
  }
  std::optional<std::string> new_since = parsed.Value("new-since");
  std::optional<int64_t> since;
  if (new_since && *new_since != "last-export") {
    since = ParseIsoTime(*new_since);
    if (!since) {
      return UsageError("export",
                        "--new-since takes a date (2026-12-16), a UTC time "
                        "(2026-12-16T15:04:05Z) or last-export, not " +
                            *new_since);
    }
  }
  QString folder;
  if (!ResolveProgramFolder(parsed, QString(), &folder, &error)) {
    return UsageError("export", error);
  }
  if (folder.isEmpty()) folder = DefaultProgramFolder();
  if (!RequireFolder(folder, &error)) return UsageError("export", error);

  SuppressionList suppressed;
  if (!suppressed.Load(SuppressionList::PathIn(folder), &error)) return Failed(error);
  ResultsStore results(StorePathIn(folder.toStdString()));
  const bool has_store = results.Open(false);
  if (!has_store && results.LastFault() != ResultsStore::Fault::kOther) {
    return Failed(results.Problem());
  }
  if (output) {
    const QString path = QString::fromStdString(*output);
    if (QFileInfo(path).absoluteFilePath() ==
        QFileInfo(QString::fromStdString(results.Path())).absoluteFilePath()) {
      return UsageError("export", "An export cannot replace the results store " + results.Path());
    }
    if (all_projects && (Under(path, folder + "/report") || Under(path, folder + "/data"))) {
      return UsageError("export",
                        "An export cannot go among the projects' report and data "
                        "files: " +
                            *output);
    }
  }
  const auto format_name = [&] {
    return *format == StoreFormat::kCsv      ? "csv"
           : *format == StoreFormat::kSqlite ? "sqlite"
                                             : "jsonl";
  };
  ExportProgress progress;
  const auto from_store = [&](const std::string& scope) {
    const int64_t started = StoreNow();
    if (new_since && !since) since = results.LastExport(scope);
    int64_t exported = 0;
    const int status = ExportStoreRows(results, all_projects ? std::string_view() : scope, since,
                                       *format, output, suppressed, progress, &exported);
    if (status != kExitDone) return status;
    // Rows found while this export ran count as new for the next one.
    if (!results.MarkExport(scope, started)) {
      std::fprintf(stderr, "tolvane-cli export: %s\n", results.Problem().c_str());
    }
    if (output) {
      PrintLine(JsonObject()
                    .Add("exported", exported)
                    .Add("format", format_name())
                    .Add("output", *output)
                    .Text());
    }
    return kExitDone;
  };
  if (all_projects) {
    if (!has_store) return Failed("no results store in " + folder.toStdString());
    return from_store("");
  }

  // The project is named as the settings name it (the search language of a keyword), but
  // nothing is stored: an export leaves the program folder as it found it.
  Settings settings;
  RegistryStore registry(folder + "/Tolvane.ini");
  SettingsStore store(registry, settings);
  store.LoadWithoutStoring();
  CrawlState state;
  ProjectFiles files(state, settings);
  CliView view;
  Projects projects(state, settings, store, files, view, folder);

  progress.Say("Reading the project's report file");
  view.SetComboText(parsed.Operands()[0]);
  projects.PrepareProject();
  progress.Clear();
  if (output) {
    if (const std::string problem = ExportTargetProblem(QString::fromStdString(*output), state);
        !problem.empty()) {
      return UsageError("export", problem);
    }
  }
  const std::string project = std::filesystem::path(state.ReportFile).stem().string();
  if (has_store && results.HasProject(project)) return from_store(project);

  if (!files.LastProblem().empty()) return Failed(files.LastProblem());
  if (!QFileInfo::exists(QString::fromStdString(state.ReportFile))) {
    return Failed("no results for " + view.ComboText() + ": " + state.ReportFile +
                  " does not exist");
  }
  if (new_since) {
    return Failed("the results store holds nothing of " + view.ComboText() +
                  ", and its report file keeps no times for --new-since");
  }
  if (*format == StoreFormat::kSqlite) {
    return Failed("the results store holds nothing of " + view.ComboText() +
                  "; its report file can be exported as csv or jsonl");
  }
  std::fprintf(stderr,
               "tolvane-cli export: the results store holds nothing of %s (a project made before "
               "the store); exporting its report file %s, which keeps no found or first_seen\n",
               view.ComboText().c_str(), state.ReportFile.c_str());
  std::vector<AddressItem> rows;
  for (const AddressItem& row : state.Addresses.Rows()) {
    if (!suppressed.Matches(row.Address)) rows.push_back(row);
  }
  const ExportFormat report_format =
      *format == StoreFormat::kCsv ? ExportFormat::kCsv : ExportFormat::kJsonLines;
  const auto total = static_cast<int64_t>(rows.size());

  if (!output) {
    std::string chunk = ExportHeader(report_format);
    for (int64_t i = 0; i < total; ++i) {
      chunk += ExportLine(report_format, ExportRowOf(rows[static_cast<size_t>(i)]));
      if (chunk.size() >= (size_t{1} << 16) || i + 1 == total) {
        std::fwrite(chunk.data(), 1, chunk.size(), stdout);
        chunk.clear();
        progress.Rows(i + 1, total);
      }
    }
    if (!chunk.empty()) std::fwrite(chunk.data(), 1, chunk.size(), stdout);
    progress.Clear();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return Failed("could not write stdout");
    return kExitDone;
  }

  const QString path = QString::fromStdString(*output);
  const bool written = ExportToFile(path, report_format, rows, &error,
                                    [&](int64_t done, int64_t all) { progress.Rows(done, all); });
  progress.Clear();
  if (!written) return Failed(error);
  PrintLine(JsonObject()
                .Add("exported", total)
                .Add("format", format_name())
                .Add("output", *output)
                .Text());
  return kExitDone;
}

}  // namespace tolvane::cli
