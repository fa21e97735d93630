// The six languages a keyword project can search in, in the order the Search setting numbers
// them: the one table the options dialog, the project box, the project names and the result
// page addresses all read.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tolvane {

struct SearchLanguage {
  std::string_view code;  // as result page addresses and project names carry it
  std::string_view name;  // as the options dialog shows it
};

inline constexpr std::array<SearchLanguage, 6> kSearchLanguages = {{
    {"en", "English"},
    {"fr", "French"},
    {"de", "German"},
    {"it", "Italian"},
    {"es", "Spanish"},
    {"ja", "Japanese"},
}};

// The language a Search setting names; nullptr for a value outside the table.
constexpr const SearchLanguage* LanguageOfSearch(int64_t search) {
  if (search < 0 || search >= static_cast<int64_t>(kSearchLanguages.size())) return nullptr;
  return &kSearchLanguages[static_cast<size_t>(search)];
}

// Whether code is one of the six codes, exactly (lower case).
constexpr bool IsLanguageCode(std::string_view code) {
  for (const SearchLanguage& language : kSearchLanguages) {
    if (language.code == code) return true;
  }
  return false;
}

}  // namespace tolvane
