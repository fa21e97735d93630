#!/bin/sh
# tolvane-cli warc over a WARC.gz made from the bench corpus (gzip per record, as Common Crawl
# writes it; at least WARC_MIB MiB of records before compression, default 1024) beside zcat of
# the same file, in the same run, rounds alternating; both are charged their CPU time (user +
# system) and the best round of each counts. Goal: the whole scan at no more than 0.6x zcat's
# CPU (faster than gzip alone).
# Then the threads: `tolvane-cli warc --jobs 2` over the file beside two processes each on one
# half of it (cut at a member start) running at once, wall time, the best of ROUNDS of each;
# goal: --jobs 2 within 5 % of the records per second of the two processes.
# With RUNNER=1 also the Dask runner over the file cut in eight, 2 local workers beside 1
# (wall time, the best of ROUNDS runs of each, alternating), and 1 worker whose tasks run
# `--jobs 2`, with the load average before and after, since other work on the machine takes
# its cores; beside it the ceiling the machine allows: tolvane-cli alone over the same eight
# parts, one at a time and two at a time (xargs -P), no Dask. Goal: the runner's 2 workers
# within 5 % of the two direct processes. ROUNDS=0 RUNNER=1 times the runner alone, once each.
#
# Environment: BUILD_DIR (default build/bench-warc), BENCH_DATA (default
# $TMPDIR/tolvane-bench), ROUNDS (default 3), WARC_MIB, RUNNER.
set -eu
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/bench-warc}
data=${BENCH_DATA:-${TMPDIR:-/tmp}/tolvane-bench}
rounds=${ROUNDS:-3}
mib=${WARC_MIB:-1024}
generators=../shared/bench

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_SANITIZE=OFF \
  -DTOLVANE_BENCH=ON -DTOLVANE_TESTS=OFF -DTOLVANE_GUI=OFF >/dev/null
cmake --build "$build" --target tolvane-cli >/dev/null
cli=$build/cli/tolvane-cli

mkdir -p "$data"
if [ ! -d "$data/corpus" ]; then
  rm -rf "$data/corpus.part"
  python3 "$generators/gen_corpus.py" "$data/corpus.part" >/dev/null
  mv "$data/corpus.part" "$data/corpus"
fi
warc=$data/corpus-$mib.warc.gz
if [ ! -f "$warc" ]; then
  # The corpus again and again under new addresses until the records reach the size asked.
  python3 - "$data/corpus" "$warc.part" "$mib" <<'PY'
import gzip, os, sys
corpus, out, mib = sys.argv[1], sys.argv[2], int(sys.argv[3])
names = sorted(os.listdir(corpus))
pages = [open(os.path.join(corpus, n), "rb").read() for n in names]
written, copy = 0, 0
with open(out, "wb") as f:
    while written < mib << 20:
        for name, page in zip(names, pages):
            block = (b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: %d\r\n\r\n"
                     % len(page)) + page
            record = (b"WARC/1.1\r\nWARC-Type: response\r\nWARC-Target-URI: http://copy%d.bench.test/%s\r\n"
                      b"Content-Type: application/http; msgtype=response\r\nContent-Length: %d\r\n\r\n"
                      % (copy, name.encode(), len(block))) + block + b"\r\n\r\n"
            f.write(gzip.compress(record, compresslevel=6, mtime=0))
            written += len(record)
        copy += 1
PY
  mv "$warc.part" "$warc"
fi
mkdir -p "$data/warc-program-folder"

# CPU seconds (user + system) of one command, its output thrown away.
cpu() {
  python3 - "$@" <<'PY'
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.2f" % (r.ru_utime + r.ru_stime))
PY
}

best_zcat=""
best_scan=""
i=0
while [ "$i" -lt "$rounds" ]; do
  z=$(cpu zcat "$warc")
  s=$(cpu "$cli" warc --program-folder "$data/warc-program-folder" "$warc")
  echo "round $((i + 1)): zcat ${z}s, tolvane-cli warc ${s}s"
  best_zcat=$(python3 -c "print(min(float(x) for x in '$z $best_zcat'.split()))")
  best_scan=$(python3 -c "print(min(float(x) for x in '$s $best_scan'.split()))")
  i=$((i + 1))
done
if [ "$rounds" -gt 0 ]; then
  "$cli" warc --program-folder "$data/warc-program-folder" "$warc" 2>&1 >/dev/null | tail -1
  echo "file: $(du -m "$warc" | cut -f1) MiB compressed, $mib MiB of records"
  python3 -c "print('best CPU: zcat %.2fs, tolvane-cli warc %.2fs, ratio %.2fx (goal <= 0.6x)' % ($best_zcat, $best_scan, $best_scan / $best_zcat))"

  halves=$data/warc-halves-$mib
  if [ ! -d "$halves" ]; then
    rm -rf "$halves.part" && mkdir -p "$halves.part"
    python3 - "$warc" "$halves.part" <<'PY'
