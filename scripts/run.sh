#!/usr/bin/env bash
# Builds the tool and opens it against a simulated TAVRO board. Arguments go to
# the simulator (see `build/linux/sim/boardsim/tavro-boardsim --help`); a simulator that
# is already running is used as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"

cmake --preset linux >/dev/null
cmake --build --preset linux --target tavro-gpio-gui tavro-boardsim

bin=build/linux
sim=$bin/sim/boardsim/tavro-boardsim
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display. On a headless machine run it under Xvfb: xvfb-run -a $0 $*" >&2
    exit 1
fi

sim_pid=
if ! "$sim" status >/dev/null 2>&1; then
    "$sim" --view "$@" &
    sim_pid=$!
    trap 'kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null || true' EXIT
    for _ in $(seq 50); do
        "$sim" status >/dev/null 2>&1 && break
        kill -0 "$sim_pid" 2>/dev/null || { echo "The simulated board did not start." >&2; exit 1; }
        sleep 0.1
    done
fi
"$bin/app/tavro-gpio-gui"
