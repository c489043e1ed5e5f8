#!/usr/bin/env python3
"""The fault matrix's bring-up rows (tests/e2e/fault_matrix.py) with the
Windows program and the test driver: the message for each, nothing sent after
the failed step, the device opened once and closed before the message shows,
exit 0 once it is dismissed."""

import winetest
from winetest import e2e

import fault_matrix  # noqa: E402  (from tests/e2e, which winetest puts on the path)


def test(args):
    with winetest.WineSession(args, "fault_matrix") as s:
        s.start_driver()

        def row(name, options, message, expected):
            winetest.bring_up_failure(s, options, message, expected)

        def describe(name, options, message, _):
            return f"{name:35} {' '.join(options):28} {message:50}"
        e2e.run_rows(fault_matrix.BRING_UP_FAILURES, row, describe)


if __name__ == "__main__":
    winetest.run_test(test)
