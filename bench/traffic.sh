#!/bin/sh
# The cost of reading the interface table on every 10 ms tick (optimised build): one rebuild
# beside the bare file read, and one second of the timer with and without the rebuild.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BENCH=ON \
  -DTOLVANE_TESTS=OFF -DTOLVANE_GUI=OFF >/dev/null
cmake --build build/bench --target traffic_bench >/dev/null
./build/bench/bench/traffic_bench --benchmark_counters_tabular=true
