#!/usr/bin/env python3
"""scripts/run.sh on a machine without a display: it starts nothing, says so,
and suggests the README's Xvfb command (a 24-bit screen, on which Qt can
draw) with the arguments it was given, quoted for the shell."""

import argparse
import os
import re
import shlex
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, help="the repository's top folder")
    args = parser.parse_args()
    with open(os.path.join(args.source, "README.md")) as f:
        readme = f.read()
    try:
        commands = re.findall(r"^(xvfb-run .*scripts/run\.sh)$", readme, re.M)
        assert commands, "the README gives no xvfb-run command for scripts/run.sh"
        readme_command = commands[0]
        assert "x24'" in readme_command, f"README: not a 24-bit screen: {readme_command}"
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        result = subprocess.run(["scripts/run.sh", "--board-id", "7", "--trace", "a b.jsonl"],
                                cwd=args.source, env=env, capture_output=True, text=True,
                                timeout=60)
        assert result.returncode == 1, f"exit status {result.returncode}: {result.stderr}"
        assert not os.path.exists(os.path.join(args.source, "a b.jsonl")), "it ran anyway"
        hint = [line.strip() for line in result.stderr.splitlines()
                if line.strip().startswith("xvfb-run")]
        assert hint, f"no xvfb-run hint in:\n{result.stderr}"
        expected = readme_command + " --board-id 7 --trace a\\ b.jsonl"
        assert hint[0] == expected, f"hint {hint[0]!r}, expected {expected!r}"
        # The words as a shell takes them: the arguments come through whole.
        assert shlex.split(hint[0])[-4:] == ["--board-id", "7", "--trace", "a b.jsonl"]
    except AssertionError as error:
        print(f"FAILED: {error}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
