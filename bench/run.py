#!/usr/bin/env python3
"""Runs the benchmarks on a built tree and writes the report (markdown).

Every figure is the program side by side with a floor measured in the same
run: pairs taken alternately (program, floor, program, floor, ...), the ratio
program/floor of each pair, and of those ratios the median, min and max, with
the absolute medians beside them. Latency figures run pinned to one CPU
(taskset), the programs they talk to on the same CPU.

bench/run.sh builds what this needs and calls it; see bench/README.md.
"""

import argparse
import contextlib
import datetime
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "tests", "wine"))
import e2e  # noqa: E402  (the tests' session: Xvfb, runtime directory, processes)


def log(text):
    print(text, file=sys.stderr, flush=True)


class Figure:
    """One row of the report: pairs of (program, floor) values. Rows go under
    their section's heading, in the order they were made."""

    def __init__(self, name, unit, floor, target=None, higher_is_better=False,
                 section="Linux: start-up, memory, a click"):
        self.name, self.unit, self.floor = name, unit, floor
        self.target, self.higher = target, higher_is_better
        self.section = section
        self.program_values, self.floor_values = [], []

    def add(self, program, floor):
        self.program_values.append(program)
        self.floor_values.append(floor)

    def ratios(self):
        return [p / f for p, f in zip(self.program_values, self.floor_values)]

    def met(self):
        """True or False against the target; None without one."""
        if self.target is None:
            return None
        median = statistics.median(self.ratios())
        return median >= self.target if self.higher else median <= self.target

    def verdict(self):
        met = self.met()
        if met is None:
            return ""
        return f"{'≥' if self.higher else '≤'} {self.target:.2f}: {'met' if met else 'MISSED'}"

    def row(self):
        r = self.ratios()
        ratio = f"{statistics.median(r):.3f} ({min(r):.3f} to {max(r):.3f})"
        return (f"| {self.name} | {ratio} | {statistics.median(self.program_values):.3f} | "
                f"{statistics.median(self.floor_values):.3f} | {self.unit} | {self.floor} | "
                f"{len(r)} | {self.verdict()} |")


def pinned(cpu, argv):
    return ["taskset", "-c", str(cpu), *argv]


def spawn(bench, argv, env, cpu):
    """(ready ms, exit ms, peak RSS KiB) of one run of argv under bench-spawn."""
    out = subprocess.run(pinned(cpu, [os.path.join(bench, "bench-spawn"), *argv]), env=env,
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
    fields = out.stdout.split()
    if out.returncode != 0 or len(fields) != 4 or float(fields[0]) < 0 or fields[3] != "0":
        raise RuntimeError(f"{' '.join(argv)} did not come up ready: {out.stdout.strip()} "
                           f"{out.stderr.strip()[-1500:]}")
    return float(fields[0]), float(fields[1]), int(fields[2])


def value(argv, env, cpu, timeout=300):
    out = subprocess.run(pinned(cpu, argv), env=env, stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=timeout)
    if out.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)} failed: {out.stderr.strip()[-1500:]}")
    return float(out.stdout.split()[-1])


# --- Linux ---------------------------------------------------------------------------

