#!/bin/sh
# Writing and re-loading a report of 10,000 and 100,000 rows and a data file of 100,000 and
# 1,000,000 links (optimised build), both sizes of each in the same run.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BENCH=ON \
  -DTOLVANE_TESTS=OFF -DTOLVANE_GUI=OFF >/dev/null
cmake --build build/bench --target projects_bench >/dev/null
./build/bench/bench/projects_bench --benchmark_counters_tabular=true "$@"
