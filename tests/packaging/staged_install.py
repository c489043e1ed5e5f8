#!/usr/bin/env python3
"""`cmake --install` into a staging root gives both programs, both desktop
entries, the AppStream data, the icons, the man pages and the bash
completion, and each passes the validator the desktop or the system uses on
it: desktop-file-validate, appstreamcli, man and lexgrog, bash. The
completions offer what each program's --help names, and the tool's man page
describes each of its options."""

import argparse
import gzip
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import e2e  # noqa: E402  (the view's title, the main)

TOOLS = ("desktop-file-validate", "appstreamcli", "man", "lexgrog", "bash")
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
ID = "com.tavro.GpioGui"


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, timeout=60, **kw)


def validate(what, argv):
    result = run(argv)
    out = (result.stdout + result.stderr).strip()
    assert result.returncode == 0, f"{what}: {' '.join(argv)} failed:\n{out}"
    return out


def check_desktop_entries(usr):
    apps = os.path.join(usr, "share", "applications")
    entries = {}
    for name in (f"{ID}.desktop", "com.tavro.BoardSim.desktop"):
        path = os.path.join(apps, name)
        assert os.path.isfile(path), f"not installed: {path}"
        out = validate(name, ["desktop-file-validate", path])
        assert not out, f"desktop-file-validate {name}:\n{out}"  # hints too
        with open(path) as f:
            entries[name] = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    # Each entry starts a program the package installs, with an icon of its
    # own that the package installs.
    icons = {f"{ID}.desktop": ID, "com.tavro.BoardSim.desktop": "com.tavro.BoardSim"}
    for name, keys in entries.items():
        program = keys["Exec"].split()[0]
        assert os.access(os.path.join(usr, "bin", program), os.X_OK), \
            f"{name}: Exec {program} is not installed in bin/"
        assert keys["Icon"] == icons[name], f"{name}: Icon {keys['Icon']}"
        svg = os.path.join(usr, "share", "icons", "hicolor", "scalable", "apps",
                           keys["Icon"] + ".svg")
        assert ET.parse(svg).getroot().tag == "{http://www.w3.org/2000/svg}svg", \
            f"{name}: {svg} is not SVG"
    board = entries["com.tavro.BoardSim.desktop"]
    assert board["Exec"] == "tavro-boardsim --view"
    # Named as the window it opens is titled.
    assert board["Name"] == e2e.VIEW_TITLE, \
        f"BoardSim: Name {board['Name']}, its window {e2e.VIEW_TITLE}"


def check_metainfo(usr, version, license_id):
    path = os.path.join(usr, "share", "metainfo", f"{ID}.metainfo.xml")
    assert os.path.isfile(path), f"not installed: {path}"
    out = validate("metainfo", ["appstreamcli", "validate", "--no-net", "--pedantic", "--explain",
                                path])
    root = ET.parse(path).getroot()
    assert root.findtext("id") == ID, "component id"
    assert root.find("launchable").text == f"{ID}.desktop", "launchable"
    releases = [r.get("version") for r in root.iter("release")]
    assert releases and releases[0] == version, f"releases {releases}, project {version}"
    assert root.find("screenshots/screenshot/image") is not None, "no screenshot"
    assert root.find("description/p") is not None, "no description"
    # LICENSE's, and those of Verilator's runtime and of the FST writer in
    # it, which tavro-boardsim links in.
    expected = f"{license_id} AND (LGPL-3.0-only OR Artistic-2.0) AND MIT AND BSD-2-Clause"
    assert root.findtext("project_license") == expected, \
        f"project_license {root.findtext('project_license')}, expected {expected}"
    assert re.fullmatch(r"[^ @]+@[^ @]+", root.findtext("update_contact") or ""), "update_contact"
    return out


def check_icons(usr):
    hicolor = os.path.join(usr, "share", "icons", "hicolor")
    for size in ICON_SIZES:
        path = os.path.join(hicolor, f"{size}x{size}", "apps", f"{ID}.png")
        with open(path, "rb") as f:
            head = f.read(24)
        assert head[:8] == b"\x89PNG\r\n\x1a\n", f"{path}: not a PNG"
        w, h = int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")
        assert (w, h) == (size, size), f"{path}: {w} x {h}"
    svg = os.path.join(hicolor, "scalable", "apps", f"{ID}.svg")
    assert ET.parse(svg).getroot().tag == "{http://www.w3.org/2000/svg}svg", f"{svg}: not SVG"


def check_man_pages(usr, version):
    for program in ("tavro-gpio-gui", "tavro-boardsim"):
        path = os.path.join(usr, "share", "man", "man1", f"{program}.1.gz")
        assert os.path.isfile(path), f"not installed: {path}"
        # groff's warnings, as lintian asks for them (an undefined macro, a
        # line that cannot be broken, a bad escape).
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MANROFFSEQ="")
        result = run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", path], env=env)
        assert result.returncode == 0 and not result.stderr.strip(), \
            f"man {program}:\n{result.stderr}"
        text = run(["man", "-l", path], env=env).stdout
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "EXIT STATUS",
                        "EXAMPLES"):
            assert re.search(rf"^{section}$", text, re.M), f"{program}(1) has no {section}"
        assert "BivraxDevice0" in text.split("FILES", 1)[1], f"{program}(1): FILES, no socket"
        assert f"TAVRO GPIO GUI {version}" in text, f"{program}(1): not version {version}"
        if program == "tavro-gpio-gui":
            # The last message has three causes: the mapping failed, and none
            # asked for, the base unread or an I/O BAR.
            with gzip.open(path, "rt") as f:
                last = " ".join(f.read().split("can't be mapped into user space\"")[-1]
                                .split("\n.")[0].split())
            for cause in ("mapping it failed", "could not be read", "I/O"):
                assert cause in last, f"{program}(1): its last message, not {cause!r}: {last}"
        # What whatis and apropos read.
        whatis = validate(program, ["lexgrog", path])
        assert f'"{program} - ' in whatis, f"lexgrog {program}: {whatis}"


