#!/usr/bin/env bash
# Proves a register block against the AXI4-Lite rules and the register model
# (sim/rtl/proof/block_proof.sv), with Debian's yosys, yosys-smtbmc and z3:
#
#   scripts/prove-block.sh BLOCK.sv [TOP] [--lemmas FILE.sv]
#
# TOP defaults to the file's name. It runs, side by side: a bounded check of
# every rule over the first DEPTH cycles from reset (TAVRO_PROOF_DEPTH, 16;
# z3's time grows steeply with it: 16 takes some 20 s, 20 two minutes),
# induction (TAVRO_PROOF_INDUCTION, 4 steps) which, where it closes, proves
# the rules for every cycle, and the cover points, each of which must be
# reached within 12 cycles. A response is due within TAVRO_PROOF_MAX_WAIT
# (4) cycles in which the block could give it, a bound the depth can reach
# (the simulation's is 16). Induction sees the block only at its ports,
# against a model that may start apart from it: without facts about the
# block's own state it does not close, and the bounded check is the proof's
# guarantee. --lemmas FILE.sv gives them, a module named as the file whose
# wires probe_block_NAME and probe_rules_NAME are the block's and the rules'
# signals NAME (sim/rtl/proof/tavro_gpio_lemmas.sv, the reference's, with
# which induction closes).
#
# The traces (a broken rule's, induction's, each cover's) are written to
# TAVRO_PROOF_DIR, by default build/proof/TOP. Exit status: 0 proven (or
# proven to DEPTH where induction did not close, which it says), 1 a rule
# broken or a cover not reached, 2 a bad command line or a block yosys
# cannot read.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
    echo "usage: scripts/prove-block.sh BLOCK.sv [TOP] [--lemmas FILE.sv]" >&2
    exit 2
}
block= top= lemmas=
while [ $# -gt 0 ]; do
    case "$1" in
        --lemmas) [ $# -ge 2 ] && [ -r "$2" ] || usage; lemmas="$(realpath "$2")"; shift 2 ;;
        -*) usage ;;
        *) if [ -z "$block" ]; then block="$1"; elif [ -z "$top" ]; then top="$1"; else usage; fi
           shift ;;
    esac
done
[ -n "$block" ] || usage
for tool in yosys yosys-smtbmc z3; do
    if ! command -v "$tool" >/dev/null; then
        echo "prove-block: $tool is missing; install it with: sudo apt-get install yosys z3" >&2
        exit 2
    fi
done
if [ ! -r "$block" ]; then
    echo "prove-block: can't read $block" >&2
    exit 2
fi
block="$(realpath "$block")"
[ -n "$top" ] || top="$(basename "$block" .sv)"
depth="${TAVRO_PROOF_DEPTH:-16}"
max_wait="${TAVRO_PROOF_MAX_WAIT:-4}"
induction="${TAVRO_PROOF_INDUCTION:-4}"
cover_depth=12
out="${TAVRO_PROOF_DIR:-$here/build/proof/$top}"
mkdir -p "$out"
rules="$here/sim/rtl/axi_lite_rules.sv"
proof="$here/sim/rtl/proof/block_proof.sv"

# The design, flattened, as SMT-LIB for yosys-smtbmc.
defines=(-DTAVRO_BLOCK="$top" -DTAVRO_PROOF_MAX_WAIT="$max_wait")
sources=("$block" "$rules" "$proof")
connects=
if [ -n "$lemmas" ]; then
    defines+=(-DTAVRO_PROOF_LEMMAS="$(basename "$lemmas" .sv)")
    sources+=("$lemmas")
    for probe in $(grep -o '\bprobe_\(block\|rules\)_[a-z0-9_]\+\b' "$lemmas" | sort -u); do
        name="${probe#probe_}"
        connects+="connect -set lemmas.$probe ${name%%_*}.${name#*_}; "
    done
