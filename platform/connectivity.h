#pragma once

namespace tolvane {

// Whether the machine has a network connection. Injected so tests can go offline.
class Connectivity {
 public:
  virtual ~Connectivity() = default;
  virtual bool IsOnline() = 0;
};

// Online when some interface is up, running, not loopback and has an address.
class SystemConnectivity : public Connectivity {
 public:
  bool IsOnline() override;
};

}  // namespace tolvane
