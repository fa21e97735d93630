#!/bin/sh
# Recall and precision of today's address finding: tolvane-cli scan --web today over two
# corpora of contact pages, each page scanned alone, beside the addresses a careful reader finds
# there (expected.tsv). Addresses compare with letter case ignored.
#   tests/analysis/today_pages/   the first corpus; a third column names a known miss
#   tests/analysis/world_pages/   pages in many languages and scripts; the third column is the
#                                 family of writing, and an address written "!..." is a sample
#                                 or template that must not be found (family "placeholder")
# Prints what was missed and what was found wrongly, the two figures per corpus, and per
# family: the world corpus by the families of its ground truth, both by the finder that found
# each address ("found").
# Usage: bench/address_recall.sh [BUILD_DIR]   (default build/bench; needs cli/tolvane-cli)
set -eu
cd "$(dirname "$0")/.."
build=${1:-${BUILD_DIR:-build/bench}}
cli=$build/cli/tolvane-cli
cmake --build "$build" --target tolvane-cli >/dev/null
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT INT TERM

python3 - "$cli" "$folder" tests/analysis/today_pages tests/analysis/world_pages <<'PY'
import json, os, subprocess, sys, unicodedata
from collections import defaultdict

cli, folder, corpora = sys.argv[1], sys.argv[2], sys.argv[3:]
norm = lambda a: unicodedata.normalize("NFC", a).lower()

def pct(part, whole):
    return 100.0 * part / whole if whole else 100.0

for pages in corpora:
    world = os.path.basename(pages) == "world_pages"
    expected, decoys, family = {}, {}, {}
    for line in open(os.path.join(pages, "expected.tsv"), encoding="utf-8"):
        if line.startswith("#") or not line.strip():
            continue
        fields = line.rstrip("\n").split("\t")
        page, address = fields[0], fields[1]
        if address.startswith("!"):
            decoys.setdefault(page, set()).add(norm(address[1:]))
            continue
        expected.setdefault(page, set()).add(norm(address))
        family[(page, norm(address))] = fields[2] if world and len(fields) > 2 else "all"

    print("== %s" % pages)
    hits = misses = wrong = 0
    by_family = defaultdict(lambda: [0, 0, 0])  # found, missed, wrongly found
    by_finder = defaultdict(lambda: [0, 0])     # right, wrong
    names = sorted(f for f in os.listdir(pages) if f.endswith(".html"))
    for page in names:
        out = subprocess.run([cli, "scan", "--web", "today", "--program-folder", folder,
                              "M1http://www." + page[:-5] + ".test/", os.path.join(pages, page)],
                             stdout=subprocess.PIPE, check=True).stdout.decode("utf-8")
        rows = [json.loads(l) for l in out.splitlines() if '"row"' in l]
        found = {norm(r["address"]): r.get("found", "?") for r in rows}
        want = expected.get(page, set())
        for a, how in sorted(found.items()):
            if a in want:
                hits += 1
                by_family[family[(page, a)]][0] += 1
                by_finder[how][0] += 1
            else:
                wrong += 1
                by_finder[how][1] += 1
                fam = "placeholder" if a in decoys.get(page, set()) else "other"
                by_family[fam][2] += 1
                print("wrong   %-22s %s (%s)" % (page, a, how))
        for a in sorted(want - set(found)):
            print("missed  %-22s %s (%s)" % (page, a, family[(page, a)]))
            misses += 1
            by_family[family[(page, a)]][1] += 1
    total = hits + misses
    held = sum(len(d) for d in decoys.values())
    print("pages: %d, addresses a reader finds: %d, found: %d, wrongly found: %d%s" % (
        len(names), total, hits, wrong,
        ", samples and templates on the pages: %d" % held if held else ""))
    print("recall %.1f %%, precision %.1f %%" % (pct(hits, total), pct(hits, hits + wrong)))
    print("| family | addresses | found | missed | wrongly found | recall |")
    print("|---|---|---|---|---|---|")
    for fam in sorted(by_family):
        f, m, w = by_family[fam]
        print("| %s | %d | %d | %d | %d | %s |" % (fam, f + m, f, m, w,
                                                 "%.1f %%" % pct(f, f + m) if f + m else "-"))
    print("| found by | right | wrong | precision |")
    print("|---|---|---|---|")
    for how in sorted(by_finder):
        r, w = by_finder[how]
        print("| %s | %d | %d | %.1f %% |" % (how, r, w, pct(r, r + w)))
    print()
PY
