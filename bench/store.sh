#!/bin/sh
# The results store's cost, in one run:
# 1. CPU: a 20,000-page crawl (1,000 sites of 20 pages, as bench/crawl.sh builds them) by
#    tolvane-cli, then the store's own share of it: every page's addresses that crawl stored,
#    recorded again as a crawl records them (each page logged, pages folded into the store a
#    batch at a time) into a new store (store_bench replay), ROUNDS times (default 3).
#    Prints both CPU times (the replay's median) and the store's share of the crawl's.
# 2. Export: a store of 1,000,000 addresses, written out as CSV by tolvane-cli export and by
#    sqlite3 -csv of the same query (the same columns and texts), each ROUNDS times taking
#    turns; medians of the wall seconds. sqlite3 runs the query as written (its plan sorts
#    the project's rows found through the index) and, as a second peer, told to read the
#    table in row order as tolvane-cli does for a project holding most of the store.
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
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
round=1
while [ "$round" -le "$ROUNDS" ]; do
  rm -rf "$work/replay"
  mkdir -p "$work/replay"
  set -- $("$BUILD_DIR/bench/store_bench" replay "$work/crawl/Results.sqlite" "$work/replay")
  echo "$3" >>"$work/replay.rounds"
  round=$((round + 1))
done
store_cpu=$(median "$work/replay.rounds")
printf 'crawl: %s pages scanned, CPU %.2f s; the store: %s pages with %s addresses, CPU %.3f s (median of %s: %s) = %.2f %% of the crawl\n' \
  "$(tail -n 1 "$work/crawl.out" | sed 's/.*"ScanCount":\([0-9]*\).*/\1/')" "$crawl_cpu" \
  "$1" "$2" "$store_cpu" "$ROUNDS" "$(tr '\n' ' ' <"$work/replay.rounds" | sed 's/ $//')" \
  "$(awk -v a="$store_cpu" -v b="$crawl_cpu" 'BEGIN { print 100 * a / b }')"

mkdir -p "$work/big"
"$BUILD_DIR/bench/store_bench" fill "$work/big/Results.sqlite" "$ROWS" bench_en
query="SELECT address,url,title,found,CASE marked WHEN 1 THEN 'true' ELSE 'false' END,
  strftime('%Y-%m-%dT%H:%M:%SZ',first_seen/1000,'unixepoch'),context,
  strftime('%Y-%m-%dT%H:%M:%SZ',last_seen/1000,'unixepoch'),pages,project
  FROM findings WHERE project='bench_en' ORDER BY id"
in_order=$(echo "$query" | sed 's/FROM findings/FROM findings NOT INDEXED/')
seconds() { /usr/bin/time -f "%e" -o "$work/t" "$@" >/dev/null 2>&1; cat "$work/t"; }
round=1
while [ "$round" -le "$ROUNDS" ]; do
  seconds "$BUILD_DIR/cli/tolvane-cli" export --program-folder "$work/big" --format csv \
    --output "$work/tolvane.csv" bench >>"$work/tolvane.rounds"
  seconds sh -c "sqlite3 -csv -header '$work/big/Results.sqlite' \"$query\" >'$work/sqlite3.csv'" \
    >>"$work/sqlite3.rounds"
  seconds sh -c "sqlite3 -csv -header '$work/big/Results.sqlite' \"$in_order\" >'$work/in_order.csv'" \
    >>"$work/in_order.rounds"
  round=$((round + 1))
done
t=$(median "$work/tolvane.rounds")
s=$(median "$work/sqlite3.rounds")
o=$(median "$work/in_order.rounds")
rounds() { tr '\n' ' ' <"$1" | sed 's/ $//'; }
# The same rows, byte for byte once the header and the line ends are left aside.
tail -n +2 "$work/tolvane.csv" | tr -d '\r' >"$work/tolvane.body"
for peer in sqlite3 in_order; do
  if ! tail -n +2 "$work/$peer.csv" | tr -d '\r' | cmp -s - "$work/tolvane.body"; then
    echo "tolvane-cli export and sqlite3 ($peer) wrote different rows" >&2
    exit 1
  fi
done
printf 'export of %s rows (medians of %s rounds): tolvane-cli export %.2f s (%s lines; %s), sqlite3 -csv %.2f s (%s lines; %s): %.2fx; sqlite3 -csv reading in row order %.2f s (%s): %.2fx\n' \
  "$ROWS" "$ROUNDS" "$t" "$(wc -l <"$work/tolvane.csv")" "$(rounds "$work/tolvane.rounds")" \
  "$s" "$(wc -l <"$work/sqlite3.csv")" "$(rounds "$work/sqlite3.rounds")" \
  "$(awk -v a="$s" -v b="$t" 'BEGIN { print a / b }')" "$o" "$(rounds "$work/in_order.rounds")" \
  "$(awk -v a="$o" -v b="$t" 'BEGIN { print a / b }')"