def linux_figures(args, session, figures):
    bench = os.path.join(args.build, "bench")
    base_env = session.env()
    for platform_name, extra in (("offscreen", {"QT_QPA_PLATFORM": "offscreen"}), ("Xvfb", {})):
        env = dict(base_env, **extra)
        same = "same widget tree and window icon in plain Qt, no device"
        # The simulator on the programs' CPU, and on a CPU of its own, as on
        # a user's machine, where each of the program's requests wakes it
        # there. Each program with a simulator of its own, started before the
        # clock: the program talks to it, the floors leave it idle.
        for apart in (False, True):
            placement = f"simulator on CPU {args.server_cpu}" if apart else "simulator on the same CPU"
            board = ["--board", "--board-cpu", str(args.server_cpu)] if apart else ["--board"]
            name = f"start-up to ready, {platform_name}, {placement}"
            tree = Figure(name, "ms", same, 0.95)
            device = Figure(name, "ms", "the same tree, plus the program's 76 device requests")
            no_icon = Figure(name, "ms", "the same tree without the window icon")
            empty = Figure(name, "ms", "empty Qt window")
            rss_tree = Figure(f"peak RSS, {platform_name}, {placement}", "KiB", same, 1.02)
            rss_empty = Figure(f"peak RSS, {platform_name}, {placement}", "KiB", "empty Qt window")
            programs = {"gui": [*board, os.path.join(bench, "bench-gui-ready")],
                        "tree": [*board, os.path.join(bench, "bench-qt-floor"), "tree"],
                        "device": [*board, os.path.join(bench, "bench-qt-floor"), "tree-device"],
                        "no_icon": [*board, os.path.join(bench, "bench-qt-floor"), "tree-no-icon"],
                        "empty": [*board, os.path.join(bench, "bench-qt-floor"), "empty"]}
            for argv in programs.values():  # the page cache and the font cache warm
                spawn(bench, argv, env, args.cpu)
            for n in range(args.pairs):
                got = {key: spawn(bench, argv, env, args.cpu) for key, argv in programs.items()}
                tree.add(got["gui"][0], got["tree"][0])
                device.add(got["gui"][0], got["device"][0])
                no_icon.add(got["gui"][0], got["no_icon"][0])
                empty.add(got["gui"][0], got["empty"][0])
                rss_tree.add(got["gui"][2], got["tree"][2])
                rss_empty.add(got["gui"][2], got["empty"][2])
            log(f"start-up {platform_name}, {placement}: {tree.row()}")
            figures += [tree, device, no_icon, empty, rss_tree, rss_empty]

    click_figures(args, session, figures)
    simulator_figures(args, session, figures)


def simulator_rate(args, env, kind, in_flight, extra=(), apart=False):
    """(requests/s, the server's CPU µs per request) of one bench-link rate
    run: the client pinned to args.cpu, its server there too or, apart, on
    args.server_cpu; the client in a session of its own as its server is."""
    argv = [os.path.join(args.build, "bench", "bench-link"), "rate", kind, str(in_flight),
            str(args.requests), *extra]
    if apart:
        argv += ["--server-cpu", str(args.server_cpu)]
    out = subprocess.run(pinned(args.cpu, argv), env=env, stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=300, start_new_session=True)
    if out.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)} failed: {out.stderr.strip()[-1500:]}")
    rate, cpu = out.stdout.split()
    return float(rate), float(cpu)


SIMULATOR = "The simulator"


