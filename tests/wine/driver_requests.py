#!/usr/bin/env python3
"""The test driver against raw requests from a 32-bit process under Wine, in
either prefix (in a 64-bit one the x64 driver serves it through WOW64), and
in a 64-bit prefix the same from a 64-bit process: the driver sees each caller
as what it is and serves both the same layouts; buffers too short, too long or
malformed, caller pointers that point nowhere or run past the 32-bit address
space and copies outside the mapped window are refused with the Win32 error
the Linux simulator gives, change nothing, and the driver keeps serving. A
copy touches only caller memory the caller itself could: into its read-only
PE header, a constant, read-only, no-access or guard pages, from no-access
or guard pages, or over a range that runs from a good page into a bad one,
it is refused with ERROR_NOACCESS and the memory stays as it was. A
configured error code reaches the caller whole; one wider than 16 bits is
refused as on Linux. The Windows device calls hand kernel32 what the
driver channel gives them, in Win32's order (a program with stand-ins for
kernel32; Wine itself opens the device even with the access and the share
mode swapped). The raw tools refuse a line whose numbers are not
plain numbers within the largest buffer, with status 2, before sending it."""

import json
import os
import select
import subprocess
import time

import winetest

INT15, PCI, MAP, UNMAP, READ, WRITE = (0x00220000, 0x00220028, 0x002224CC, 0x002224D0,
                                       0x002224D4, 0x002224D8)
CALLER = 0x00222048  # the driver's own: the asker as it sees it
PEEK, POKE = 0x00222004, 0x00222008  # the board's own: one register
INVALID_FUNCTION, INVALID_PARAMETER, INSUFFICIENT_BUFFER, NOACCESS = 1, 87, 122, 998
BASE = 0xFEB00000
SCRATCH = "SCRATCH"  # the raw tool's own 16-byte buffer
UNTOUCHED = bytes(range(16)).hex()
NOWHERE = 0x00000010  # never mapped in a Windows process
TOP = 0xFFFFFFFC  # the last 4 bytes a 32-bit address reaches
LARGEST_ERROR = 0xFFFF


def le32(value):
    return (value & 0xFFFFFFFF).to_bytes(4, "little").hex()


def refused(w):
    """(name, code, input, output length, error) for window address w."""
    return [
        ("Int15Call short input", INT15, "00" * 19, 20, INVALID_PARAMETER),
        ("Int15Call long input", INT15, "00" * 21, 21, INVALID_PARAMETER),
        ("Int15Call short output", INT15, "00" * 20, 19, INSUFFICIENT_BUFFER),
        ("ReadPciConfig short input", PCI, "0100000003000000", 9, INVALID_PARAMETER),
        ("ReadPciConfig without output", PCI, "010000000300000000", 0, INSUFFICIENT_BUFFER),
        ("MapMemory long input", MAP, le32(BASE) + le32(2048) + "00", 9, INVALID_PARAMETER),
        ("UnmapMemory with an output", UNMAP, le32(w) + le32(2048), 8, INVALID_PARAMETER),
        ("UnmapMemory of an address never mapped", UNMAP, le32(w + 4) + le32(2048), 0,
         INVALID_PARAMETER),
        ("ReadMemory short input", READ, SCRATCH + le32(w + 0x500) + "0400", 12,
         INVALID_PARAMETER),
        ("an unknown request", 0x00220FFC, "-", 0, INVALID_FUNCTION),
        ("ReadMemory into a bad caller pointer", READ, le32(NOWHERE) + le32(w + 0x500) + le32(4),
         12, NOACCESS),
        ("WriteMemory from a bad caller pointer", WRITE,
         le32(w + 0x500) + le32(NOWHERE) + le32(4), 12, NOACCESS),
        ("ReadMemory into a caller range past 4 GiB", READ, le32(TOP) + le32(w + 0x500) + le32(8),
         12, NOACCESS),
        ("WriteMemory from a caller range past 4 GiB", WRITE,
         le32(w + 0x500) + le32(TOP) + le32(8), 12, NOACCESS),
        ("ReadMemory across the window's end", READ, SCRATCH + le32(w + 2046) + le32(4), 12,
         INVALID_PARAMETER),
        ("ReadMemory before the window", READ, SCRATCH + le32(w - 4) + le32(4), 12,
         INVALID_PARAMETER),
        ("WriteMemory across the window's end", WRITE, le32(w + 2046) + SCRATCH + le32(4), 12,
         INVALID_PARAMETER),
        ("WriteMemory past the window", WRITE, le32(w + 2048) + SCRATCH + le32(4), 12,
         INVALID_PARAMETER),
        ("WriteMemory of a length that wraps", WRITE, le32(w + 0x500) + SCRATCH + le32(-4), 12,
         INVALID_PARAMETER),
    ]


