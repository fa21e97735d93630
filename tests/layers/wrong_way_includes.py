#!/usr/bin/env python3
"""Compiles one-line files with the flags of a library's own sources and checks that an
include going down the layers builds while one going up, sideways or into Qt from the
base, analysis or warc layer does not. Usage: wrong_way_includes.py BUILD_DIR"""
import json
import os
import shlex
import subprocess
import sys
import tempfile

# (folder whose flags are used, the line, whether it must build)
CASES = [
    ("crawl", '#include "analysis/page_scan.h"', True),
    ("analysis", '#include "base/web_address.h"', True),
    ("warc", '#include "base/text_util.h"', True),
    ("config", '#include "base/csv.h"', True),
    ("projects", '#include "crawl/engine.h"', True),
    ("ui", '#include "crawl/view.h"', True),
    ("analysis", "#include <QString>", False),
    ("analysis", '#include "crawl/engine.h"', False),
    ("analysis", '#include "filters/filter_set.h"', False),
    ("config", '#include "analysis/patterns.h"', False),
    ("crawl", '#include "projects/projects.h"', False),
    ("crawl", '#include "ui/frm_extract.h"', False),
    ("projects", '#include "ui/frm_extract.h"', False),
    ("projects", '#include "app/application.h"', False),
    ("filters", '#include "crawl/crawl_state.h"', False),
    ("search", '#include "crawl/engine.h"', False),
    ("upgrade", '#include "ui/frm_extract.h"', False),
    ("warc", "#include <QString>", False),
    ("base", "#include <QString>", False),
    ("base", '#include "warc/warc_reader.h"', False),
    ("base", '#include "analysis/page_scan.h"', False),
    ("base", '#include "config/settings.h"', False),
    ("warc", '#include "crawl/engine.h"', False),
    ("store", '#include "projects/export.h"', True),
    ("store", '#include "app/application.h"', False),
    ("crawl", '#include "store/results_store.h"', False),
    ("projects", '#include "store/suppression.h"', False),
]


def main():
    build = sys.argv[1]
    source = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
    entries = json.load(open(os.path.join(build, "compile_commands.json")))
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for folder, line, must_build in CASES:
            prefix = os.path.join(source, folder) + os.sep
            entry = next((e for e in entries if e["file"].startswith(prefix)), None)
            if entry is None:
                failures.append(f"no compile command for a source in {folder}/")
                continue
            probe = os.path.join(tmp, "probe.cpp")
            with open(probe, "w") as f:
                f.write(line + "\n")
            args = shlex.split(entry["command"])
            args[args.index("-c") + 1] = probe
            args[args.index("-o") + 1] = os.path.join(tmp, "probe.o")
            # Dependency files of the real object must not be overwritten.
            for flag in ("-MD", "-MMD"):
                while flag in args:
                    args.remove(flag)
            if "-MF" in args:
                i = args.index("-MF")
                del args[i : i + 2]
            if "-MT" in args:
                i = args.index("-MT")
                del args[i : i + 2]
            built = subprocess.run(args, cwd=entry["directory"], capture_output=True).returncode == 0
            verdict = "builds" if built else "fails"
            print(f"{folder:9} {line:40} {verdict}")
            if built != must_build:
                failures.append(f"{folder}/: {line} {verdict}, but must {'build' if must_build else 'fail'}")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
