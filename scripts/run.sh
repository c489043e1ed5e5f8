#!/usr/bin/env bash
# Builds the tool and the simulator (no tests: only the packages they need)
# and opens the tool against a simulated TAVRO board. Arguments go to the
# simulator (see `build/run/sim/boardsim/tavro-boardsim --help`); a simulator
# that is already running is used as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    # One message with all it takes: the packages still missing, Xvfb's
    # among them, then the command to run it under Xvfb. The 1280x800 screen
    # is a laptop's; any screen 24 bits deep serves (xvfb-run's own is too).
    command="xvfb-run -a -s '-screen 0 1280x800x24' $0"
    for arg in "$@"; do command+=" $(printf '%q' "$arg")"; done
    needed=("${BUILD_PACKAGES[@]}" xvfb xauth)
    mapfile -t missing < <(missing_packages "${needed[@]}")
    if [ ${#missing[@]} -gt 0 ] && [ "$(id -u)" -eq 0 ]; then
        ensure_packages "${needed[@]}"
        missing=()
    fi
    if [ ${#missing[@]} -gt 0 ]; then
        echo "No display, and Debian packages missing. Install them, then run it under Xvfb:" >&2
        echo "  $(install_command "${missing[@]}")" >&2
    else
        echo "No display. Run it under Xvfb:" >&2
    fi
    echo "  $command" >&2
    exit 1
fi

ensure_packages "${BUILD_PACKAGES[@]}"
# All of the run preset: the two programs and what `cmake --install` copies
# beside them (the man pages, compressed), nothing more.
cmake --preset run >/dev/null
cmake --build --preset run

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
    # The board may have stopped first (Ctrl-C reaches it too, or its view
    # was closed): a kill that finds nothing must not become the exit status,
    # which is the tool's.
    trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true' EXIT
    # Serving once `status` answers: its socket file is there before it
    # listens. The view may take a few seconds to open first.
    for ((tries = 0; ; tries++)); do
        "$sim" status >/dev/null 2>&1 && break
        if ! kill -0 "$sim_pid" 2>/dev/null || [ $tries -ge 200 ]; then
            echo "The simulated board did not start." >&2
            exit 1
        fi
        sleep 0.1
    done
fi
"$bin/app/tavro-gpio-gui"
