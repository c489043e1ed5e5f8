#!/usr/bin/env bash
# Synthesises a register block for a small FPGA (Lattice iCE40, yosys's
# synth_ice40) and prints what it takes, so that a block is seen to be
# hardware and not only a model:
#
#   scripts/synth-block.sh BLOCK.sv [TOP]
#
# TOP defaults to the file's name. The last line is the count, e.g.
# "tavro_gpio on iCE40: 352 cells (209 SB_DFFESR, 143 SB_LUT4)". Exit
# status: 0 synthesised, 2 a bad command line or a block yosys cannot read.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: scripts/synth-block.sh BLOCK.sv [TOP]" >&2
    exit 2
fi
if ! command -v yosys >/dev/null; then
    echo "synth-block: yosys is missing; install it with: sudo apt-get install yosys" >&2
    exit 2
fi
block="$1"
top="${2:-$(basename "$block" .sv)}"
if [ ! -r "$block" ]; then
    echo "synth-block: can't read $block" >&2
    exit 2
fi
stat="$(mktemp)"
trap 'rm -f "$stat"' EXIT
if ! yosys -q -p "read_verilog -sv $block; synth_ice40 -top $top; tee -q -o $stat stat" \
        >/dev/null 2>"$stat.err"; then
    echo "synth-block: yosys could not synthesise $block as $top:" >&2
    grep -m 5 -i 'error' "$stat.err" >&2 || true
    rm -f "$stat.err"
    exit 2
fi
rm -f "$stat.err"
sed -n '/Number of cells/,/^$/p' "$stat"
total="$(sed -n 's/^ *Number of cells: *\([0-9]*\)$/\1/p' "$stat")"
kinds="$(sed -n '/Number of cells/,/^$/s/^ *\(SB_[A-Z0-9_]*\) *\([0-9]*\)$/\2 \1/p' "$stat" | paste -sd, - | sed 's/,/, /g')"
echo "$top on iCE40: $total cells ($kinds)"