def not_buffered(w):
    """(name, code, input, output length) of the driver's requests by another
    transfer method than the buffered one. For those the system buffer is not
    what the caller sent: the driver refuses them unread, and the board never
    sees them."""
    read = SCRATCH + le32(w + 0x500) + le32(4)
    return [
        ("ReadMemory with direct input", READ | 1, read, 12),
        ("ReadMemory with direct output", READ | 2, read, 12),
        ("ReadMemory with neither", READ | 3, read, 12),
        ("WriteMemory with direct output", WRITE | 2, le32(w + 0x480) + SCRATCH + le32(4), 12),
        ("Int15Call with neither", INT15 | 3, "00" * 20, 20),
        ("the caller query with direct input", CALLER | 1, "-", 12),
        ("a peek with neither", PEEK | 3, le32(0x480), 4),
    ]


def page_bytes(offset, n=4):
    """The probe pages' bytes at `offset` from WRITABLE, as the tool fills
    them (sim/wine/pages.cpp)."""
    return bytes((k * 7 + 3) & 0xFF for k in range(offset, offset + n))


PAGE = 4096


def refused_pages(w):
    """(name, code, input) of copies at the control tool's probe pages
    (sim/wine/pages.h) that its own access would not allow."""
    into, outof = le32(w + 0x500), le32(w + 0x480)
    return [
        ("ReadMemory into the tool's PE header", READ, "HEADER" + into + le32(4)),
        ("ReadMemory into a constant in its .rdata", READ, "RDATA" + into + le32(4)),
        ("ReadMemory into a read-only page", READ, "READONLY" + into + le32(4)),
        ("ReadMemory into a no-access page", READ, "NOACCESS" + into + le32(4)),
        ("ReadMemory into a guard page", READ, "GUARD" + into + le32(4)),
        ("ReadMemory from a writable page on into a read-only one", READ,
         "WRITABLE_END" + into + le32(4)),
        ("WriteMemory from a no-access page", WRITE, outof + "NOACCESS" + le32(4)),
        ("WriteMemory from a guard page", WRITE, outof + "GUARD" + le32(4)),
        ("WriteMemory from a read-only page on into a no-access one", WRITE,
         outof + "READONLY_END" + le32(4)),
    ]


def allowed_sources():
    """(name, input after the destination, the four bytes read) of copies
    from probe memory the tool may read."""
    return [
        ("a read-only page", "READONLY", page_bytes(PAGE)),
        ("a writable page on into a read-only one", "WRITABLE_END", page_bytes(PAGE - 2)),
        ("the tool's PE header", "HEADER", b"MZ"),
    ]


