#include "cli/common.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace tolvane::cli {

bool ParseArgs(const std::vector<std::string>& args, const std::vector<OptionDef>& defs,
               ParsedArgs* out, std::string* error) {
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      out->positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "--help") {
      out->help = true;
      continue;
    }
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const OptionDef* def = nullptr;
    for (const OptionDef& s : defs) {
      if (s.name == name) def = &s;
    }
    if (def == nullptr) {
      *error = "unknown option " + name;
      return false;
    }
    if (!def->takes_value) {
      if (eq != std::string::npos) {
        *error = name + " takes no value";
        return false;
      }
      out->flags.insert(name);
      continue;
    }
    if (eq != std::string::npos) {
      out->values[name] = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      out->values[name] = args[++i];
    } else {
      *error = name + " needs a value";
      return false;
    }
  }
  return true;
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

bool ResolveProgramFolder(const ParsedArgs& args, const QString& default_folder, QString* folder,
                          std::string* error) {
  auto it = args.values.find("--program-folder");
  if (it == args.values.end()) {
    *folder = default_folder;
    return true;
  }
  const QString given = QString::fromStdString(it->second);
  const QFileInfo info(given);
  if (given.isEmpty() || !info.isDir()) {
    *error = "no such folder: " + it->second;
    return false;
  }
  *folder = QDir(info.absoluteFilePath()).absolutePath();
  return true;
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

void PrintLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace tolvane::cli
