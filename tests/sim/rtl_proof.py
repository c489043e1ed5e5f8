#!/usr/bin/env python3
"""The register block's proof and synthesis, by the commands the docs give
(scripts/prove-block.sh, scripts/synth-block.sh), run from the top of the
tree: the reference is proven (every rule to the stated depth, induction
closed with its lemmas, every cover reached) and synthesised; each copy of
it with one fault (made from tests/sim/rtl/faults/*.fault) fails the proof,
naming the rule it broke."""

import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e import dies_with_test  # noqa: E402

COVERS = ["cover_aw_before_w", "cover_w_before_aw", "cover_aw_with_w", "cover_b_backpressure",
          "cover_r_backpressure", "cover_reset_mid_transaction_then_write",
          "cover_reset_mid_transaction_then_read"]

# Each fault and what the proof says of it.
FAULTS = [
    ("drops_write_response", r"AXI rule broken: BVALID dropped before BREADY \(B channel\)"),
    ("drops_read_response", r"AXI rule broken: RVALID dropped before RREADY \(R channel\)"),
    ("rdata_changes_while_waiting",
     r"AXI rule broken: RDATA changed while RVALID waited \(R channel\)"),
    ("answers_before_data",
     r"AXI rule broken: BVALID before the write's data was taken \(B channel\)"),
    ("takes_write_while_answer_waits",
     r"AXI rule broken: no BVALID within 4 cycles of a write \(B channel\)"),
    ("uses_live_address_and_data",
     r"register model broken: (pins other than the register model's bits 0\.\.17|"
     r"RDATA other than the register model's \(R channel\))"),
    ("reads_answer_slverr", r"register model broken: RRESP other than OKAY \(R channel\)"),
    ("reset_leaves_bvalid",
     r"AXI rule broken: BVALID high during or just after reset \(B channel\)"),
    ("spare_register_all_ones",
     r"register model broken: RDATA of an unused offset not all ones \(R channel\)"),
    ("forgets_a_reset",
     r"register model broken: (pins other than the register model's bits 0\.\.17|"
     r"RDATA other than the register model's \(R channel\))"),
]


def run(source, argv, out_dir):
    env = dict(os.environ, TAVRO_PROOF_DIR=out_dir)
    done = subprocess.run(argv, cwd=source, env=env, capture_output=True, text=True, timeout=240,
                          preexec_fn=dies_with_test())
    return done.returncode, done.stdout + done.stderr


def reference(source, scratch):
    code, said = run(source, ["scripts/prove-block.sh", "sim/rtl/tavro_gpio.sv", "--lemmas",
                              "sim/rtl/proof/tavro_gpio_lemmas.sv"],
                     os.path.join(scratch, "reference"))
    print(said, end="")
    assert code == 0, f"the reference's proof failed (exit {code})"
    assert "bounded check: every rule holds for 16 cycles from reset" in said, said
    assert "induction: closed at depth 2, every rule holds at every cycle" in said, said
    for cover in COVERS:
        assert re.search(rf"^cover {cover}: reached at cycle [0-9]+$", said, re.M), \
            f"{cover} not reached"
    code, said = run(source, ["scripts/synth-block.sh", "sim/rtl/tavro_gpio.sv"], scratch)
    print(said, end="")
    assert code == 0, f"synthesis failed (exit {code})"
    found = re.search(r"^tavro_gpio on iCE40: ([0-9]+) cells \((.*)\)$", said, re.M)
    assert found, said
    flops = sum(int(n) for n, kind in re.findall(r"([0-9]+) (SB_DFF\w*)", found.group(2)))
    # The four registers, at least, are flip-flops: none optimised away.
    assert flops >= 4 * 32, f"only {flops} flip-flops"


def faults(source, scratch, made):
    def prove(row):
        name, says = row
        path = os.path.join(made, name + ".sv")
        code, said = run(source, ["scripts/prove-block.sh", path], os.path.join(scratch, name))
        return name, says, code, said

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        for name, says, code, said in pool.map(prove, FAULTS):
            broken = [line for line in said.splitlines() if "broken" in line]
            pattern = rf"^({says}) at cycle [0-9]+; its trace: .*/{name}/broken\.vcd$"
            ok = code == 1 and any(re.match(pattern, line) for line in broken)
            print(f"{name}: {broken[0] if broken else said.strip()} "
                  f"{'passed' if ok else 'FAILED'}", flush=True)
            if not ok:
                failed.append(name)
    assert not failed, f"failed: {', '.join(failed)}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--faults", required=True,
                        help="the folder of the blocks made from rtl/faults/*.fault")
    parser.add_argument("what", choices=["reference", "faults"])
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        try:
            if args.what == "reference":
                reference(args.source, scratch)
            else:
                faults(args.source, scratch, args.faults)
        except AssertionError as error:
            print(f"FAILED: {error}", file=sys.stderr)
            sys.exit(1)


if __name__ == "__main__":
    main()
