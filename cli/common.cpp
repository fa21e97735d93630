#include "cli/common.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "config/settings.h"

namespace tolvane::cli {

bool ApplyWebOption(const CommandLine& args, Settings& settings, std::string* error) {
  const std::optional<std::string> value = args.Value("web");
  if (!value) return true;
  const std::optional<WebMode> mode = ParseWebMode(*value);
  if (!mode) {
    *error = "--web takes today or classic, not " + *value;
    return false;
  }
  settings.Web = *mode;
  return true;
}

namespace {

QString Latin1(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Qt reads a word with a single dash as short options; here it is an operand or a value. Such a
// word reaches the parser behind a mark no argument can hold (an argument is read as Latin-1,
// one character per byte) and comes back without it.
constexpr QChar kOperandMark(0xE000);

QString ToWord(const std::string& arg) {
  QString word = Latin1(arg);
  if (word.startsWith('-') && !word.startsWith(QLatin1String("--"))) word.prepend(kOperandMark);
  return word;
}

std::string FromWord(QString word) {
  if (word.startsWith(kOperandMark)) word.remove(0, 1);
  const QByteArray bytes = word.toLatin1();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

const OptionSpec kHelpOption = {"help", "", "this text"};

}  // namespace

void CommandLine::Define(QCommandLineParser& parser) const {
  for (const OptionSpec& o : options_) {
    parser.addOption(QCommandLineOption(Latin1(o.name), Latin1(o.help), Latin1(o.value_name)));
  }
  parser.addOption(QCommandLineOption(Latin1(kHelpOption.name), Latin1(kHelpOption.help)));
}

bool CommandLine::Parse(const std::vector<std::string>& args, std::string* error) {
  QStringList words;
  for (const std::string& arg : args) words << ToWord(arg);
  QCommandLineParser parser;
  Define(parser);
  if (!parser.parse(QStringList{QStringLiteral("tolvane-cli")} + words)) {
    *error = FirstFault(args, words);
    return false;
  }
  for (const OptionSpec& o : options_) {
    const QString name = Latin1(o.name);
    if (!parser.isSet(name)) continue;
    values_[std::string(o.name)] =
        o.value_name.empty() ? std::string() : FromWord(parser.value(name));
  }
  for (const QString& word : parser.positionalArguments()) operands_.push_back(FromWord(word));
  help_ = parser.isSet(Latin1(kHelpOption.name));
  return true;
}

// Qt keeps unknown option names apart from a missing or unexpected value, not in the order they
// stand, while the message names the first fault on the line: the one that ends the shortest
// failing beginning of the line, found by halving. Each beginning is closed with a stand-in word,
// so an option whose value the cut removed takes that word instead of failing.
std::string CommandLine::FirstFault(const std::vector<std::string>& args,
                                    const QStringList& words) const {
  const auto fails = [&](qsizetype length) {
    QStringList line = QStringList{QStringLiteral("tolvane-cli")} + words.mid(0, length);
    if (length < words.size()) line << QStringLiteral("x");
    QCommandLineParser parser;
    Define(parser);
    return !parser.parse(line);
  };
  qsizetype good = 0, bad = words.size();  // beginnings of these lengths pass and fail
  while (bad - good > 1) {
    const qsizetype middle = good + (bad - good) / 2;
    (fails(middle) ? bad : good) = middle;
  }
  const std::string& arg = args[static_cast<size_t>(bad - 1)];
  const std::string name = arg.substr(0, arg.find('='));
  bool known = false;
  for (const OptionSpec& o : options_) known = known || name == "--" + std::string(o.name);
  if (!known) return "unknown option " + name;
  if (name.size() < arg.size()) return name + " takes no value";
  return name + " needs a value";
}

std::optional<std::string> CommandLine::Value(std::string_view name) const {
  const auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::optional<int> CommandLine::ParseOrAnswer(const std::vector<std::string>& args,
                                              std::string_view command, std::string_view help,
                                              std::string_view help_end) {
  std::string error;
  if (!Parse(args, &error)) return UsageError(command, error);
  if (!HelpAsked()) return std::nullopt;
  const std::string text = std::string(help) + OptionsHelp() + std::string(help_end);
  std::fputs(text.c_str(), stdout);
  return kExitDone;
}

std::string CommandLine::OptionsHelp() const {
  // Laid out like the hand-written text around it: explanations from the 25th character on.
  constexpr size_t kNameWidth = 20;
  const std::string indent(kNameWidth + 4, ' ');
  std::string text;
  const auto add = [&](const OptionSpec& o) {
    std::string name = "--" + std::string(o.name);
    if (!o.value_name.empty()) name += " " + std::string(o.value_name);
    if (name.size() < kNameWidth) name.resize(kNameWidth, ' ');
    text += "  " + name + "  ";
    for (const char c : o.help) {
      text += c;
      if (c == '\n') text += indent;
    }
    text += '\n';
  };
  for (const OptionSpec& o : options_) add(o);
  add(kHelpOption);
  return text;
}

bool ParseWholeNumber(std::string_view text, int64_t min, int64_t max, int64_t* out) {
  if (text.empty() || text.size() > 18) return false;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return false;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  if (negative) value = -value;
  if (value < min || value > max) return false;
  *out = value;
  return true;
}

bool ResolveProgramFolder(const CommandLine& args, const QString& default_folder, QString* folder,
                          std::string* error) {
  const std::optional<std::string> given_bytes = args.Value("program-folder");
  if (!given_bytes) {
    *folder = default_folder;
    return true;
  }
  const QString given = QString::fromStdString(*given_bytes);
  if (given.isEmpty()) {
    *error = "--program-folder needs a folder";
    return false;
  }
  *folder = QDir(QFileInfo(given).absoluteFilePath()).absolutePath();
  return true;
}

bool RequireFolder(const QString& folder, std::string* error) {
  if (QFileInfo(folder).isDir()) return true;
  *error = "no such folder: " + folder.toStdString();
  return false;
}

int UsageError(std::string_view command, std::string_view message) {
  std::string line = "tolvane-cli";
  if (!command.empty()) line += " " + std::string(command);
  line += ": " + std::string(message);
  if (!command.empty()) line += " (tolvane-cli " + std::string(command) + " --help)";
  line += "\n";
  std::fputs(line.c_str(), stderr);
  return kExitUsage;
}

void WriteLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

void PrintLine(const std::string& line) {
  WriteLine(line);
  std::fflush(stdout);
}

}  // namespace tolvane::cli
