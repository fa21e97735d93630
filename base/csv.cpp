#include "base/csv.h"

namespace tolvane {

void AppendCsvField(std::string_view text, std::string* out, CsvQuoting quoting) {
  const bool guarded =
      !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
  // The apostrophe itself needs no quotes, so the text alone decides them. (A plain loop:
  // find_first_of searches the set once per character.)
  bool plain = quoting == CsvQuoting::kWhenNeeded;
  for (size_t i = 0; plain && i < text.size(); ++i) {
    const char c = text[i];
    plain = c != ',' && c != '"' && c != '\r' && c != '\n';
  }
  if (plain) {
    if (guarded) out->push_back('\'');
    out->append(text);
    return;
  }
  out->push_back('"');
  if (guarded) out->push_back('\'');
  for (size_t from = 0;;) {
    const size_t quote = text.find('"', from);
    if (quote == std::string_view::npos) {
      out->append(text.substr(from));
      break;
    }
    out->append(text.substr(from, quote + 1 - from)).push_back('"');
    from = quote + 1;
  }
  out->push_back('"');
}

std::string CsvField(std::string_view text, CsvQuoting quoting) {
  std::string field;
  field.reserve(text.size() + 3);
  AppendCsvField(text, &field, quoting);
  return field;
}

}  // namespace tolvane
