#!/usr/bin/env python3
"""The Debian package, built the Debian way from a copy of the tree
(dpkg-buildpackage over debian/): it and its -dbgsym package build, lintian
finds no error and no warning in either, both programs are hardened (full
RELRO with BIND_NOW, PIE, the stack protector, fortified calls), its version
and date are the project's, its copyright file is LICENSE's, and the programs
unpacked from it run against each other: the tool comes up against the
simulator on a display of its own, maps the board's register window at its
base, and its close box ends it with status 0."""

import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import e2e  # noqa: E402

BASE = 0xFEC00000  # not the default, so the tool shows what this simulator says
PROGRAMS = ("tavro-gpio-gui", "tavro-boardsim")
MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()


def run(argv, timeout=120, **kw):
    return subprocess.run(argv, capture_output=True, text=True, timeout=timeout, **kw)


def copy_tree(source, dest):
    """The tree as a clean clone has it: the files git knows, no build output."""
    try:
        listed = run(["git", "-C", source, "ls-files", "-z", "--cached", "--others",
                      "--exclude-standard"])
    except FileNotFoundError:  # no git to ask: taken as not a checkout
        listed = None
    if listed is None or listed.returncode != 0:  # everything but the build folders
        shutil.copytree(source, dest, ignore=shutil.ignore_patterns("build", ".git"))
        return
    for name in filter(None, listed.stdout.split("\0")):
        if os.path.isfile(os.path.join(source, name)):
            os.makedirs(os.path.dirname(os.path.join(dest, name)), exist_ok=True)
            shutil.copy2(os.path.join(source, name), os.path.join(dest, name))


def check_changelog(src, version, release_date):
    fields = {}
    for field in ("Version", "Date"):
        result = run(["dpkg-parsechangelog", "-l", os.path.join(src, "debian", "changelog"),
                      "-S", field])
        assert result.returncode == 0, result.stderr
        fields[field] = result.stdout.strip()
    assert fields["Version"] == version, \
        f"debian/changelog: version {fields['Version']}, the project's is {version}"
    y, m, d = (int(part) for part in release_date.split("-"))
    day = re.match(r"\w+, (\d+) (\w+) (\d+) ", fields["Date"])
    assert day and (int(day[3]), MONTHS.index(day[2]) + 1, int(day[1])) == (y, m, d), \
        f"debian/changelog: date {fields['Date']}, the project's release is {release_date}"


def build(src):
    jobs = os.cpu_count() or 1
    env = dict(os.environ, DEB_BUILD_OPTIONS=f"parallel={jobs}")
    result = run(["dpkg-buildpackage", "-b", "-us", "-uc"], cwd=src, env=env, timeout=1500)
    assert result.returncode == 0, \
        f"dpkg-buildpackage failed:\n{result.stdout[-6000:]}\n{result.stderr[-3000:]}"
    out = os.path.dirname(src)
    debs = {os.path.basename(p).split("_")[0]: p for p in glob.glob(os.path.join(out, "*.deb"))}
    assert set(debs) == {"tavro-gpio-gui", "tavro-gpio-gui-dbgsym"}, f"built {sorted(debs)}"
    return debs["tavro-gpio-gui"], debs["tavro-gpio-gui-dbgsym"]


def check_control(deb, version):
    result = run(["dpkg-deb", "--field", deb])
    assert result.returncode == 0, result.stderr
    fields = dict(re.findall(r"^(\S+): (.*)$", result.stdout, re.M))
    assert fields.get("Version") == version, f"Version {fields.get('Version')}"
    assert fields.get("Section") == "electronics", f"Section {fields.get('Section')}"
    assert re.match(r".+ <[^ @]+@[^ @]+>$", fields.get("Maintainer", "")), fields
    depends = [d.strip().split()[0] for d in fields.get("Depends", "").split(",")]
    for package in ("fonts-wine", "libqt6widgets6", "libqt6gui6", "libc6"):
        assert package in depends, f"Depends has no {package}: {fields.get('Depends')}"
    assert fields.get("Recommends") == "x-terminal-emulator", \
        f"Recommends {fields.get('Recommends')}"


def check_lintian(debs):
    # Every tag is read here, so lintian itself fails on none: a non-zero
    # status then means it could not check the package.
    result = run(["lintian", "--tag-display-limit", "0", "--fail-on", "none", "-I",
                  "--pedantic", *debs], timeout=300)
    assert result.returncode == 0, f"lintian failed to run:\n{result.stderr}"
    tags = re.findall(r"^([EWIP]): (\S+): (\S+)(.*)$", result.stdout, re.M)
    bad = [f"{kind}: {package}: {tag}{rest}" for kind, package, tag, rest in tags
           if kind in "EW"]
    assert not bad, "lintian:\n" + "\n".join(bad)
    print("lintian:", "; ".join(f"{k}: {t}{r}" for k, _, t, r in tags) or "clean")


