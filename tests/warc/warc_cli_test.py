#!/usr/bin/env python3
"""tolvane-cli warc end to end: a hand-made WARC/1.1 file, plain and gzip per record, scans to
the expected rows; damage costs only the damaged records and sets exit status 3; a WARC that
Debian's wget wrote of the sample web finds what `tolvane-cli scan` finds in the same pages;
a crawl archived with --warc-file scans back to the crawl's own rows.
Usage: warc_cli_test.py SOURCE_DIR BINARY_DIR"""

import csv
import gzip
import io
import json
import os
import pty
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE, BINARY = sys.argv[1], sys.argv[2]
CLI = os.path.join(BINARY, "cli", "tolvane-cli")
WEB = os.path.join(BINARY, "tests", "fixtureweb", "tolvane-fixtureweb")
HANDMADE = os.path.join(SOURCE, "tests", "warc", "fixtures", "handmade.warc")

# (address, url, title, found, new) of the hand-made file, in order, read by the classic rules.
EXPECTED = [
    ("sales@shop.test", "http://www.shop.test/", "Shop", "mailto", True),
    ("info@shop.test", "http://www.shop.test/", "Shop", "text", True),
    ("editor@news.test", "http://news.test/today", "News", "text", True),
    ("Notes@Shop.test", "file:///notes.txt", "", "text", True),
]
# Today's rules also see the address the notes name again, a row already.
EXPECTED_TODAY = EXPECTED + [("info@shop.test", "file:///notes.txt", "", "text", False)]


def records(data):
    parts = data.split(b"WARC/1.1\r\n")
    return [b"WARC/1.1\r\n" + p for p in parts[1:]]


def per_record_gzip(data):
    return b"".join(gzip.compress(r, mtime=0) for r in records(data))


