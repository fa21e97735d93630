#!/usr/bin/python3
"""Runs `tolvane-cli warc` over many WARC files on a Dask cluster, one task per file, and
merges what the tasks found into one CSV of distinct addresses.

  tolvane_dask.py (--scheduler tcp://HOST:8786 | --local N) --out DIR [--base BASE]
                 [--jobs J] PATHS...

PATHS are WARC files, or lists of them (a file ending in .paths or .paths.gz, as Common Crawl
publishes warc.paths.gz), whose lines are joined to --base (a local mirror folder or an
http(s) address the workers can reach).

Each task reduces its file's rows to one per address (first url, title, pages seen) and writes
them to its own output file, named after its source and replaced whole when the task ends, so
a task that is retried or run twice never adds a row twice; the runner merges those files in
the order of the sources given. A task that fails is
retried twice and then named in the summary; a file whose damaged records were skipped
counts as read, with its skipped records in the summary.

--jobs J runs each task's tolvane-cli on J threads (`tolvane-cli warc --jobs J`): one worker
per machine with J set to its cores, or one worker per core with J at 1. On a shared 2-core
machine the two come out even (bench/warc.sh measures both); the default stays one worker per
core, which also spreads the downloads of remote files.
"""

import argparse
import csv
import gzip
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import urllib.request


def sources_of(paths, base):
    """The WARC files named by PATHS, lists expanded, in order."""
    out = []
    for path in paths:
        if path.endswith(".paths") or path.endswith(".paths.gz"):
            opener = gzip.open if path.endswith(".gz") else open
            with opener(path, "rt", encoding="utf-8") as listing:
                for line in listing:
                    line = line.strip()
                    if not line:
                        continue
                    if base is None:
                        raise SystemExit(f"{path}: a list of paths needs --base")
                    out.append(base.rstrip("/") + "/" + line.lstrip("/"))
        else:
            out.append(path)
    return out


def output_name(source):
    return hashlib.sha1(source.encode("utf-8")).hexdigest() + ".json"


ADDRESS_FIELD = '{"address":"'


def distinct_rows(lines):
    """tolvane-cli's rows of one file, one per address (letter case ignored): its first url
    and title, and the pages that showed it, in the order the addresses first appear."""
    rows = {}
    start = len(ADDRESS_FIELD)
    for line in lines:
        # Most rows repeat an address already seen, and those need only the count: the
        # address leads every row, so it is cut out of the line, and the whole row parsed
        # only for a new address or one with an escape in it.
        item, address = None, None
        if line.startswith(ADDRESS_FIELD):
            end = line.find('"', start)
            if end > 0 and "\\" not in line[start:end]:
                address = line[start:end]
        if address is None:
            item = json.loads(line)
            address = item["address"]
        key = address.lower()
        row = rows.get(key)
        if row is not None:
            row[3] += 1
            continue
        if item is None:
            item = json.loads(line)
        rows[key] = [item["address"], item["url"], item["title"], 1]
    return list(rows.values())


def scan_one(source, out_dir, cli, cli_args):
    """One task: the distinct rows of one WARC file in out_dir, and its summary."""
    final = os.path.join(out_dir, output_name(source))
    with tempfile.TemporaryDirectory(prefix="tolvane-task-") as scratch:
        path = source
        if source.startswith(("http://", "https://")):
            path = os.path.join(scratch, "input.warc.gz")
            with urllib.request.urlopen(source, timeout=600) as reply, open(path, "wb") as f:
                shutil.copyfileobj(reply, f, 1 << 20)
        # tolvane-cli flushes the rows of every page; into a file that costs little, where a
        # pipe to this process would wake it for every page.
        found = os.path.join(scratch, "rows.jsonl")
        with open(found, "wb") as out:
            done = subprocess.run([cli, "warc", *cli_args, path], stdout=out,
                                  stderr=subprocess.PIPE, check=False)
        message = done.stderr.decode("utf-8", "replace").strip()
        if done.returncode not in (0, 3):
            raise RuntimeError(f"tolvane-cli exited {done.returncode}: {message}")
        with open(found, encoding="utf-8", errors="surrogateescape") as rows_file:
            rows = distinct_rows(rows_file)
    # Replaced whole, so a task run twice leaves one file, never rows twice.
    part = final + f".{os.getpid()}.{threading.get_ident()}.part"
    with open(part, "w", encoding="utf-8", errors="surrogateescape") as f:
        json.dump(rows, f, ensure_ascii=False, separators=(",", ":"))
    os.replace(part, final)
    lines = message.splitlines()
    summary = json.loads(lines[-1]) if lines else {}
    return {"source": source, "output": final, "summary": summary}


