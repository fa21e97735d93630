#include "base/csv.h"

namespace tolvane {

std::string CsvField(std::string_view text, CsvQuoting quoting) {
  std::string field;
  field.reserve(text.size() + 3);
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
    field += '\'';
  }
  field.append(text);
  if (quoting == CsvQuoting::kWhenNeeded && field.find_first_of(",\"\r\n") == std::string::npos) {
    return field;
  }
  std::string quoted = "\"";
  for (const char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace tolvane
