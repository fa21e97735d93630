// The upgrade page reader over any delivered page: whatever it holds, the check ends once.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "upgrade/upgrade_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvane;
  const std::string page(reinterpret_cast<const char*>(data), size);
  int dialogs = 0;
  int ended = 0;
  UpgradeCheck check([&] { ++dialogs; }, [&] { ++ended; });
  check.ParseUpgradeHtml(page);
  FUZZ_CHECK(ended == 1);
  FUZZ_CHECK(dialogs == (NamesNewerRelease(page) ? 1 : 0));
  return 0;
}