def progress(done, total):
    width = 40
    filled = width * done // max(total, 1)
    sys.stderr.write(f"\r[{'#' * filled}{'.' * (width - filled)}] {done}/{total} files")
    sys.stderr.flush()


def merge(results, sources, out_path):
    """One row per address (letter case ignored): its first url and title, pages seen."""
    by_source = {r["source"]: r for r in results}
    rows = {}
    for source in sources:  # in the order given, so "first" does not depend on scheduling
        result = by_source.get(source)
        if result is None:
            continue
        with open(result["output"], encoding="utf-8", errors="surrogateescape") as f:
            found = json.load(f)
        for address, url, title, pages in found:
            key = address.lower()
            row = rows.get(key)
            if row is None:
                rows[key] = [address, url, title, pages]
            else:
                row[3] += pages
    part = out_path + ".part"
    with open(part, "w", newline="", encoding="utf-8", errors="surrogateescape") as f:
        writer = csv.writer(f)
        writer.writerow(["address", "first url", "title", "pages seen"])
        writer.writerows(rows.values())
    os.replace(part, out_path)
    return len(rows)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", help="address of a running dask-scheduler")
    where.add_argument("--local", type=int, metavar="N", help="start N local workers")
    parser.add_argument("--out", required=True, help="folder for the task files and the CSV")
    parser.add_argument("--base", help="what the lines of a .paths list are joined to")
    parser.add_argument("--cli", default=os.environ.get("TOLVANE_CLI", "tolvane-cli"),
                        help="tolvane-cli on the workers (default: on PATH, or $TOLVANE_CLI)")
    parser.add_argument("--cli-arg", action="append", default=[],
                        help="an option passed to tolvane-cli warc (repeatable)")
    parser.add_argument("--jobs", type=int, default=1, metavar="J",
                        help="threads of each task's tolvane-cli (default: 1)")
    parser.add_argument("paths", nargs="+", metavar="PATHS")
    args = parser.parse_args(argv)
    if not 1 <= args.jobs <= 256:
        parser.error("--jobs takes a number of threads from 1 to 256")
    cli_args = args.cli_arg + (["--jobs", str(args.jobs)] if args.jobs > 1 else [])

    sources = sources_of(args.paths, args.base)
    os.makedirs(args.out, exist_ok=True)
    task_dir = os.path.join(args.out, "tasks")
    os.makedirs(task_dir, exist_ok=True)

    # Imported here so --help works where Dask is missing.
    from distributed import Client, LocalCluster, as_completed

    cluster = None
    if args.local:
        # A task waits on tolvane-cli, a process of its own, so workers that are threads of
        # this one run as many scans at once as worker processes would, and start and stop
        # in a fraction of the seconds that processes take.
        cluster = LocalCluster(n_workers=args.local, threads_per_worker=1, processes=False,
                               dashboard_address=None)
        client = Client(cluster)
    else:
        client = Client(args.scheduler)
    try:
        futures = client.map(scan_one, sources, out_dir=os.path.abspath(task_dir),
                             cli=args.cli, cli_args=cli_args, retries=2, pure=False)
        results, failed = [], []
        progress(0, len(sources))
        source_of = {f.key: s for f, s in zip(futures, sources)}
        for count, future in enumerate(as_completed(futures), 1):
            try:
                results.append(future.result())
            except Exception as error:  # the task's own failure, after its retries
                failed.append((source_of[future.key], str(error)))
            progress(count, len(sources))
        sys.stderr.write("\n")
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    csv_path = os.path.join(args.out, "addresses.csv")
    addresses = merge(results, sources, csv_path)
    skipped = sum(r["summary"].get("skipped", 0) for r in results)
    summary = {"files": len(sources), "read": len(results), "failed": len(failed),
               "addresses": addresses, "skipped_records": skipped,
               "pages": sum(r["summary"].get("pages", 0) for r in results),
               "csv": csv_path, "failed_files": [{"file": s, "why": w} for s, w in failed]}
    print(json.dumps(summary))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
