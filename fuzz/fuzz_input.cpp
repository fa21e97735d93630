/*
 * Prints the failed check's text to stderr, then aborts the process.
 */
#include "fuzz/fuzz_input.h"

#include <cstdio>
#include <cstdlib>

namespace tolvane::fuzz {

void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace tolvane::fuzz
