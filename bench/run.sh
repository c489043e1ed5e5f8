#!/usr/bin/env bash
# The benchmarks, from a fresh checkout: installs what they need, builds the
# programs they measure and their floors (the linux preset's tree, with the
# Windows cross build when mingw-w64 is there), runs them and writes the
# report. Never a test: nothing here passes or fails on a number.
#
#   bench/run.sh [--out REPORT] [--pairs N] [--cpu N] [--server-cpu N]
#                [--only linux|windows|simulator|drift]
#
# The report goes to bench/REPORT.md unless --out says otherwise; see
# bench/README.md for what each figure and floor is.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

build=build/linux
cmake --preset linux >/dev/null
targets=(bench-spawn bench-gui-ready bench-qt-floor bench-click bench-click-session bench-link
         bench-real-click bench-real-click-floor tavro-boardsim)
windows=()
# (grep reads it all: with -q it would stop early, and pipefail see ninja's SIGPIPE)
if ninja -C "$build" -t targets all | grep '^tavro_windows_i686:' >/dev/null; then
    targets+=(tavro_windows_i686)
    windows=(--windows "$build/windows-i686")
    # The 64-bit test driver, for a 64-bit prefix (with Debian's wine64).
    if [[ -x /usr/lib/wine/wine64 ]] &&
        ninja -C "$build" -t targets all | grep '^tavro_windows_x86_64:' >/dev/null; then
        targets+=(tavro_windows_x86_64)
        windows+=(--windows64 "$build/windows-x86_64")
    fi
fi
cmake --build --preset linux --target "${targets[@]}"

out=()
[[ " $* " == *" --out "* ]] || out=(--out bench/REPORT.md)
exec python3 bench/run.py --build "$build" "${windows[@]}" "${out[@]}" "$@"
