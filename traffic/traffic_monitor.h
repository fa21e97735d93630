// The receive rate in panel 4 of the main window: the tray form's two traffic timers call
// FormatFluxTick (tmrFormatFlux, 10 ms) and FluxTick (tmrFlux, 500 ms).
//
// The interface table is read by the 500 ms sample, not on every 10 ms tick: only the sample
// uses it, and reading it a hundred times a second cost about 1% of a core (bench/traffic.sh).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "traffic/ip_helper.h"

namespace tolvane {

inline constexpr int kFluxIntervalMs = 500;
inline constexpr int kFormatFluxIntervalMs = 10;

class TrafficMonitor {
 public:
  explicit TrafficMonitor(CIpHelper& helper) : helper_(helper) {}

  // tmrFormatFlux. Nothing is shown from it and the table is read by the sample, so it reads
  // nothing; the row the last sample read stays at hand in FirstInterface().
  void FormatFluxTick() {}

  // tmrFlux: reads the table afresh, samples the received total and returns panel 4's text,
  // the number of 1024-byte units received since the previous sample followed by " Kbps".
  // The first sample shows 0.
  std::string FluxTick();

  int64_t TrafficRate() const { return traffic_rate_; }
  const std::optional<CInterface>& FirstInterface() const { return first_interface_; }

 private:
  CIpHelper& helper_;
  uint64_t traffic_in_ = 0;  // the total at the previous sample; 0 before the first
  int64_t traffic_rate_ = 0;
  std::optional<CInterface> first_interface_;
};

}  // namespace tolvane