class WarcCli(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tolvane-warc-test-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_cli(self, *args):
        done = subprocess.run([CLI, "warc", "--program-folder", self.dir, *args],
                              capture_output=True, timeout=120)
        summary = done.stderr.decode().strip().splitlines()
        return done.returncode, done.stdout.decode(), summary

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def rows(self, stdout):
        lines = [json.loads(line) for line in stdout.splitlines()]
        return [(r["address"], r["url"], r["title"], r["found"], r["new"]) for r in lines]

    def test_handmade_file_plain_and_gzip_per_record_scan_to_the_expected_rows(self):
        with open(HANDMADE, "rb") as f:
            plain = f.read()
        cases = [("plain.warc", plain, "classic", EXPECTED, "1"),
                 ("gz.warc.gz", per_record_gzip(plain), "classic", EXPECTED, "1"),
                 ("gz.warc.gz", per_record_gzip(plain), "today", EXPECTED_TODAY, "1"),
                 ("gz.warc.gz", per_record_gzip(plain), "today", EXPECTED_TODAY, "3"),
                 ("plain.warc", plain, "classic", EXPECTED, "2")]
        for name, data, web, expected, jobs in cases:
            with self.subTest(name=name, web=web, jobs=jobs):
                status, out, summary = self.run_cli("--web", web, "--jobs", jobs,
                                                    self.write(name, data))
                self.assertEqual(status, 0, summary)
                self.assertEqual(self.rows(out), expected)
                self.assertEqual(len(summary), 1)  # no progress line when not on a terminal
                totals = json.loads(summary[-1])
                self.assertEqual((totals["records"], totals["pages"], totals["skipped"]),
                                 (7, 3, 0))
        status, out, _ = self.run_cli("--format", "csv", "--web", "classic",
                                      self.write("c.warc", plain))
        table = list(csv.reader(io.StringIO(out)))
        self.assertEqual(table[0], ["address", "url", "title", "found", "new", "file", "offset"])
        self.assertEqual([tuple(r[:4]) for r in table[1:]], [e[:4] for e in EXPECTED])

    def test_csv_cells_a_spreadsheet_would_run_are_kept_as_text(self):
        # A page decides its own title; a cell starting with "=" (or "+", "-", "@") is a formula
        # to a spreadsheet, so it leaves with a leading apostrophe.
        cases = [("=HYPERLINK(\"http://evil.test\",\"x\")", "'=HYPERLINK(\"http://evil.test\",\"x\")"),
                 ("+1 Shop", "'+1 Shop"), ("@Shop", "'@Shop"), ("Shop = fine", "Shop = fine")]
        data = b""
        for n, (title, _) in enumerate(cases):
            html = (f"<html><head><title>{title}</title></head>"
                    f"<body>sales{n}@shop.test</body></html>").encode()
            block = (b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                     + str(len(html)).encode() + b"\r\n\r\n" + html)
            data += (b"WARC/1.1\r\nWARC-Type: response\r\n"
                     + f"WARC-Record-ID: <urn:uuid:00000000-0000-4000-8000-00000000000{n}>\r\n"
                       f"WARC-Date: 2026-12-16T12:00:00Z\r\n"
                       f"WARC-Target-URI: http://www.shop.test/{n}\r\n".encode()
                     + b"Content-Type: application/http; msgtype=response\r\nContent-Length: "
                     + str(len(block)).encode() + b"\r\n\r\n" + block + b"\r\n\r\n")
        status, out, summary = self.run_cli("--format", "csv", "--web", "classic",
                                            self.write("titles.warc", data))
        self.assertEqual(status, 0, summary)
        table = list(csv.reader(io.StringIO(out)))
        self.assertEqual([(r[0], r[2]) for r in table[1:]],
                         [(f"sales{n}@shop.test", cell) for n, (_, cell) in enumerate(cases)])

    def test_damage_loses_nothing_else_and_exits_3(self):
        with open(HANDMADE, "rb") as f:
            members = [gzip.compress(r, mtime=0) for r in records(f.read())]
        bad_crc = bytearray(members[3])
        bad_crc[-6] ^= 0x55
        damaged = (b"".join(members[:3]) + b"\x00garbage\xff" * 100 + members[3] + bytes(bad_crc)
                   + b"".join(members[4:]) + members[2][: len(members[2]) // 2])
        status, out, summary = self.run_cli("--web", "classic", self.write("d.warc.gz", damaged))
        self.assertEqual(status, 3)
        self.assertEqual(self.rows(out), EXPECTED)
        totals = json.loads(summary[-1])
        self.assertEqual(totals["why"], {"garbage": 1, "bad_gzip": 1, "truncated": 1})

    def test_bad_arguments_exit_2_with_no_rows(self):
        for args in [["/no/such.warc"], [], ["--format", "xml", HANDMADE],
                     ["--web", "modern", HANDMADE], ["--jobs", "0", HANDMADE],
                     ["--jobs", "two", HANDMADE]]:
            with self.subTest(args):
                status, out, _ = self.run_cli(*args)
                self.assertEqual((status, out), (2, ""))

    def test_progress_line_on_a_terminal_then_the_summary(self):
        controller, terminal = pty.openpty()
        try:
            done = subprocess.run([CLI, "warc", "--program-folder", self.dir, HANDMADE],
                                  stdout=subprocess.PIPE, stderr=terminal, timeout=120)
            os.close(terminal)
            terminal = -1
            shown = b""
            while True:
                try:
                    chunk = os.read(controller, 4096)
                except OSError:  # the terminal is gone once everything is read
                    break
                if not chunk:
                    break
                shown += chunk
        finally:
            if terminal >= 0:
                os.close(terminal)
            os.close(controller)
        self.assertEqual(done.returncode, 0)
        self.assertRegex(shown, rb"\r\x1b\[K\d+ records \| \d+ pages \| \d+ addresses \| "
                                rb"[\d.]+ MiB/s")
        # The line is wiped before the summary, which stands alone on its line.
        last = shown.split(b"\r\x1b[K")[-1].strip()
        self.assertEqual(json.loads(last)["records"], 7)

    def test_crawl_archive_scans_back_to_the_crawls_rows(self):
        web = subprocess.Popen([WEB, "--sample"], stdout=subprocess.PIPE, text=True)
        try:
            proxy = web.stdout.readline().split()[-1]
            for mode in ["classic", "today"]:
                with self.subTest(mode):
                    folder = os.path.join(self.dir, mode)
                    archive = os.path.join(self.dir, mode + ".warc.gz")
                    crawl = subprocess.run(
                        [CLI, "crawl", "--program-folder", folder, "--proxy", proxy,
                         "--search-base", "http://search.test", "--web", mode,
                         "--warc-file", archive, "flowers"],
                        capture_output=True, timeout=300)
                    self.assertEqual(crawl.returncode, 0, crawl.stderr.decode())
                    lines = [json.loads(line) for line in crawl.stdout.decode().splitlines()]
                    crawled = {(r["address"], r["url"]) for r in lines if "row" in r}
                    self.assertTrue(crawled)
                    done = subprocess.run([CLI, "warc", "--program-folder", folder, "--web", mode,
                                           archive], capture_output=True, timeout=120)
                    self.assertEqual(done.returncode, 0, done.stderr.decode())
                    rows = [json.loads(line) for line in done.stdout.decode().splitlines()]
                    # The page that made an address a row is the page the crawl filed it under.
                    self.assertEqual({(r["address"], r["url"]) for r in rows if r["new"]}, crawled)
                    self.assertEqual(json.loads(done.stderr)["addresses"], len(crawled))
        finally:
            web.terminate()
            web.wait()
            web.stdout.close()

    def test_crawl_with_an_unopenable_warc_file_exits_2_before_crawling(self):
        archive = os.path.join(self.dir, "no", "such", "crawl.warc.gz")
        crawl = subprocess.run(
            [CLI, "crawl", "--program-folder", os.path.join(self.dir, "pf"), "--proxy",
             "127.0.0.1:9", "--search-base", "http://search.test", "--warc-file", archive,
             "flowers"], capture_output=True, timeout=120)
        self.assertEqual((crawl.returncode, crawl.stdout), (2, b""))
        self.assertEqual(crawl.stderr.decode(),
                         "tolvane-cli crawl: Cannot archive the crawl: cannot open " + archive
                         + ": No such file or directory\n")

    def test_wget_warc_finds_what_scan_finds(self):
        if not shutil.which("wget"):
            self.skipTest("wget is not installed (scripts/install-deps.sh installs it)")
        web = subprocess.Popen([WEB, "--sample"], stdout=subprocess.PIPE, text=True)
        try:
            address = web.stdout.readline().split()[-1]
            mirror = os.path.join(self.dir, "mirror")
            env = dict(os.environ, http_proxy="http://" + address)
            subprocess.run(["wget", "-q", "-r", "-l", "1", "-P", mirror, "--warc-file",
                            os.path.join(self.dir, "site"), "http://www.flowers.test/"],
                           env=env, timeout=120, check=False)
        finally:
            web.terminate()
            web.wait()
            web.stdout.close()
        status, out, summary = self.run_cli(os.path.join(self.dir, "site.warc.gz"))
        self.assertEqual(status, 0, summary)
        from_warc = {r[0].lower() for r in self.rows(out)}
        pages = []
        for root, _, files in os.walk(mirror):
            for name in files:
                path = os.path.join(root, name)
                url = "http://" + os.path.relpath(path, mirror)
                pages += ["X1" + url, path]
        scan = subprocess.run([CLI, "scan", "--program-folder", self.dir, *pages],
                              capture_output=True, timeout=120, check=True)
        from_scan = {json.loads(line)["address"].lower()
                     for line in scan.stdout.decode().splitlines() if '"row"' in line}
        self.assertTrue(from_scan)
        self.assertEqual(from_warc, from_scan)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
