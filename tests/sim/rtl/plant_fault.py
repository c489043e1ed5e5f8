#!/usr/bin/env python3
"""Writes the reference register block with one fault planted.

    plant_fault.py REFERENCE FAULT OUT

FAULT (a .fault file) is the fault as a change to the reference: its first
lines, each starting with //, say what the fault is and become the copy's
header; then each hunk is a run of lines starting with - (reference lines,
as they stand there, which must occur exactly once) and the run of lines
starting with + that replaces them. A fault kept as its change stays a copy
of the reference as it is today, so a rewrite of the reference reaches every
fault, and one that no longer applies fails the configure, naming its hunk.
The copy's top module is named as OUT's file, without .sv."""

import os
import re
import sys


class FaultError(Exception):
    pass


def parse(fault, name):
    """The fault's header lines and its hunks, each (line, removed, added)."""
    header, hunks = [], []
    lines = fault.splitlines()
    at = 0
    while at < len(lines) and lines[at].startswith("//"):
        header.append(lines[at])
        at += 1
    if not header:
        raise FaultError(f"{name}: no // lines saying what the fault is")
    while at < len(lines):
        if not lines[at].strip():
            at += 1
            continue
        start = at
        removed, added = [], []
        while at < len(lines) and lines[at].startswith("-"):
            removed.append(lines[at][1:])
            at += 1
        while at < len(lines) and lines[at].startswith("+"):
            added.append(lines[at][1:])
            at += 1
        if not removed:
            raise FaultError(f"{name}:{start + 1}: a hunk starts with the reference's lines (-)")
        hunks.append((start + 1, removed, added))
    if not hunks:
        raise FaultError(f"{name}: no change to the reference")
    return header, hunks


def plant(reference, fault, name, module):
    header, hunks = parse(fault, name)
    start = reference.find("\nmodule ")
    if start < 0:
        raise FaultError("the reference has no module")
    # Whole lines only: each side starts after a newline.
    body = reference[start:]
    for line, removed, added in hunks:
        old = "\n" + "\n".join(removed) + "\n"
        count = body.count(old)
        if count != 1:
            raise FaultError(f"{name}:{line}: its - lines stand {count} times in the reference, "
                             "where they must stand once")
        body = body.replace(old, "\n" + "".join(a + "\n" for a in added))
    body = re.sub(r"^module\s+\w+", f"module {module}", body[1:], count=1)
    made = "// Made by tests/sim/rtl/plant_fault.py from the reference and the fault's change."
    return "\n".join(header) + "\n" + made + "\n" + body


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.split("\n\n")[1])
    reference_path, fault_path, out = sys.argv[1:]
    with open(reference_path) as f:
        reference = f.read()
    with open(fault_path) as f:
        fault = f.read()
    module = os.path.basename(out).removesuffix(".sv")
    try:
        text = plant(reference, fault, fault_path, module)
    except FaultError as error:
        sys.exit(f"plant_fault.py: {error}")
    # Written only when changed, so that the blocks verilated from it are
    # not made again on every configure.
    try:
        with open(out) as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
    with open(out, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
