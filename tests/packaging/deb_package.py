#!/usr/bin/env python3
"""The Debian package as a new user builds it, in a clean Debian root where
nothing else was installed first: a minimal build root (debootstrap's
buildd variant, from the archive this machine's apt uses) with a normal
user who has sudo, in which the Debian block of docs/install.md runs line by
line.
So Build-Depends must name everything the build and its tests need, and the
package must install with its Depends and Recommends (a real terminal, not
whichever package first provides the virtual one).

Then, on the packages it gave: the binary package, its -dbgsym package and
the source package (built in the root too) have no lintian error and no
warning, both programs are hardened (full RELRO with BIND_NOW, PIE, the
stack protector, fortified calls), its version and date are the project's,
it names the verilator it was built with in Built-Using, its copyright file
is LICENSE's with Verilator's runtime declared, and the programs unpacked
from it run against each other: the tool comes up against the simulator on
a display of its own, maps the board's register window at its base, and its
close box ends it with status 0.

The root is made once per build tree (about 40 s) and kept there; each run
works on a copy of it, removed with the test. Everything that runs in the
root runs in a mount and PID namespace of its own, so its mounts and its
processes end with it, even when the test is killed. It needs root."""

import argparse
import fcntl
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs"))
import doc_commands  # noqa: E402
import e2e  # noqa: E402

BASE = 0xFEC00000  # not the default, so the tool shows what this simulator says
PROGRAMS = ("tavro-gpio-gui", "tavro-boardsim")
MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
USER = "builder"  # the root's normal user, who has sudo
# What the root is made of beyond debootstrap's buildd variant: sudo, for
# the document's commands as a user types them. A change here makes it anew.
ROOT_RECIPE = "buildd+sudo, user builder, 1"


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


def debian_sources():
    """The Debian archive this machine's apt uses, as (URI, suite, components)
    for each of Debian's suites it has, read from apt's own view of its
    sources (whatever the files' format)."""
    policy = run(["apt-cache", "policy"]).stdout
    sources = {}
    for uri, suite, component, origin in re.findall(
            r"^\s*\d+ (\S+) (\S+?)/(\S+) \S+ Packages\n\s+release [^\n]*\bo=([^,\n]*)",
            policy, re.M):
        if origin == "Debian":
            sources.setdefault((uri, suite), []).append(component)
    return [(uri, suite, sorted(set(components))) for (uri, suite), components in sources.items()]


def in_root(root, script, user=None, env=None, stdin=None, cache=None, timeout=600):
    """Runs the shell `script` in `root`, as `user` (root if None), in a mount
    and PID namespace of its own: /proc and the shared apt cache are mounted
    there only, and every process in it ends when it does."""
    inner = ["chroot", root, "/usr/bin/env", "-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
             "LC_ALL=C.UTF-8", *(f"{k}={v}" for k, v in (env or {}).items())]
    inner += ["runuser", "-u", user, "--"] if user else []
    inner += ["sh", "-c", script]
    binds = f'mount --bind "$1" "{root}/var/cache/apt/archives" && ' if cache else ""
    argv = ["unshare", "--mount", "--pid", "--fork", "--kill-child", f"--mount-proc={root}/proc",
            "sh", "-c", f'{binds}shift; exec "$@"', "sh", cache or "", *inner]
    return subprocess.run(argv, input=stdin, capture_output=True, text=True, timeout=timeout,
                          preexec_fn=e2e.dies_with_test())


def make_base(cache):
    """The clean root this build tree keeps: debootstrap's buildd variant of
    this machine's Debian release from its archive, sudo and a normal user
    with it. Made again when the recipe or the archive differs."""
    with open("/etc/os-release") as f:
        suite = re.search(r"^VERSION_CODENAME=(\S+)$", f.read(), re.M)[1]
    sources = debian_sources()
    mirror = next((uri for uri, s, _ in sources if s == suite), None)
    assert mirror, f"apt has no source of Debian's {suite}: {sources}"
    stamp_text = json.dumps({"recipe": ROOT_RECIPE, "suite": suite, "sources": sources})
    base, stamp = os.path.join(cache, "base"), os.path.join(cache, "base.made")
    if os.path.isfile(stamp) and open(stamp).read() == stamp_text:
        return base
    if os.path.exists(stamp):
        os.remove(stamp)
    shutil.rmtree(base, ignore_errors=True)
    # In a mount namespace of its own: what debootstrap mounts in the root
    # goes with it, even if it is killed.
    made = subprocess.run(
        ["unshare", "--mount", "--pid", "--fork", "--kill-child",
         "debootstrap", "--variant=buildd", "--include=sudo", suite, base, mirror],
        capture_output=True, text=True, timeout=900, preexec_fn=e2e.dies_with_test())
    assert made.returncode == 0, \
        f"debootstrap {suite} {mirror} failed:\n{made.stdout[-3000:]}{made.stderr[-2000:]}"
    with open(os.path.join(base, "etc", "apt", "sources.list"), "w") as f:
        f.writelines(f"deb {uri} {s} {' '.join(c)}\n" for uri, s, c in sources)
    setup = in_root(base, f"useradd --create-home --shell /bin/bash {USER} && "
                          f"echo '{USER} ALL=(ALL) NOPASSWD: ALL' > /etc/sudoers.d/{USER} && "
                          f"chmod 0440 /etc/sudoers.d/{USER} && apt-get clean")
    assert setup.returncode == 0, f"the root's user: {setup.stderr}"
    with open(stamp, "w") as f:
        f.write(stamp_text)
    return base


