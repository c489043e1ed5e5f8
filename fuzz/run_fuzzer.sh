#!/bin/sh
# Runs one fuzz target for a while from the seed corpus in the tree: what it
# finds on the way goes to a folder of its own, removed at the end, so the
# seeds stay as committed. A crash leaves its input printed (base64) in the
# output.  Usage: run_fuzzer.sh FUZZER SECONDS SEEDS [LIBFUZZER OPTION]...
set -eu
fuzzer=$1 seconds=$2 seeds=$3
shift 3
work=$(mktemp -d "${TMPDIR:-/tmp}/tavro-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
"$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" \
    "$@" "$work" "$seeds"
