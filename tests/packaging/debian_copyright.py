#!/usr/bin/env python3
"""debian/copyright, which the source package carries, is the copyright file
the build makes from LICENSE (packaging/linux/copyright.in): LICENSE stays
the one place to change, and this says when debian/copyright must follow."""

import argparse
import difflib
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--made", required=True, help="the copyright file the build made")
    parser.add_argument("--committed", required=True, help="debian/copyright")
    args = parser.parse_args()
    with open(args.made) as f:
        made = f.readlines()
    try:
        with open(args.committed) as f:
            committed = f.readlines()
    except FileNotFoundError:
        committed = []  # the diff below is then the whole file, as it should be
    if made != committed:
        diff = "".join(difflib.unified_diff(committed, made, args.committed, args.made))
        print(f"FAILED: debian/copyright is not what LICENSE makes:\n{diff}\n"
              f"Bring it up to date with: cp {args.made} {args.committed}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
