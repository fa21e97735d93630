#!/bin/sh
# The hostile corner of the local test web crawled whole on the optimised build, each crawl in
# a process of its own: the peak resident memory the test reports (ru_maxrss; the test web
# runs in the same process). Beside them today's hostile corner, crawled by tolvane-cli --web
# today in a process of its own (ru_maxrss of that process alone). Then malformed files of
# 64 MB and 1 GB loaded beside a plain read of each (bench/malformed_files_bench.cpp); the 1 GB
# files need some 6 GB of disk.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build/bench-hostile -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BENCH=ON \
  -DTOLVANE_TESTS=ON -DTOLVANE_GUI=OFF -DTOLVANE_SANITIZE=OFF >/dev/null
cmake --build build/bench-hostile --target hostile_tests tolvane-cli malformed_files_bench >/dev/null

for crawl in TheCornerEndsByItselfWithTheWellFormedAddresses \
             EveryTrapWalkedOnTheMainChannelThenStopped; do
  QT_QPA_PLATFORM=offscreen ./build/bench-hostile/tests/hostile/hostile_tests \
    --gtest_filter="HostileCrawl.$crawl" | grep -E "peak memory|OK|FAILED"
done
QT_QPA_PLATFORM=offscreen ./build/bench-hostile/tests/hostile/hostile_tests \
  --gtest_filter="TodayHostileCrawl.*" | grep -E "peak memory|OK|FAILED"
./build/bench-hostile/bench/malformed_files_bench --benchmark_counters_tabular=true "$@"
