// JSON text for the program's outputs: strings are page bytes, written so that readable text
// stays readable and nothing is lost.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// How control characters are written. kShortForms: JSON's short forms where it has one (\b \f
// \n \r \t), \u00XX for the rest. kExportForms: \n \r \t, and \u00XX for every other control
// and for DEL, as export files have always written them.
enum class JsonControls { kShortForms, kExportForms };

// A JSON string literal for bytes: every valid UTF-8 sequence as it stands, every other byte
// as \u00XX (its Latin-1 reading), control characters escaped as JSON requires.
std::string JsonString(std::string_view bytes, JsonControls controls = JsonControls::kShortForms);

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

}  // namespace tolvane
