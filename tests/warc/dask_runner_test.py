#!/usr/bin/env python3
"""The Dask runner on a LocalCluster of two workers: several WARC files, one damaged, one whose
task kills its worker once, one that cannot be read; the merged CSV holds every address once
with the pages that showed it, and the unreadable file is named after its retries.
Usage: dask_runner_test.py SOURCE_DIR BINARY_DIR"""

import csv
import gzip
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE, BINARY = sys.argv[1], sys.argv[2]
CLI = os.path.join(BINARY, "cli", "tolvane-cli")
RUNNER = os.path.join(SOURCE, "dist", "tolvane_dask.py")
DEBIAN_PYTHON = "/usr/bin/python3"  # python3-distributed is installed for it


def member(uri, html):
    block = b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n" + html.encode()
    record = (b"WARC/1.1\r\nWARC-Type: response\r\nWARC-Target-URI: " + uri.encode() +
              b"\r\nContent-Type: application/http; msgtype=response\r\nContent-Length: " +
              str(len(block)).encode() + b"\r\n\r\n" + block + b"\r\n\r\n")
    return gzip.compress(record, mtime=0)


def warc_file(n):
    return (member(f"http://site{n}.test/", f"<title>Site {n}</title><p>owner{n}@site{n}.test </p>")
            + member(f"http://site{n}.test/contact", "<p>Shared@common.test </p>"))


class DaskRunner(unittest.TestCase):
    def test_two_workers_merge_everything_once(self):
        work = tempfile.mkdtemp(prefix="tolvane-dask-test-")
        try:
            folder = os.path.join(work, "program")
            os.makedirs(folder)
            files = []
            for n, name in enumerate(["a", "b", "damaged", "kill"]):
                data = warc_file(n)
                if name == "damaged":
                    data = b"\x00garbage" * 50 + data + data[:40]
                path = os.path.join(work, name + ".warc.gz")
                with open(path, "wb") as f:
                    f.write(data)
                files.append(path)
            files.append(os.path.join(work, "missing.warc.gz"))
            # Stands in for tolvane-cli: on the "kill" file it kills the worker that runs it,
            # once, as a lost host would.
            wrapper = os.path.join(work, "cli.sh")
            mark = os.path.join(work, "killed")
            with open(wrapper, "w") as f:
                f.write(f"""#!/bin/sh
for a; do last=$a; done
case "$last" in *kill*) if [ ! -e {mark} ]; then touch {mark}; kill -9 $PPID; sleep 10; fi;; esac
exec {CLI} "$@"
""")
            os.chmod(wrapper, 0o755)
            out = os.path.join(work, "out")
            done = subprocess.run([DEBIAN_PYTHON, RUNNER, "--local", "2", "--out", out,
                                   "--cli", wrapper, "--cli-arg=--program-folder",
                                   "--cli-arg=" + folder, *files],
                                  capture_output=True, timeout=500)
            self.assertTrue(os.path.exists(mark), "no worker was killed")
            self.assertEqual(done.returncode, 1, done.stderr.decode()[-3000:])
            summary = json.loads(done.stdout.decode().splitlines()[-1])
            self.assertEqual((summary["read"], summary["failed"]), (4, 1))
            self.assertEqual(summary["failed_files"][0]["file"], files[-1])
            self.assertEqual(summary["skipped_records"], 2)
            with open(os.path.join(out, "addresses.csv"), newline="") as f:
                rows = list(csv.reader(f))
            self.assertEqual(rows[0], ["address", "first url", "title", "pages seen"])
            expected = [[f"owner{n}@site{n}.test", f"http://site{n}.test/", f"Site {n}", "1"]
                        for n in range(4)]
            expected.insert(1, ["Shared@common.test", "http://site0.test/contact", "", "4"])
            self.assertEqual(rows[1:], expected)
        finally:
            shutil.rmtree(work)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