def probe_pages(raw, w):
    """The copies at the control tool's probe pages."""
    def register(offset):
        peeked = raw.ask(PEEK, le32(offset), 4)
        assert peeked["error"] == 0, f"peek {offset:#x}: {peeked}"
        return bytes.fromhex(peeked["out"])

    first = raw.ask(PEEK, le32(0x480), 4)
    pages, before = first["pages"], register(0x480)
    kept = register(0x500)
    for name, code, data in refused_pages(w):
        answer = raw.ask(code, data, 12)
        assert answer["error"] == NOACCESS, f"{name}: {answer}, expected error {NOACCESS}"
        assert answer["returned"] == 0, f"{name}: returned {answer['returned']} bytes"
        assert answer["pages"] == pages, f"{name}: the tool's memory changed: {answer['pages']}" \
            f" (was {pages})"
    assert register(0x480) == before, "a refused WriteMemory reached the register"

    # What the tool may read, the driver reads, across pages too.
    for name, source, expected in allowed_sources():
        answer = raw.ask(WRITE, le32(w + 0x480) + source + le32(4), 12)
        assert answer["error"] == 0, f"WriteMemory from {name}: {answer}"
        got = register(0x480)
        assert got.startswith(expected), f"WriteMemory from {name} moved {got.hex()}"
        assert answer["pages"] == pages, f"WriteMemory from {name} changed the tool's memory"
    # And it writes where the tool may.
    answer = raw.ask(READ, "WRITABLE" + le32(w + 0x500) + le32(4), 12)
    assert answer["error"] == 0, f"ReadMemory into a writable page: {answer}"
    assert answer["pages"] != pages, "ReadMemory into a writable page changed nothing"

    # Through a mapping longer than the largest copy (a page), that copy
    # moves the whole writable page either way; one byte more is refused and
    # moves nothing.
    mapped = raw.ask(MAP, le32(BASE) + le32(2 * PAGE), 8)
    assert mapped["error"] == 0, f"MapMemory of two pages: {mapped}"
    big = int.from_bytes(bytes.fromhex(mapped["out"])[4:8], "little")
    answer = raw.ask(WRITE, le32(big) + "WRITABLE" + le32(PAGE), 12)
    assert answer["error"] == 0, f"WriteMemory of a page: {answer}"
    for offset in (0x480, 0x500):
        assert register(offset) == page_bytes(offset), \
            f"WriteMemory of a page left {offset:#x} at {register(offset).hex()}"
    pages = answer["pages"]
    answer = raw.ask(READ, "WRITABLE" + le32(big + PAGE) + le32(PAGE), 12)
    assert answer["error"] == 0, f"ReadMemory of a page: {answer}"
    assert answer["pages"] != pages, "ReadMemory of a page changed nothing"
    pages = answer["pages"]
    for name, code, data in (
            ("ReadMemory", READ, "WRITABLE" + le32(big) + le32(PAGE + 1)),
            ("WriteMemory", WRITE, le32(big) + "WRITABLE" + le32(PAGE + 1))):
        before = register(0x500)
        answer = raw.ask(code, data, 12)
        assert answer["error"] == INVALID_PARAMETER, \
            f"{name} of a page and a byte: {answer}, expected error {INVALID_PARAMETER}"
        assert answer["pages"] == pages, f"{name} of a page and a byte changed the tool's memory"
        assert register(0x500) == before, f"{name} of a page and a byte reached the registers"
    assert raw.ask(UNMAP, le32(big) + le32(2 * PAGE), 0)["error"] == 0, "UnmapMemory of two pages"
    assert raw.ask(POKE, le32(0x500) + kept.hex(), 0)["error"] == 0, "poke 0x500"

    # The last page below 4 GiB ends where 32-bit addresses do: it maps.
    mapped = raw.ask(MAP, le32(0xFFFFF000) + le32(PAGE), 8)
    assert mapped["error"] == 0, f"MapMemory of the last page below 4 GiB: {mapped}"
    top = int.from_bytes(bytes.fromhex(mapped["out"])[4:8], "little")
    assert raw.ask(UNMAP, le32(top) + le32(PAGE), 0)["error"] == 0, "UnmapMemory of the last page"


class Raw:
    """tavro-simctl raw, or tavro-rawcall: one request a line, one JSON
    answer a line."""

    def __init__(self, s, argv):
        self.argv = argv
        self.proc = subprocess.Popen(argv, env=s.wenv,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, start_new_session=True,
                                     preexec_fn=winetest.e2e.dies_with_test())
        self.pending = b""

    def ask(self, code, data, out_length, timeout=20.0):
        self.proc.stdin.write(f"{code:#010x} {data} {out_length}\n".encode())
        self.proc.stdin.flush()
        deadline = time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.proc.stdout], [], [], max(left, 0))
            chunk = os.read(self.proc.stdout.fileno(), 4096) if ready else b""
            if not chunk:
                raise AssertionError(f"no answer to {code:#x} {data}: "
                                     f"{self.proc.stderr.read1().decode(errors='replace')}")
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return json.loads(line)

    def close(self):
        self.proc.stdin.close()
        try:
            return self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise AssertionError(f"{' '.join(self.argv)} did not end") from None