def simulator_figures(args, session, figures):
    base_env = session.env()
    # The simulator against an echo server that waits as it does (one epoll
    # set), and one that waits with poll(), with the server on the client's
    # CPU and on a CPU of its own (where it runs on a user's machine).
    epoll = "echo server: one epoll_wait(), then each ready connection served"
    echo = "echo server: one poll(), then each ready connection served"
    for apart in (False, True):
        placement = f"simulator on CPU {args.server_cpu}" if apart else "same CPU"
        for clients in (1, 16, 64):
            who = f"{clients} client{'s' if clients > 1 else ''}"
            rate = Figure(f"simulator, {who}, {placement}", "requests/s", epoll, 0.95,
                          higher_is_better=True, section=SIMULATOR)
            polled = Figure(f"simulator, {who}, {placement}", "requests/s", echo,
                            higher_is_better=True, section=SIMULATOR)
            cpu = Figure(f"simulator's CPU time per request, {who}, {placement}", "µs", epoll,
                         section=SIMULATOR)
            for n in range(args.pairs):
                sim = simulator_rate(args, base_env, "sim", clients, apart=apart)
                floor = simulator_rate(args, base_env, "epoll", clients, apart=apart)
                polling = simulator_rate(args, base_env, "echo", clients, apart=apart)
                rate.add(sim[0], floor[0])
                polled.add(sim[0], polling[0])
                cpu.add(sim[1], floor[1])
            log("\n".join(f"rate: {f.row()}" for f in (rate, polled, cpu)))
            figures += [rate, polled, cpu]

    # The simulator writing its pins with --vcd against itself without: the
    # Int15Calls change no pin (the cost of looking after each request), the
    # writes of 0x500 change a bit each (the cost of a time step written).
    for in_flight, writes in ((1, False), (16, False), (1, True)):
        extra = ["--writes"] if writes else []
        what = "each request a register write that changes a bit" if writes else "Int15Call"
        vcd = Figure(f"simulator with --vcd, {in_flight} in flight, same CPU", "requests/s",
                     f"the same without --vcd ({what})", 0.90, higher_is_better=True,
                     section=SIMULATOR)
        for n in range(args.pairs):
            vcd.add(simulator_rate(args, base_env, "sim-vcd", in_flight, extra)[0],
                    simulator_rate(args, base_env, "sim", in_flight, extra)[0])
        log(f"rate --vcd {in_flight}: {vcd.row()}")
        figures.append(vcd)

    # The register window served by the RTL against the board's own block:
    # each write one AXI4-Lite transaction of the verilated block, clocked.
    for in_flight in (1, 8):
        rtl = Figure(f"simulator with --rtl, {in_flight} in flight, same CPU", "requests/s",
                     "the same without --rtl (each request a register write that changes a bit)",
                     0.90, higher_is_better=True, section=SIMULATOR)
        for n in range(args.pairs):
            rtl.add(simulator_rate(args, base_env, "sim-rtl", in_flight, ["--writes"])[0],
                    simulator_rate(args, base_env, "sim", in_flight, ["--writes"])[0])
        log(f"rate --rtl {in_flight}: {rtl.row()}")
        figures.append(rtl)


DRIFT = "Linux: a long session of clicks"


def drift_figures(args, session, figures):
    """Sessions of args.session_clicks clicks each, the end of each against
    its own start: the median click and the resident sets."""
    env = dict(session.env(), QT_QPA_PLATFORM="offscreen")
    start = "the same session's first 1,000 clicks"
    click = Figure(f"one click, last 1,000 of {args.session_clicks:,}, pinned", "µs",
                   f"{start}: their median", 1.02, section=DRIFT)
    rss = Figure(f"RSS after {args.session_clicks:,} clicks", "KiB", f"after {start}", 1.02,
                 section=DRIFT)
    sim_rss = Figure(f"the simulator's RSS after {args.session_clicks:,} clicks", "KiB",
                     f"after {start}", 1.02, section=DRIFT)
    program = [os.path.join(args.build, "bench", "bench-click-session"), str(args.session_clicks)]
    for n in range(args.pairs):
        out = subprocess.run(pinned(args.cpu, program), env=env, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=300)
        if out.returncode != 0:
            raise RuntimeError(f"{' '.join(program)} failed: {out.stderr.strip()[-1500:]}")
        first, last, rss_first, rss_last, sim_first, sim_last = map(float, out.stdout.split())
        click.add(last, first)
        rss.add(rss_last, rss_first)
        sim_rss.add(sim_last, sim_first)
    log(f"drift: {click.row()}\ndrift: {rss.row()}\ndrift: {sim_rss.row()}")
    figures += [click, rss, sim_rss]


# --- clicks --------------------------------------------------------------------------

def click_figures(args, session, figures):
    bench = os.path.join(args.build, "bench")
    base_env = session.env()
    # A click through Qt's own API against two bare round trips of the same
    # sizes; each side starts its server, pinned with it.
    link = os.path.join(bench, "bench-link")
    click = Figure("one click, end to end, pinned", "µs",
                   "two bare round trips of the same sizes (blocking send/recv both sides)", 1.10)
    polled = Figure("one click, end to end, pinned", "µs",
                    "two round trips to a server that waits as a server of several clients "
                    "must: one poll() over its connections before each recv")
    env = dict(base_env, QT_QPA_PLATFORM="offscreen")
    for n in range(args.pairs):
        clicked = value([os.path.join(bench, "bench-click"), str(args.clicks)], env, args.cpu)
        click.add(clicked, value([link, "pairs", "bare", str(args.clicks)], base_env, args.cpu))
        polled.add(clicked, value([link, "pairs", "echo", str(args.clicks)], base_env, args.cpu))
    log(f"click: {click.row()}\nclick: {polled.row()}")
    figures += [click, polled]
    real_click_figures(args, session, figures)


