#!/bin/bash
# Drives the real installer as a player would: a copy of it in a fresh game folder, a real window
# under Xvfb, a click on the button, the box dismissed, then the files checked.
#   install.sh success|missing-x INSTALLER SAMPLE-GRAPHICS-FOLDER CHECKER
set -euo pipefail
scenario=$1 installer=$2 samples=$3 checker=$4
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../display.sh
source "$here/../display.sh"
work=$(mktemp -d)
trap 'stop_display; rm -rf "$work"' EXIT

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

start_display

(cd "$game" && exec "./$(basename "$installer")") >"$work/stdout" 2>"$work/stderr" &
program=$!

window=$(wait_for_window "Zephrane graphics file expander") || fail "no window"
xdotool mousemove --window "$window" 245 60 click 1

case $scenario in
success)
    box=$(wait_for_window "Installation complete") || fail "no completion box"
    [ "$(xdotool getwindowname "$window")" = "Progress = 100%" ] || fail "title is not 100%"
    ;;
missing-x)
    box=$(wait_for_window "Zephrane graphics file expander" "$window") || fail "no failure box"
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
    # Column 500 and row 100 show the window-background colour, white in Qt's default palette.
    "$checker" strips "$game" ffffff || fail "the bitmaps are wrong"
    ;;
missing-x)
    [ "$status" -ne 0 ] || fail "exit status 0 after a failure"
    written=$(find "$game/Graphics" -name '*.bmp' | wc -l)
    [ "$written" -eq 0 ] || fail "$written bitmaps written"
    echo "failure reported, exit status $status, nothing written"
    ;;
esac
