#!/usr/bin/env python3
"""A program links no Qt GUI, neither itself nor through a library it loads.
Usage: links_no_gui.py PROGRAM"""
import subprocess
import sys


def main():
    program = sys.argv[1]
    # ldd follows the libraries the program loads down to the last one.
    loaded = subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout
    gui = [line.strip() for line in loaded.splitlines()
           if "libQt6Gui" in line or "libQt6Widgets" in line]
    for line in gui:
        print("loads:", line)
    if not any("libQt6Core" in line for line in loaded.splitlines()):
        print("FAILED: no Qt Core among the libraries; is", program, "the program meant?")
        return 1
    return 1 if gui else 0


if __name__ == "__main__":
    sys.exit(main())