def real_clicks(argv, env, cpu):
    """(press to reply, press to the new look, the handler) medians of one run, µs."""
    out = subprocess.run(pinned(cpu, argv), env=env, stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=300)
    fields = out.stdout.split()
    if out.returncode != 0 or len(fields) != 3:
        raise RuntimeError(f"{' '.join(argv)} failed: {out.stderr.strip()[-1500:]}")
    return [float(f) for f in fields]


def syscalls_per_click(argv, env, cpu, clicks):
    """The system calls of one click, over `clicks` clicks under strace -f: the
    program's threads only (not the simulator it starts), from the mark before
    the first click to the mark after the last."""
    with tempfile.TemporaryDirectory(prefix="tavro-bench-strace-") as work:
        trace = os.path.join(work, "trace")
        out = subprocess.run(pinned(cpu, ["strace", "-f", "-qq", "-o", trace, *argv,
                                          str(clicks)]),
                             env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             timeout=300)
        if out.returncode != 0:
            raise RuntimeError(f"{' '.join(argv)} under strace failed: "
                               f"{out.stderr.strip()[-1500:]}")
        with open(trace) as f:
            lines = f.read().splitlines()
    main = lines[0].split()[0]
    started = {line.split()[0] for line in lines if " execve(" in line} - {main}
    counted, seen, counting = 0, 0, False
    for line in lines:
        pid, _, call = line.partition(" ")
        call = call.lstrip()  # strace pads the pid
        if pid in started:
            continue
        if call.startswith('access("/tavro-real-click"'):
            seen, counting = seen + 1, True
        elif call.startswith('access("/tavro-real-clicks-done"'):
            break
        elif counting and not call.startswith(("<...", "+++", "---")):
            counted += 1
    if seen != clicks:
        raise RuntimeError(f"{' '.join(argv)}: {seen} clicks marked in the trace, not {clicks}")
    return counted / clicks


def real_click_figures(args, session, figures):
    """The click as a user's travels: an XTest press and release on the
    button's centre under the session's Xvfb, the program against a plain Qt
    QToolButton whose handler makes the same two requests; clicks spaced
    as a user's, so the two round trips are too."""
    bench = os.path.join(args.build, "bench")
    program = [os.path.join(bench, "bench-real-click")]
    floor = [os.path.join(bench, "bench-real-click-floor")]
    if not os.path.exists(program[0]):
        log("real-input click: not built (no XTest); skipped")
        return
    env = session.env()
    spacing = str(args.click_spacing)
    qt_floor = "a checkable QToolButton in plain Qt whose handler makes the same two requests"
    reply = Figure("real-input click: XTest press to the WriteMemory reply, pinned", "µs",
                   qt_floor, 1.00)
    look = Figure("real-input click: XTest press to the new look painted, pinned", "µs",
                  qt_floor, 1.00)
    device = Figure("real-input click: its two requests, pinned", "µs",
                    f"two spaced round trips: the floor's handler, the same messages to the "
                    f"simulator with blocking send/recv, one click every {spacing} ms", 1.10)
    for n in range(args.pairs):
        p = real_clicks([*program, str(args.real_clicks), spacing], env, args.cpu)
        f = real_clicks([*floor, str(args.real_clicks), spacing], env, args.cpu)
        reply.add(p[0], f[0])
        look.add(p[1], f[1])
        device.add(p[2], f[2])
    log(f"real click: {reply.row()}\nreal click: {look.row()}\nreal click: {device.row()}")
    figures += [reply, look, device]
    if shutil.which("strace") is None:
        log("system calls per click: no strace; skipped")
        return
    calls = Figure("real-input click: system calls per click (strace -f)", "calls", qt_floor,
                   1.00)
    for n in range(args.syscall_pairs):
        calls.add(syscalls_per_click(program, env, args.cpu, 100),
                  syscalls_per_click(floor, env, args.cpu, 100))
    log(f"real click: {calls.row()}")
    figures.append(calls)