import sys
src, out = sys.argv[1], sys.argv[2]
data = open(src, "rb").read()
at = data.find(b"\x1f\x8b\x08", len(data) // 2)
open(out + "/half0.warc.gz", "wb").write(data[:at])
open(out + "/half1.warc.gz", "wb").write(data[at:])
PY
    mv "$halves.part" "$halves"
  fi
  records=$("$cli" warc --program-folder "$data/warc-program-folder" "$warc" 2>&1 >/dev/null |
    tail -1 | python3 -c "import json, sys; print(json.load(sys.stdin)['records'])")
  best_jobs="" best_two=""
  i=0
  while [ "$i" -lt "$rounds" ]; do
    start=$(date +%s.%N)
    "$cli" warc --jobs 2 --program-folder "$data/warc-program-folder" "$warc" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    best_jobs=$(python3 -c "print('%.2f' % min([$end - $start] + [float(x) for x in '$best_jobs'.split()]))")
    start=$(date +%s.%N)
    ls "$halves"/*.warc.gz | xargs -P 2 -n 1 "$cli" warc --program-folder \
      "$data/warc-program-folder" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    best_two=$(python3 -c "print('%.2f' % min([$end - $start] + [float(x) for x in '$best_two'.split()]))")
    echo "round $((i + 1)): --jobs 2 ${best_jobs}s, two processes on the halves ${best_two}s (best so far)"
    i=$((i + 1))
  done
  python3 -c "print('records/s: --jobs 2 %.0f, two processes %.0f, ratio %.3f (goal >= 0.95)' % ($records / $best_jobs, $records / $best_two, $best_two / $best_jobs))"
fi

if [ "${RUNNER:-0}" = 1 ]; then
  parts=$data/warc-parts-$mib
  if [ ! -d "$parts" ]; then
    rm -rf "$parts.part" && mkdir -p "$parts.part"
    python3 - "$warc" "$parts.part" <<'PY'
import sys
src, out = sys.argv[1], sys.argv[2]
data = open(src, "rb").read()
# Cut at member starts so every part is a valid WARC.gz.
step = len(data) // 8
cuts = [0]
for k in range(1, 8):
    at = data.find(b"\x1f\x8b\x08", k * step)
    cuts.append(at)
cuts.append(len(data))
for k in range(8):
    open("%s/part%d.warc.gz" % (out, k), "wb").write(data[cuts[k]:cuts[k + 1]])
PY
    mv "$parts.part" "$parts"
  fi
  echo "load average before the runner: $(cut -d' ' -f1-3 /proc/loadavg)"
  wall1="" wall2="" bare1="" bare2="" threaded=""
  i=0
  while [ "$i" -lt "$rounds" ] || [ "$i" -eq 0 ]; do
    rm -rf "$data/runner-j"
    start=$(date +%s.%N)
    /usr/bin/python3 dist/tolvane_dask.py --local 1 --jobs 2 --out "$data/runner-j" --cli "$cli" \
      --cli-arg=--program-folder --cli-arg="$data/warc-program-folder" "$parts"/*.warc.gz \
      2>/dev/null >/dev/null
    end=$(date +%s.%N)
    threaded=$(python3 -c "print('%.1f' % min([$end - $start] + [float(x) for x in '$threaded'.split()]))")
    for n in 1 2; do
      rm -rf "$data/runner-$n"
      start=$(date +%s.%N)
      /usr/bin/python3 dist/tolvane_dask.py --local "$n" --out "$data/runner-$n" --cli "$cli" \
        --cli-arg=--program-folder --cli-arg="$data/warc-program-folder" "$parts"/*.warc.gz \
        2>/dev/null >/dev/null
      end=$(date +%s.%N)
      eval "best=\$wall$n"
      wall=$(python3 -c "print('%.1f' % min([$end - $start] + [float(x) for x in '$best'.split()]))")
      eval "wall$n=$wall"
      start=$(date +%s.%N)
      ls "$parts"/*.warc.gz | xargs -P "$n" -n 1 "$cli" warc --program-folder \
        "$data/warc-program-folder" >/dev/null 2>&1 || true
      end=$(date +%s.%N)
      eval "best=\$bare$n"
      wall=$(python3 -c "print('%.1f' % min([$end - $start] + [float(x) for x in '$best'.split()]))")
      eval "bare$n=$wall"
    done
    i=$((i + 1))
  done
  cmp -s "$data/runner-1/addresses.csv" "$data/runner-2/addresses.csv" ||
    echo "runner: 1 and 2 workers wrote different CSVs"
  cmp -s "$data/runner-1/addresses.csv" "$data/runner-j/addresses.csv" ||
    echo "runner: 1 worker with --jobs 2 wrote another CSV"
  echo "load average after the runner: $(cut -d' ' -f1-3 /proc/loadavg)"
  python3 -c "print('tolvane-cli alone over the parts: one at a time ${bare1}s, two at a time ${bare2}s, %.2fx (the ceiling)' % ($bare1 / $bare2))"
  python3 -c "print('runner wall time: 1 worker ${wall1}s, 2 workers ${wall2}s (speed-up %.2fx), 1 worker --jobs 2 ${threaded}s' % ($wall1 / $wall2))"
  python3 -c "print('runner 2 workers against two direct processes: %.3f (goal >= 0.95)' % ($bare2 / $wall2))"
fi
