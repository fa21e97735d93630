#!/bin/sh
# The results store's cost, in one run:
# 1. CPU: a 20,000-page crawl (1,000 sites of 20 pages, as bench/crawl.sh builds them) by
#    tolvane-cli, then the store's own share of it: every page's addresses that crawl stored,
#    recorded again as a crawl records them (each page logged, pages folded into the store a
#    batch at a time) into a new store (store_bench replay).
#    Prints both CPU times and the store's share of the crawl's.
# 2. Export: a store of 1,000,000 addresses, written out as CSV by tolvane-cli export and by
#    sqlite3 -csv of the same query (the same columns and texts), each ROUNDS times (default 3)
#    taking turns; medians of the wall seconds.
#   SITES, PAGES, LATENCY, ROWS: the sizes; BUILD_DIR: where to build (default build/bench).
set -eu
cd "$(dirname "$0")/.."
SITES=${SITES:-1000}
PAGES=${PAGES:-20}
LATENCY=${LATENCY:-50}
ROWS=${ROWS:-1000000}
ROUNDS=${ROUNDS:-3}
BUILD_DIR=${BUILD_DIR:-build/bench}

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BENCH=ON \
  -DTOLVANE_TESTS=OFF -DTOLVANE_GUI=OFF >/dev/null
cmake --build "$BUILD_DIR" --target tolvane-cli crawl_web store_bench >/dev/null

work=$(mktemp -d)
web_pid=
cleanup() {
  [ -n "$web_pid" ] && kill "$web_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$BUILD_DIR/bench/crawl_web" --sites "$SITES" --pages "$PAGES" --latency "$LATENCY" \
  --in-flight "$work/in-flight" >"$work/web.out" &
web_pid=$!
while [ ! -s "$work/web.out" ]; do sleep 0.1; done
proxy=$(head -n 1 "$work/web.out")

mkdir -p "$work/crawl"
/usr/bin/time -f "%U %S" -o "$work/crawl.time" "$BUILD_DIR/cli/tolvane-cli" crawl \
  --program-folder "$work/crawl" --proxy "$proxy" --web classic www.site0.test \
  >"$work/crawl.out" 2>"$work/crawl.err"
kill "$web_pid" 2>/dev/null || true
web_pid=
read -r user sys <"$work/crawl.time"
crawl_cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')
mkdir -p "$work/replay"
set -- $("$BUILD_DIR/bench/store_bench" replay "$work/crawl/Results.sqlite" "$work/replay")
printf 'crawl: %s pages scanned, CPU %.2f s; the store: %s pages with %s addresses, CPU %.3f s = %.2f %% of the crawl\n' \
  "$(tail -n 1 "$work/crawl.out" | sed 's/.*"ScanCount":\([0-9]*\).*/\1/')" "$crawl_cpu" \
  "$1" "$2" "$3" "$(awk -v a="$3" -v b="$crawl_cpu" 'BEGIN { print 100 * a / b }')"

mkdir -p "$work/big"
"$BUILD_DIR/bench/store_bench" fill "$work/big/Results.sqlite" "$ROWS" bench_en
query="SELECT address,url,title,found,CASE marked WHEN 1 THEN 'true' ELSE 'false' END,
  strftime('%Y-%m-%dT%H:%M:%SZ',first_seen/1000,'unixepoch'),context,
  strftime('%Y-%m-%dT%H:%M:%SZ',last_seen/1000,'unixepoch'),pages,project
  FROM findings WHERE project='bench_en' ORDER BY id"
seconds() { /usr/bin/time -f "%e" -o "$work/t" "$@" >/dev/null 2>&1; cat "$work/t"; }
round=1
while [ "$round" -le "$ROUNDS" ]; do
  seconds "$BUILD_DIR/cli/tolvane-cli" export --program-folder "$work/big" --format csv \
    --output "$work/tolvane.csv" bench >>"$work/tolvane.rounds"
  seconds sh -c "sqlite3 -csv -header '$work/big/Results.sqlite' \"$query\" >'$work/sqlite3.csv'" \
    >>"$work/sqlite3.rounds"
  round=$((round + 1))
done
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
t=$(median "$work/tolvane.rounds")
s=$(median "$work/sqlite3.rounds")
printf 'export of %s rows: tolvane-cli export %.2f s (%s lines), sqlite3 -csv %.2f s (%s lines): %.2fx\n' \
  "$ROWS" "$t" "$(wc -l <"$work/tolvane.csv")" "$s" "$(wc -l <"$work/sqlite3.csv")" \
  "$(awk -v a="$s" -v b="$t" 'BEGIN { print a / b }')"
