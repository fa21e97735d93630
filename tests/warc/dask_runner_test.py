#!/usr/bin/env python3
"""The Dask runner on a LocalCluster of two workers: several WARC files, one damaged, one whose
task is killed once, one that cannot be read; the merged CSV holds every address once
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
    data = (member(f"http://site{n}.test/", f"<title>Site {n}</title><p>owner{n}@site{n}.test </p>")
            + member(f"http://site{n}.test/contact", "<p>Shared@common.test </p>"))
    if n == 1:  # the shared address on a second page of one file, in other letter case
        data += member("http://site1.test/team", "<p>shared@COMMON.test </p>")
    return data


class DaskRunner(unittest.TestCase):
    def test_rows_of_one_file_reduce_to_one_per_address(self):
        # Rows as tolvane-cli writes them; the reduction cuts the address out of a row without
        # parsing it, so a row whose address holds an escape, or that leads with another
        # member, must still count as the same address as its plain spelling.
        sys.path.insert(0, os.path.dirname(RUNNER))
        sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
        from tolvane_dask import distinct_rows

        def row(address, url, title="", first=True):
            item = {"address": address, "url": url, "title": title, "found": "text"}
            if not first:
                item = {"url": url, **item}
            return json.dumps(item, ensure_ascii=False, separators=(",", ":")) + "\n"

        lines = [row("a@x.test", "http://x.test/1", "One"),
                 row("A@X.test", "http://x.test/2"),
                 row("bé@x.test", "http://x.test/3", "Three"),
                 row("Bé@x.test", "http://x.test/4"),
                 row('"q u"@x.test', "http://x.test/5"),
                 row("a@x.test", "http://x.test/6", first=False),
                 row('"Q U"@x.test', "http://x.test/7")]
        lines[2] = lines[2].replace("é", "\\u00e9")  # as tolvane-cli writes a Latin-1 byte
        self.assertEqual(distinct_rows(lines),
                         [["a@x.test", "http://x.test/1", "One", 3],
                          ["bé@x.test", "http://x.test/3", "Three", 2],
                          ['"q u"@x.test', "http://x.test/5", "", 2]])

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
            # Stands in for tolvane-cli: on the "kill" file the scan is killed mid-run, once,
            # as the kernel's out-of-memory killer or a lost host would end it.
            wrapper = os.path.join(work, "cli.sh")
            mark = os.path.join(work, "killed")
            with open(wrapper, "w") as f:
                f.write(f"""#!/bin/sh
for a; do last=$a; done
case "$last" in *kill*) if [ ! -e {mark} ]; then touch {mark}; echo '{{"address":"cut'; kill -9 $$; fi;; esac
exec {CLI} "$@"
""")
            os.chmod(wrapper, 0o755)
            out = os.path.join(work, "out")
            # Each task's scan on two threads of its own: the rows are those of one thread.
            done = subprocess.run([DEBIAN_PYTHON, RUNNER, "--local", "2", "--jobs", "2",
                                   "--out", out, "--cli", wrapper, "--cli-arg=--program-folder",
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
            expected.insert(1, ["Shared@common.test", "http://site0.test/contact", "", "5"])
            self.assertEqual(rows[1:], expected)
        finally:
            shutil.rmtree(work)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
