#!/bin/bash
# Remakes the README's screenshots from the real Linux programs under Xvfb:
#   docs/linux.png            the tool's window as it opens
#   docs/linux-with-view.png  the screen with the tool and the simulated
#                             board's live view where they open, after a few
#                             clicks have latched some buttons and lit their LEDs
# Usage: tools/screenshots/make-linux-screenshots.sh [BUILD_DIR]   (default: build/linux)
# Needs Xvfb, xdotool and ImageMagick. The screen is 1280x800, the smallest
# on which both windows are meant to be in sight. Without a window manager the
# windows have no frames: the pictures show their client areas.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
docs=$root/docs
build=$(cd "${1:-$root/build/linux}" && pwd)
gui=$build/app/tavro-gpio-gui
boardsim=$build/sim/boardsim/tavro-boardsim

for tool in Xvfb xdotool import convert python3; do
    command -v "$tool" >/dev/null || { echo "make-screenshots: needs $tool" >&2; exit 1; }
done
for program in "$gui" "$boardsim"; do
    [ -x "$program" ] || { echo "make-screenshots: $program not built" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    # Programs first, their X server last.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# Retries "$@" every 0.1 s for up to $1 seconds.
within() {
    local seconds=$1
    shift
    for ((t = 0; t < seconds * 10; t++)); do
        if "$@"; then return 0; fi
        sleep 0.1
    done
    echo "make-screenshots: gave up waiting for: $*" >&2
    return 1
}

# Xvfb picks a free display and writes its number.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
within 20 grep -q . "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
has_window() { [ -n "$(window "$1")" ]; }

# The view first, as scripts/run.sh starts them: the tool opens over it.
# Serving once it answers: its socket file is there before it listens.
serving() { "$boardsim" status >/dev/null 2>&1; }
"$boardsim" --view >"$work/boardsim.log" 2>&1 &
pids+=($!)
within 20 serving
within 15 has_window "TAVRO board \\(simulated\\)"
"$gui" >"$work/gui.log" 2>&1 &
pids+=($!)
within 15 has_window "TAVRO GPIO GUI"
main=$(window "TAVRO GPIO GUI")
view=$(window "TAVRO board \\(simulated\\)")
sleep 0.5
import -window "$main" "$work/main.png"
convert "$work/main.png" -strip "$docs/linux.png"

# Group box positions and button centres of the main window's layout, from the file that gives it to scripts.
eval "$(python3 - "$root/assets/photo/layout.json" <<'PY'
import json
import sys

with open(sys.argv[1]) as f:
    w = json.load(f)["window"]
print("groups_x=(%s)" % " ".join(str(b["x"]) for b in w["group_boxes"]))
print("groups_y=(%s)" % " ".join(str(b["y"]) for b in w["group_boxes"]))
for colour in ("red", "green"):
    b = w[colour + "_button"]
    print(f"{colour}_dx={b['x'] + b['width'] // 2} {colour}_dy={b['y'] + b['height'] // 2}")
PY
)"
click() {  # LED number (1 to 9), red|green
    local n=$(($1 - 1)) dx=$red_dx dy=$red_dy
    [ "$2" = green ] && dx=$green_dx && dy=$green_dy
    xdotool mousemove --window "$main" $((groups_x[n] + dx)) $((groups_y[n] + dy)) click 1
}
click 1 red
click 2 green
click 3 red
click 3 green
click 5 green
click 6 red
click 8 red
click 8 green
lit() { [ "$("$boardsim" status --json | grep -o '"red":true\|"green":true' | wc -l)" -eq 8 ]; }
within 10 lit
xdotool mousemove 0 0  # off the buttons: no hover look
sleep 0.5  # the view repaints on its next frame
import -window root "$work/screen.png"

# The two windows as the screen shows them, on a plain desktop (Xvfb's is black).
place() {  # window -> WxH+X+Y
    eval "$(xdotool getwindowgeometry --shell "$1")"
    echo "${WIDTH}x${HEIGHT}+${X}+${Y}"
}
layers=()
for w in "$view" "$main"; do
    at=$(place "$w")
    layers+=(\( "$work/screen.png" -crop "$at" \) -geometry "+${at#*+}" -composite)
done
convert -size 1280x800 xc:'#30343b' "${layers[@]}" -strip "$docs/linux-with-view.png"
echo "make-screenshots: wrote $docs/linux.png and $docs/linux-with-view.png"
