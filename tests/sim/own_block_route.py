#!/usr/bin/env python3
"""The route to a block of one's own (docs/rtl.md), its configure lines as
written, in a copy of the tree (the build after && is left out): the block
with its top module given (-DTAVRO_RTL_TOP, as the page says one may), the
reference again, then the block named as its file. Each configure succeeds
and says the module and file it verilated: a top given for one source is not
taken for the next. A source that is not there fails the configure, said."""

import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "docs"))
sys.path.insert(0, os.path.join(HERE, "..", "packaging"))
import doc_commands  # noqa: E402
import e2e  # noqa: E402
from deb_package import copy_tree  # noqa: E402

REFERENCE = os.path.join("sim", "rtl", "tavro_gpio.sv")


def block(tree, module):
    """my_gpio.sv in the copy's top folder (the page's $PWD): the reference
    under another module name."""
    with open(os.path.join(tree, REFERENCE)) as f:
        text = f.read()
    renamed = re.sub(r"^module tavro_gpio\b", f"module {module}", text, flags=re.M)
    assert renamed != text, f"{REFERENCE} declares no module tavro_gpio"
    with open(os.path.join(tree, "my_gpio.sv"), "w") as f:
        f.write(renamed)


def run(tree, line):
    """A command line of the page, run in the copy's top folder."""
    return subprocess.run(["bash", "-c", line], cwd=tree, env=dict(os.environ, PWD=tree),
                          capture_output=True, text=True, timeout=240,
                          preexec_fn=e2e.dies_with_test())


def configure(tree, line, module, source):
    """Runs a configure line in the copy; it must verilate `module` of
    `source` (a path in the copy)."""
    result = run(tree, line)
    said = re.findall(r"^-- The RTL register block: module (\S+) of (\S+)$", result.stdout,
                      re.M)
    assert result.returncode == 0, \
        f"`{line}` failed ({result.returncode}):\n{result.stdout[-2000:]}{result.stderr}"
    assert said == [(module, os.path.join(tree, source))], \
        f"`{line}` verilated {said}, not module {module} of {source}"
    print(f"`{line}`: module {module} of {source}", flush=True)


def test(args):
    own, reference = doc_commands.commands("docs/rtl.md", "A block of your own",
                                           starting="cmake --preset")
    own = own.split("&&")[0].strip()
    assert "$PWD/my_gpio.sv" in own, f"docs/rtl.md: the block's line is `{own}`"
    with tempfile.TemporaryDirectory(prefix="tavro-own-block-") as work:
        tree = os.path.join(work, "tree")
        copy_tree(SOURCE, tree)
        block(tree, "my_gpio_invert")
        configure(tree, own + " -DTAVRO_RTL_TOP=my_gpio_invert", "my_gpio_invert", "my_gpio.sv")
        configure(tree, reference, "tavro_gpio", REFERENCE)
        block(tree, "my_gpio")
        configure(tree, own, "my_gpio", "my_gpio.sv")
        # A source that is not there is said as such, before Verilator runs.
        os.remove(os.path.join(tree, "my_gpio.sv"))
        missing = run(tree, own)
        said = " ".join(missing.stderr.split())
        assert missing.returncode != 0 and \
            f"TAVRO_RTL_SOURCE: there is no file {tree}/my_gpio.sv" in said, \
            f"`{own}` without the file: {missing.returncode}\n{missing.stderr}"


if __name__ == "__main__":
    import argparse
    e2e.main(test, argparse.ArgumentParser(description=__doc__.split("\n\n")[0]))
