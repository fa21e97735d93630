// What the three commands share: option parsing, the program folder, output.
#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::cli {

// Exit statuses.
inline constexpr int kExitDone = 0;
inline constexpr int kExitNotStarted = 1;
inline constexpr int kExitUsage = 2;

struct OptionDef {
  std::string_view name;  // "--save"
  bool takes_value;
};

struct ParsedArgs {
  std::map<std::string, std::string, std::less<>> values;
  std::set<std::string, std::less<>> flags;
  std::vector<std::string> positional;
  bool help = false;

  bool Has(std::string_view name) const {
    return values.count(name) != 0 || flags.count(name) != 0;
  }
};

// Options as "--name value" or "--name=value", anywhere among the operands; "--" ends them.
// False with a message for an unknown option or a missing value.
bool ParseArgs(const std::vector<std::string>& args, const std::vector<OptionDef>& defs,
               ParsedArgs* out, std::string* error);

// A whole decimal number within [min, max], blanks not allowed.
bool ParseWholeNumber(std::string_view text, int64_t min, int64_t max, int64_t* out);

// The --program-folder value, or the default; false with a message when it is no folder.
bool ResolveProgramFolder(const ParsedArgs& args, const QString& default_folder, QString* folder,
                          std::string* error);

// One line on stderr, "tolvane-cli COMMAND: message", and the usage exit status.
int UsageError(std::string_view command, std::string_view message);

// Writes a whole line to stdout and flushes, so a reader sees every line as it is made.
void PrintLine(const std::string& line);

// Blocks Ctrl-C and SIGTERM in the calling thread and every thread started after it; the crawl
// reads them as events.
void BlockStopSignals();

int RunScan(const std::vector<std::string>& args);
int RunProject(const std::vector<std::string>& args);
int RunCrawl(const std::vector<std::string>& args);

}  // namespace tolvane::cli
