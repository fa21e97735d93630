#!/bin/sh
# Writes what tolvane-cli makes of fixed inputs into OUTDIR, so two builds (before and after a
# change that must not change behaviour) can be compared with diff -r:
#   scan/    tolvane-cli scan over every page of the bench corpus, under a main-channel key and
#            an expansion key, with and without a keyword project, filters and a stop number
#   sample/  tolvane-cli crawl of the sample web: the keyword "flowers" and the address
#            www.flowers.test, stdout plus every file the crawl wrote
#   web/     tolvane-cli crawl of the 2,000-page benchmark web
# Crawled rows arrive in the order the pages do, which timing decides; the crawl outputs are
# therefore also kept sorted (*.sorted, stdout's without the row numbers), and those must
# match exactly.
# Usage: bench/output_snapshot.sh BUILD_DIR OUTDIR
#   (BUILD_DIR built with -DTOLVANE_BENCH=ON -DTOLVANE_TESTS=ON: the sample web is a test's)
# Environment: BENCH_DATA (default $TMPDIR/tolvane-bench, holding corpus/ from gen_corpus.py);
# WEB (classic or today, default classic): the web whose rules the runs follow.
set -eu
build=$1
out=$2
data=${BENCH_DATA:-${TMPDIR:-/tmp}/tolvane-bench}
cli=$build/cli/tolvane-cli
# The crawls need the sample web of the tests and the benchmark web; without them their parts
# would be empty and compare equal for nothing.
for tool in "$cli" "$build/tests/fixtureweb/tolvane-fixtureweb" "$build/bench/crawl_web"; do
  if [ ! -x "$tool" ]; then
    echo "output_snapshot.sh: $tool is missing; build $build with -DTOLVANE_BENCH=ON" \
      "-DTOLVANE_TESTS=ON" >&2
    exit 1
  fi
done
rm -rf "$out"
mkdir -p "$out/scan" "$out/sample" "$out/web"

# A program folder with settings for the run and a filter file with words of both lists.
folder=$(mktemp -d)
web_pid=
cleanup() {
  [ -n "$web_pid" ] && kill "$web_pid" 2>/dev/null || true
  rm -rf "$folder"
}
trap cleanup EXIT INT TERM
mkdir -p "$folder/data" "$folder/report"
# The web's rules, for a build that knows the choice; a build before it ignores the key.
web=${WEB:-classic}
classic_ini() { printf '[Software\\Tolvane\\Advanced]\r\nWeb=%s\r\n' "$web" >"$1/Tolvane.ini"; }
classic_ini "$folder"
printf 'Orvast Tolvane, http://www.tolvane.example\r\n\r\n<r>info</r>\r\n<r>sa(les</r>\r\n<e>*a*</e>\r\n' \
  >"$folder/data/ExtractFilter.dat"

pages=$(find "$data/corpus" -type f -name '*.html' | sort)
n=0
for page in $pages; do
  n=$((n + 1))
  name=$(basename "$page" .html)
  {
    "$cli" scan --program-folder "$folder" "M1http://www.c$n.test/$name" "$page" \
      "X2http://www.c$n.test/$name/deeper" "$page"
    "$cli" scan --program-folder "$folder" --keyword --correlation 0 \
      "M3http://www.c$n.test/" "$page"
    "$cli" scan --program-folder "$folder" --remove-filter --extract-filter --stop-number 3 \
      "T3http://www.c$n.test/x/y.html" "$page" "G http://search.test/" "$page"
  } >"$out/scan/$name.jsonl"
done

# crawl FOLDER_NAME PROXY TEXT...: one crawl in a fresh program folder, its files kept.
crawl() {
  dir=$out/$1/$(echo "$3" | tr -c 'a-zA-Z0-9\n' '_')
  proxy=$2
  shift 2
  mkdir -p "$dir/folder"
  classic_ini "$dir/folder"
  "$cli" crawl --program-folder "$dir/folder" --proxy "$proxy" "$@" >"$dir/stdout" 2>/dev/null || true
  rm -f "$dir/folder/Tolvane.lock"
  # A row's number follows the order pages arrive in, which timing decides: left out here.
  sed 's/"row":[0-9]*,//' "$dir/stdout" | sort >"$dir/stdout.sorted"
  for f in "$dir"/folder/report/*.rpt "$dir"/folder/data/*.dat; do
    [ -f "$f" ] && sort "$f" >"$f.sorted"
  done
  return 0
}

wait_for_line() { while [ ! -s "$1" ]; do sleep 0.1; done; }

port=$((20000 + $$ % 20000))
"$build/tests/fixtureweb/tolvane-fixtureweb" --sample --port "$port" >"$folder/web.out" 2>&1 &
web_pid=$!
sleep 1
crawl sample "127.0.0.1:$port" flowers --search-base http://search.test
crawl sample "127.0.0.1:$port" www.flowers.test
kill "$web_pid"
web_pid=

"$build/bench/crawl_web" --sites 100 --pages 20 --latency 0 >"$folder/crawl_web.out" &
web_pid=$!
wait_for_line "$folder/crawl_web.out"
crawl web "$(head -n 1 "$folder/crawl_web.out")" www.site0.test
echo "snapshot in $out: $n corpus pages scanned"
