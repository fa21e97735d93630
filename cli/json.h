// The result rows of the command line as JSON Lines.
#pragma once

#include <cstdint>
#include <string>

#include "base/json.h"
#include "crawl/page_state.h"

namespace tolvane::cli {

// {"row":N,"address":"...","url":"...","title":"...","marked":false}, with "found":"..." after
// "marked" when the row says how it was found (today's web only)
std::string RowLine(int64_t number, const AddressItem& row);

}  // namespace tolvane::cli
