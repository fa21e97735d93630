// tolvane-cli suppress and forget: the list of addresses never to collect, and forgetting an
// address everywhere the program folder keeps it.
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <filesystem>

#include "base/json.h"
#include "cli/common.h"
#include "platform/system_services.h"
#include "store/store_writer.h"
#include "store/suppressing.h"
#include "store/suppression.h"

namespace tolvane::cli {

namespace {

constexpr const char* kSuppressHelp =
    "Usage: tolvane-cli suppress add ADDRESS|@DOMAIN ...\n"
    "       tolvane-cli suppress remove ADDRESS|@DOMAIN ...\n"
    "       tolvane-cli suppress list\n"
    "       tolvane-cli suppress import [--hashed] FILE\n"
    "\n"
    "The suppression list: addresses, and domains (with every domain below them), that are\n"
    "never shown, counted, saved in a project's files or the results store, exported or\n"
    "printed by scan, crawl and warc, on either web. It is the file Suppressed.txt in the\n"
    "program folder, readable by its owner alone, and holds no address: only the SHA-256 of\n"
    "each lower-cased address or domain, so list prints kinds and hashes.\n"
    "\n"
    "add         suppress each ADDRESS (ann@shop.test) or DOMAIN (@shop.test); rows the\n"
    "            results store and the projects' report files already hold of them are\n"
    "            removed; prints {\"added\":N,\"entries\":N,\"store_rows\":N,\"reports\":N}\n"
    "remove      take them off the list again\n"
    "list        one line per entry: {\"kind\":\"address\"|\"domain\",\"sha256\":...}\n"
    "import      add, as add does, every line of FILE (an address or @domain; empty lines and "
    "lines\n"
    "            starting with # are skipped); with --hashed, FILE is a shared list of\n"
    "            SHA-256 hashes (64 hex digits a line) of lower-cased addresses, matched\n"
    "            without the addresses ever being known here. A line that is neither\n"
    "            imports nothing and names the line.\n"
    "\n"
    "The desktop program reads the list when it starts; its Options dialog has a page to\n"
    "edit it.\n"
    "\n"
    "Options:\n";
constexpr const char* kSuppressHelpEnd =
    "\nExit status: 0 done, 1 a file could not be read or written, 2 bad arguments.\n";

constexpr const char* kForgetHelp =
    "Usage: tolvane-cli forget [OPTIONS] ADDRESS\n"
    "\n"
    "Forgets ADDRESS: removes it from the results store and from every project's report\n"
    "file in the program folder, and adds it to the suppression list so that no later crawl\n"
    "collects it again. A desktop program open on the same folder keeps the row in its\n"
    "window until it is closed; its suppression page forgets in the window too.\n"
    "Prints {\"store_rows\":N,\"reports\":N} (the rows and report files it was taken from).\n"
    "\n"
    "Options:\n";
constexpr const char* kForgetHelpEnd =
    "\nExit status: 0 done, 1 a file could not be read or written, 2 bad arguments.\n";

// Shared by both commands, so they take the same option and look for the program folder in the
// same way.
const OptionSpec kFolderOption = {"program-folder", "DIR",
                                  "the program folder (default: the folder of tolvane-cli when it\n"
                                  "can be written, else the per-user data folder)"};

// Prints one line on stderr and hands back the exit status, so a caller can report and leave in
// one return. The length is passed along with the text because a string_view need not end in a
// null byte.
int Failed(std::string_view command, const std::string& message) {
  std::fprintf(stderr, "tolvane-cli %.*s: %s\n", static_cast<int>(command.size()), command.data(),
               message.c_str());
  return kExitNotStarted;
}

// Settles the folder in steps: the option first, then, when that leaves the name empty, the
// default folder, which is created with its missing parents if it is not there yet. After true,
// folder is an existing directory; after false, error says why.
bool ProgramFolder(const CommandLine& parsed, QString* folder, std::string* error) {
  if (!ResolveProgramFolder(parsed, QString(), folder, error)) return false;
  if (folder->isEmpty()) *folder = DefaultProgramFolder();
  if (QFileInfo(*folder).isDir() || QDir().mkpath(*folder)) return true;
  *error = "cannot create the program folder " + folder->toStdString();
  return false;
}

}  // namespace

// Arguments and any import file are read in full before the list is loaded, so bad input changes
// nothing on disk. After that the order is load, change, save, and for add and import the clean-up
// of rows already stored.
int RunSuppress(const std::vector<std::string>& args) {
  CommandLine parsed({kFolderOption, {"hashed", "", "import: FILE holds SHA-256 hashes"}});
  // A value here is the exit status of a run that ends at parsing; without one, the work goes on
  // below.
  if (const auto answered =
          parsed.ParseOrAnswer(args, "suppress", kSuppressHelp, kSuppressHelpEnd)) {
    return *answered;
  }
  const std::vector<std::string>& operands = parsed.Operands();
  if (operands.empty()) return UsageError("suppress", "give add, remove, list or import");
  const std::string& action = operands[0];
  if (action != "add" && action != "remove" && action != "list" && action != "import") {
    return UsageError("suppress", "unknown action " + action + " (add, remove, list, import)");
  }
  // Refused rather than ignored, since add would otherwise read a hash as a typed address and the
  // option would have no effect.
  if (parsed.Has("hashed") && action != "import") {
    return UsageError("suppress", "--hashed goes with import");
  }
  if (action == "list" && operands.size() != 1) return UsageError("suppress", "list takes nothing");
  if (action == "import" && operands.size() != 2) {
    return UsageError("suppress", "import takes one FILE");
  }
  // The action itself is operand 0, so add with one address has two operands, and fewer than two
  // means there is nothing to add or remove.
  if ((action == "add" || action == "remove") && operands.size() < 2) {
    return UsageError("suppress", action + " needs an ADDRESS or @DOMAIN");
  }
  std::string error;
  std::vector<SuppressionList::Entry> entries;
  if (action == "add" || action == "remove") {
    // Parses every operand before anything is applied: with three addresses of which the last is
    // bad, the first two are not added either.
    for (size_t i = 1; i < operands.size(); ++i) {
      SuppressionList::Entry entry;
      if (!SuppressionList::ParseTyped(operands[i], &entry, &error)) {
        return UsageError("suppress", error);
      }
      entries.push_back(entry);
    }
  }
  if (action == "import") {
    const bool hashed = parsed.Has("hashed");
    int bad_line = 0;
    if (!SuppressionList::ReadImport(QString::fromStdString(operands[1]), hashed, &entries,
                                     &bad_line, &error)) {
      // The line number stays 0 when the failure belongs to no single line, and then the reader's
      // own error text is shown. Otherwise the message names the file and the line, worded for the
      // kind of list expected.
      if (bad_line == 0) return Failed("suppress", error);
      return Failed("suppress", operands[1] + " line " + std::to_string(bad_line) +
                                    (hashed ? " is no SHA-256 hash (64 hex digits)"
                                            : " is no address or @domain") +
                                    "; nothing was imported");
    }
  }

  QString folder;
  if (!ProgramFolder(parsed, &folder, &error)) return UsageError("suppress", error);
  SuppressionList list;
  const QString path = SuppressionList::PathIn(folder);
  // A list that fails to load must end the run here. Going on would save a list holding just the
  // new entries over the old one.
  if (!list.Load(path, &error)) return Failed("suppress", error);
  // Needs the loaded list but changes nothing, so it leaves before the save. An empty list prints
  // no lines and still counts as done.
  if (action == "list") {
    for (const SuppressionList::Entry& entry : list.Entries()) {
      PrintLine(
          JsonObject()
              .Add("kind", entry.kind == SuppressionList::Kind::kDomain ? "domain" : "address")
              .Add("sha256", entry.hash)
              .Text());
    }
    return kExitDone;
  }
  int64_t changed = 0;
  for (const SuppressionList::Entry& entry : entries) {
    // Sums what the list answers for each entry, so the number printed later comes from the list
    // and not from the count of operands.
    changed += action == "remove" ? list.Remove(entry) : list.Add(entry);
  }
  // Saved before any stored row is removed: if the clean-up fails, the entries are already on the
  // list and later crawls respect them.
  if (!list.Save(path, &error)) return Failed("suppress", error);
  // Removing an entry touches the list alone. Rows that an earlier add took out of the store or
  // the reports are not brought back.
  if (action == "remove") {
    PrintLine(JsonObject().Add("removed", changed).Add("entries", list.Entries().size()).Text());
    return kExitDone;
  }
  // Cleans by the whole list, not just the new entries. Adding an address that is already listed
  // therefore repeats a clean-up that failed the last time.
  const int64_t cleaned = RemoveSuppressedFromStore(folder, list, &error);
  if (cleaned < 0) return Failed("suppress", error);
  // A negative count means failure, while 0 just means nothing was found. If this step fails, the
  // list is saved and the store already cleaned, but no result line is printed.
  const int64_t reports = RemoveSuppressedFromReports(folder, list, &error);
  if (reports < 0) return Failed("suppress", error);
  PrintLine(JsonObject()
                .Add("added", changed)
                .Add("entries", list.Entries().size())
                .Add("store_rows", cleaned)
                .Add("reports", reports)
                .Text());
  return kExitDone;
}

int RunForget(const std::vector<std::string>& args) {
  CommandLine parsed({kFolderOption});
  if (const auto answered = parsed.ParseOrAnswer(args, "forget", kForgetHelp, kForgetHelpEnd)) {
    return *answered;
  }
  if (parsed.Operands().size() != 1) return UsageError("forget", "give exactly one ADDRESS");
  std::string error;
  SuppressionList::Entry entry;
  // A domain such as @shop.test parses well but is refused here, as forget works on one address.
  // The message is built on the spot because a parsed domain leaves no parser error to show.
  if (!SuppressionList::ParseTyped(parsed.Operands()[0], &entry, &error) ||
      entry.kind != SuppressionList::Kind::kAddress) {
    return UsageError("forget", "not an address: " + parsed.Operands()[0]);
  }
  QString folder;
  if (!ProgramFolder(parsed, &folder, &error)) return UsageError("forget", error);
  SuppressionList list;
  const QString path = SuppressionList::PathIn(folder);
  if (!list.Load(path, &error)) return Failed("forget", error);
  // The answer of Add is not looked at: an address already on the list still has its rows removed
  // below, so a forget that failed halfway can simply be run again.
  list.Add(entry);
  // The list first: whatever fails after it, no later crawl brings the address back.
  if (!list.Save(path, &error)) return Failed("forget", error);
  // A second list, never saved, holding this address alone. Cleaning with the loaded list would
  // also remove and count the rows of other entries, and the printed numbers would no longer be
  // about this address.
  SuppressionList just_this;
  just_this.Add(entry);
  const int64_t rows = RemoveSuppressedFromStore(folder, just_this, &error);
  if (rows < 0) return Failed("forget", error);
  const int64_t reports = RemoveSuppressedFromReports(folder, just_this, &error);
  if (reports < 0) return Failed("forget", error);
  PrintLine(JsonObject().Add("store_rows", rows).Add("reports", reports).Text());
  return kExitDone;
}

}  // namespace tolvane::cli
