// JSON Lines output of the command line: strings are page bytes, written so that readable text
// stays readable and nothing is lost.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/page_state.h"

namespace tolvane::cli {

// A JSON string literal for bytes: every valid UTF-8 sequence as it stands, every other byte
// as \u00XX (its Latin-1 reading), control characters escaped as JSON requires.
std::string JsonString(std::string_view bytes);

inline const char* JsonBool(bool value) { return value ? "true" : "false"; }

// {"row":N,"address":"...","url":"...","title":"...","marked":false}
std::string RowLine(int64_t number, const AddressItem& row);

}  // namespace tolvane::cli
