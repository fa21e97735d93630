// The Proxy setting, "host:port". Read here only, so the read service, the updater and
// tolvane-cli agree on what a text means.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane {

struct ProxySetting {
  enum class Kind {
    kDirect,     // empty: no proxy
    kProxy,      // host and port are usable
    kMalformed,  // no colon, nothing before it, no usable port
  };
  Kind kind = Kind::kDirect;
  // What stands before the last colon, so an IPv6 address keeps its colons; brackets stay.
  // Set for a malformed text too when it has a colon.
  std::string host;
  uint16_t port = 0;  // kProxy only
};

enum class ProxySyntax {
  // A stored setting, read as it always has been: the port may have blanks around it.
  kStored,
  // A typed --proxy: no blank, tab or '/' anywhere, the port plain digits (a plus allowed).
  // Whatever it accepts, kStored reads the same.
  kTyped,
};

ProxySetting ParseProxy(std::string_view text, ProxySyntax syntax = ProxySyntax::kStored);

}  // namespace tolvane
