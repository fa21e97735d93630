#include "traffic/traffic_monitor.h"

namespace tolvane {

std::string TrafficMonitor::FluxTick() {
  const CInterfaces& interfaces = helper_.Interfaces();
  if (interfaces.Count() > 0) {
    first_interface_ = interfaces.Item(1);
  } else {
    first_interface_.reset();
  }
  const uint64_t value = helper_.BytesReceived();
  if (traffic_in_ == 0) traffic_in_ = value;
  // A total that falls (an interface went away, a counter was reset or wrapped) would give a
  // negative or absurd rate; that sample shows 0 and the next one counts from the new total.
  const uint64_t received = value >= traffic_in_ ? value - traffic_in_ : 0;
  traffic_rate_ = static_cast<int64_t>(received / 128 / 8);
  traffic_in_ = value;
  return std::to_string(traffic_rate_) + " Kbps";
}

}  // namespace tolvane
