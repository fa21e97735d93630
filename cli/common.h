// What the commands share: option parsing, the program folder, output.
#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {
struct Settings;
}

namespace tolvane::cli {

// Exit statuses.
inline constexpr int kExitDone = 0;
inline constexpr int kExitNotStarted = 1;
inline constexpr int kExitUsage = 2;

// One option of a command: its name after the two dashes, the name of its value (empty for a
// switch) and its explanation for --help, broken into lines where the help text breaks them.
struct OptionSpec {
  std::string_view name;
  std::string_view value_name;
  std::string_view help;
};

// A command's arguments: options as "--name value" or "--name=value", anywhere among the
// operands; "--" ends them; a word with a single dash is an operand. Arguments are bytes: a key
// or a path passes through as typed, whatever its encoding.
class CommandLine {
 public:
  explicit CommandLine(std::vector<OptionSpec> options) : options_(std::move(options)) {}

  // False with a message naming the first unknown option, value after a switch or missing
  // value.
  bool Parse(const std::vector<std::string>& args, std::string* error);

  bool HelpAsked() const { return help_; }
  // Parse, with a usage error (to stderr) or --help (the command's help, its options and
  // help_end, to stdout) answered here: their exit status, or nullopt when the command runs.
  std::optional<int> ParseOrAnswer(const std::vector<std::string>& args, std::string_view command,
                                   std::string_view help, std::string_view help_end);
  bool Has(std::string_view name) const { return values_.count(name) != 0; }
  // The option's value (the last one when it was given twice), or nothing.
  std::optional<std::string> Value(std::string_view name) const;
  const std::vector<std::string>& Operands() const { return operands_; }

  // The option lines of --help, --help itself last.
  std::string OptionsHelp() const;

 private:
  void Define(QCommandLineParser& parser) const;
  std::string FirstFault(const std::vector<std::string>& args, const QStringList& words) const;

  std::vector<OptionSpec> options_;
  std::map<std::string, std::string, std::less<>> values_;  // a switch's value is empty
  std::vector<std::string> operands_;
  bool help_ = false;
};

// --web today|classic, shared by the commands that read pages.
inline constexpr OptionSpec kWebOption = {
    "web", "today|classic",
    "the web pages are read for, this run only: today's (https, robots.txt,\n"
    "decoded addresses; the default) or the classic plain-http rules"};
// Sets settings.Web from --web when given; false with a message for any other value.
bool ApplyWebOption(const CommandLine& args, Settings& settings, std::string* error);

// A whole decimal number within [min, max], blanks not allowed.
bool ParseWholeNumber(std::string_view text, int64_t min, int64_t max, int64_t* out);

// The --program-folder value made absolute, or the default; false with a message when it is
// empty. The folder may not exist yet: the start-up makes it.
bool ResolveProgramFolder(const CommandLine& args, const QString& default_folder, QString* folder,
                          std::string* error);
// For commands that only read: false with "no such folder: ..." unless the folder exists.
bool RequireFolder(const QString& folder, std::string* error);

// One line on stderr, "tolvane-cli COMMAND: message", and the usage exit status.
int UsageError(std::string_view command, std::string_view message);

// Writes a whole line to stdout and flushes, so a reader sees every line as it is made.
void PrintLine(const std::string& line);
// Writes a whole line to stdout for a flush to come: many lines made at once (the rows of one
// page) cost one write instead of one each.
void WriteLine(const std::string& line);

// Blocks Ctrl-C and SIGTERM in the calling thread and every thread started after it; the crawl
// reads them as events.
void BlockStopSignals();

int RunScan(const std::vector<std::string>& args);
int RunProject(const std::vector<std::string>& args);
int RunCrawl(const std::vector<std::string>& args);
int RunExport(const std::vector<std::string>& args);
int RunSuppress(const std::vector<std::string>& args);  // cli/suppress.cpp
int RunForget(const std::vector<std::string>& args);

}  // namespace tolvane::cli
