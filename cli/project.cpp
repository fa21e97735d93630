// tolvane-cli project: prepares a text as if it were typed into the project box, without
// registering it, and prints what the preparation made of it.
#include <QDir>
#include <cstdio>

#include "analysis/channels.h"
#include "app/application.h"
#include "cli/cli_view.h"
#include "cli/common.h"
#include "cli/json.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "platform/connectivity.h"
#include "platform/system_services.h"
#include "projects/projects.h"

namespace tolvane::cli {

namespace {

constexpr const char* kHelp =
    "Usage: tolvane-cli project [OPTIONS] TEXT\n"
    "\n"
    "Prepares TEXT as if it were typed into the project box of the desktop program, without\n"
    "registering it, and prints one JSON object:\n"
    "  {\"text\":...,\"SearchMode\":...,\"SearchURL\":...,\"SearchWords\":...,\"DataFile\":...,\n"
    "   \"ReportFile\":...,\"messages\":[...],\"AddressCount\":N,\"pending\":{\"A\":n,...}}\n"
    "text is the project box's text after normalisation; the file paths are relative to the\n"
    "program folder; messages are the message boxes the preparation showed; AddressCount and\n"
    "pending (links waiting per list, in data-file order) come from the project's files.\n"
    "\n"
    "Like the desktop program's start-up, it makes the data and report folders and, at the\n"
    "first start, stores the default settings.\n"
    "\n"
    "Options:\n";
constexpr const char* kHelpEnd =
    "\n"
    "Exit status: 0 done, 1 the program folder could not be prepared, 2 bad arguments.\n";

const std::vector<OptionSpec> kOptions = {
    {"program-folder", "DIR",
     "the program folder (default: the folder of tolvane-cli when it\n"
     "can be written, as for the desktop program)"},
    {"search", "N",
     "search language for this run only: 0 en, 1 fr, 2 de, 3 it, 4 es,\n"
     "5 ja"},
    kWebOption,
};

}  // namespace

int RunProject(const std::vector<std::string>& args) {
  CommandLine parsed(kOptions);
  if (const auto answered = parsed.ParseOrAnswer(args, "project", kHelp, kHelpEnd))
    return *answered;
  std::string error;
  if (parsed.Operands().size() != 1) return UsageError("project", "give exactly one TEXT");
  int64_t search = -1;
  if (const auto value = parsed.Value("search")) {
    if (!ParseWholeNumber(*value, 0, 5, &search)) {
      return UsageError("project", "--search takes 0 to 5, not " + *value);
    }
  }
  std::optional<WebMode> web;
  {
    Settings chosen;
    if (!ApplyWebOption(parsed, chosen, &error)) return UsageError("project", error);
    if (parsed.Has("web")) web = chosen.Web;
  }
  QString folder;
  if (!ResolveProgramFolder(parsed, QString(), &folder, &error)) {
    return UsageError("project", error);
  }
  if (folder.isEmpty()) folder = DefaultProgramFolder();

  CliView view;
  SystemClock clock;
  SystemConnectivity connectivity;
  Application app(folder, view, clock, connectivity);
  if (app.StartUp(&error, /*take_lock=*/false) != Application::StartUpResult::kReady) {
    std::fprintf(stderr, "tolvane-cli project: %s\n", error.c_str());
    return kExitNotStarted;
  }
  if (search >= 0) app.settings().Search = search;
  if (web) app.settings().Web = *web;

  view.SetComboText(parsed.Operands()[0]);
  app.projects().PrepareProject();

  const CrawlState& state = app.state();
  const QDir base(folder);
  const auto relative = [&](const std::string& path) {
    if (path.empty()) return std::string();
    return QDir::fromNativeSeparators(base.relativeFilePath(QString::fromStdString(path)))
        .toStdString();
  };
  JsonObject pending;
  for (int channel : kSectionOrder) {
    const LinkList& list = state.lists[static_cast<size_t>(channel)];
    pending.Add(std::string(1, kChannels[channel].section[1]), list.Count() - list.Next);
  }
  PrintLine(JsonObject()
                .Add("text", view.ComboText())
                .Add("SearchMode", state.SearchMode)
                .Add("SearchURL", state.SearchURL)
                .Add("SearchWords", state.SearchWords)
                .Add("DataFile", relative(state.DataFile))
                .Add("ReportFile", relative(state.ReportFile))
                .Add("messages", view.messages)
                .Add("AddressCount", state.AddressCount)
                .Add("pending", pending)
                .Text());
  return kExitDone;
}

}  // namespace tolvane::cli
