#!/bin/sh
# Builds the libFuzzer targets of fuzz/ with clang (-fsanitize=fuzzer,address,undefined) in
# build/fuzz and runs each for SECONDS (default 300), two at a time. The committed seeds in
# fuzz/corpus/<target>/ are read, never written: what a run learns goes to
# build/fuzz/corpus/<target>/, and inputs that fail to build/fuzz/findings/<target>/.
# Usage: bench/fuzz.sh [SECONDS] [TARGET...]   (SECONDS 0: build only)
set -eu
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-300}
[ $# -gt 0 ] && shift
TARGETS=${*:-"page_scanner_fuzz absolute_link_fuzz data_file_fuzz report_fuzz filter_file_fuzz
  numeric_prefix_fuzz upgrade_page_fuzz warc_reader_fuzz robots_fuzz web_address_fuzz"}
JOBS=${FUZZ_JOBS:-2}
OUT=build/fuzz

if ! command -v clang++ >/dev/null 2>&1 ||
   ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends clang libclang-rt-14-dev
fi

FLAGS="-O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
CC=clang CXX=clang++ cmake -S . -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DTOLVANE_FUZZ=ON -DTOLVANE_TESTS=OFF -DTOLVANE_GUI=OFF -DTOLVANE_SANITIZE=OFF \
  -DCMAKE_CXX_FLAGS="$FLAGS" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
# shellcheck disable=SC2086
cmake --build "$OUT" --target $TARGETS
[ "$SECONDS_EACH" -gt 0 ] || exit 0

run_one() {
  t=$1
  mkdir -p "$OUT/corpus/$t" "$OUT/findings/$t"
  start=$(date +%s)
  # -timeout: one input taking 10 s is a finding (a page must scan in linear time);
  # -rss_limit_mb: so is one needing 2 GB.
  # Targets that read files make them in TMPDIR: memory-backed when the machine has it.
  [ -d /dev/shm ] && export TMPDIR=/dev/shm
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$OUT/fuzz/$t" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$OUT/findings/$t/" \
    "$OUT/corpus/$t" "fuzz/corpus/$t" >"$OUT/$t.log" 2>&1 || true
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$OUT/$t.log" | tail -1)
  found=$(find "$OUT/findings/$t" -type f | wc -l)
  units=$(find "$OUT/corpus/$t" -type f | wc -l)
  echo "$t: ${runs:-?} executions in $(($(date +%s) - start)) s, corpus $units, findings $found"
}

running=0
for t in $TARGETS; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$JOBS" ]; then
    wait
    running=0
  fi
done
wait
