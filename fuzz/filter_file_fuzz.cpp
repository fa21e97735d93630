// The filter file loader and the pattern compiler over any file: the words it finds compile
// (or are named as unusable) and the filters then judge an address without failing.
#include <cstdint>
#include <string>

#include "filters/filter_set.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvane;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  FilterSet filters;
  ParseFilterText(bytes, filters);
  filters.Compile();
  FUZZ_CHECK(filters.RemovePattern == CompilePattern(filters.RemoveWords));
  FUZZ_CHECK(filters.ExtractPattern == CompilePattern(filters.ExtractWords));
  FUZZ_CHECK(filters.HasInvalidRemoveWords() || filters.HasInvalidExtractWords() ||
             filters.InvalidWordsMessage().empty());

  const FilterSwitches both{true, true};
  filters.Judge("info.sales@example.com", both);
  filters.Judge(bytes, both);

  // What the file writer makes of these words reads back as the same words, unless a word
  // holds one of the tag texts, which the writer refuses.
  if (UnwritableFilterWord(filters).empty()) {
    FilterSet again;
    ParseFilterText(FilterFileText(filters, "Orvast Tolvane, http://www.tolvane.example"), again);
    FUZZ_CHECK(again.RemoveWords == filters.RemoveWords);
    FUZZ_CHECK(again.ExtractWords == filters.ExtractWords);
  }
  return 0;
}