def probe(s, argv, bits, pages=False):
    """The requests from one caller, a `bits`-bit process; with `pages`,
    also the copies at the control tool's probe pages."""
    raw = Raw(s, argv)
    try:
        seen = raw.ask(CALLER, "-", 12)
        assert seen["error"] == 0, f"the caller query: {seen}"
        seen_bits = int.from_bytes(bytes.fromhex(seen["out"])[4:8], "little")
        assert seen_bits == bits, f"the driver takes a {bits}-bit caller for {seen_bits}-bit"
        mapped = raw.ask(MAP, le32(BASE) + le32(2048), 8)
        assert mapped["error"] == 0, f"MapMemory: {mapped}"
        w = int.from_bytes(bytes.fromhex(mapped["out"])[4:8], "little")
        for name, code, data, out_length, error in refused(w):
            answer = raw.ask(code, data, out_length)
            assert answer["error"] == error, f"{name}: {answer}, expected error {error}"
            assert answer["returned"] == 0, f"{name}: returned {answer['returned']} bytes"
            assert answer["scratch"] == UNTOUCHED, f"{name}: caller memory changed"
        traced = len(s.trace())
        for name, code, data, out_length in not_buffered(w):
            answer = raw.ask(code, data, out_length)
            assert answer["error"] == INVALID_FUNCTION, \
                f"{name}: {answer}, expected error {INVALID_FUNCTION}"
            assert answer["returned"] == 0, f"{name}: returned {answer['returned']} bytes"
            assert answer["scratch"] == UNTOUCHED, f"{name}: caller memory changed"
        reached = s.trace()[traced:]
        assert not reached, f"requests by another transfer method reached the board: {reached}"
        if pages:
            probe_pages(raw, w)

        # Still serving: exactly four bytes each way.
        read = raw.ask(READ, SCRATCH + le32(w + 0x500) + le32(4), 12)
        assert read["error"] == 0, f"ReadMemory: {read}"
        assert read["scratch"] == "44332211" + UNTOUCHED[8:], f"ReadMemory moved {read}"
        wrote = raw.ask(WRITE, le32(w + 0x480) + SCRATCH + le32(4), 12)
        assert wrote["error"] == 0, f"WriteMemory: {wrote}"
        board = raw.ask(INT15, "00" * 20, 20)
        assert board["error"] == 0 and board["out"][:4] == "0c00", f"Int15Call: {board}"

        # The largest Win32 error code reaches the caller whole, as on Linux.
        s.simctl("configure", "--fail", f"Int15Call={LARGEST_ERROR}")
        failed = raw.ask(INT15, "00" * 20, 20)
        assert failed["error"] == LARGEST_ERROR, f"Int15Call failing: {failed}"
        s.simctl("configure")
        assert raw.close() == 0, f"{' '.join(argv)} failed"
    finally:
        if raw.proc.poll() is None:
            raw.proc.kill()
            raw.proc.wait(10)
    registers = s.status()["registers"]
    assert registers["0x500"] == 0x11223344, f"0x500 changed: {registers['0x500']:#x}"
    assert registers["0x480"] == 0x03020100, f"0x480 holds {registers['0x480']:#x}"
    assert s.status()["mapped"] is False, "the raw tool's mapping outlived its handle"


GOOD_LINE = f"{INT15:#010x} {'00' * 20} 20"


def bad_lines():
    """(line, what the message says) of lines the raw tools refuse."""
    block = "00" * 20
    length = "bad output length '{}': expected a number from 0 to 4096"
    return [
        # Read into a 32-bit unsigned long, these wrapped the buffer's size
        # to 0 or asked for gigabytes.
        (f"0x00220000 {block} 4294967295", length.format("4294967295")),
        (f"0x00220000 {block} 3000000000", length.format("3000000000")),
        (f"0x00220000 {block} 4097", length.format("4097")),
        (f"0x00220000 {block} -1", length.format("-1")),
        (f"0x00220000 {block} +20", length.format("+20")),
        (f"0x00220000 {block} 20x", length.format("20x")),
        (f"0x100000000 {block} 20", "bad control code '0x100000000'"),
        (f"0x00220000 {'00' * 4097} 20", "is longer than 4096 bytes"),
        (f"0x00220000 {block[:-1]} 20", "bad input bytes"),
        (f"0x00220000 {block}", "expected CODE IN OUT_LENGTH"),
        (f"0x00220000 {block} 20 20", "expected CODE IN OUT_LENGTH"),
    ]


