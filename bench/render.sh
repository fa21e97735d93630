#!/bin/sh
# Rendering on a mixed web: SITES sites of PAGES pages (default 10 x 20) where one page in ten
# shows its address only once a script has run (bench/render_web.cpp), crawled by tolvane-cli
# on today's web with --render never, auto and always, in turn, against the same web in the
# same run. Prints per mode: pages read, wall seconds, pages per second, the peak memory of
# the program and its browser together (proportional set sizes summed, sampled every 100 ms,
# so memory the browser's processes share is counted once), addresses found and how many of
# them only rendering found; then auto against always: the share of addresses and of time.
#   SITES, PAGES, LATENCY: the web's shape; ROUNDS (default 1): runs per mode, the median
#   printed; BUILD_DIR: where to build (default build/bench).
set -eu
cd "$(dirname "$0")/.."
SITES=${SITES:-10}
PAGES=${PAGES:-20}
LATENCY=${LATENCY:-20}
ROUNDS=${ROUNDS:-1}
BUILD_DIR=${BUILD_DIR:-build/bench}

command -v chromium-headless-shell >/dev/null || {
  echo "render.sh: chromium-headless-shell is not installed (scripts/install-deps.sh)" >&2
  exit 1
}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BENCH=ON \
  -DTOLVANE_TESTS=OFF -DTOLVANE_GUI=OFF >/dev/null
cmake --build "$BUILD_DIR" --target tolvane-cli render_web >/dev/null

work=$(mktemp -d)
web_pid=
cleanup() {
  [ -n "$web_pid" ] && kill "$web_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$BUILD_DIR/bench/render_web" --sites "$SITES" --pages "$PAGES" --latency "$LATENCY" \
  >"$work/web.out" &
web_pid=$!
while [ ! -s "$work/web.out" ]; do sleep 0.1; done
proxy=$(head -n 1 "$work/web.out")

# The proportional set size of a process and all its descendants, in KiB.
tree_pss() {
  pids=$1
  frontier=$1
  while [ -n "$frontier" ]; do
    next=
    for p in $frontier; do
      next="$next $(cat /proc/"$p"/task/*/children 2>/dev/null || true)"
    done
    frontier=$(echo $next)
    pids="$pids $frontier"
  done
  total=0
  for p in $pids; do
    kb=$(awk '/^Pss:/ { print $2; exit }' /proc/"$p"/smaps_rollup 2>/dev/null || true)
    total=$((total + ${kb:-0}))
  done
  echo "$total"
}

# run MODE ROUND: one crawl; appends "pages seconds peak_kib addresses rendered" to MODE.rounds.
run() {
  mode=$1
  folder="$work/$mode.$2"
  mkdir -p "$folder"
  started=$(date +%s.%N)
  "$BUILD_DIR/cli/tolvane-cli" crawl --web=today --render="$mode" --proxy "$proxy" \
    --program-folder "$folder" --stop-number 1000000 http://www.site0.test/ \
    >"$work/$mode.out" 2>"$work/$mode.err" &
  cli=$!
  peak=0
  while kill -0 "$cli" 2>/dev/null; do
    now=$(tree_pss "$cli")
    [ "$now" -gt "$peak" ] && peak=$now
    sleep 0.1
  done
  wait "$cli" || true
  ended=$(date +%s.%N)
  pages=$(sed -n 's/.*"ScanCount":\([0-9]*\).*/\1/p' "$work/$mode.out")
  addresses=$(grep -c '"address"' "$work/$mode.out" || true)
  rendered=$(grep -c '"found":"rendered' "$work/$mode.out" || true)
  echo "$pages $(awk -v a="$started" -v b="$ended" 'BEGIN { print b - a }') $peak $addresses \
$rendered" >>"$work/$mode.rounds"
}

round=1
while [ "$round" -le "$ROUNDS" ]; do
  for mode in never auto always; do run "$mode" "$round"; done
  round=$((round + 1))
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
column() { awk -v c="$2" '{ print $c }' "$work/$1.rounds" | median; }

echo "Mixed web: $SITES sites x $PAGES pages, one page in ten scripted, $LATENCY ms per answer"
printf '%-7s %6s %8s %8s %10s %10s %9s\n' mode pages seconds pages/s "peak MiB" addresses rendered
for mode in never auto always; do
  pages=$(column "$mode" 1)
  seconds=$(column "$mode" 2)
  peak=$(column "$mode" 3)
  printf '%-7s %6s %8.2f %8.1f %10.0f %10s %9s\n' "$mode" "$pages" "$seconds" \
    "$(awk -v p="$pages" -v s="$seconds" 'BEGIN { print p / s }')" \
    "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$(column "$mode" 4)" "$(column "$mode" 5)"
done
awk -v aa="$(column auto 4)" -v wa="$(column always 4)" -v ta="$(column auto 2)" \
  -v tw="$(column always 2)" 'BEGIN {
    printf "auto / always: %.1f %% of the addresses in %.1f %% of the time\n",
      100 * aa / wa, 100 * ta / tw }'
