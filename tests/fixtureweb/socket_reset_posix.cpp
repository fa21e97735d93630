#include <sys/socket.h>

#include "tests/fixtureweb/server.h"

namespace tolvane::fixture {

void ArmAbortiveClose(qintptr descriptor) {
  // A zero linger time makes close() send RST and drop whatever is unsent: a server that
  // falls over mid-answer, not one that finishes politely.
  linger option{};
  option.l_onoff = 1;
  option.l_linger = 0;
  setsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

}  // namespace tolvane::fixture
