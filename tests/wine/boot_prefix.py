#!/usr/bin/env python3
"""Boots a Wine prefix that the Wine tests copy, 32- or 64-bit, with the test
driver built for it registered in it. Run once per test run and kind (ctest
fixtures wine32.prefix and wine64.prefix)."""

import argparse

import winetest
import e2e


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True, help="tavrosim.sys")
    parser.add_argument("--prefix", required=True, help="where to boot the prefix")
    parser.add_argument("--arch", choices=winetest.ARCHES, default="win32",
                        help="the prefix's kind, as WINEARCH names it")
    e2e.main(lambda args: winetest.boot_prefix(args.prefix, args.driver, args.arch), parser,
             tools=("wine", "wineboot", "wineserver"))


if __name__ == "__main__":
    main()
