#include "cli/json.h"

namespace tolvane::cli {

std::string RowLine(int64_t number, const AddressItem& row) {
  JsonObject line;
  line.Add("row", number)
      .Add("address", row.Address)
      .Add("url", row.URL)
      .Add("title", row.Title)
      .Add("marked", row.Marked);
  // Only today's web says how a row was found; classic lines stay as they always were.
  if (!row.Found.empty()) line.Add("found", row.Found);
  if (!row.Context.empty()) line.Add("context", row.Context);
  return line.Text();
}

}  // namespace tolvane::cli