def takes_a_line_at_the_limits(s, argv):
    """A line of the largest input and output is sent: the driver judges it
    (Int15Call wants 20 bytes each way), and the tool reads on."""
    line = f"{INT15:#010x} {'00' * 4096} 4096"
    result = s.wine([*argv], stdin=f"{line}\n{GOOD_LINE}\n")
    errors = [json.loads(answer)["error"] for answer in result.stdout.splitlines()]
    assert errors == [INVALID_PARAMETER, 0], f"answers to a line at the limits: errors {errors}"


def refuses_bad_lines(s, argv, loader, lines):
    """Each bad line between two good ones: the first is answered, then the
    tool ends with status 2 and its message, the third unsent."""
    name = os.path.basename(argv[0]).removesuffix(".exe")
    for line, words in lines:
        result = s.wine([*argv], stdin=f"{GOOD_LINE}\n{line}\n{GOOD_LINE}\n", check=False,
                        loader=loader)
        shown = line if len(line) < 80 else line[:77] + "..."
        answers = result.stdout.splitlines()
        message = result.stderr.strip()
        assert result.returncode == 2, f"{name} on {shown!r}: status {result.returncode}, " \
            f"{message[-300:]!r}"
        assert len(answers) == 1 and json.loads(answers[0])["error"] == 0, \
            f"{name} on {shown!r}: answers {answers}"
        assert message.startswith(f"{name}: raw: ") and words in message, \
            f"{name} on {shown!r}: message {message!r}"


def test(args):
    with winetest.WineSession(args, "driver_requests") as s:
        calls = s.wine([args.calls_test], check=False)
        assert calls.returncode == 0, \
            f"the device calls against stand-ins for kernel32 ({calls.returncode}):\n" \
            f"{calls.stdout.strip()}{calls.stderr.strip()[-2000:]}"
        s.start_driver()
        # The control tool and the simulator name the same version, the project's.
        tool = s.wine([args.simctl, "--version"]).stdout.split()
        board = s.run([args.boardsim, "--version"]).stdout.split()
        assert tool[0] == "tavro-simctl" and board[0] == "tavro-boardsim" and \
            len(tool) == 2 and tool[1:] == board[1:], f"versions: {tool} and {board}"
        # Its usage lists the board options configure takes as tavro-boardsim's
        # help lists them, and none of the simulator's own.
        usage = s.wine([args.simctl, "--help"]).stdout
        listed = usage.split("Board options, as tavro-boardsim's:\n", 1)[-1]
        board_help = s.run([args.boardsim, "--help"]).stdout
        assert "--fail" in listed and f"Board options:\n{listed}" in board_help and \
            "--trace" not in usage and "--view" not in usage, f"usage:\n{usage}"
        caller = s.caller()
        driver_bits = 64 if s.arch == "win64" else 32
        assert caller["driver_bits"] == driver_bits, f"not the {driver_bits}-bit driver: {caller}"
        assert caller["bits"] == 32, f"the driver takes the tool for a 64-bit process: {caller}"
        assert caller["process"] == caller["tool"], f"the driver sees another process: {caller}"
        s.simctl("poke", "0x500", "0x11223344")
        probe(s, ["wine", args.simctl, "raw"], 32, pages=True)
        refuses_bad_lines(s, [args.simctl, "raw"], ("wine",), bad_lines())
        takes_a_line_at_the_limits(s, [args.simctl, "raw"])
        if s.arch == "win64":
            assert args.rawcall, "a 64-bit prefix needs --rawcall"
            s.simctl("poke", "0x480", "0")
            probe(s, [*winetest.system_wine(s.arch), args.rawcall], 64)
            # The same reader: the lines that broke it are enough here.
            refuses_bad_lines(s, [args.rawcall], winetest.system_wine(s.arch), bad_lines()[:2])

        # A wider code could not reach a caller: both boards refuse it, in the
        # same words and with the same status.
        for code in ("65536", "0x10000", "4294967295"):
            rule = f"Int15Call={code}"
            wine = s.wine([args.simctl, "configure", "--fail", rule], check=False)
            linux = s.run([args.boardsim, "--fail", rule])
            words = [r.stderr.strip().split(": ", 1)[-1] for r in (wine, linux)]
            assert wine.returncode == linux.returncode == 2 and words[0] == words[1], \
                f"--fail {rule}: Wine {wine.returncode} {words[0]!r}, " \
                f"Linux {linux.returncode} {words[1]!r}"


if __name__ == "__main__":
    winetest.run_test(test)