def check_hardened(program):
    dynamic = run(["readelf", "-dW", program]).stdout
    assert re.search(r"\(FLAGS\)\s+BIND_NOW", dynamic), f"{program}: no BIND_NOW"
    assert re.search(r"\(FLAGS_1\)\s+Flags:.*\bNOW\b.*\bPIE\b", dynamic), \
        f"{program}: not NOW and PIE"
    assert "GNU_RELRO" in run(["readelf", "-lW", program]).stdout, f"{program}: no RELRO"
    symbols = run(["readelf", "--dyn-syms", "-W", program]).stdout
    assert "__stack_chk_fail" in symbols, f"{program}: no stack protector"
    assert re.search(r"\b__\w+_chk\b", symbols.replace("__stack_chk_fail", "")), \
        f"{program}: no fortified calls"


def check_copyright(root, license_file):
    path = os.path.join(root, "usr", "share", "doc", "tavro-gpio-gui", "copyright")
    with open(path) as f:
        text = f.read()
    with open(license_file) as f:
        license_lines = f.read().strip().split("\n")
    spdx = next(line.split(":", 1)[1].strip() for line in license_lines
                if line.startswith("SPDX-License-Identifier:"))
    holder = next(line[len("Copyright "):] for line in license_lines
                  if line.startswith("Copyright "))
    assert text.startswith("Format: https://www.debian.org/doc/packaging-manuals/"
                           "copyright-format/1.0/\n"), "copyright: not the machine-readable format"
    assert f"Files: *\nCopyright: {holder}\nLicense: {spdx}\n" in text, text
    body = "\n".join(" " + line if line else " ." for line in license_lines)
    assert f"\nLicense: {spdx}\n{body}\n" in text, f"copyright's licence text is not LICENSE's:\n{text}"


def run_unpacked(root):
    usr_bin = os.path.join(root, "usr", "bin")
    gui, boardsim = (os.path.join(usr_bin, p) for p in PROGRAMS)
    with e2e.Session() as s:
        trace = os.path.join(s.dir, "trace.jsonl")
        s.start_board(boardsim, "--base", hex(BASE), "--trace", trace)
        tool = s.start([gui])
        window = s.wait_window(e2e.MAIN_TITLE, tool)
        size = s.geometry(window)[2:]
        assert size == e2e.CLIENT_SIZE, f"client area {size}, expected {e2e.CLIENT_SIZE}"
        status = e2e.wait_until("the window mapped with its pins set up", lambda: (
            lambda st: st if st["mapped"] and st["registers"]["0x508"] == e2e.ALL_PINS else None)(
                s.board_status(boardsim)))
        assert status["window"] is not None, f"status: {status}"
        with open(trace) as f:
            maps = [json.loads(line) for line in f if '"MapMemory"' in line]
        assert [(m["physical"], m["length"]) for m in maps] == [(BASE, 2048)], f"{maps}"
        s.close_window(window)
        code = s.wait_exit(tool, "the unpacked tavro-gpio-gui after the close box")
        assert code == 0, f"tavro-gpio-gui exited with {code}"
        after = s.board_status(boardsim)
        assert after["mapped"] is False, f"still mapped after closing: {after}"


def test(args):
    with tempfile.TemporaryDirectory(prefix="tavro-deb-") as work:
        src = os.path.join(work, "tavro-gpio-gui")
        copy_tree(args.source, src)
        check_changelog(src, args.version, args.release_date)
        deb, dbgsym = build(src)
        check_control(deb, args.version)
        check_lintian([deb, dbgsym])
        root = os.path.join(work, "root")
        result = run(["dpkg-deb", "-x", deb, root])
        assert result.returncode == 0, f"dpkg-deb -x: {result.stderr}"
        for program in PROGRAMS:
            check_hardened(os.path.join(root, "usr", "bin", program))
        check_copyright(root, os.path.join(args.source, "LICENSE"))
        run_unpacked(root)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, help="the source tree")
    parser.add_argument("--version", required=True)
    parser.add_argument("--release-date", required=True)
    e2e.main(test, parser, tools=("dpkg-buildpackage", "dpkg-parsechangelog", "dh", "dpkg-deb",
                                  "lintian", "readelf", "Xvfb", "xdotool"))


if __name__ == "__main__":
    main()
