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
    unformatted = []
    for path in sources(root):
        with open(os.path.join(root, path), "rb") as f:
            text = f.read()
        laid_out = subprocess.run([tool, "--style=file", "--assume-filename=" + path],
                                  input=text, capture_output=True, cwd=root, check=True).stdout
        if laid_out != text:
            unformatted.append(path)
    for path in unformatted:
        print("not formatted:", path)
    if unformatted:
        print("fix with: clang-format -i " + " ".join(unformatted))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
