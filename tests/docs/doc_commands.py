"""The shell commands of the tree's documents (README.md and docs/*.md), as
the tests that run them read them: the lines of the fenced ```sh blocks,
each with its file and line number.

A test that runs a section's commands reads them with commands(DOC,
HEADING), DOC and HEADING written as literal strings (and STARTING, where it
takes only some): that call is how the test claims them, and
tests/docs/commands_held.py finds it there."""

import glob
import os
import re

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

HEADING = re.compile(r"^(#+)\s+(.*?)\s*$")
FENCE = re.compile(r"^```(\S*)\s*$")


def documents(root=ROOT):
    """The documents whose commands are held: README.md and docs/*.md, as
    paths from the tree's top."""
    found = ["README.md"] if os.path.exists(os.path.join(root, "README.md")) else []
    found += sorted(os.path.relpath(p, root) for p in glob.glob(os.path.join(root, "docs", "*.md")))
    return found


def shell_lines(doc, root=ROOT):
    """Every command of DOC's sh blocks: (line number, heading path, command),
    the heading path being the headings the line is under, outermost first.
    A command is a line with its comment and surrounding blanks taken off;
    blank lines are none."""
    return _read(doc, root)[1]


def headings(doc, root=ROOT):
    """DOC's headings' titles, in order (none from inside a fenced block)."""
    return _read(doc, root)[0]


def _read(doc, root):
    titles, found = [], []
    path = []  # (level, title) of the headings above the line
    fence = None  # the fence's info string while inside a block
    with open(os.path.join(root, doc)) as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if fence is None:
                opened = FENCE.match(line)
                heading = HEADING.match(line)
                if opened:
                    fence = opened.group(1)
                elif heading:
                    level = len(heading.group(1))
                    path = [h for h in path if h[0] < level] + [(level, heading.group(2))]
                    titles.append(heading.group(2))
            elif line.startswith("```"):
                fence = None
            elif fence == "sh":
                command = strip_comment(line).strip()
                if command:
                    found.append((number, [title for _, title in path], command))
    return titles, found


def strip_comment(line):
    """The line without its shell comment: a # that starts a word, outside
    quotes."""
    quote = None
    for i, c in enumerate(line):
        if quote:
            if c == quote:
                quote = None
        elif c in "'\"":
            quote = c
        elif c == "#" and (i == 0 or line[i - 1].isspace()):
            return line[:i]
    return line


def commands(doc, heading, starting="", root=ROOT):
    """The commands of DOC's sh blocks under HEADING (a heading of any level,
    its subsections included), in order; only those that start with STARTING
    where it is given. Fails, naming DOC, when there is no such heading or it
    has no such commands."""
    titles, lines = _read(doc, root)
    assert heading in titles, f"{doc}: no section '{heading}'"
    taken = [command for _, under, command in lines
             if heading in under and command.startswith(starting)]
    assert taken, f"{doc}: the section '{heading}' has no commands {starting}..."
    return taken
