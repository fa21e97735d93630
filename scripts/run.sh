#!/bin/sh
# Installs, builds (optimised) and starts the desktop program.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_TESTS=OFF
cmake --build build/release
exec ./build/release/tolvane "$@"
