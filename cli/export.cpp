// tolvane-cli export: a project's results as CSV or JSON Lines for other programs. Reads the
// project's report file as the desktop program does on opening it; writes nothing else.
#include "projects/export.h"

#include <unistd.h>

#include <QFileInfo>
#include <cstdio>

#include "base/status_line.h"
#include "cli/cli_view.h"
#include "cli/common.h"
#include "cli/json.h"
#include "config/registry_store.h"
#include "config/settings.h"
#include "platform/system_services.h"
#include "projects/project_files.h"
#include "projects/projects.h"

namespace tolvane::cli {

namespace {

constexpr const char* kHelp =
    "Usage: tolvane-cli export [OPTIONS] PROJECT\n"
    "\n"
    "Writes the results of PROJECT (typed as in the project box of the desktop program:\n"
    "flowers_en, www.flowers.test) as CSV or JSON Lines, one row per address in the order\n"
    "of the results, read from the project's report file.\n"
    "\n"
    "Columns, in this order: address, url (the page it was found on), title (that page's\n"
    "title), found (how it was found: mailto, text or tag), marked (true or false),\n"
    "first_seen (UTC, ISO 8601). The report file keeps neither how nor when an address was\n"
    "found, and leaves marked rows out, so found and first_seen are empty (null in JSON\n"
    "Lines) and marked is false in every exported row. A report of addresses only (the\n"
    "setting Export=0, the default) keeps no pages or titles either: url and title are\n"
    "then empty too.\n"
    "\n"
    "CSV follows RFC 4180: a header line, fields with commas, quotes or line breaks quoted\n"
    "with quotes doubled, UTF-8 without a byte order mark, lines ended by CR LF. Page bytes\n"
    "that are not UTF-8 are read as Latin-1. A text beginning with = + - @, a tab or a\n"
    "carriage return gets a leading ' so that a spreadsheet shows it instead of running it.\n"
    "JSON Lines: one object per line, ended by LF.\n"
    "\n"
    "Without --output the rows go to stdout. With it, the file is replaced only once every\n"
    "row is written, and stdout gets {\"exported\":N,\"format\":...,\"output\":...}. On a\n"
    "terminal, stderr shows the progress.\n"
    "\n"
    "Options:\n";
constexpr const char* kHelpEnd =
    "\n"
    "Exit status: 0 written, 1 the project has no results (no report file) or a file could\n"
    "not be read or written, 2 bad arguments.\n";

const std::vector<OptionSpec> kOptions = {
    {"program-folder", "DIR",
     "the program folder (default: the folder of tolvane-cli when it\n"
     "can be written, else the per-user data folder)"},
    {"format", "csv|jsonl", "the output format (default: by the --output file's ending)"},
    {"output", "FILE", "write to FILE instead of stdout"},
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

int RunExport(const std::vector<std::string>& args) {
  CommandLine parsed(kOptions);
  if (const auto answered = parsed.ParseOrAnswer(args, "export", kHelp, kHelpEnd)) return *answered;
  std::string error;
  if (parsed.Operands().size() != 1) return UsageError("export", "give exactly one PROJECT");
  const std::optional<std::string> output = parsed.Value("output");
  if (output && output->empty()) return UsageError("export", "--output needs a file name");
  std::optional<ExportFormat> format;
  if (const auto value = parsed.Value("format")) {
    format = ExportFormatNamed(*value);
    if (!format) return UsageError("export", "--format takes csv or jsonl, not " + *value);
  } else if (output) {
    format = ExportFormatOfFile(QString::fromStdString(*output));
  }
  if (!format) return UsageError("export", "give --format csv or --format jsonl");
  QString folder;
  if (!ResolveProgramFolder(parsed, QString(), &folder, &error)) {
    return UsageError("export", error);
  }
  if (folder.isEmpty()) folder = DefaultProgramFolder();
  if (!RequireFolder(folder, &error)) return UsageError("export", error);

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

  ExportProgress progress;
  progress.Say("Reading the project's report file");
  view.SetComboText(parsed.Operands()[0]);
  projects.PrepareProject();
  progress.Clear();
  if (!files.LastProblem().empty()) return Failed(files.LastProblem());
  if (!QFileInfo::exists(QString::fromStdString(state.ReportFile))) {
    return Failed("no results for " + view.ComboText() + ": " + state.ReportFile +
                  " does not exist");
  }
  const std::vector<AddressItem>& rows = state.Addresses.Rows();
  const auto total = static_cast<int64_t>(rows.size());

  if (!output) {
    std::string chunk = ExportHeader(*format);
    for (int64_t i = 0; i < total; ++i) {
      chunk += ExportLine(*format, ExportRowOf(rows[static_cast<size_t>(i)]));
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
  if (const std::string problem = ExportTargetProblem(path, state); !problem.empty()) {
    return UsageError("export", problem);
  }
  const bool written = ExportToFile(path, *format, rows, &error,
                                    [&](int64_t done, int64_t all) { progress.Rows(done, all); });
  progress.Clear();
  if (!written) return Failed(error);
  PrintLine(JsonObject()
                .Add("exported", total)
                .Add("format", *format == ExportFormat::kCsv ? "csv" : "jsonl")
                .Add("output", *output)
                .Text());
  return kExitDone;
}

}  // namespace tolvane::cli
