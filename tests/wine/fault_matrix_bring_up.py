#!/usr/bin/env python3
"""The fault matrix's bring-up rows (tests/e2e/fault_matrix.py) with the
Windows program and the test driver: the message for each, nothing sent after
the failed step, the device opened once and closed before the message shows,
exit 0 once it is dismissed."""

import winetest

import fault_matrix  # noqa: E402  (from tests/e2e, which winetest puts on the path)


def test(args):
    failed = []
    with winetest.WineSession(args, "fault_matrix") as s:
        s.start_driver()
        for name, options, message, expected in fault_matrix.BRING_UP_FAILURES:
            try:
                winetest.bring_up_failure(s, options, message, expected)
                outcome = "passed"
            except AssertionError as error:
                outcome = f"FAILED: {error}"
                failed.append(name)
            print(f"{name:35} {' '.join(options):28} {message:50} {outcome}", flush=True)
    rows = len(fault_matrix.BRING_UP_FAILURES)
    print(f"{rows - len(failed)} of {rows} scenarios passed")
    assert not failed, f"failed: {', '.join(failed)}"


if __name__ == "__main__":
    winetest.run_test(test)
