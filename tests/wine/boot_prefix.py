#!/usr/bin/env python3
"""Boots the 32-bit Wine prefix that every Wine test copies, with the test
driver registered in it. Run once per test run (ctest fixture wine.prefix)."""

import argparse
import sys

import winetest
import e2e


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True, help="tavrosim.sys")
    parser.add_argument("--prefix", required=True, help="where to boot the prefix")
    args = parser.parse_args()
    e2e.require_tools("wine", "wineboot", "wineserver")
    try:
        winetest.boot_prefix(args.prefix, args.driver)
    except AssertionError as error:
        print(f"FAILED: {error}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
