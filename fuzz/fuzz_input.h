// Splitting one fuzzer input into the pieces a target needs, so a single byte string can
// steer settings, keys and page text at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane::fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  // One byte, or 0 when none is left.
  uint8_t Byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }
  // Up to the next NUL byte (which is dropped), or everything left.
  std::string_view Piece() {
    const size_t nul = rest_.find('\0');
    const std::string_view piece = rest_.substr(0, nul);
    rest_.remove_prefix(nul == std::string_view::npos ? rest_.size() : nul + 1);
    return piece;
  }
  std::string_view Rest() {
    const std::string_view all = rest_;
    rest_ = {};
    return all;
  }

 private:
  std::string_view rest_;
};

// Aborts with a message, so a broken promise shows as a finding like a crash does.
[[noreturn]] void Fail(const char* what);
#define FUZZ_CHECK(condition)                                             \
  do {                                                                    \
    if (!(condition)) ::tolvane::fuzz::Fail("check failed: " #condition); \
  } while (0)

}  // namespace tolvane::fuzz
