/*
 * Redraws one terminal line in place: each drawing returns to the line's start, erases it, writes
 * the text with no line break and flushes, so it shows at once.
 */
#include "base/status_line.h"

#include <cstdarg>
#include <string>

namespace tolvane {

namespace {
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
constexpr std::string_view kEraseLine = "\r\033[K";
}  // namespace

bool StatusLine::Due() const {
  return last_ == Clock::time_point{} || Clock::now() - last_ >= kRedrawInterval;
}

void StatusLine::Draw(std::string_view text) {
  if (!shown_) return;
  std::string line(kEraseLine);
  line.append(text);
  std::fwrite(line.data(), 1, line.size(), to_);
  std::fflush(to_);
  drawn_ = true;
  last_ = Clock::now();
}

void StatusLine::Drawf(const char* format, ...) {
  if (!shown_) return;
  // Holds 511 bytes and the closing zero; vsnprintf cuts longer text off.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Draw(text);
}

void StatusLine::Clear() {
  // last_ stays as it is, so Due still counts from the last drawing.
  if (!drawn_) return;
  std::fwrite(kEraseLine.data(), 1, kEraseLine.size(), to_);
  std::fflush(to_);
  drawn_ = false;
}

}  // namespace tolvane
