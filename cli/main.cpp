// tolvane-cli: the headless front end over the same engine as the desktop program.
#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/common.h"
#include "config/settings.h"

namespace tolvane::cli {
int RunWarc(const std::vector<std::string>& args);  // cli/warc.cpp
}

namespace {

constexpr const char* kHelp =
    "Usage: tolvane-cli COMMAND [OPTIONS] ...\n"
    "\n"
    "Orvast Tolvane 3.0 without a window.\n"
    "\n"
    "Commands:\n"
    "  scan     analyse saved pages as if they had been downloaded under given keys\n"
    "  project  show what a typed project text becomes (files, search address, pending links)\n"
    "  crawl    prepare, register and crawl a project until the crawl ends\n"
    "  export   write a project's or every project's results from the results store as\n"
    "           CSV, JSON Lines or a SQLite file\n"
    "  warc     scan the pages held in WARC files\n"
    "  suppress keep the list of addresses and domains never to collect\n"
    "  forget   remove an address from the store and every report, and suppress it\n"
    "\n"
    "tolvane-cli COMMAND --help explains each command and its options.\n"
    "tolvane-cli --version names the version.\n"
    "\n"
    "Exit status: 0 done, 2 bad arguments or an unknown command; each command's --help lists\n"
    "its own (1 when it could not do its work, 3 when warc skipped damaged records).\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace tolvane::cli;
  const std::string_view command = argc > 1 ? argv[1] : "";
  // A crawl reads Ctrl-C as its Stop button. The signals are blocked before Qt starts any
  // thread, so none of them can take the signal's default action instead.
  if (command == "crawl") BlockStopSignals();
  // Qt's own event loop instead of GLib's: GLib wakes its loop with a write for every socket
  // watch that is switched on or off, several times for each page a crawl reads.
  if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
  QCoreApplication app(argc, argv);

  std::vector<std::string> args;
  for (int i = 2; i < argc; ++i) args.emplace_back(argv[i]);
  if (command == "scan") return RunScan(args);
  if (command == "project") return RunProject(args);
  if (command == "crawl") return RunCrawl(args);
  if (command == "export") return RunExport(args);
  if (command == "warc") return tolvane::cli::RunWarc(args);
  if (command == "suppress") return RunSuppress(args);
  if (command == "forget") return RunForget(args);
  if (command == "--help" || command == "help") {
    std::fputs(kHelp, stdout);
    return kExitDone;
  }
  if (command == "--version") {
    PrintLine(std::string(tolvane::kProductTitle));
    return kExitDone;
  }
  if (command.empty()) return UsageError("", "no command given (tolvane-cli --help)");
  return UsageError("", "unknown command " + std::string(command) + " (tolvane-cli --help)");
}
