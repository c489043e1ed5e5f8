#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpus (corpus/<target>/): valid messages,
requests and replies of a whole session (the bring-up, a click, the close)
and of the simulator's private requests, each in the target's input format
(see the comment at the top of each target). Run it again when a format
changes; the files are committed."""

import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

INT15, PCI, MAP, UNMAP, READ, WRITE = (0x00220000, 0x00220028, 0x002224CC, 0x002224D0,
                                       0x002224D4, 0x002224D8)
STATUS, PEEK, POKE, CONFIGURE = 0x00222000, 0x00222004, 0x00222008, 0x0022200C
REQUESTS = [INT15, PCI, MAP, UNMAP, READ, WRITE]
PRIVATE = [STATUS, PEEK, POKE, CONFIGURE]
STATUS_SIZE, CONFIGURE_SIZE = 52, 212
BASE, WINDOW, LENGTH = 0xFEB00000, 0x60000000, 2048
CALLER = 0x1000  # board_request's caller memory
BYTES_IN, BYTES_OUT = 1, 2


def u32(*values):
    return struct.pack("<" + "I" * len(values), *values)


def configure(board_id=12, pci_id=0x0004187C, base=BASE, flags=0, rules=()):
    wire = u32(board_id, pci_id, base, flags, len(rules))
    for request, nth, error in rules:
        wire += u32(request, nth, error)
    return wire + bytes(CONFIGURE_SIZE - len(wire))


# One session: (code, input, output length, caller bytes in, caller length out).
SESSION = [
    (INT15, bytes(20), 20, b"", 0),
    (PCI, bytes([1, 0, 0, 0x00, 3]) + bytes(4), 9, b"", 0),
    (PCI, bytes([1, 0, 0, 0x10, 3]) + bytes(4), 9, b"", 0),
    (MAP, u32(BASE, LENGTH), 8, b"", 0),
    (WRITE, u32(WINDOW + 0x508, CALLER, 4), 12, u32(0x3FFFF), 0),
    (WRITE, u32(WINDOW + 0x500, CALLER, 4), 12, u32(0x00004), 0),
    (READ, u32(CALLER, WINDOW + 0x500, 4), 12, b"", 4),
    (UNMAP, u32(WINDOW, LENGTH), 0, b"", 0),
]
PRIVATE_SESSION = [
    (STATUS, b"", STATUS_SIZE, b"", 0),
    (PEEK, u32(0x500), 4, b"", 0),
    (POKE, u32(0x500, 0x1), 0, b"", 0),
    (CONFIGURE, configure(rules=[(3, 2, 5)]), 0, b"", 0),
]


def message(code, data, out_length, caller_in, caller_out):
    """A request message as the device emulation sends it."""
    flags = BYTES_IN if caller_in else (BYTES_OUT if caller_out else 0)
    caller_length = len(caller_in) or caller_out
    return (u32(0x31515254, code, len(data), out_length, CALLER, caller_length, flags) + data
            + caller_in)


def framed(messages):
    return b"".join(struct.pack("<H", len(m)) + m for m in messages)


def board_request(code, data, out_length, shared=False):
    if code in REQUESTS:
        head = bytes([REQUESTS.index(code), 1 if shared else 0])
    else:
        head = bytes([6 | (PRIVATE.index(code) << 3), 1 if shared else 0])
    return head + bytes([len(data), out_length]) + data


def reply(status, out, back, out_length, want_back, caller_length):
    return (struct.pack("<HBH", out_length, want_back, caller_length)
            + u32(0x31505254, status, len(out), len(back)) + out + back)


def raw_line(code, data, out_length):
    """A line of the Wine tools' raw requests, a copy's caller address as
    the word SCRATCH."""
    text = data.hex() if data else "-"
    caller = {READ: 0, WRITE: 4}.get(code)
    if caller is not None:
        text = data[:caller].hex() + "SCRATCH" + data[caller + 4:].hex()
    return f"{code:#010x} {text} {out_length}\n"


# register_lockstep's bus pacing: one word an access (sim/rtl/axi_master.h),
# the same on every run of this script.
PACING = random.Random(20270104)


def lockstep(write_, offset, strobe=0xF, value=0):
    """One access of register_lockstep: any word of the window by offset,
    the bus paced at random."""
    word = offset // 4
    return (bytes([1 if write_ else 0, word & 0xFF, word >> 8, strobe]) + u32(value)
            + u32(PACING.getrandbits(32)))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    session = [message(*r) for r in SESSION]
    write("sim_message", "session", framed(session))
    write("sim_message", "private", framed(message(*r) for r in PRIVATE_SESSION))
    for n, m in enumerate(session):
        write("sim_message", f"one-{n}", framed([m]))

    for shared in (False, True):
        kind = "shared" if shared else "separate"
        write("board_request", f"session-{kind}",
              b"".join(board_request(c, d, o, shared) for c, d, o, _, _ in SESSION))
        write("board_request", f"private-{kind}",
              b"".join(board_request(c, d, o, shared) for c, d, o, _, _ in PRIVATE_SESSION))

    write("raw_line", "session", "".join(raw_line(c, d, o) for c, d, o, _, _ in SESSION).encode())
    write("raw_line", "private",
          "".join(raw_line(c, d, o) for c, d, o, _, _ in PRIVATE_SESSION).encode())
    # Lines the tools refuse: an output length past 32 bits, one past the
    # largest buffer, one with a sign, and fields missing.
    write("raw_line", "refused",
          f"{INT15:#x} {'00' * 20} 4294967295\n{INT15:#x} {'00' * 20} 4097\n"
          f"{INT15:#x} {'00' * 20} -1\n{INT15:#x} -\n".encode())

    write("emulation_reply", "status-only", reply(31, b"", b"", 20, 0, 0))
    write("emulation_reply", "int15", reply(0, u32(12) + bytes(16), b"", 20, 0, 0))
    write("emulation_reply", "map", reply(0, u32(BASE, WINDOW), b"", 8, 0, 0))
    write("emulation_reply", "read-back", reply(0, u32(CALLER, WINDOW + 0x500, 4), u32(7),
                                                12, 1, 4))
    write("emulation_reply", "unmap", reply(0, b"", b"", 0, 0, 0))

    # The tool's bring-up, a click and the close as the window's accesses;
    # then every strobe on each register and on a word that is none.
    clicks = [(0x480, 0x2AAAA), (0x500, 0x15555), (0x488, 0x3FFFF), (0x508, 0x3FFFF),
              (0x480, 0x2AAA9), (0x500, 0x15556), (0x488, 0), (0x508, 0)]
    write("register_lockstep", "session",
          b"".join(lockstep(True, o, 0xF, v) + lockstep(False, o) for o, v in clicks))
    write("register_lockstep", "strobes",
          b"".join(lockstep(True, o, s, 0x01234567 * (s + 1)) + lockstep(False, o)
                   for o in (0x480, 0x488, 0x500, 0x508, 0x484) for s in range(16)))


if __name__ == "__main__":
    main()
