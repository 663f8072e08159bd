#!/bin/bash
# Drives the real installer as a player would: a copy of it in a fresh game folder, a real window
# under Xvfb, a click on the button, the box dismissed, then the files checked.
#   install.sh success|missing-x INSTALLER SAMPLE-GRAPHICS-FOLDER
set -euo pipefail
scenario=$1 installer=$2 samples=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
xvfb=""
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    [ -s "$work/stderr" ] && sed 's/^/installer: /' "$work/stderr" >&2
    exit 1
}

# A game folder with a space and a non-ASCII letter in its name, holding only the JPEG sources.
game="$work/Zephrane Spiel ä"
mkdir -p "$game/Graphics/Real" "$game/Graphics/Wierd"
cp "$installer" "$game/"
(cd "$samples" && find . -name '*.jpg' -exec cp {} "$game/Graphics/{}" \;)
[ "$scenario" = missing-x ] && rm "$game/Graphics/X.jpg"

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"

# The first visible window with this exact title, other than the ones given.
wait_for_window() {
    local title=$1 id
    shift
    for _ in $(seq 200); do
        for id in $(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null); do
            [[ " $* " == *" $id "* ]] || { echo "$id"; return 0; }
        done
        sleep 0.05
    done
    fail "no window titled '$title' appeared"
}

(cd "$game" && exec "./$(basename "$installer")") >"$work/stdout" 2>"$work/stderr" &
program=$!

window=$(wait_for_window "Zephrane graphics file expander")
xdotool mousemove --window "$window" 245 60 click 1

case $scenario in
success)
    box=$(wait_for_window "Installation complete")
    [ "$(xdotool getwindowname "$window")" = "Progress = 100%" ] || fail "title is not 100%"
    ;;
missing-x)
    box=$(wait_for_window "Zephrane graphics file expander" "$window")
    [ "$(xdotool getwindowname "$window")" = "Progress = 5%" ] || fail "title is not 5%"
    grep -q "Graphics/X.bmp" "$work/stderr" || fail "the report does not name X.bmp"
    grep -q "does not exist" "$work/stderr" || fail "the report does not give the cause"
    ;;
esac
xdotool windowfocus --sync "$box" key Return

status=0
wait "$program" || status=$?
case $scenario in
success)
    [ "$status" -eq 0 ] || fail "exit status $status"
    python3 "$here/check_bitmaps.py" "$game/Graphics" || fail "the bitmaps are wrong"
    ;;
missing-x)
    [ "$status" -ne 0 ] || fail "exit status 0 after a failure"
    written=$(find "$game/Graphics" -name '*.bmp' | wc -l)
    [ "$written" -eq 0 ] || fail "$written bitmaps written"
    echo "failure reported, exit status $status, nothing written"
    ;;
esac
