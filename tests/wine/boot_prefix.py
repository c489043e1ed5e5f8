#!/usr/bin/env python3
"""Boots a Wine prefix that the Wine tests copy, 32- or 64-bit, with the test
driver built for it registered in it. Run once per test run and kind (ctest
fixtures wine32.prefix and wine64.prefix)."""

import argparse
import sys

import winetest
import e2e


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True, help="tavrosim.sys")
    parser.add_argument("--prefix", required=True, help="where to boot the prefix")
    parser.add_argument("--arch", choices=winetest.ARCHES, default="win32",
                        help="the prefix's kind, as WINEARCH names it")
    args = parser.parse_args()
    e2e.require_tools("wine", "wineboot", "wineserver")
    try:
        winetest.boot_prefix(args.prefix, args.driver, args.arch)
    except AssertionError as error:
        print(f"FAILED: {error}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
