#!/bin/sh
# A whole crawl of about 2,000 pages (100 sites of 20 pages) on the local test web, every
# answer 50 ms late, by tolvane-cli and, in the same run and against the same web, by
# wget -r and wget2 -r --max-threads=20. Every crawler asks for the same 2,000 addresses (see
# bench/crawl_web.cpp). Prints pages per second, CPU seconds per 1,000 pages, peak memory and
# addresses found. Installs wget, wget2 and time with apt when they are missing (needs root).
#   SITES, PAGES, LATENCY: the web's shape; BUILD_DIR: where to build (default build/bench).
set -eu
cd "$(dirname "$0")/.."
SITES=${SITES:-100}
PAGES=${PAGES:-20}
LATENCY=${LATENCY:-50}
BUILD_DIR=${BUILD_DIR:-build/bench}

if ! command -v wget >/dev/null || ! command -v wget2 >/dev/null || [ ! -x /usr/bin/time ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends wget wget2 time \
    >/dev/null
fi

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BENCH=ON \
  -DTOLVANE_TESTS=OFF -DTOLVANE_GUI=OFF >/dev/null
cmake --build "$BUILD_DIR" --target tolvane-cli crawl_web >/dev/null

work=$(mktemp -d)
web_pid=
cleanup() {
  [ -n "$web_pid" ] && kill "$web_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$BUILD_DIR/bench/crawl_web" --sites "$SITES" --pages "$PAGES" --latency "$LATENCY" \
  >"$work/web.out" &
web_pid=$!
while [ ! -s "$work/web.out" ]; do sleep 0.1; done
proxy=$(head -n 1 "$work/web.out")
start=http://www.site0.test/
address_re='[a-z0-9._%+-]+@[a-z0-9.-]+\.[a-z]{2,4}'

# measure NAME COMMAND...: wall seconds, user + system seconds and peak RSS of one run.
measure() {
  name=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/$name.time" "$@" >"$work/$name.out" 2>"$work/$name.err"
}

mkdir "$work/tolvane"
measure tolvane "$BUILD_DIR/cli/tolvane-cli" crawl --program-folder "$work/tolvane" \
  --proxy "$proxy" www.site0.test
tolvane_pages=$(tail -n 1 "$work/tolvane.out" | sed 's/.*"ScanCount":\([0-9]*\).*/\1/')
tolvane_addresses=$(tail -n 1 "$work/tolvane.out" | sed 's/.*"AddressCount":\([0-9]*\).*/\1/')

export http_proxy="http://$proxy/"
measure wget wget -q -r -l inf -H -D test -e robots=off -P "$work/wget" "$start" || true
measure wget2 wget2 -q -r --max-threads=20 -H --domains=test --robots=off -P "$work/wget2" \
  "$start" || true
unset http_proxy

files() { find "$1" -type f | wc -l; }
addresses() { grep -rhoiE "$address_re" "$1" | tr 'A-Z' 'a-z' | sort -u | wc -l; }

printf '%s sites x %s pages, %s ms per answer, %s\n\n' "$SITES" "$PAGES" "$LATENCY" \
  "$(uname -m), $(nproc) cores"
printf '%-34s %6s %8s %8s %14s %9s %10s\n' crawler pages seconds pages/s "CPU s/1000 p" "peak MB" \
  addresses
row() {
  read -r wall user sys rss <"$work/$1.time"
  awk -v n="$2" -v p="$3" -v w="$wall" -v u="$user" -v s="$sys" -v r="$rss" -v a="$4" \
    'BEGIN { printf "%-34s %6d %8.2f %8.1f %14.3f %9.1f %10d\n", n, p, w, p / w,
             (u + s) * 1000 / p, r / 1024, a }'
}
row tolvane "tolvane-cli crawl" "$tolvane_pages" "$tolvane_addresses"
row wget "wget -r" "$(files "$work/wget")" "$(addresses "$work/wget")"
row wget2 "wget2 -r --max-threads=20" "$(files "$work/wget2")" "$(addresses "$work/wget2")"
