// The settings' numeric-prefix reader over any stored text, at both widths it is used with.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "config/settings.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvane;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const double value = NumericPrefixValue(text);
  FUZZ_CHECK(!std::isnan(value));
  // An empty result skips both checks, so a refused text passes whatever its value.
  if (auto v = ReadNumericPrefix(text, kInt16Min, kInt16Max)) {
    FUZZ_CHECK(*v >= kInt16Min && *v <= kInt16Max);
    // Half a unit leaves room for rounding to nearest but not for truncation: 2.7 may read as 3,
    // not as 2.
    FUZZ_CHECK(std::fabs(static_cast<double>(*v) - value) <= 0.5);
  }
  if (auto v = ReadNumericPrefix(text, kInt32Min, kInt32Max)) {
    FUZZ_CHECK(*v >= kInt32Min && *v <= kInt32Max);
    // A double holds each 32-bit integer exactly, so the cast adds no error.
    FUZZ_CHECK(std::fabs(static_cast<double>(*v) - value) <= 0.5);
  }
  return 0;
}