# --- Windows -------------------------------------------------------------------------

def exe_layout(objdump, exe):
    """The sections (name, size) and the DLLs imported."""
    headers = subprocess.run([objdump, "-h", exe], capture_output=True, text=True,
                             check=True).stdout
    sections = [(m.group(1), int(m.group(2), 16)) for m in
                re.finditer(r"^\s*\d+\s+(\S+)\s+([0-9a-f]{8})\s", headers, re.M)]
    dump = subprocess.run([objdump, "-p", exe], capture_output=True, text=True,
                          check=True).stdout
    imports = sorted({name.lower() for name in re.findall(r"DLL Name: (\S+)", dump)})
    return sections, imports


WINDOWS = "The Windows program under Wine"


def windows_figures(args, figures, notes):
    win = args.windows
    exe = os.path.join(win, "app", "TAVRO_FPGA_IO.exe")
    sections, imports = exe_layout(args.objdump, exe)
    size = os.path.getsize(exe)
    notes.append(f"**{os.path.basename(exe)}**: {size} bytes ({size / 1024:.1f} KiB; "
                 f"target ≤ 256 KiB: {'met' if size <= 256 * 1024 else 'MISSED'}).\n")
    notes.append("| section | bytes |\n|---|---|")
    notes += [f"| {name} | {length} |" for name, length in sections]
    notes.append(f"\nImports: {', '.join(imports)}.\n")

    # The same 32-bit programs in each kind of prefix, each with its test
    # driver: in the 64-bit one they run through WOW64, as on 64-bit Windows.
    prefixes = [("32-bit", "win32", win)]
    if args.windows64:
        prefixes.append(("64-bit", "win64", args.windows64))
    for bits, arch, driver_build in prefixes:
        wine_prefix_figures(args, figures, bits, arch,
                            os.path.join(driver_build, "sim", "wine", "tavrosim.sys"))


def wine_prefix_figures(args, figures, bits, arch, driver):
    """Start-up in a freshly booted prefix of the kind `arch` with `driver`."""
    import winetest  # noqa: E402  (the Wine tests' prefix and session)

    win = args.windows
    work = tempfile.mkdtemp(prefix="tavro-bench-wine-")
    # What the session starts (Xvfb, the wineserver, the driver's host) runs
    # on the programs' CPU too: the program talks to them at every step. Left
    # to float, 11 pairs spread from 0.69 to 1.46 of the floor; on a CPU of
    # their own, 0.63 to 1.35 and twice as slow; on the programs', 0.98 to 1.22.
    affinity = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {args.cpu})
    try:
        prefix = os.path.join(work, "prefix")
        log(f"booting a {bits} Wine prefix with the test driver")
        winetest.boot_prefix(prefix, driver, arch)
        ns = argparse.Namespace(exe=os.path.join(win, "app", "TAVRO_FPGA_IO.exe"),
                                prefix=[prefix], work=work,
                                simctl=os.path.join(win, "sim", "wine", "tavro-simctl.exe"),
                                wintool=os.path.join(win, "tools", "wintool", "tavro-wintool.exe"))
        with winetest.WineSession(ns, "bench", prefix=prefix) as s:
            s.start_driver()
            same = "the same controls in plain Win32, plus the program's 76 device requests"
            ready_device = Figure(f"Wine, {bits} prefix: start-up to ready, pinned", "ms", same,
                                  1.02, section=WINDOWS)
            ready = Figure(f"Wine, {bits} prefix: start-up to ready, pinned", "ms",
                           "the same controls in plain Win32, no device", section=WINDOWS)
            whole_device = Figure(f"Wine, {bits} prefix: whole process (start, ready, close), "
                                  "pinned", "ms",
                                  "the same, plus the program's 76 + 38 device requests",
                                  section=WINDOWS)
            whole = Figure(f"Wine, {bits} prefix: whole process (start, ready, close), pinned",
                           "ms", "the same controls in plain Win32, no device", section=WINDOWS)
            floor = os.path.join(win, "bench", "bench-win-floor.exe")
            programs = {"exe": [os.path.join(win, "bench", "bench-win-ready.exe")],
                        "floor": [floor], "device": [floor, "device"]}
            bench = os.path.join(args.build, "bench")
            for argv in programs.values():
                spawn(bench, ["wine", *argv], s.wenv, args.cpu)
            for n in range(args.pairs):
                got = {name: spawn(bench, ["wine", *argv], s.wenv, args.cpu)
                       for name, argv in programs.items()}
                ready_device.add(got["exe"][0], got["device"][0])
                ready.add(got["exe"][0], got["floor"][0])
                whole_device.add(got["exe"][1], got["device"][1])
                whole.add(got["exe"][1], got["floor"][1])
            added = [ready_device, ready, whole_device, whole]
            log("\n".join(f"wine {bits}: {f.row()}" for f in added))
            figures += added
    finally:
        os.sched_setaffinity(0, affinity)
        shutil.rmtree(work, True)


