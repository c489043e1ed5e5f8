#!/usr/bin/env python3
"""The install route of docs/install.md, its commands in order, on a fresh
copy of the tree: scripts/run.sh builds and opens the tool (closed with its
close box, as a user closes it), then `sudo cmake --install build/run` and
the uninstall command, root's part played by DESTDIR into a staging folder. The install
puts every file in place, the uninstall takes every one away again, and from
a build that lacks a file the install copies nothing and says which.

Then the uninstall on a fake root that this test makes: with a package's
copy of the files in its usr/, an install into its usr/local and the
document's staging line (DESTDIR, prefix usr/), one uninstall removes the
usr/local copy and the staged one and nothing of the package's, leaves a
file that was changed since and one that a Debian package owns (as a
dpkg-query of the test's own says), each with a message, and removes the
folders the installs made and no other."""

import hashlib
import os
import shlex
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs"))
import doc_commands  # noqa: E402
import e2e  # noqa: E402

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
# What the install must give, under its prefix.
EXPECTED = [
    "bin/tavro-gpio-gui", "bin/tavro-boardsim",
    "share/applications/com.tavro.GpioGui.desktop",
    "share/applications/com.tavro.BoardSim.desktop",
    "share/metainfo/com.tavro.GpioGui.metainfo.xml",
    "share/icons/hicolor/scalable/apps/com.tavro.GpioGui.svg",
    "share/man/man1/tavro-gpio-gui.1.gz", "share/man/man1/tavro-boardsim.1.gz",
    "share/bash-completion/completions/tavro-boardsim",
    "share/doc/tavro-gpio-gui/copyright",
]


def install_route():
    """The commands of installing and uninstalling, in order."""
    return (doc_commands.commands("docs/install.md", "With cmake --install") +
            doc_commands.commands("docs/install.md", "Uninstalling"))


def files_under(root):
    return sorted(os.path.relpath(os.path.join(d, f), root)
                  for d, _, names in os.walk(root) for f in names)


def folders_under(root):
    return sorted(os.path.relpath(os.path.join(d, f), root)
                  for d, names, _ in os.walk(root) for f in names)


def digests(root):
    digest = {}
    for name in files_under(root):
        with open(os.path.join(root, name), "rb") as f:
            digest[name] = hashlib.sha256(f.read()).hexdigest()
    return digest


# Stands in for dpkg-query -S: the file OWNED belongs to the package
# "fake-owner", no other file to any.
FAKE_DPKG_QUERY = """#!/bin/sh
[ "$1" = -S ] || exit 2
shift
status=1
for path; do
    if [ "$path" = "$OWNED" ]; then echo "fake-owner: $path"; status=0
    else echo "dpkg-query: no path found matching pattern $path" >&2; fi
done
exit $status
"""


def check_uninstall(s, build):
    """Installs live and staged into a fake root beside a package's copy of
    the same files, and one uninstall takes away its own and only those."""
    fake = os.path.join(s.dir, "fake")
    usr, local, stage = (os.path.join(fake, p) for p in ("usr", "usr/local", "stage"))
    env = dict(s.env())
    env.pop("DESTDIR", None)

    def install(prefix, destdir=None):
        extra = {"DESTDIR": destdir} if destdir else {}
        result = subprocess.run(["cmake", "--install", build, "--prefix", prefix],
                                env=dict(env, **extra), capture_output=True, text=True,
                                timeout=120)
        assert result.returncode == 0, f"install into {prefix}:\n{result.stdout}{result.stderr}"

    # The package's copy in usr/, as dpkg would have put it: installed from
    # elsewhere (its record set aside), so none of it is this tree's.
    record = os.path.join(build, "install_record.txt")
    install(usr)
    for name in (record, os.path.join(build, "install_manifest.txt")):
        if os.path.exists(name):
            os.remove(name)
    package = digests(usr)
    # As root, the install leaves the record and CMake's manifest to the build
    # tree's owner, so that the user's next install can write them.
    if os.geteuid() == 0:
        mine = os.stat(build)
        os.chown(build, 65534, 65534)
        install(usr, destdir=os.path.join(s.dir, "as-root"))
        for name in ("install_record.txt", "install_manifest.txt"):
            owner = os.stat(os.path.join(build, name)).st_uid
            assert owner == 65534, f"{name}: owned by {owner}, the build tree by 65534"
        os.chown(build, mine.st_uid, mine.st_gid)
    # A folder that was there before, and stays though the uninstall empties it.
    os.makedirs(os.path.join(local, "share", "applications"))
    before = set(folders_under(fake))
    install(local)                           # sudo cmake --install build/run
    install(usr, destdir=stage)              # the staging line, prefix as the package's
    assert os.path.isfile(os.path.join(stage, usr.lstrip("/"), "bin", "tavro-boardsim")), \
        f"not staged: {files_under(stage)}"
    changed = os.path.join(local, "share", "applications", "com.tavro.GpioGui.desktop")
    with open(changed, "a") as f:
        f.write("# the user's own line\n")
    owned = os.path.join(local, "share", "man", "man1", "tavro-boardsim.1.gz")
    tools = os.path.join(s.dir, "fake-tools")
    os.makedirs(tools)
    with open(os.path.join(tools, "dpkg-query"), "w") as f:
        f.write(FAKE_DPKG_QUERY)
    os.chmod(os.path.join(tools, "dpkg-query"), 0o755)

    result = subprocess.run(["cmake", "-P", os.path.join(build, "uninstall.cmake")],
                            env=dict(env, PATH=f"{tools}:{env['PATH']}", OWNED=owned),
                            capture_output=True, text=True, timeout=120)
    said = result.stdout + result.stderr
    assert result.returncode == 0, f"uninstall failed:\n{said}"
    left = {k: v for k, v in digests(usr).items() if not k.startswith("local/")}
    assert left == package, \
        f"the uninstall changed the package's files: {sorted(set(package) - set(left))} gone"
    assert not os.path.exists(stage), f"left of the staged install: {files_under(stage)}"
    assert files_under(local) == sorted(os.path.relpath(p, local) for p in (changed, owned)), \
        f"left in usr/local: {files_under(local)}"
    assert f"Left {changed}: it changed since it was installed" in said, said
    assert f"Left {owned}: the Debian package fake-owner owns it" in said, said
    # The folders: those that were there, and those that hold what was left.
    holding = set()
    for path in (changed, owned):
        folder = os.path.relpath(os.path.dirname(path), fake)
        while folder:
            holding.add(folder)
            folder = os.path.dirname(folder)
    after = set(folders_under(fake))
    assert before <= after, f"folders removed that were there before: {sorted(before - after)}"
    assert after <= before | holding, f"folders left that the installs made: " \
        f"{sorted(after - before - holding)}"
    assert not os.path.exists(record), "the record is left after the uninstall"


