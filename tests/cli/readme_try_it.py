#!/usr/bin/env python3
"""README's "Try it without internet" commands, run verbatim as a new user pastes them.

The command-line part of the block (the sample web in the background, then the crawl) runs
word for word in a scratch folder whose build/release is this build tree. The desktop lines
after it need a display and write into the build tree, so they are not run. The crawl's program
folder, /tmp/tolvane-demo, must not exist beforehand, as on a fresh machine: an existing one is
moved aside and put back afterwards.

Usage: readme_try_it.py SOURCE_DIR BUILD_DIR
"""
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

DEMO = pathlib.Path("/tmp/tolvane-demo")


def cli_commands(readme):
    """The shell block of the section, up to the desktop program's part, as the shell reads it."""
    section = readme.split("## Try it without internet", 1)[1]
    block = re.search(r"```sh\n(.*?)```", section, re.S).group(1)
    block = block.split("# in the desktop program", 1)[0]
    return block.replace("\\\n", " ")  # continuation lines are one command, as for the shell


def main():
    source, build = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    commands = cli_commands((source / "README.md").read_text())
    print(commands)
    assert "tolvane-fixtureweb" in commands and "tolvane-cli crawl" in commands, commands

    scratch = pathlib.Path(tempfile.mkdtemp(prefix="tolvane-readme-"))
    (scratch / "build").mkdir()
    (scratch / "build/release").symlink_to(build)
    aside = None
    if DEMO.exists() or DEMO.is_symlink():
        aside = pathlib.Path(tempfile.mkdtemp(prefix="tolvane-demo-aside-")) / "tolvane-demo"
        shutil.move(str(DEMO), str(aside))
    # The server started with "&" is ended however the commands end.
    script = "trap 'kill $! 2>/dev/null' EXIT\nset -e\n" + commands
    try:
        done = subprocess.run(["sh", "-c", script], cwd=scratch, capture_output=True, text=True,
                              timeout=900)
    finally:
        shutil.rmtree(DEMO, ignore_errors=True)
        if aside is not None:
            shutil.move(str(aside), str(DEMO))
            aside.parent.rmdir()
        shutil.rmtree(scratch, ignore_errors=True)
    print(done.stdout[-4000:])
    print(done.stderr[-4000:], file=sys.stderr)
    if done.returncode != 0:
        print(f"FAIL: the commands exited {done.returncode}")
        return 1
    # The README promises one JSON line per address, then the end message and the counts.
    lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
    end = json.loads(lines[-1]) if lines else {}
    rows = [json.loads(line) for line in lines[:-1]]
    if end.get("end") != "All links have been parsed !" or not rows or \
            end.get("AddressCount") != len(rows) or not all("address" in r for r in rows):
        print("FAIL: the crawl did not end with its rows and the end line")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