# --- report --------------------------------------------------------------------------

def idlest_cpus():
    """The CPUs this process may use, the one idle the most over half a second
    first."""
    def sample():
        with open("/proc/stat") as f:
            return {int(line.split()[0][3:]): int(line.split()[4])
                    for line in f if re.match(r"cpu\d+ ", line)}
    before = sample()
    time.sleep(0.5)
    after = sample()
    allowed = os.sched_getaffinity(0)
    return sorted((cpu for cpu in after if cpu in allowed),
                  key=lambda c: after[c] - before[c], reverse=True)


def cpu_model():
    with contextlib.suppress(OSError):
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    return platform.processor() or "unknown"


def load_average():
    return ", ".join(f"{load:.1f}" for load in os.getloadavg())


def write_report(args, figures, notes):
    commit = subprocess.run(["git", "-C", ROOT, "describe", "--always", "--dirty"],
                            capture_output=True, text=True).stdout.strip()
    lines = [
        "# Benchmark report",
        "",
        f"Written by `bench/run.sh` on {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC, "
        f"tree {commit or 'unknown'}; {os.cpu_count()} cores ({cpu_model()}); "
        f"latency figures pinned to CPU {args.cpu}, a server placed apart on CPU "
        f"{args.server_cpu}; {args.pairs} interleaved pairs per figure.",
        "",
        f"Load average (1, 5 and 15 minutes): {args.load_at_start} at the start, "
        f"{load_average()} at the end. Other work on the machine widens the min-max spread.",
        "",
        "Ratio = program / floor per pair: the median, then the min and max. For requests/s "
        "higher is better, for the rest lower. Where a row has a target, the rows after it "
        "with the same figure and no target are further floors that show where the "
        "difference goes.",
    ]
    targeted = [f for f in figures if f.target is not None]
    if targeted:
        missed = [f for f in targeted if not f.met()]
        lines += ["", f"Targets: {len(targeted) - len(missed)} of {len(targeted)} met"
                  + (": missed " + "; ".join(f"{f.name} ({f.floor})" for f in missed)
                     if missed else "") + "."]
    header = ["| figure | ratio: median (min to max) | program median | floor median | unit | "
              "floor | pairs | target |",
              "|---|---|---|---|---|---|---|---|"]
    sections = []
    for f in figures:
        if f.section not in sections:
            sections.append(f.section)
    for section in sections:
        lines += ["", f"## {section}", "", *header]
        lines += [f.row() for f in figures if f.section == section]
        if section in SECTION_NOTES:
            lines += ["", SECTION_NOTES[section]]
    if notes:
        lines += ["", "## The Windows program's .exe", ""] + notes
    lines.append("")
    with open(args.out, "w") as f:
        f.write("\n".join(lines))
    log(f"report: {args.out}")


