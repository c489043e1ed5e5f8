#!/usr/bin/env python3
"""The tree the Debian package test builds from, as it copies it: from a
checkout the files git knows (tracked, or new and not ignored), no build
output; from a tree that is not a checkout, or with no git installed to ask,
every file but the build folders and .git."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import e2e  # noqa: E402
from deb_package import copy_tree  # noqa: E402

FILES = {
    ".gitignore": "/build*/\nignored.txt\n",
    "tracked.txt": "",
    "sub/tracked.txt": "",
    "new.txt": "",
    "ignored.txt": "",
    "build/linux/out.o": "",
}
KNOWN_TO_GIT = [".gitignore", "new.txt", "sub/tracked.txt", "tracked.txt"]
ALL_BUT_BUILD = sorted(KNOWN_TO_GIT + ["ignored.txt"])


def files_under(root):
    return sorted(os.path.relpath(os.path.join(d, f), root)
                  for d, _, names in os.walk(root) for f in names)


def make_tree(folder, checkout):
    for name, text in FILES.items():
        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
    if checkout:
        for argv in (["init", "-q"], ["add", ".gitignore", "tracked.txt", "sub/tracked.txt"]):
            result = subprocess.run(["git", "-C", folder, *argv], capture_output=True,
                                    text=True, timeout=60)
            assert result.returncode == 0, f"git {argv[0]}: {result.stderr}"


def test(args):
    # No configuration of the user's or the system's: only the fixture's own.
    os.environ.update(GIT_CONFIG_GLOBAL=os.devnull, GIT_CONFIG_NOSYSTEM="1")
    has_git = shutil.which("git") is not None
    # what, a checkout, git installed, the files copied
    rows = [
        ("not a checkout", False, has_git, ALL_BUT_BUILD),
        ("a checkout, no git installed", True, False, ALL_BUT_BUILD),
    ]
    if has_git:
        rows.append(("a checkout", True, True, KNOWN_TO_GIT))
    for what, checkout, git, expected in rows:
        with tempfile.TemporaryDirectory(prefix="tavro-clean-copy-") as work:
            source, dest = os.path.join(work, "source"), os.path.join(work, "copy")
            make_tree(source, checkout and has_git)
            path = os.environ["PATH"]
            if not git:
                os.environ["PATH"] = os.path.join(work, "no-programs")
            try:
                copy_tree(source, dest)
            finally:
                os.environ["PATH"] = path
            copied = files_under(dest)
            assert copied == expected, f"{what}: copied {copied}, expected {expected}"
        print(f"{what}: {len(expected)} files copied")


def main():
    parser = argparse.ArgumentParser()
    e2e.main(test, parser)


if __name__ == "__main__":
    main()
