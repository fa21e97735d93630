#!/usr/bin/env python3
"""Every C++ file of the tree is laid out as clang-format lays it out (.clang-format at the
root). Lists the files that are not, with the command that fixes them.
Usage: check_format.py SOURCE_DIR [CLANG_FORMAT]"""
import os
import subprocess
import sys

SKIPPED_FOLDERS = {".git", "build", "out"}


def sources(root):
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        dirs[:] = sorted(d for d in dirs if not (rel == "." and (d in SKIPPED_FOLDERS or
                                                                 d.startswith("build"))))
        for name in sorted(files):
            if name.endswith((".cpp", ".h")):
                yield os.path.normpath(os.path.join(rel, name))


def main():
    root = sys.argv[1]
    tool = sys.argv[2] if len(sys.argv) > 2 else "clang-format"
    paths = list(sources(root))
    # One run over every file: it names each file it would change, and fails when there is one.
    done = subprocess.run([tool, "--style=file", "--dry-run", "--Werror", *paths],
                          capture_output=True, text=True, cwd=root)
    unformatted = sorted({line.split(":", 1)[0] for line in done.stderr.splitlines()
                          if ": error: code should be clang-formatted" in line})
    for path in unformatted:
        print("not formatted:", path)
    if unformatted:
        print("fix with: clang-format -i " + " ".join(unformatted))
    elif done.returncode != 0:
        print(done.stderr)
    return 1 if done.returncode != 0 else 0


if __name__ == "__main__":
    sys.exit(main())
