// JSON Lines output of the command line: strings are page bytes, written so that readable text
// stays readable and nothing is lost.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crawl/page_state.h"

namespace tolvane::cli {

// A JSON string literal for bytes: every valid UTF-8 sequence as it stands, every other byte
// as \u00XX (its Latin-1 reading), control characters escaped as JSON requires.
std::string JsonString(std::string_view bytes);

// One JSON object, members in the order they are added, strings through JsonString:
//   JsonObject().Add("row", 1).Add("address", address).Text()
class JsonObject {
 public:
  JsonObject& Add(std::string_view name, std::string_view bytes) {
    return AddRaw(name, JsonString(bytes));
  }
  JsonObject& Add(std::string_view name, const char* bytes) {
    return Add(name, std::string_view(bytes));
  }
  JsonObject& Add(std::string_view name, bool value) {
    return AddRaw(name, value ? "true" : "false");
  }
  template <std::integral Number>
  JsonObject& Add(std::string_view name, Number number) {
    return AddRaw(name, std::to_string(number));
  }
  JsonObject& Add(std::string_view name, const JsonObject& object) {
    return AddRaw(name, object.Text());
  }
  // An array of strings.
  JsonObject& Add(std::string_view name, const std::vector<std::string>& strings);

  std::string Text() const { return text_ + "}"; }

 private:
  JsonObject& AddRaw(std::string_view name, std::string_view json);

  std::string text_ = "{";
};

// {"row":N,"address":"...","url":"...","title":"...","marked":false}, with "found":"..." after
// "marked" when the row says how it was found (today's web only)
std::string RowLine(int64_t number, const AddressItem& row);

}  // namespace tolvane::cli