def test(args):
    commands = install_route()
    assert commands[:2] == ["scripts/run.sh", "sudo cmake --install build/run"], \
        f"docs/install.md's install route: {commands}"
    with e2e.Session(screen="1280x800x24") as s:
        tree = os.path.join(s.dir, "tree")
        shutil.copytree(SOURCE, tree, symlinks=True,
                        ignore=lambda d, names: [n for n in names if d == SOURCE and
                                                 (n.startswith("build") or n == ".git")])
        stage = os.path.join(s.dir, "stage")
        build = os.path.join(tree, "build", "run")
        for command in commands:
            argv = shlex.split(command)
            if argv[0] == "sudo":
                argv = argv[1:]  # root's part: into the staging folder instead
            if argv == ["scripts/run.sh"]:
                run = s.start(["bash", "-c", f"cd {shlex.quote(tree)} && exec scripts/run.sh"],
                              name="run.sh")
                # Its board and its tool are in its process group: gone with
                # the test, even one that is killed.
                s.if_killed(command=["kill", "-KILL", "--", f"-{run.pid}"])
                s.stack.callback(lambda: _kill_group(run.pid))
                main = s.wait_window(e2e.MAIN_TITLE, run, timeout=280)
                s.close_window(main)
                code = s.wait_exit(run, "scripts/run.sh after the tool was closed")
                assert code == 0, f"scripts/run.sh exited {code}:\n{s.output(run)[-3000:]}"
                continue
            result = subprocess.run(argv, cwd=tree, env=dict(s.env(), DESTDIR=stage),
                                    capture_output=True, text=True, timeout=120)
            assert result.returncode == 0, f"{command} failed:\n{result.stdout}{result.stderr}"
            if "--install" in argv:
                installed = files_under(stage)
                missing = [f for f in EXPECTED if f"usr/local/{f}" not in installed]
                assert not missing, f"{command}: not installed: {missing}"
                with open(os.path.join(build, "install_manifest.txt")) as f:
                    listed = sorted(os.path.relpath(line.strip(), "/") for line in f)
                assert listed == installed, f"manifest {listed}, installed {installed}"
        assert any("uninstall" in c for c in commands), f"docs/install.md: no uninstall: {commands}"
        left = files_under(stage)
        assert not left, f"left after the uninstall: {left}"
        assert not os.path.exists(os.path.join(stage, "usr/local/share/doc/tavro-gpio-gui")), \
            "the package's doc folder is left"
        check_uninstall(s, build)

        # A build that lacks one file: nothing installed, the file named.
        os.remove(os.path.join(build, "packaging", "tavro-boardsim.1.gz"))
        partial = os.path.join(s.dir, "partial")
        result = subprocess.run(["cmake", "--install", build], env=dict(s.env(), DESTDIR=partial),
                                capture_output=True, text=True, timeout=120)
        assert result.returncode != 0, "installed from a build that lacks a file"
        assert "tavro-boardsim.1.gz" in result.stderr, f"not named: {result.stderr}"
        assert not os.path.exists(partial) or not files_under(partial), \
            f"half an install: {files_under(partial)}"


def _kill_group(pid):
    try:
        os.killpg(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


if __name__ == "__main__":
    e2e.run_test(test, tools=("Xvfb", "xdotool", "cmake", "ninja"))
