#!/bin/sh
# How well a crawl finds the contact addresses of the sites typed into it: a generated web of
# SITES sites (tests/fixtureweb/focus_web.h: magazines, shops, companies and associations in
# ten languages, 150 to 2,200 pages each, contact pages in the footer, in the header, on the
# home page only, two or three clicks deep, or in the site map alone; robots.txt, site maps
# and traps), one tolvane-cli crawl per site and typed address: at the defaults, as a deep
# crawl (MaxLinkDepth=DEEP), and as their peer in the same invocation the crawl that reads
# each site breadth first in filing order (ContactFirst=0). For each placement it prints the
# contact addresses found, requests per contact address found, and requests until the last
# contact address found (the mean over the sites; the share of requests after it beside
# it). Every request the web answered counts: robots.txt, site maps and failed pages too.
#   BUILD_DIR (default build/bench), SITES (60), SEED (24), DEEP (5), RUNS (default
#   "defaults deep peer"); KEEP=1 keeps the crawls' outputs and the request logs in the
#   folder it names at the end; SKIP_BUILD=1 takes BUILD_DIR as it is (any build with
#   -DTOLVANE_BENCH=ON).
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build/bench}
SITES=${SITES:-60}
SEED=${SEED:-24}
DEEP=${DEEP:-5}
KEEP=${KEEP:-0}
RUNS=${RUNS:-defaults deep peer}

if [ "${SKIP_BUILD:-0}" != 1 ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BENCH=ON \
    -DTOLVANE_TESTS=OFF -DTOLVANE_GUI=OFF >/dev/null
  cmake --build "$BUILD_DIR" --target tolvane-cli focus_web >/dev/null
fi
cli=$BUILD_DIR/cli/tolvane-cli

work=$(mktemp -d)
web_pid=
cleanup() {
  if [ -n "$web_pid" ]; then
    kill "$web_pid" 2>/dev/null || true
    wait "$web_pid" 2>/dev/null || true
  fi
  [ "$KEEP" = 1 ] || rm -rf "$work"
}
trap cleanup EXIT INT TERM

# run NAME DEPTH [CONTACT_FIRST]: a fresh web (so each host's requests in the log are this run's alone) and
# one crawl per site.
run() {
  name=$1
  depth=$2
  contact_first=${3:-1}
  mkdir -p "$work/$name"
  "$BUILD_DIR/bench/focus_web" --sites "$SITES" --seed "$SEED" --expect "$work/sites.jsonl" \
    --log "$work/$name/requests.log" >"$work/$name/web.out" &
  web_pid=$!
  while [ ! -f "$work/$name/web.out" ] || [ "$(wc -l <"$work/$name/web.out")" -lt 2 ]; do
    sleep 0.1
  done
  proxy=$(sed -n 1p "$work/$name/web.out")
  ca=$(sed -n 2p "$work/$name/web.out")
  n=0
  for start in $(python3 -c 'import json,sys
for line in open(sys.argv[1]): print(json.loads(line)["start"])' "$work/sites.jsonl"); do
    n=$((n + 1))
    folder=$work/$name/$n
    mkdir -p "$folder"
    {
      printf '[Software\\Tolvane\\Advanced]\r\nTrustedCertificates=%s\r\n' "$ca"
      [ -n "$depth" ] && printf 'MaxLinkDepth=%s\r\n' "$depth"
      printf 'ContactFirst=%s\r\n' "$contact_first"
    } >"$folder/Tolvane.ini"
    "$cli" crawl --program-folder "$folder" --proxy "$proxy" "$start" >"$folder/stdout" \
      2>"$folder/stderr" || true
  done
  sleep 0.5  # the last requests reach the log
  kill "$web_pid"
  wait "$web_pid" 2>/dev/null || true
  web_pid=
}

for r in $RUNS; do
  case $r in
    defaults) run defaults "" ;;
    deep) run deep "$DEEP" ;;
    peer) run peer "" 0 ;;
  esac
done

python3 - "$work" "$SITES" "$DEEP" "$RUNS" <<'PY'
import json, sys, collections
work, sites_count, deep, runs = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4].split()
sites = [json.loads(l) for l in open(f"{work}/sites.jsonl")]
order = ["footer", "header", "home page only", "2-3 clicks deep", "site map only"]
titles = {"defaults": "Defaults (depth 2)", "deep": f"MaxLinkDepth={deep}",
          "peer": "Peer: the same crawl breadth first (ContactFirst=0), depth 2, no budget"}
for run in runs:
    title = titles[run]
    log = collections.defaultdict(list)
    for line in open(f"{work}/{run}/requests.log"):
        method, url = line.rstrip("\n").split(" ", 1)
        host = url.split("/")[2]
        log[host].append(url)
    rows = collections.OrderedDict((p, [0, 0, 0, 0.0, 0.0]) for p in order + ["all"])
    for n, site in enumerate(sites, 1):
        contact = {a.lower() for a in site["contact"]}
        found_at = {}
        for line in open(f"{work}/{run}/{n}/stdout"):
            row = json.loads(line)
            if "address" in row and row["address"].lower() in contact:
                found_at.setdefault(row["address"].lower(), row["url"])
        requests = log[site["host"]]
        last = 0
        for url in found_at.values():
            asked = [i for i, u in enumerate(requests, 1) if u == url]
            last = max(last, asked[0] if asked else len(requests))
        for key in (site["placement"], "all"):
            r = rows[key]
            r[0] += len(contact); r[1] += len(found_at); r[2] += len(requests)
            r[3] += last; r[4] += 1
    print(f"\n{title}: {sites_count} sites, one crawl per site")
    print(f"{'placement':<18} {'contact found':>16} {'requests/address':>17} "
          f"{'requests until last':>20} {'share after last':>17}")
    for key, (total, found, requests, last, count) in rows.items():
        if count == 0:
            continue
        per = requests / found if found else float("inf")
        until = last / count
        after = 1 - last / requests if requests else 0
        print(f"{key:<18} {found:>5}/{total:<5} {100*found/total:5.1f}% {per:>17.1f} "
              f"{until:>20.1f} {100*after:>16.0f}%")
PY
[ "$KEEP" = 1 ] && echo "outputs kept in $work"
exit 0
