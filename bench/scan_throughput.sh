#!/bin/sh
# Page analysis throughput: the full scanner of the main channel (address extraction, tag walk,
# link filing; one thread), by classic and by today's rules, beside ripgrep's address search
# over the same pages, in the same run, rounds alternating. All are charged their CPU time
# (user + system), so a machine busy with other work slows them alike; the best round of each
# counts. Also prints the cost of the hostile pages under both rules and of the address
# patterns run over every whole page.
#
# Environment: BUILD_DIR (default build/bench), BENCH_DATA (where the generated pages are kept,
# default $TMPDIR/tolvane-bench), ROUNDS (default 5).
set -eu
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/bench}
data=${BENCH_DATA:-${TMPDIR:-/tmp}/tolvane-bench}
rounds=${ROUNDS:-5}
generators=../shared/bench

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_SANITIZE=OFF \
  -DTOLVANE_BENCH=ON -DTOLVANE_TESTS=OFF -DTOLVANE_GUI=OFF >/dev/null
cmake --build "$build" --target analysis_bench >/dev/null

# The generated pages are kept between runs; a half-written set is never taken for a whole one.
mkdir -p "$data"
if [ ! -d "$data/corpus" ]; then
  rm -rf "$data/corpus.part"
  python3 "$generators/gen_corpus.py" "$data/corpus.part" >/dev/null
  mv "$data/corpus.part" "$data/corpus"
fi
if [ ! -d "$data/hostile" ]; then
  rm -rf "$data/hostile.part"
  python3 "$generators/gen_hostile.py" "$data/hostile.part" >/dev/null
  mv "$data/hostile.part" "$data/hostile"
fi

if ! command -v rg >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get install -y ripgrep >/dev/null 2>&1 ||
    { $sudo apt-get update >/dev/null && $sudo apt-get install -y ripgrep >/dev/null; }
fi

python3 - "$build/bench/analysis_bench" "$data/corpus" "$data/hostile" "$rounds" <<'PY'
import json, os, resource, subprocess, sys

bench, corpus, hostile, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
pattern = r"(?-u)\b[a-z0-9._%+-]+@[a-z0-9.-]+\.[a-z]{2,4}\b"
size = sum(os.path.getsize(os.path.join(corpus, f)) for f in os.listdir(corpus))

def child_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime

def ripgrep():
    before = child_cpu()
    out = subprocess.run(["rg", "-j1", "--no-ignore", "-o", "-i", pattern, corpus],
                         stdout=subprocess.PIPE, check=True).stdout
    return child_cpu() - before, out.count(b"\n")

def scanner(name_filter, extra=(), min_time="0"):
    out = subprocess.run([bench, corpus, *extra, "--benchmark_filter=" + name_filter,
                          "--benchmark_format=json", "--benchmark_min_time=" + min_time],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
    return {b["name"]: b for b in json.loads(out)["benchmarks"]}

best_rg = best_scan = best_cold = best_whole = best_today = float("inf")
best_only = {"classic": float("inf"), "today": float("inf")}
rg_lines = 0
scan = {}
for _ in range(rounds):
    seconds, rg_lines = ripgrep()
    best_rg = min(best_rg, seconds)
    # The first pass of a fresh process, and the mean of warm passes as in a running crawl.
    cold = scanner("^PageScanner/corpus$")
    best_cold = min(best_cold, cold["PageScanner/corpus"]["cpu_time"] / 1000)
    scan = scanner("^((PageScanner|TodayScanner|WholePagePatterns)/corpus|AddressesOnly/.*)$",
                   min_time="0.5")
    for rules in best_only:
        best_only[rules] = min(best_only[rules], scan["AddressesOnly/" + rules]["cpu_time"] / 1000)
    best_scan = min(best_scan, scan["PageScanner/corpus"]["cpu_time"] / 1000)
    best_today = min(best_today, scan["TodayScanner/corpus"]["cpu_time"] / 1000)
    best_whole = min(best_whole, scan["WholePagePatterns/corpus"]["cpu_time"] / 1000)

mb = size / 1e6
print("corpus: %.1f MB in %d pages, best of %d rounds, CPU time" %
      (mb, int(scan["PageScanner/corpus"]["pages"]), rounds))
print("| run | MB/s | ratio to ripgrep |")
print("|---|---|---|")
print("| ripgrep -j1 -o -i (ASCII), %d matches | %.0f | 1.00 |" % (rg_lines, mb / best_rg))
print("| full scanner, %d addresses, %d links filed | %.0f | %.2f |" % (
    scan["PageScanner/corpus"]["addresses"], scan["PageScanner/corpus"]["links"],
    mb / best_scan, best_rg / best_scan))
print("| full scanner, today's rules, %d addresses, %d links filed | %.0f | %.2f |" % (
    scan["TodayScanner/corpus"]["addresses"], scan["TodayScanner/corpus"]["links"],
    mb / best_today, best_rg / best_today))
print("| full scanner, first pass of a fresh process | %.0f | %.2f |" % (
    mb / best_cold, best_rg / best_cold))
print("| address patterns over whole pages, nothing else | %.0f | %.2f |" % (
    mb / best_whole, best_rg / best_whole))
for rules in ("classic", "today"):
    print("| page scan's address finding alone, %s rules (no link walk, no merge) | %.0f | %.2f |" % (
        rules, mb / best_only[rules], best_rg / best_only[rules]))

hostile_runs = scanner("^(PageScanner|TodayScanner)/hostile", [hostile], min_time="0.5")
print()
print("| hostile page | classic ms per MiB | today ms per MiB |")
print("|---|---|---|")
for name in sorted({n.split("/", 1)[1] for n in hostile_runs}):
    mib = os.path.getsize(os.path.join(hostile, name)) / (1 << 20)
    print("| %s | %.2f | %.2f |" % (name, hostile_runs["PageScanner/" + name]["cpu_time"] / mib,
                                   hostile_runs["TodayScanner/" + name]["cpu_time"] / mib))
PY
