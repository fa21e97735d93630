/*
 * Judges being online from the local network interfaces alone; no packet is sent.
 */
#include "platform/connectivity.h"

#include <QNetworkInterface>

namespace tolvane {

bool SystemConnectivity::IsOnline() {
  const auto interfaces = QNetworkInterface::allInterfaces();
  for (const QNetworkInterface& iface : interfaces) {
    const auto flags = iface.flags();
    // Loopback is up even on a machine without a network, so it must not count.
    if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
        (flags & QNetworkInterface::IsLoopBack)) {
      continue;
    }
    if (!iface.addressEntries().isEmpty()) return true;
  }
  return false;
}

}  // namespace tolvane