def build_in_clean_root(args, work):
    """The Debian block of docs/install.md, run line by line as the root's user in a
    copy of the tree, then the source package; what the root then has."""
    base = make_base(args.root_cache)
    root = os.path.join(work, "root")
    copied = run(["cp", "-a", "--reflink=auto", base, root], timeout=300)
    assert copied.returncode == 0, f"copying the clean root: {copied.stderr}"
    # The network as this machine has it, its own name included (sudo looks it up).
    for name in ("resolv.conf", "hosts"):
        shutil.copy(os.path.join("/etc", name), os.path.join(root, "etc", name))
    apt_cache = os.path.join(args.root_cache, "apt-archives")
    os.makedirs(os.path.join(apt_cache, "partial"), exist_ok=True)
    home = f"/home/{USER}"
    src = os.path.join(root, home.lstrip("/"), "tavro-gpio-gui")
    copy_tree(args.source, src)
    check_changelog(src, args.version, args.release_date)
    # The machine's own part: its package lists up to date, as a new
    # system's are, and the user's tree its own.
    ready = in_root(root, f"chown -R {USER}: {home} && apt-get update -q", cache=apt_cache)
    assert ready.returncode == 0, f"the clean root's apt-get update:\n{ready.stdout}{ready.stderr}"
    jobs = len(os.sched_getaffinity(0))  # the CPUs this test may use
    for command in doc_commands.commands("docs/install.md", "The Debian package",
                                          root=args.source):
        # "y" for apt's question, as the user answers it.
        result = in_root(root, f"cd {home}/tavro-gpio-gui && {command}", user=USER,
                         env={"DEB_BUILD_OPTIONS": f"parallel={jobs}"}, stdin="y\n" * 4,
                         cache=apt_cache, timeout=1500)
        assert result.returncode == 0, \
            f"in a clean root, `{command}` failed:\n{result.stdout[-6000:]}\n{result.stderr[-3000:]}"
    result = in_root(root, f"cd {home}/tavro-gpio-gui && dpkg-buildpackage -S -us -uc", user=USER,
                     cache=apt_cache)
    assert result.returncode == 0, f"the source package:\n{result.stdout[-3000:]}{result.stderr}"
    out = os.path.dirname(src)
    debs = {os.path.basename(p).split("_")[0]: p for p in glob.glob(os.path.join(out, "*.deb"))}
    assert set(debs) == {"tavro-gpio-gui", "tavro-gpio-gui-dbgsym"}, f"built {sorted(debs)}"
    changes = glob.glob(os.path.join(out, "*_source.changes"))
    assert len(changes) == 1, f"source changes: {changes}"
    return root, debs["tavro-gpio-gui"], debs["tavro-gpio-gui-dbgsym"], changes[0]


def check_installed(root):
    """What installing the .deb did in the clean root: the package whole, a
    real terminal for the board's desktop entry, and not the first provider
    of the virtual one that apt would otherwise pick."""
    result = in_root(root, "dpkg-query -W -f='${Package} ${db:Status-Abbrev}\\n'; "
                           "dpkg -V tavro-gpio-gui && tavro-boardsim --version")
    assert result.returncode == 0, f"the installed package: {result.stdout}{result.stderr}"
    installed = {name for name, status in re.findall(r"^(\S+) (\S+)", result.stdout, re.M)
                 if status.startswith("ii")}
    assert "zutty" not in installed, "installing the package brought in zutty"
    assert {"tavro-gpio-gui", "xterm", "fonts-wine"} <= installed, \
        f"installed: {sorted(installed)}"


