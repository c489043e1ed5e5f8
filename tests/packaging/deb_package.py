#!/usr/bin/env python3
"""CPack's Debian package: it builds, lintian finds no error in it, its
dependencies were computed from the binaries (Qt 6) with fonts-wine added,
and the programs unpacked from it run against each other: the tool comes up
against the simulator on a display of its own, maps the board's register
window at its base, and its close box ends it with status 0."""

import argparse
import glob
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import e2e  # noqa: E402

# Errors that need a decision that is not the build's to make: which licence
# the program is under (the copyright file states it).
NEEDS_A_DECISION = {"no-copyright-file"}
BASE = 0xFEC00000  # not the default, so the tool shows what this simulator says


def run(argv, timeout=120, **kw):
    return subprocess.run(argv, capture_output=True, text=True, timeout=timeout, **kw)


def build_deb(args, work):
    result = run([args.cpack, "-G", "DEB", "--config",
                  os.path.join(args.build, "CPackConfig.cmake"), "-B", work], timeout=300)
    assert result.returncode == 0, f"cpack failed:\n{result.stdout}\n{result.stderr}"
    debs = glob.glob(os.path.join(work, "*.deb"))
    assert len(debs) == 1, f"cpack made {debs}"
    return debs[0]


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
    assert fields.get("Description", "").strip(), "no description"


def check_lintian(deb):
    # Every tag is counted here, so lintian itself fails on none: a non-zero
    # status then means it could not check the package.
    result = run(["lintian", "--tag-display-limit", "0", "--fail-on", "none", deb],
                 timeout=300)
    tags = re.findall(r"^([EW]): \S+: (\S+)(.*)$", result.stdout, re.M)
    errors = [f"{tag}{rest}" for kind, tag, rest in tags
              if kind == "E" and tag not in NEEDS_A_DECISION]
    assert not errors, "lintian errors:\n" + "\n".join(errors)
    assert result.returncode == 0, f"lintian failed to run:\n{result.stderr}"
    print("lintian:", ", ".join(f"{k}: {t}" for k, t, _ in tags) or "clean")


def run_unpacked(root):
    usr_bin = os.path.join(root, "usr", "bin")
    gui, boardsim = (os.path.join(usr_bin, p) for p in ("tavro-gpio-gui", "tavro-boardsim"))
    with e2e.Session() as s:
        trace = os.path.join(s.dir, "trace.jsonl")
        s.start_board(boardsim, "--base", hex(BASE), "--trace", trace)
        tool = s.start([gui])
        window = s.wait_window(e2e.MAIN_TITLE, tool)
        size = s.geometry(window)[2:]
        assert size == e2e.CLIENT_SIZE, f"client area {size}, expected {e2e.CLIENT_SIZE}"
        status = e2e.wait_until("the window mapped with its pins set up", lambda: (
            lambda st: st if st["mapped"] and st["registers"]["0x508"] == 0x3FFFF else None)(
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the build tree")
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--version", required=True)
    args = parser.parse_args()
    e2e.require_tools("dpkg-deb", "dpkg-shlibdeps", "lintian", "Xvfb", "xdotool")
    try:
        with tempfile.TemporaryDirectory(prefix="tavro-deb-") as work:
            deb = build_deb(args, os.path.join(work, "out"))
            check_control(deb, args.version)
            check_lintian(deb)
            root = os.path.join(work, "root")
            result = run(["dpkg-deb", "-x", deb, root])
            assert result.returncode == 0, f"dpkg-deb -x: {result.stderr}"
            run_unpacked(root)
    except AssertionError as error:
        print(f"FAILED: {error}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