def completions(script, words, function="_tavro_boardsim"):
    """What the completion offers for the last word of `words`."""
    # As the shell splits a line: "--fail=Map" is the words --fail, =, Map.
    line = " ".join(words).replace(" = ", "=").replace(" =", "=")
    quoted = " ".join("'" + w.replace("'", "'\\''") + "'" for w in words)
    program = f"""
        source {BASH_COMPLETION}
        source '{script}'
        COMP_WORDS=({quoted}); COMP_CWORD={len(words) - 1}
        COMP_LINE='{line}'; COMP_POINT=${{#COMP_LINE}}
        {function}
        printf '%s\\n' "${{COMPREPLY[@]}}"
    """
    result = run(["bash", "-c", program])
    assert result.returncode == 0, f"completion of {words}: {result.stderr}"
    return set(result.stdout.split())


def check_completion(usr):
    script = os.path.join(usr, "share", "bash-completion", "completions", "tavro-boardsim")
    validate("completion", ["bash", "-n", script])
    if not os.path.isfile(BASH_COMPLETION):
        print("completion: only its syntax checked (bash-completion is not installed)")
        return
    help_text = validate("--help", [os.path.join(usr, "bin", "tavro-boardsim"), "--help"])
    options = set(re.findall(r"^\s+(--[a-z][a-z-]*)", help_text, re.M))
    commands = set(re.findall(r"^\s+(?:Usage:)?\s*\S*tavro-boardsim (\w+)", help_text, re.M))
    requests = set(re.search(r"REQUEST \(([^)]*)\)", help_text.replace("\n", " "))
                   .group(1).replace(" ", "").split(","))
    assert options and commands == {"status", "peek", "poke"} and len(requests) == 6, \
        f"read from --help: {options}, {commands}, {requests}"
    cases = [
        (["tavro-boardsim", ""], commands),
        (["tavro-boardsim", "--"], options),
        (["tavro-boardsim", "--view", "--"], options),
        (["tavro-boardsim", "--fail", ""], requests),
        (["tavro-boardsim", "--fail", "Rea"], {"ReadPciConfig", "ReadMemory"}),
        (["tavro-boardsim", "--fail", "=", "Map"], {"MapMemory"}),
        (["tavro-boardsim", "status", ""], {"--json"}),
        (["tavro-boardsim", "--board-id", ""], set()),
    ]
    for words, expected in cases:
        got = completions(script, words)
        assert got == expected, f"completing {words}: {sorted(got)}, expected {sorted(expected)}"


def check_gui_command_line(usr):
    """The tool's --help, its completion and its man page name the same options."""
    help_text = validate("--help", [os.path.join(usr, "bin", "tavro-gpio-gui"), "--help"])
    options = set(re.findall(r"^\s+(--?[a-z][a-z-]*)", help_text, re.M))
    assert {"--help", "--version", "-platform"} <= options, f"read from --help: {options}"
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    page = run(["man", "-l", os.path.join(usr, "share", "man", "man1", "tavro-gpio-gui.1.gz")],
               env=env).stdout
    described = page.split("\nOPTIONS\n", 1)[1].split("\nENVIRONMENT\n", 1)[0]
    named = set(re.findall(r"^\s+(--?[a-z][a-z-]*)", described, re.M))
    assert named == options, f"man page OPTIONS: {sorted(named)}, --help: {sorted(options)}"
    script = os.path.join(usr, "share", "bash-completion", "completions", "tavro-gpio-gui")
    validate("completion", ["bash", "-n", script])
    if not os.path.isfile(BASH_COMPLETION):
        return
    cases = [
        (["tavro-gpio-gui", ""], options),
        (["tavro-gpio-gui", "--v"], {"--version"}),
        (["tavro-gpio-gui", "-platform", "off"], {"offscreen"}),
        (["tavro-gpio-gui", "-display", ""], set()),
    ]
    for words, expected in cases:
        got = completions(script, words, "_tavro_gpio_gui")
        assert got == expected, f"completing {words}: {sorted(got)}, expected {sorted(expected)}"


def test(args):
    with tempfile.TemporaryDirectory(prefix="tavro-stage-") as root:
        env = dict(os.environ, DESTDIR=root)
        result = run([args.cmake, "--install", args.build, "--prefix", "/usr"], env=env)
        assert result.returncode == 0, f"cmake --install failed:\n{result.stderr}"
        usr = os.path.join(root, "usr")
        for program in ("tavro-gpio-gui", "tavro-boardsim"):
            assert os.access(os.path.join(usr, "bin", program), os.X_OK), \
                f"{program} is not installed in bin/"
        said = validate("--version", [os.path.join(usr, "bin", "tavro-boardsim"),
                                      "--version"])
        assert args.version in said.split(), f"tavro-boardsim --version: {said!r}"
        check_desktop_entries(usr)
        with open(args.license) as f:
            license_id = re.search(r"^SPDX-License-Identifier: (\S+)$", f.read(), re.M)[1]
        print(check_metainfo(usr, args.version, license_id))
        assert os.path.isfile(os.path.join(usr, "share", "doc", "tavro-gpio-gui",
                                           "copyright")), "no copyright file"
        check_icons(usr)
        check_man_pages(usr, args.version)
        check_completion(usr)
        check_gui_command_line(usr)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the build tree")
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--license", required=True, help="LICENSE")
    e2e.main(test, parser, TOOLS)


if __name__ == "__main__":
    main()