def check_control(deb, version, verilator):
    result = run(["dpkg-deb", "--field", deb])
    assert result.returncode == 0, result.stderr
    fields = dict(re.findall(r"^(\S+): (.*)$", result.stdout, re.M))
    assert fields.get("Version") == version, f"Version {fields.get('Version')}"
    assert fields.get("Section") == "electronics", f"Section {fields.get('Section')}"
    assert re.match(r".+ <[^ @]+@[^ @]+>$", fields.get("Maintainer", "")), fields
    depends = [d.strip().split()[0] for d in fields.get("Depends", "").split(",")]
    for package in ("fonts-wine", "libqt6widgets6", "libqt6gui6", "libc6"):
        assert package in depends, f"Depends has no {package}: {fields.get('Depends')}"
    assert fields.get("Recommends") == "xterm | x-terminal-emulator", \
        f"Recommends {fields.get('Recommends')}"
    assert fields.get("Built-Using") == verilator, \
        f"Built-Using {fields.get('Built-Using')!r}, built with {verilator}"


def check_lintian(packages):
    # Every tag is read here, so lintian itself fails on none: a non-zero
    # status then means it could not check the package.
    result = run(["lintian", "--tag-display-limit", "0", "--fail-on", "none", "-I",
                  "--pedantic", *packages], timeout=300)
    assert result.returncode == 0, f"lintian failed to run:\n{result.stderr}"
    # A source package's tags name it "NAME source".
    tags = re.findall(r"^([EWIP]): (\S+(?: source)?): (\S+)(.*)$", result.stdout, re.M)
    bad = [f"{kind}: {package}: {tag}{rest}" for kind, package, tag, rest in tags
           if kind in "EW"]
    assert not bad, "lintian:\n" + "\n".join(bad)
    assert not re.search(r"^[EW]: ", result.stdout, re.M), f"lintian:\n{result.stdout}"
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


def check_copyright(root, license_file, debian_copyright):
    path = os.path.join(root, "usr", "share", "doc", "tavro-gpio-gui", "copyright")
    with open(path) as f:
        text = f.read()
    with open(debian_copyright) as f:
        assert text == f.read(), "the package's copyright file is not debian/copyright"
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
    # Verilator's runtime, linked into tavro-boardsim: named, with both of
    # its licences (LGPL by Debian's copy of it, Artistic 2.0 in full).
    header = text.split("\n\n", 1)[0]
    assert "Verilator's runtime" in header and "Wilson Snyder" in header, \
        f"copyright does not declare Verilator's runtime:\n{header}"
    assert re.search(r"^License: LGPL-3.0-only\n(?: .*\n)*? .*/usr/share/common-licenses/LGPL-3",
                     text, re.M), "copyright: no LGPL-3.0-only paragraph"
    artistic = re.search(r"^License: Artistic-2.0\n((?: .*\n?)*)", text, re.M)
    assert artistic and "The Perl Foundation" in artistic.group(1) and \
        len(artistic.group(1).splitlines()) > 150, "copyright: no full Artistic-2.0 text"


def run_unpacked(s, root):
    usr_bin = os.path.join(root, "usr", "bin")
    gui, boardsim = (os.path.join(usr_bin, p) for p in PROGRAMS)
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
    os.makedirs(args.root_cache, exist_ok=True)
    with open(os.path.join(args.root_cache, "lock"), "w") as lock, e2e.Session() as s:
        # One run at a time per build tree: they share the root and apt's
        # cache, whose lock apt does not wait for.
        fcntl.flock(lock, fcntl.LOCK_EX)
        root, deb, dbgsym, source_changes = build_in_clean_root(args, s.dir)
        check_installed(root)
        verilator = in_root(root, "dpkg-query -W -f='${source:Package} (= ${source:Version})' "
                                  "verilator").stdout
        check_control(deb, args.version, verilator)
        check_lintian([deb, dbgsym, source_changes])
        unpacked = os.path.join(s.dir, "unpacked")
        result = run(["dpkg-deb", "-x", deb, unpacked])
        assert result.returncode == 0, f"dpkg-deb -x: {result.stderr}"
        for program in PROGRAMS:
            check_hardened(os.path.join(unpacked, "usr", "bin", program))
        check_copyright(unpacked, os.path.join(args.source, "LICENSE"),
                        os.path.join(args.source, "debian", "copyright"))
        run_unpacked(s, unpacked)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, help="the source tree")
    parser.add_argument("--version", required=True)
    parser.add_argument("--release-date", required=True)
    parser.add_argument("--root-cache", required=True,
                        help="where the clean root is kept between runs (in the build tree)")
    if os.geteuid() != 0:
        print("skipped: the clean root (debootstrap, chroot, mounts) needs root", file=sys.stderr)
        sys.exit(e2e.SKIP)
    e2e.main(test, parser, tools=("debootstrap", "unshare", "chroot", "apt-cache",
                                  "dpkg-parsechangelog", "dpkg-deb", "lintian", "readelf",
                                  "Xvfb", "xdotool"))


if __name__ == "__main__":
    main()
