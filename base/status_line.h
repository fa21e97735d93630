// One line on a terminal that a long run redraws to show it is moving (records read, rows
// written, pages crawled). Whatever else goes to the same terminal clears it first.
#pragma once

#include <chrono>
#include <cstdio>
#include <string_view>

namespace tolvane {

class StatusLine {
 public:
  // Nothing is drawn unless `shown` (the caller knows whether its stream is a terminal).
  explicit StatusLine(bool shown, std::FILE* to = stderr) : shown_(shown), to_(to) {}

  bool Shown() const { return shown_; }
  // Whether a redraw is worth it: nothing was drawn yet, or the last drawing is a fifth of a
  // second old. A terminal redrawn more often only flickers.
  bool Due() const;
  // The line replaced by `text`.
  void Draw(std::string_view text);
  // Draw, with printf's formatting.
  void Drawf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The line emptied, when something is on it.
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  bool shown_;
  std::FILE* to_;
  bool drawn_ = false;
  Clock::time_point last_{};  // of the last drawing; the epoch before the first
};

}  // namespace tolvane
