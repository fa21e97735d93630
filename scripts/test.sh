#!/bin/sh
# Installs, builds once with AddressSanitizer and UndefinedBehaviorSanitizer, runs every test.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_SANITIZE=ON -DTOLVANE_TESTS=ON \
  -DTOLVANE_WERROR=ON
cmake --build build/test
cd build/test
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0
ctest --output-on-failure -j2 --timeout 600
