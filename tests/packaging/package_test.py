#!/usr/bin/env python3
"""The Debian package as a user gets it.

Builds tolvane_3.0.0_amd64.deb with cpack from this build tree, checks its contents, its
control data and lintian's verdict, unpacks it under a scratch root and runs tolvane-cli from
there: --version, then a crawl of the sample web and an export, with no --program-folder, so the
installed copy must keep its files in the per-user data folder.

Usage: package_test.py BUILD_DIR CPACK FIXTUREWEB
Exit 77 (skipped) only when a packaging tool is missing.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
PACKAGE = "tolvane_3.0.0_amd64.deb"
ICON_SIZES = ["16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"]
EXPECTED = {
    "./usr/bin/tolvane",
    "./usr/bin/tolvane-cli",
    "./usr/bin/tolvane-upgrade",
    "./usr/share/applications/tolvane.desktop",
    "./usr/share/metainfo/example.tolvane.Tolvane.metainfo.xml",
    "./usr/share/man/man1/tolvane.1.gz",
    "./usr/share/man/man1/tolvane-cli.1.gz",
    "./usr/share/icons/hicolor/scalable/apps/tolvane.svg",
    "./usr/share/doc/tolvane/copyright",
    "./usr/share/doc/tolvane/changelog.gz",
} | {f"./usr/share/icons/hicolor/{size}/apps/tolvane.png" for size in ICON_SIZES}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def run(args, **kwargs):
    print("$", " ".join(str(a) for a in args), flush=True)
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def main():
    build, cpack, fixtureweb = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3]
    missing = [t for t in ("dpkg-deb", "dpkg-shlibdeps", "lintian", "appstreamcli")
               if shutil.which(t) is None]
    if missing:
        print("SKIPPED: packaging tools missing: " + ", ".join(missing) +
              " (scripts/install-deps.sh installs them)")
        return SKIP

    scratch = pathlib.Path(tempfile.mkdtemp(prefix="tolvane-package-"))
    try:
        return check_package(build, cpack, fixtureweb, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def check_package(build, cpack, fixtureweb, scratch):
    out = scratch / "out"
    made = run([cpack, "-G", "DEB", "--config", build / "CPackConfig.cmake", "-B", out])
    deb = out / PACKAGE
    if made.returncode != 0 or not deb.is_file():
        print(made.stdout, made.stderr)
        print("FAIL: cpack made no " + PACKAGE)
        return 1

    # Contents: what a user needs, and nothing outside /usr.
    listing = run(["dpkg-deb", "-c", deb]).stdout
    paths = set()
    for line in listing.splitlines():
        path = line.split(None, 5)[5].split(" -> ")[0]
        if not path.endswith("/"):
            paths.add(path)
        check(path == "./" or path.startswith("./usr/"), "outside /usr: " + path)
    for path in sorted(EXPECTED - paths):
        check(False, "missing from the package: " + path)

    # Control data: the name, version and architecture of the file name, and the libraries
    # dpkg-shlibdeps found.
    control = {}
    for field in ("Package", "Version", "Architecture", "Depends", "Description"):
        control[field] = run(["dpkg-deb", "-f", deb, field]).stdout.strip()
    print(run(["dpkg-deb", "-I", deb]).stdout)
    check(control["Package"] == "tolvane", "Package: " + control["Package"])
    check(control["Version"] == "3.0.0", "Version: " + control["Version"])
    check(control["Architecture"] == "amd64", "Architecture: " + control["Architecture"])
    for library in ("libqt6core6", "libqt6network6", "libqt6widgets6", "libre2-"):
        check(library in control["Depends"], "Depends lacks " + library + ": " + control["Depends"])

    # lintian: no errors. Warnings are printed and left to the reader.
    lint = run(["lintian", "--tag-display-limit", "0", deb])
    print(lint.stdout, lint.stderr)
    errors = [line for line in lint.stdout.splitlines() if line.startswith("E:")]
    check(not errors, "lintian errors:\n" + "\n".join(errors))

    # Unpacked under a scratch root, as dpkg would install it.
    root = scratch / "root"
    check(run(["dpkg", "-x", deb, root]).returncode == 0, "dpkg -x failed")
    valid = run(["appstreamcli", "validate", "--no-net",
                 root / "usr/share/metainfo/example.tolvane.Tolvane.metainfo.xml"])
    print(valid.stdout, valid.stderr)
    check(valid.returncode == 0, "appstreamcli validate failed")

    cli = root / "usr/bin/tolvane-cli"
    version = run([cli, "--version"])
    check(version.returncode == 0 and version.stdout == "Orvast Tolvane 3.0\n",
          "tolvane-cli --version: " + repr(version.stdout) + version.stderr)
    crawl_sample_web(cli, root, fixtureweb, scratch)

    if failures:
        print(f"{len(failures)} failure(s)")
        return 1
    return 0


def crawl_sample_web(cli, root, fixtureweb, scratch):
    home = scratch / "home"
    home.mkdir()
    env = dict(os.environ, HOME=str(home))
    env.pop("XDG_DATA_HOME", None)
    server = subprocess.Popen([fixtureweb, "--sample", "--port", "0"], stdout=subprocess.PIPE,
                              text=True)
    try:
        first = server.stdout.readline()
        match = re.search(r"listening on (\S+)", first)
        if not match:
            check(False, "the sample web did not start: " + first)
            return
        crawl = run([cli, "crawl", "--proxy", match.group(1), "--search-base",
                     "http://search.test", "flowers"], env=env, timeout=600)
    finally:
        server.terminate()
        server.wait()
    lines = crawl.stdout.splitlines()
    check(crawl.returncode == 0, f"crawl exited {crawl.returncode}: {crawl.stderr}")
    check(bool(lines) and lines[-1].startswith('{"end":"All links have been parsed !"'),
          "crawl end line: " + (lines[-1] if lines else crawl.stderr))

    # An installed copy keeps its files in the per-user data folder, never beside itself.
    data = home / ".local/share/OrvastTolvane"
    check((data / "Tolvane.ini").is_file(), "no Tolvane.ini in " + str(data))
    check((data / "report/flowers_en.rpt").is_file(), "no report in " + str(data))
    beside = sorted(p.name for p in (root / "usr/bin").iterdir())
    check(beside == ["tolvane", "tolvane-cli", "tolvane-upgrade"],
          "files beside the programs: " + ", ".join(beside))

    unmarked = [line for line in lines if line.startswith('{"row"') and '"marked":false' in line]
    export = run([cli, "export", "--format", "csv", "flowers_en"], env=env)
    check(export.returncode == 0, "export: " + export.stderr)
    exported = len(export.stdout.splitlines()) - 1  # below the header line
    check(exported == len(unmarked) > 0,
          f"the export has {exported} rows, the crawl found {len(unmarked)} unmarked")


if __name__ == "__main__":
    sys.exit(main())
