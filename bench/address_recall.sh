#!/bin/sh
# Recall and precision of today's address finding: tolvane-cli scan --web today over the
# contact pages in tests/analysis/today_pages/, each page scanned alone, beside the addresses a
# careful reader finds there (expected.tsv). Addresses compare with letter case ignored.
# Prints what was missed and what was found wrongly, then the two figures.
# Usage: bench/address_recall.sh [BUILD_DIR]   (default build/bench; needs cli/tolvane-cli)
set -eu
cd "$(dirname "$0")/.."
build=${1:-${BUILD_DIR:-build/bench}}
cli=$build/cli/tolvane-cli
cmake --build "$build" --target tolvane-cli >/dev/null
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT INT TERM

python3 - "$cli" "$folder" tests/analysis/today_pages <<'PY'
import json, os, subprocess, sys, unicodedata

cli, folder, pages = sys.argv[1], sys.argv[2], sys.argv[3]
norm = lambda a: unicodedata.normalize("NFC", a).lower()
expected = {}
for line in open(os.path.join(pages, "expected.tsv"), encoding="utf-8"):
    if line.startswith("#") or not line.strip():
        continue
    page, address = line.rstrip("\n").split("\t")[:2]
    expected.setdefault(page, set()).add(norm(address))

hits = misses = wrong = 0
for page in sorted(f for f in os.listdir(pages) if f.endswith(".html")):
    out = subprocess.run([cli, "scan", "--web", "today", "--program-folder", folder,
                          "M1http://www." + page[:-5] + ".test/", os.path.join(pages, page)],
                         stdout=subprocess.PIPE, check=True).stdout.decode("utf-8")
    found = {norm(json.loads(l)["address"]) for l in out.splitlines() if '"row"' in l}
    want = expected.get(page, set())
    hits += len(found & want)
    for a in sorted(want - found):
        print("missed  %-20s %s" % (page, a))
        misses += 1
    for a in sorted(found - want):
        print("wrong   %-20s %s" % (page, a))
        wrong += 1
total = hits + misses
print("pages: %d, addresses a reader finds: %d, found: %d, wrongly found: %d" %
      (len([f for f in os.listdir(pages) if f.endswith(".html")]), total, hits, wrong))
print("recall %.1f %%, precision %.1f %%" % (100.0 * hits / max(total, 1),
                                              100.0 * hits / max(hits + wrong, 1)))
PY
