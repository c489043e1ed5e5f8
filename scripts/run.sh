#!/usr/bin/env bash
# Builds the tool and the simulator (no tests: only the packages they need)
# and opens the tool against a simulated TAVRO board. Arguments go to the
# simulator (see `build/run/sim/boardsim/tavro-boardsim --help`); a simulator
# that is already running is used as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    # xvfb-run's own screen is 8 bits deep, on which Qt cannot draw: ask for 24.
    echo "No display. On a machine without one, run it under Xvfb:" >&2
    if ! command -v xvfb-run >/dev/null; then
        if [ "$(id -u)" -eq 0 ]; then sudo=; else sudo='sudo '; fi
        echo "  ${sudo}apt-get install -y xvfb xauth" >&2
    fi
    command="xvfb-run -a -s '-screen 0 1280x800x24' $0"
    for arg in "$@"; do command+=" $(printf '%q' "$arg")"; done
    echo "  $command" >&2
    exit 1
fi

ensure_packages "${BUILD_PACKAGES[@]}"
cmake --preset run >/dev/null
cmake --build --preset run --target tavro-gpio-gui tavro-boardsim

bin=build/run
sim=$bin/sim/boardsim/tavro-boardsim
sim_pid=
if "$sim" status >/dev/null 2>&1; then
    echo "A simulated board is already running: using it as it is." >&2
    if [ $# -gt 0 ]; then
        echo "Not applied to it: $*" >&2
        echo "(stop it first to start one with them)" >&2
    fi
else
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
