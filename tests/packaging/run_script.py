#!/usr/bin/env python3
"""What scripts/run.sh and scripts/packages.sh say and do about what a machine
lacks, as root and as another user, with the Debian tools they call replaced
by stand-ins that say which packages are missing and log what is asked of
them. Without a display run.sh starts nothing and gives, in one message, the
one command that installs every package still missing (Xvfb's among them;
as root it installs them itself) and the README's Xvfb command (a 24-bit
screen, on which Qt can draw) with the arguments it was given, quoted for the
shell. With a display, a user missing a package is told the command before
anything is built; so is one that scripts/test.sh needs."""

import argparse
import os
import shlex
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs"))
import doc_commands  # noqa: E402
import e2e  # noqa: E402  (every test's main)

# Stand-ins for the tools the scripts ask: the user's id, dpkg's package
# states and architectures, and apt-get, which only logs.
STUBS = {
    "id": """#!/bin/sh
[ "$1" = -u ] && { echo "$FAKE_UID"; exit 0; }
exec /usr/bin/id "$@"
""",
    "dpkg-query": """#!/bin/sh
for pkg; do :; done
case " $FAKE_MISSING " in *" $pkg "*) exit 1 ;; esac
printf 'install ok installed'
""",
    "dpkg": """#!/bin/sh
case "$1" in
  --print-foreign-architectures) [ -n "$FAKE_FOREIGN" ] && echo "$FAKE_FOREIGN"; exit 0 ;;
esac
echo "dpkg $*" >>"$FAKE_LOG"
""",
    "apt-get": """#!/bin/sh
echo "apt-get $*" >>"$FAKE_LOG"
""",
    # Nothing may get as far as building.
    "cmake": """#!/bin/sh
echo "cmake $*" >>"$FAKE_LOG"
exit 1
""",
}


def run(source, stubs, argv, uid, missing=(), foreign="", display=None):
    log = os.path.join(stubs, "log")
    if os.path.exists(log):
        os.remove(log)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(PATH=stubs + os.pathsep + env["PATH"], FAKE_UID=str(uid),
               FAKE_MISSING=" ".join(missing), FAKE_FOREIGN=foreign, FAKE_LOG=log)
    if display:
        env["DISPLAY"] = display
    result = subprocess.run(argv, cwd=source, env=env, capture_output=True, text=True,
                            timeout=60)
    asked = open(log).read().splitlines() if os.path.exists(log) else []
    return result, asked


def hint_lines(stderr):
    return [line.strip() for line in stderr.splitlines() if line.startswith("  ")]


def test(args):
    readme_command = doc_commands.commands("README.md", "Run it", starting="xvfb-run ",
                                           root=args.source)[0]
    assert readme_command.endswith(" scripts/run.sh"), f"README: not run.sh: {readme_command}"
    assert "x24'" in readme_command, f"README: not a 24-bit screen: {readme_command}"
    xvfb = readme_command + " --board-id 7 --trace a\\ b.jsonl"
    with tempfile.TemporaryDirectory(prefix="tavro-run-script-") as stubs:
        for name, text in STUBS.items():
            path = os.path.join(stubs, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        run_sh = ["scripts/run.sh", "--board-id", "7", "--trace", "a b.jsonl"]

        def ensure(*packages):
            return ["bash", "-c", 'source scripts/packages.sh; ensure_packages "$@"', "-",
                    *packages]

        # (what, argv, uid, missing, foreign architectures, display,
        #  the lines said, what apt-get and dpkg were asked)
        cases = [
            ("no display, nothing missing", run_sh, 1000, (), "", None,
             [xvfb], []),
            ("no display, a user missing packages", run_sh, 1000, ("g++", "xvfb"), "", None,
             ["sudo apt-get update && sudo apt-get install -y g++ xvfb", xvfb], []),
            ("no display, root missing packages", run_sh, 0, ("xvfb", "xauth"), "", None,
             [xvfb], ["apt-get update -q", "apt-get install -y -q xvfb xauth"]),
            ("a display, a user missing a package", run_sh, 1000, ("qt6-base-dev",), "",
             ":99", ["sudo apt-get update && sudo apt-get install -y qt6-base-dev"], []),
            # The Debian package's test lists the tree's files with git.
            ("test.sh, a user without git", ["scripts/test.sh"], 1000, ("git",), "", None,
             ["sudo apt-get update && sudo apt-get install -y git"], []),
            ("a user missing an i386 package", ensure("wine32:i386", "g++"), 1000,
             ("wine32:i386",), "", None,
             ["sudo dpkg --add-architecture i386 && sudo apt-get update && "
              "sudo apt-get install -y wine32:i386"], []),
            ("a user missing an i386 package, i386 added", ensure("wine32:i386"), 1000,
             ("wine32:i386",), "i386", None,
             ["sudo apt-get update && sudo apt-get install -y wine32:i386"], []),
            ("root missing an i386 package", ensure("wine32:i386", "g++"), 0,
             ("wine32:i386",), "", None, [],
             ["dpkg --add-architecture i386", "apt-get update -q",
              "apt-get install -y -q wine32:i386"]),
        ]
        for what, argv, uid, missing, foreign, display, said, asked in cases:
            result, got = run(args.source, stubs, argv, uid, missing, foreign, display)
            stopped = 0 if argv is not run_sh and uid == 0 else 1
            assert result.returncode == stopped, \
                f"{what}: exit status {result.returncode}: {result.stderr}"
            lines = hint_lines(result.stderr)
            assert lines == said, f"{what}: said\n{result.stderr}expected {said}"
            assert got == asked, f"{what}: asked {got}, expected {asked}"
            if uid == 0:
                assert "sudo" not in result.stderr, f"{what}: sudo for root:\n{result.stderr}"
            for line in lines:
                shlex.split(line)  # each a whole shell command
            assert not os.path.exists(os.path.join(args.source, "a b.jsonl")), \
                f"{what}: it ran anyway"
        # The words as a shell takes them: the arguments come through whole.
        assert shlex.split(xvfb)[-4:] == ["--board-id", "7", "--trace", "a b.jsonl"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, help="the repository's top folder")
    e2e.main(test, parser)


if __name__ == "__main__":
    main()
