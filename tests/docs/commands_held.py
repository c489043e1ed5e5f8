#!/usr/bin/env python3
"""Every shell command of README.md and docs/*.md (their ```sh blocks) is
held by a test, and every relative link in them points to a file that
exists (and, into a document, to a heading it has).

A command is held in one of two ways:
- a test runs it, reading it with doc_commands.commands(DOC, HEADING), which
  this check finds in the test's source (DOC and HEADING literal strings,
  with starting="..." where the test takes only the commands that start so);
- a row of HELD below names the file that holds it and a text in that file
  that shows how (the test's call, the option it defines); the file must
  exist and have the text, and a test file must be one its folder's
  CMakeLists.txt registers.

Fails naming the document and line of each command nothing holds, of each
`--preset NAME` that CMakePresets.json does not define, of each broken link
and of each shell block marked otherwise than sh; and each row or claim that names a command or section no document
has any more.

    tests/docs/commands_held.py [--root TREE]"""

import argparse
import glob
import json
import os
import re
import sys

import doc_commands

# (document, command, the file that holds it, what in that file shows it)
HELD = [
    ("README.md", "scripts/run.sh", "tests/e2e/run_sh.py",
     's.start([os.path.join(tree, "scripts", "run.sh")]'),
    ("README.md", "scripts/test.sh", ".ci/run", "exec bash scripts/test.sh"),
    ("docs/install.md", "tavro-boardsim --view", "tests/e2e/board_view.py",
     'start_board(args.boardsim, "--view")'),
    ("docs/install.md", "tavro-gpio-gui", "tests/packaging/deb_package.py",
     "the unpacked tavro-gpio-gui after the close box"),
    ("docs/simulated-board.md", "build/run/sim/boardsim/tavro-boardsim status",
     "tests/sim/cli_test.cpp", 'Boardsim({"status"})'),
    ("docs/simulated-board.md", "build/run/sim/boardsim/tavro-boardsim status --json",
     "tests/sim/cli_test.cpp", 'Boardsim({"status", "--json"})'),
    ("docs/simulated-board.md", "build/run/sim/boardsim/tavro-boardsim peek 0x500",
     "tests/sim/cli_test.cpp", 'Boardsim({"peek", "0x508"})'),
    ("docs/simulated-board.md", "build/run/sim/boardsim/tavro-boardsim poke 0x500 0x1",
     "tests/e2e/board_view.py", "poke(s, args.boardsim, 0x500"),
    ("docs/rtl.md",
     "scripts/prove-block.sh sim/rtl/tavro_gpio.sv --lemmas sim/rtl/proof/tavro_gpio_lemmas.sv",
     "tests/sim/rtl_proof.py",
     '["scripts/prove-block.sh", "sim/rtl/tavro_gpio.sv", "--lemmas",\n'
     '                              "sim/rtl/proof/tavro_gpio_lemmas.sv"]'),
    ("docs/rtl.md", "scripts/prove-block.sh my_gpio.sv", "tests/sim/rtl_proof.py",
     '["scripts/prove-block.sh", path]'),
    ("docs/waveform.md", "tavro-boardsim --vcd session.vcd", "tests/e2e/waveform.py",
     'start_board(args.boardsim, "--vcd"'),
    ("docs/waveform.md", "gtkwave session.vcd docs/session.gtkw", "tests/e2e/waveform.py",
     "layout_signals(GTKW_LAYOUT)"),
    ("docs/rtl.md", "tavro-boardsim --rtl-trace rtl.vcd", "tests/e2e/rtl_trace.py",
     'start_board(args.boardsim, "--rtl-trace"'),
    ("docs/rtl.md", "gtkwave rtl.vcd docs/rtl-trace.gtkw", "tests/e2e/rtl_trace.py",
     "layout_signals(GTKW_LAYOUT)"),
    ("docs/rtl.md", "ctest --preset linux -R 'RtlLockstep|e2e.rtl_session'",
     "tests/e2e/CMakeLists.txt", "rtl_session"),
    ("docs/layout.md", "ctest --test-dir build/linux -R tree.folders_include -V",
     "tests/tree/CMakeLists.txt", "folders_include_only_what_they_reach"),
    ("docs/tests.md", "ctest --test-dir build/linux -L e2e", "tests/e2e/CMakeLists.txt",
     "LABELS e2e"),
    ("docs/tests.md", "ctest --test-dir build/linux -R tree", "tests/tree/CMakeLists.txt",
     "add_test(NAME tree."),
    ("docs/windows.md", "cmake --preset windows && cmake --build --preset windows",
     "tests/wine/CMakeLists.txt", "TAVRO_WINDOWS_i686_DIR"),
    ("docs/windows.md",
     "cmake --preset windows && cmake --build --preset windows && cpack --preset zip",
     "tests/packaging/zip_package.py", "CPackConfig.cmake"),
]

# A test's call of doc_commands.commands with the document and the heading
# as literal strings, and what else it passes (starting=, root=).
CLAIM = re.compile(r'doc_commands\.commands\(\s*"([^"]+)",\s*"([^"]+)"([^)]*)\)')
STARTING = re.compile(r'starting="([^"]*)"')
LINK = re.compile(r'!?\[[^\]]*\]\(([^)\s]+)(?:\s+"[^"]*")?\)')
CODE_SPAN = re.compile(r"`[^`]*`")
# A preset a command names, and the kind of preset its tool takes.
PRESET = re.compile(r"\b(cmake --build|cmake|ctest|cpack) --preset (\S+)")
PRESET_KINDS = {"cmake": "configurePresets", "cmake --build": "buildPresets",
                "ctest": "testPresets", "cpack": "packagePresets"}