fi
if ! yosys -q -l "$out/yosys.log" -p "read_verilog -sv -formal ${defines[*]} ${sources[*]};
        hierarchy -check -top block_proof; proc; flatten; $connects prep -top block_proof; async2sync;
        setundef -undriven -anyseq; opt -keepdc -fast; dffunmap; write_smt2 -wires $out/proof.smt2" >/dev/null 2>&1; then
    echo "prove-block: yosys could not read $block as the block $top:" >&2
    grep -m 5 -i 'error' "$out/yosys.log" >&2 || tail -n 5 "$out/yosys.log" >&2
    exit 2
fi

# The three checks at once, each into its own log; each ends with this
# script, however it ends.
smtbmc() { exec setpriv --pdeathsig KILL yosys-smtbmc -s z3 --unroll --noincr "$@"; }
smtbmc --presat -t "$depth" --dump-vcd "$out/broken.vcd" "$out/proof.smt2" \
    >"$out/bmc.log" 2>&1 &
bmc=$!
smtbmc -i -t "$induction" --dump-vcd "$out/induction.vcd" "$out/proof.smt2" \
    >"$out/induction.log" 2>&1 &
ind=$!
smtbmc -c -t "$cover_depth" --dump-vcd "$out/cover%.vcd" "$out/proof.smt2" \
    >"$out/cover.log" 2>&1 &
cov=$!
trap 'kill $bmc $ind $cov 2>/dev/null || true' EXIT
status=0

# A broken rule's label, as yosys-smtbmc names it, in the rules' words.
describe() {
    local label="${1##*.}" line text channel kind
    line="$(grep -h "TAVRO_[A-Z]*_RULE($label," "$rules" "$proof" | head -n 1)"
    text="$(sed -E 's/.*, ("([^"]*)"|\$sformatf\("([^"]*)", MaxWait\)), "([A-Z]*)"\).*/\2\3/' <<<"$line")"
    channel="$(sed -E 's/.*, "([A-Z]*)"\).*/\1/' <<<"$line")"
    text="${text//%0d/$max_wait}"
    case "$line" in
        "") echo "assertion broken: $label"; return ;;  # a lemma's, or the block's own
        *TAVRO_MODEL_RULE*) kind="register model broken" ;;
        *TAVRO_MASTER_RULE*) kind="AXI rule broken by the master (assumed)" ;;
        *) kind="AXI rule broken" ;;
    esac
    echo "$kind: ${text:-$label}${channel:+ ($channel channel)}"
}

if wait $bmc; then
    echo "bounded check: every rule holds for $depth cycles from reset"
else
    step="$(grep -o 'Assert failed in [^ ]*' "$out/bmc.log" >/dev/null &&
            grep -o 'Checking assertions in step [0-9]*' "$out/bmc.log" | tail -n 1 | grep -o '[0-9]*$' || true)"
    labels="$(sed -n 's/.*Assert failed in [^:]*: \([A-Za-z0-9_.]*\).*/\1/p' "$out/bmc.log")"
    if [ -z "$labels" ]; then
        echo "prove-block: the bounded check did not finish:" >&2
        tail -n 5 "$out/bmc.log" >&2
        exit 1
    fi
    for label in $labels; do
        echo "$(describe "$label") at cycle $step; its trace: $out/broken.vcd"
    done
    status=1
fi
if wait $ind; then
    closed_at="$(sed -n 's/.*Trying induction in step \([0-9]*\)\.\..*/\1/p' "$out/induction.log" | tail -n 1)"
    echo "induction: closed at depth $((induction - closed_at)), every rule holds at every cycle"
else
    echo "induction: did not close at depth $induction (the bounded check stands;" \
         "its trace: $out/induction.vcd)"
fi
wait $cov || true
while read -r label step; do
    echo "cover ${label##*.}: reached at cycle $step"
done < <(sed -n 's/.*Reached cover statement at \([A-Za-z0-9_.]*\).* in step \([0-9]*\)\..*/\1 \2/p' \
         "$out/cover.log")
if grep -q 'Unreached cover statement' "$out/cover.log"; then
    sed -n 's/.*Unreached cover statement at \([A-Za-z0-9_.]*\).*/cover \1: not reached within '"$cover_depth"' cycles/p' \
        "$out/cover.log"
    status=1
fi
exit $status
