// A connection the test switches off and on, counting how often it was asked.
#pragma once

#include "platform/connectivity.h"

namespace tolvane {

class FakeConnectivity : public Connectivity {
 public:
  bool IsOnline() override {
    ++checks;
    return online;
  }
  bool online = true;
  int checks = 0;
};

}  // namespace tolvane