# What a section's further floors show, under its table.
SECTION_NOTES = {
    "Linux: start-up, memory, a click":
        "The further floors: the Qt tree without the window icon and an empty window (what "
        "the widgets and the icon cost); two round trips to a server that polls its "
        "connections before each recv, as the simulator must to serve several clients and "
        "its stop signal (what that waiting costs beside the bare round trips). The "
        "real-input click rows come from one run each side: the press to the new look "
        "painted below the press to the reply is the look drawn in Qt's own repaint of the "
        "release, before the handler's requests; the system calls are those of the clicking "
        "process's threads, its simulator's left out.",
    SIMULATOR:
        "Each rate runs the client (bench-link) and its server each in a session of its own, "
        "so that with the kernel's autogroups each is a scheduling group of its own; on the "
        "same CPU, or with the server alone on another CPU. The target's floor waits for its "
        "clients as the simulator does, in one epoll set; the one that waits with poll() "
        "shows what that way of waiting costs. The CPU time per request is the server's own "
        "(its threads' run time as the scheduler counts it, over the same run), wake-ups of "
        "the client included.",
    WINDOWS:
        "The Win32 floor that also makes the program's device requests through the test "
        "driver is the one with the target: what is left is the GUI's, once the requests, "
        "which the program must make, are paid for in both. In the 64-bit prefix the same "
        "32-bit programs run through WOW64 against the 64-bit test driver.",
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True, help="the Linux build directory")
    parser.add_argument("--windows", help="the Windows cross build directory (none: no Wine)")
    parser.add_argument("--windows64",
                        help="the 64-bit cross build directory, for its test driver (none: no "
                             "64-bit prefix)")
    parser.add_argument("--objdump", default="i686-w64-mingw32-objdump")
    parser.add_argument("--out", required=True, help="the report to write")
    parser.add_argument("--pairs", type=int, default=15)
    parser.add_argument("--clicks", type=int, default=2000, help="clicks per click run")
    parser.add_argument("--session-clicks", type=int, default=10000,
                        help="clicks per long session")
    parser.add_argument("--requests", type=int, default=40000, help="requests per rate run")
    parser.add_argument("--real-clicks", type=int, default=300,
                        help="clicks per real-input click run")
    parser.add_argument("--click-spacing", type=int, default=10,
                        help="ms from one real-input click to the next")
    parser.add_argument("--syscall-pairs", type=int, default=5,
                        help="pairs of strace runs for the system calls per click")
    parser.add_argument("--cpu", type=int,
                        help="the CPU latency figures are pinned to (default: the idlest now)")
    parser.add_argument("--server-cpu", type=int,
                        help="the CPU of a server placed apart (default: the next idlest)")
    parser.add_argument("--only", choices=("linux", "windows", "simulator", "drift"),
                        help="simulator: its request rates alone; drift: the long click "
                             "session alone")
    args = parser.parse_args()
    if args.pairs < 11:
        parser.error("at least 11 pairs")
    args.load_at_start = load_average()
    if args.cpu is None or args.server_cpu is None:
        idlest = idlest_cpus()
        if args.cpu is None:
            args.cpu = idlest[0]
        if args.server_cpu is None:
            args.server_cpu = next((c for c in idlest if c != args.cpu), args.cpu)
    figures, notes = [], []
    if args.only == "simulator":
        with e2e.Session() as session:
            simulator_figures(args, session, figures)
    elif args.only == "drift":
        with e2e.Session() as session:
            drift_figures(args, session, figures)
    elif args.only != "windows":
        with e2e.Session() as session:
            linux_figures(args, session, figures)
            drift_figures(args, session, figures)
    if args.only in (None, "windows") and args.windows:
        windows_figures(args, figures, notes)
    write_report(args, figures, notes)


if __name__ == "__main__":
    main()
