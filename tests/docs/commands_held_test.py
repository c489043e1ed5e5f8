#!/usr/bin/env python3
"""The documents' check on a small tree of its own: a command that nothing
holds, a shell block not marked sh, a preset that CMakePresets.json lacks, links to a missing file and
to a missing heading, a row of HELD for a command gone from its document, and holders that no CMakeLists.txt runs
are each reported with their file and line; a command read by a registered
test and one held by a row are not."""

import os
import tempfile

import commands_held

FILES = {
    "README.md": "# A tool\n"
                 "[a](docs/a.md), [b](docs/a.md#held), [c](docs/missing.md), "
                 "[d](docs/a.md#nowhere), [e](https://example.org/x.md)\n"
                 "```sh\n"
                 "make everything   # a comment\n"
                 "```\n"
                 "```bash\n"
                 "ls\n"
                 "```\n",
    "docs/a.md": "# A\n"
                 "## Read\n"
                 "```sh\n"
                 "echo read\n"
                 "```\n"
                 "## Held\n"
                 "```sh\n"
                 "echo held\n"
                 "cmake --preset gone && cmake --build --preset here && ctest --preset here\n"
                 "```\n"
                 "```\n"
                 "not a shell block, [f](gone.md)\n"
                 "```\n",
    "tests/x/reader.py": 'doc_commands.commands("docs/a.md", "Read")\n',
    "tests/x/holder.py": 'run("echo held")\n',
    "tests/x/CMakeLists.txt": "foreach(test reader holder)\n",
    "CMakePresets.json": '{"configurePresets": [{"name": "here"}], '
                         '"buildPresets": [{"name": "here"}], "testPresets": [{"name": "gone"}]}',
}
PRESETS = "cmake --preset gone && cmake --build --preset here && ctest --preset here"
HELD = [("docs/a.md", "echo held", "tests/x/holder.py", 'run("echo held")'),
        ("docs/a.md", PRESETS, "tests/x/holder.py", 'run("echo held")'),
        ("docs/a.md", "echo gone", "tests/x/holder.py", "run")]


def problems(files):
    with tempfile.TemporaryDirectory(prefix="tavro-docs-check-") as root:
        for name, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(root, name), "w") as f:
                f.write(text)
        return commands_held.problems(root, HELD)


def test():
    found = problems(FILES)
    starts = sorted(p.split(" ", 2)[0] + " " + p.split(" ", 2)[1] for p in found)
    assert starts == sorted([
        "README.md:4: `make", "README.md:2: the", "README.md:2: the", "README.md:6: a",
        "docs/a.md:9: `cmake", "docs/a.md:9: `cmake",
        "tests/docs/commands_held.py: HELD"]), "\n".join(found)
    assert any("no configurePresets entry gone for `cmake --preset`" in p for p in found), found
    assert any("no testPresets entry here for `ctest --preset`" in p for p in found), found
    assert any("docs/missing.md, which does not exist" in p for p in found), found
    assert any("docs/a.md has no heading #nowhere" in p for p in found), found
    assert any("`echo gone` in docs/a.md" in p for p in found), found

    # The same tests, run by no CMakeLists.txt: neither holds its command.
    unrun = problems(dict(FILES, **{"tests/x/CMakeLists.txt": "\n"}))
    assert any("tests/x/reader.py reads docs/a.md but is not run" in p for p in unrun), unrun
    assert any(p.startswith("docs/a.md:8: `echo held` is held by tests/x/holder.py, but "
                            "tests/x/holder.py is not run") for p in unrun), unrun


if __name__ == "__main__":
    test()
    print("each planted fault reported")
