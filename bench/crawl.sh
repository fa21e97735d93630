#!/bin/sh
# A whole crawl of about 2,000 pages (100 sites of 20 pages) on the local test web, every
# answer 50 ms late, by tolvane-cli and, in the same run and against the same web, by
# wget -r and wget2 -r --max-threads=20. Every crawler asks for the same 2,000 addresses (see
# bench/crawl_web.cpp). Prints pages per second, CPU seconds per 1,000 pages, peak memory and
# addresses found. Installs wget, wget2 and time with apt when they are missing (needs root).
# Each crawler runs ROUNDS times (default 3), the three taking turns; medians are printed.
# For tolvane-cli also the most sockets it held open at once (sampled every 50 ms). wget2 runs
# twice: without robots.txt (the same 2,000 requests as the classic crawl) and, as it does by
# default, reading each host's robots.txt first (the same 2,100 as today's crawl). "per host"
# is the most requests one host had in flight at once, in any round (the web counts them).
#   SITES, PAGES, LATENCY: the web's shape; BUILD_DIR: where to build (default build/bench);
#   WGET=0 leaves out wget -r, which needs about 100 s per 2,000 pages.
set -eu
cd "$(dirname "$0")/.."
SITES=${SITES:-100}
PAGES=${PAGES:-20}
LATENCY=${LATENCY:-50}
ROUNDS=${ROUNDS:-3}
WGET=${WGET:-1}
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
  --in-flight "$work/in-flight" >"$work/web.out" &
web_pid=$!
while [ ! -s "$work/web.out" ]; do sleep 0.1; done
proxy=$(head -n 1 "$work/web.out")
start=http://www.site0.test/
address_re='[a-z0-9._%+-]+@[a-z0-9.-]+\.[a-z]{2,4}'

# measure NAME COMMAND...: wall seconds, user and system seconds and peak RSS of one run,
# in $work/NAME.sockets the most sockets the command held open at once, and in
# $work/NAME.per-host the most requests one host of the web had in flight at once.
measure() {
  name=$1
  shift
  rm -f "$work/in-flight"
  while [ ! -s "$work/in-flight" ]; do sleep 0.05; done
  /usr/bin/time -f "%e %U %S %M" -o "$work/$name.time" "$@" >"$work/$name.out" \
    2>"$work/$name.err" &
  timer=$!
  most=0
  while kill -0 "$timer" 2>/dev/null; do
    for pid in $(pgrep -P "$timer"); do
      n=$(ls -l "/proc/$pid/fd" 2>/dev/null | grep -c 'socket:') || true
      [ "$n" -gt "$most" ] && most=$n
    done
    sleep 0.05
  done
  wait "$timer" || true
  echo "$most" >"$work/$name.sockets"
  sleep 0.2
  cp "$work/in-flight" "$work/$name.per-host"
}

files() { find "$1" -type f | wc -l; }
addresses() { grep -rhoiE "$address_re" "$1" | tr 'A-Z' 'a-z' | sort -u | wc -l; }
# record NAME PAGES ADDRESSES: one line "pages wall cpu rss addresses sockets per-host" per
# round.
record() {
  read -r wall user sys rss <"$work/$1.time"
  echo "$2 $wall $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') $rss $3 \
$(cat "$work/$1.sockets") $(cat "$work/$1.per-host")" >>"$work/$1.rounds"
}

round=1
while [ "$round" -le "$ROUNDS" ]; do
  # Every run writes into folders of its own, and nothing is deleted until the end: on an
  # ext4 without a journal, a file created within a minute of many deletions pays for skipping
  # each recently freed inode, so a crawler run right after "rm -rf" of the last round's pages
  # would be charged for the bench's own clean-up.
  out="$work/round$round"
  mkdir -p "$out/tolvane" "$out/today"
  measure tolvane "$BUILD_DIR/cli/tolvane-cli" crawl --program-folder "$out/tolvane" \
    --proxy "$proxy" --web classic www.site0.test
  last=$(tail -n 1 "$work/tolvane.out")
  record tolvane "$(echo "$last" | sed 's/.*"ScanCount":\([0-9]*\).*/\1/')" \
    "$(echo "$last" | sed 's/.*"AddressCount":\([0-9]*\).*/\1/')"
  # Today's web asks each site's robots.txt first and keeps two requests per host; typed
  # with its scheme, the start stays on http like the other crawlers'.
  measure today "$BUILD_DIR/cli/tolvane-cli" crawl --program-folder "$out/today" \
    --proxy "$proxy" --web today "$start"
  last=$(tail -n 1 "$work/today.out")
  record today "$(echo "$last" | sed 's/.*"ScanCount":\([0-9]*\).*/\1/')" \
    "$(echo "$last" | sed 's/.*"AddressCount":\([0-9]*\).*/\1/')"

  export http_proxy="http://$proxy/"
  if [ "$WGET" = 1 ]; then
    measure wget wget -q -r -l inf -H -D test -e robots=off -P "$out/wget" "$start" || true
    record wget "$(files "$out/wget")" "$(addresses "$out/wget")"
  fi
  measure wget2 wget2 -q -r --max-threads=20 -H --domains=test --robots=off \
    -P "$out/wget2" "$start" || true
  record wget2 "$(files "$out/wget2")" "$(addresses "$out/wget2")"
  # wget2's own default reads each host's robots.txt first, as today's crawl does: the peer
  # that makes the same 2,100 requests.
  measure wget2robots wget2 -q -r --max-threads=20 -H --domains=test \
    -P "$out/wget2robots" "$start" || true
  record wget2robots "$(find "$out/wget2robots" -type f ! -name robots.txt | wc -l)" \
    "$(addresses "$out/wget2robots")"
  unset http_proxy
  round=$((round + 1))
done

printf '%s sites x %s pages, %s ms per answer, %s, median of %s rounds\n\n' "$SITES" "$PAGES" \
  "$LATENCY" "$(uname -m), $(nproc) cores" "$ROUNDS"
printf '%-28s %6s %8s %8s %14s %9s %10s %8s %9s\n' crawler pages seconds pages/s "CPU s/1000 p" \
  "peak MB" addresses sockets "per host"
# median COLUMN FILE; most COLUMN FILE
most() { cut -d' ' -f"$1" "$2" | sort -n | tail -n 1; }
median() { cut -d' ' -f"$1" "$2" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
row() {
  f="$work/$1.rounds"
  awk -v n="$2" -v p="$(median 1 "$f")" -v w="$(median 2 "$f")" -v c="$(median 3 "$f")" \
    -v r="$(median 4 "$f")" -v a="$(median 5 "$f")" -v k="$(median 6 "$f")" \
    -v h="$(most 7 "$f")" \
    'BEGIN { printf "%-28s %6d %8.2f %8.1f %14.3f %9.1f %10d %8d %9d\n", n, p, w, p / w,
             c * 1000 / p, r / 1024, a, k, h }'
}
row tolvane "tolvane-cli crawl (classic)"
row today "tolvane-cli crawl (today)"
[ "$WGET" = 1 ] && row wget "wget -r"
row wget2 "wget2 -r --max-threads=20"
row wget2robots "wget2, robots.txt read"
