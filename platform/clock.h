#pragma once

#include <string>

namespace tolvane {

// The engine reads time only through this, so tests can step it without waiting.
class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds on a steady scale for the watchdogs. A steady clock instead of seconds since
  // midnight keeps the 15- and 30-second rules working across midnight.
  virtual double Now() const = 0;
  // The current time of day in the system's time format, for status texts.
  virtual std::string TimeOfDay() const = 0;
};

class SystemClock : public Clock {
 public:
  double Now() const override;
  std::string TimeOfDay() const override;
};

}  // namespace tolvane
