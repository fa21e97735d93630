// CSV fields for the program's outputs (RFC 4180: fields holding a comma, a quote or a line
// break are quoted, a quote inside doubled).
#pragma once

#include <string>
#include <string_view>

namespace tolvane {

enum class CsvQuoting { kWhenNeeded, kAlways };

// A field's text as one CSV field. A page title or address is the page's text, and a
// spreadsheet runs a cell that starts as a formula does: such a field is kept as text by a
// leading apostrophe.
std::string CsvField(std::string_view text, CsvQuoting quoting = CsvQuoting::kWhenNeeded);
// The same field appended to out, for writers of many rows.
void AppendCsvField(std::string_view text, std::string* out,
                    CsvQuoting quoting = CsvQuoting::kWhenNeeded);

}  // namespace tolvane
