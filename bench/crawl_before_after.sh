#!/bin/sh
# Two builds of tolvane-cli crawl the same 2,000-page benchmark web (100 sites of 20 pages,
# every answer LATENCY ms late), taking turns for ROUNDS rounds, so a change that must not cost
# speed is measured beside the build before it in one run. Prints wall seconds, CPU seconds
# and peak memory of every run, and the end line of the crawl.
# Usage: bench/crawl_before_after.sh BEFORE_BUILD_DIR AFTER_BUILD_DIR
#   (both built with -DTOLVANE_BENCH=ON; crawl_web is taken from the second)
# WEB=classic|today: the web the crawls follow (default: the program's own default, today's web,
# whose contact-first crawl reads a site's few pages that hold its address).
set -eu
before=$1
after=$2
rounds=${ROUNDS:-3}
latency=${LATENCY:-50}
[ -x /usr/bin/time ] || DEBIAN_FRONTEND=noninteractive apt-get install -y time >/dev/null
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
"$after/bench/crawl_web" --sites 100 --pages 20 --latency "$latency" >"$work/web.out" &
pid=$!
while [ ! -s "$work/web.out" ]; do sleep 0.1; done
proxy=$(head -n 1 "$work/web.out")
round=1
while [ "$round" -le "$rounds" ]; do
  for build in "$before" "$after"; do
    rm -rf "$work/folder"
    mkdir "$work/folder"
    if [ -n "${WEB:-}" ]; then
      printf '[Software\\Tolvane\\Advanced]\r\nWeb=%s\r\n' "$WEB" >"$work/folder/Tolvane.ini"
    fi
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$build/cli/tolvane-cli" crawl \
      --program-folder "$work/folder" --proxy "$proxy" www.site0.test >"$work/out" 2>/dev/null
    read -r wall user sys rss <"$work/time"
    printf '%s round %s: %s s, %s CPU s, %s KiB, %s\n' "$build" "$round" "$wall" \
      "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" "$rss" "$(tail -n 1 "$work/out")"
  done
  round=$((round + 1))
done
