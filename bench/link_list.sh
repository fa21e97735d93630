#!/bin/sh
# Filing 100,000 and 1,000,000 distinct links into one list (optimised build), beside the
# linear duplicate scan at 1,000 and 10,000 links, in the same run.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BENCH=ON \
  -DTOLVANE_TESTS=OFF -DTOLVANE_GUI=OFF >/dev/null
cmake --build build/bench --target link_list_bench >/dev/null
./build/bench/bench/link_list_bench --benchmark_counters_tabular=true
