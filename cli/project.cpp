// tolvane-cli project: prepares a text as if it were typed into the project box, without
// registering it, and prints what the preparation made of it.
#include <QDir>
#include <cstdio>

#include "analysis/channels.h"
#include "app/application.h"
#include "cli/cli_view.h"
#include "cli/common.h"
#include "cli/json.h"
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
    "Options:\n"
    "  --program-folder DIR  the program folder (default: the folder of tolvane-cli when it\n"
    "                        can be written, as for the desktop program)\n"
    "  --search N            search language for this run only: 0 en, 1 fr, 2 de, 3 it, 4 es,\n"
    "                        5 ja\n"
    "  --help                this text\n"
    "\n"
    "Exit status: 0 done, 1 the program folder could not be prepared, 2 bad arguments.\n";

}  // namespace

int RunProject(const std::vector<std::string>& args) {
  ParsedArgs parsed;
  std::string error;
  if (!ParseArgs(args, {{"--program-folder", true}, {"--search", true}}, &parsed, &error)) {
    return UsageError("project", error);
  }
  if (parsed.help) {
    std::fputs(kHelp, stdout);
    return kExitDone;
  }
  if (parsed.positional.size() != 1) return UsageError("project", "give exactly one TEXT");
  int64_t search = -1;
  if (auto it = parsed.values.find("--search"); it != parsed.values.end()) {
    if (!ParseWholeNumber(it->second, 0, 5, &search)) {
      return UsageError("project", "--search takes 0 to 5, not " + it->second);
    }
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

  view.SetComboText(parsed.positional[0]);
  app.projects().PrepareProject();

  const CrawlState& state = app.state();
  const QDir base(folder);
  const auto relative = [&](const std::string& path) {
    if (path.empty()) return std::string();
    return QDir::fromNativeSeparators(base.relativeFilePath(QString::fromStdString(path)))
        .toStdString();
  };
  std::string messages;
  for (const std::string& m : view.messages) {
    if (!messages.empty()) messages += ",";
    messages += JsonString(m);
  }
  std::string pending;
  for (int channel : kSectionOrder) {
    const LinkList& list = state.lists[static_cast<size_t>(channel)];
    if (!pending.empty()) pending += ",";
    pending += "\"" + std::string(1, kChannels[channel].section[1]) +
               "\":" + std::to_string(list.Count() - list.Next);
  }
  PrintLine("{\"text\":" + JsonString(view.ComboText()) + ",\"SearchMode\":" +
            JsonBool(state.SearchMode) + ",\"SearchURL\":" + JsonString(state.SearchURL) +
            ",\"SearchWords\":" + JsonString(state.SearchWords) +
            ",\"DataFile\":" + JsonString(relative(state.DataFile)) +
            ",\"ReportFile\":" + JsonString(relative(state.ReportFile)) + ",\"messages\":[" +
            messages + "],\"AddressCount\":" + std::to_string(state.AddressCount) +
            ",\"pending\":{" + pending + "}}");
  return kExitDone;
}

}  // namespace tolvane::cli
