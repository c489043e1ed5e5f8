#!/bin/bash
# Remakes the README's screenshots from the real Linux programs under Xvfb:
#   docs/linux.png            the tool's window as it opens
#   docs/linux-with-view.png  the tool beside the simulated board's live view,
#                             after a few clicks have lit some LEDs
# Usage: tools/screenshots/make-linux-screenshots.sh [BUILD_DIR]   (default: build/linux)
# Needs Xvfb, xdotool and ImageMagick. Without a window manager the windows
# have no frames: the pictures show their client areas.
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
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
within 20 grep -q . "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
has_window() { [ -n "$(window "$1")" ]; }

"$boardsim" --view >"$work/boardsim.log" 2>&1 &
pids+=($!)
within 10 test -S "$XDG_RUNTIME_DIR/tavro/BivraxDevice0"
"$gui" >"$work/gui.log" 2>&1 &
pids+=($!)
within 15 has_window "TAVRO GPIO GUI"
within 15 has_window "TAVRO board \\(simulated\\)"
main=$(window "TAVRO GPIO GUI")
view=$(window "TAVRO board \\(simulated\\)")
xdotool windowmove --sync "$main" 0 0
xdotool windowmove --sync "$view" 0 500
sleep 0.5
import -window "$main" "$work/main.png"
convert "$work/main.png" -strip "$docs/linux.png"

# Group box positions, button centres, client and photograph sizes of the main
# window's layout, from the file that gives it to scripts.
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
print(f"client_width={w['client']['width']} client_height={w['client']['height']}")
print(f"photo_width={w['photo']['width']} photo_top={w['photo']['y']}")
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
sleep 0.5  # the view repaints on its next frame
import -window "$main" "$work/main.png"
import -window "$view" "$work/view.png"

# Side by side on a plain desktop, the view level with the photograph.
margin=16
width=$((margin + client_width + margin + photo_width + margin))
height=$((margin + client_height + margin))
convert -size "${width}x${height}" xc:'#30343b' \
    "$work/main.png" -geometry "+$margin+$margin" -composite \
    "$work/view.png" -geometry "+$((margin + client_width + margin))+$((margin + photo_top))" -composite \
    -strip "$docs/linux-with-view.png"
echo "make-screenshots: wrote $docs/linux.png and $docs/linux-with-view.png"