def claims(root):
    """(test file, document, heading, prefix) of every test that reads a
    section's commands; this check's own files, with their fixture, are none."""
    found = []
    own = os.path.join(root, "tests", "docs", "")
    for path in sorted(glob.glob(os.path.join(root, "tests", "**", "*.py"), recursive=True)):
        if path.startswith(own):
            continue
        with open(path) as f:
            text = f.read()
        for doc, heading, rest in CLAIM.findall(text):
            starting = STARTING.search(rest)
            found.append((os.path.relpath(path, root), doc, heading,
                          starting.group(1) if starting else ""))
    return found


def registered(root, holder):
    """Whether a test file is one that its folder's CMakeLists.txt runs."""
    cmake = os.path.join(root, os.path.dirname(holder), "CMakeLists.txt")
    if not os.path.exists(cmake):
        return False
    stem = os.path.splitext(os.path.basename(holder))[0]
    with open(cmake) as f:
        return re.search(rf"\b{re.escape(stem)}\b", f.read()) is not None


def check_holder(root, holder, shows):
    """What is wrong with a holder of a command, or None."""
    path = os.path.join(root, holder)
    if not os.path.isfile(path):
        return f"{holder} does not exist"
    with open(path) as f:
        if shows not in f.read():
            return f"{holder} has no `{shows}`"
    if holder.startswith("tests/") and holder.endswith((".py", ".cpp")) and \
            not registered(root, holder):
        return f"{holder} is not run: no CMakeLists.txt beside it names it"
    return None


def preset_problems(root, doc, number, command):
    path = os.path.join(root, "CMakePresets.json")
    presets = {}
    if os.path.exists(path):
        with open(path) as f:
            presets = json.load(f)
    found = []
    for tool, name in PRESET.findall(command):
        kind = PRESET_KINDS[tool]
        if name not in [p["name"] for p in presets.get(kind, [])]:
            found.append(f"{doc}:{number}: `{command}`: CMakePresets.json has no {kind} "
                         f"entry {name} for `{tool} --preset`")
    return found


def slug(title):
    """A heading's anchor, as GitHub makes it."""
    title = title.replace("`", "").strip().lower()
    return re.sub(r"[^\w\- ]", "", title).replace(" ", "-")


def link_problems(root, doc):
    """Broken links, and shell blocks marked otherwise than sh, which this
    check would not see."""
    problems = []
    fence = False
    with open(os.path.join(root, doc)) as f:
        lines = f.read().splitlines()
    for number, line in enumerate(lines, 1):
        if line.startswith("```"):
            fence = not fence
            if fence and line[3:].strip() in ("bash", "shell", "console", "zsh"):
                problems.append(f"{doc}:{number}: a {line[3:].strip()} block: mark shell "
                                "commands ```sh, so that this check holds them")
            continue
        if fence:
            continue
        for target in LINK.findall(CODE_SPAN.sub("", line)):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue  # a web address, not a file of the tree
            path, _, anchor = target.partition("#")
            resolved = os.path.normpath(os.path.join(os.path.dirname(doc), path)) if path else doc
            if not os.path.exists(os.path.join(root, resolved)):
                problems.append(f"{doc}:{number}: the link {target} points to {resolved}, "
                                "which does not exist")
            elif anchor and resolved.endswith(".md") and \
                    anchor not in map(slug, doc_commands.headings(resolved, root)):
                problems.append(f"{doc}:{number}: the link {target}: {resolved} has no "
                                f"heading #{anchor}")
    return problems


def problems(root, held):
    found = []
    lines = {doc: doc_commands.shell_lines(doc, root) for doc in doc_commands.documents(root)}
    read = claims(root)
    for test, doc, heading, _ in read:
        if doc not in lines or heading not in doc_commands.headings(doc, root):
            found.append(f"{test} reads the section '{heading}' of {doc}, which has none")
        elif not registered(root, test):
            found.append(f"{test} reads {doc} but is not run: no CMakeLists.txt beside it "
                         "names it")
    for doc, command, holder, shows in held:
        if not any(c == command for _, _, c in lines.get(doc, [])):
            found.append(f"tests/docs/commands_held.py: HELD names `{command}` in {doc}, "
                         "which has no such command")
    for doc, commands in lines.items():
        for number, under, command in commands:
            readers = [t for t, d, h, start in read
                       if d == doc and h in under and command.startswith(start)]
            rows = [(h, s) for d, c, h, s in held if d == doc and c == command]
            if not readers and not rows:
                found.append(f"{doc}:{number}: `{command}` is held by no test: run it from "
                             "one with doc_commands.commands(), or add a row to HELD in "
                             "tests/docs/commands_held.py")
            for holder, shows in rows:
                wrong = check_holder(root, holder, shows)
                if wrong:
                    found.append(f"{doc}:{number}: `{command}` is held by {holder}, but {wrong}")
            found += preset_problems(root, doc, number, command)
        found += link_problems(root, doc)
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=doc_commands.ROOT)
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    found = problems(root, HELD)
    for problem in found:
        print(problem, file=sys.stderr)
    if found:
        sys.exit(1)
    count = sum(len(doc_commands.shell_lines(d, root)) for d in doc_commands.documents(root))
    print(f"{count} commands in {len(doc_commands.documents(root))} documents, each held; "
          "every link points to a file")


if __name__ == "__main__":
    main()
