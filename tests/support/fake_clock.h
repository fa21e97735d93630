// A clock the test steps by hand, so the watchdogs fire in microseconds.
#pragma once

#include <string>

#include "platform/clock.h"

namespace tolvane {

class FakeClock : public Clock {
 public:
  double Now() const override { return now_; }
  std::string TimeOfDay() const override { return time_of_day_; }
  void Advance(double seconds) { now_ += seconds; }
  void SetTimeOfDay(std::string text) { time_of_day_ = std::move(text); }

 private:
  double now_ = 1000.0;
  std::string time_of_day_ = "12:00:00";
};

}  // namespace tolvane
