#!/bin/bash
# Drives the real installer as a player would: a copy of it in a fresh game folder, a real window
# under Xvfb, a click on the button, the box dismissed, then the files checked.
#   install.sh SCENARIO INSTALLER SAMPLE-GRAPHICS-FOLDER CHECKER
# success        the whole run, the window showing its icon
# missing-x      X.jpg and X.bmp missing: the failure report
# qt-options     Qt's own options on the command line change neither the title nor the place
# no-display     neither DISPLAY nor WAYLAND_DISPLAY: one plain line and exit status 1
# dead-display   DISPLAY names an X server that is not there: the same
# damaged-x      X.jpg damaged, no X.bmp: the report names the damage, then the missing bitmap
# read-only-folder  run by a user who may not write the game's folder: the report says so
set -euo pipefail
scenario=$1 installer=$2 samples=$3 checker=$4
# The player's desktop is X; nothing chooses Qt's platform for the installer.
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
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
[ "$scenario" = damaged-x ] && truncate -s 1000 "$game/Graphics/X.jpg"
run_as=()
if [ "$scenario" = read-only-folder ]; then
    # Everything stays root's; the player is nobody, who may read and run it but not write.
    chmod -R go+rX "$work"
    run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi

# Started with no desktop to show its window on: no abort and no window, one line that says why.
no_desktop() {
    local why=$1 status=0
    shift
    (cd "$game" && exec timeout 20 "$@" "./$(basename "$installer")") >"$work/stdout" \
        2>"$work/stderr" || status=$?
    [ "$status" -eq 1 ] || fail "exit status $status, not 1"
    [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "not one line on standard error"
    grep -q "^zephrane-graphics needs a graphical desktop: $why\.\$" "$work/stderr" ||
        fail "the line does not say that it needs a desktop and why"
    [ "$(find "$game/Graphics" -name '*.bmp' | wc -l)" -eq 0 ] || fail "bitmaps written"
    echo "$(cat "$work/stderr") (exit status $status)"
}
case $scenario in
no-display)
    no_desktop "neither DISPLAY nor WAYLAND_DISPLAY is set" env -u DISPLAY
    exit 0
    ;;
dead-display)
    # A number far above those Xvfb -displayfd hands out, and free.
    number=4000
    while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do
        number=$((number + 1))
    done
    no_desktop "the X display \":$number\" named by DISPLAY cannot be reached" \
        env DISPLAY=":$number"
    exit 0
    ;;
esac

start_display

arguments=()
# -platform offscreen, if it reached Qt, would leave no window on the display at all.
[ "$scenario" = qt-options ] &&
    arguments=(-qwindowtitle Hacked -qwindowgeometry 200x50+0+0 -platform offscreen)
(cd "$game" && exec "${run_as[@]}" "./$(basename "$installer")" "${arguments[@]}") \
    >"$work/stdout" 2>"$work/stderr" &
program=$!

window=$(wait_for_window "Zephrane graphics file expander") || fail "no window"
if [ "$scenario" = qt-options ]; then
    # No window manager under Xvfb: the X window is the client area, where the program put it.
    eval "$(xdotool getwindowgeometry --shell "$window")"
    read -r screen_width screen_height < <(xdotool getdisplaygeometry)
    [ "${WIDTH}x$HEIGHT" = 521x119 ] || fail "the window is ${WIDTH}x$HEIGHT, not 521x119"
    off_x=$((2 * X + WIDTH - screen_width)) off_y=$((2 * Y + HEIGHT - screen_height))
    if [ "${off_x#-}" -gt 1 ] || [ "${off_y#-}" -gt 1 ]; then
        fail "the window at $X,$Y is not centred on the ${screen_width}x$screen_height screen"
    fi
    [ -z "$(xdotool search --name Hacked 2>/dev/null)" ] || fail "a window is titled Hacked"
    echo "window ${WIDTH}x$HEIGHT at $X,$Y on a ${screen_width}x$screen_height screen"
fi
if [ "$scenario" = success ]; then
    # The icon follows the window by a moment: every size the build drew.
    # shellcheck source=../dist/icons.sh
    source "$here/../dist/icons.sh"
    for _ in $(seq 50); do
        why=$(check_window_icons "$window" 16 32 48 256) && break
        sleep 0.02
    done
    [ -z "$why" ] || fail "$why"
fi
click_until_title_changes "$window" 245 60 || fail "the click changed no title"

case $scenario in
success | qt-options)
    box=$(wait_for_window "Installation complete") || fail "no completion box"
    [ "$(xdotool getwindowname "$window")" = "Progress = 100%" ] || fail "title is not 100%"
    ;;
*)
    box=$(wait_for_window "Zephrane graphics file expander" "$window") || fail "no failure box"
    [ "$(xdotool getwindowname "$window")" = "Progress = 5%" ] || fail "title is not 5%"
    # The JPEG pass's failure first, then why the bitmap could not serve.
    graphics="$game/Graphics"
    case $scenario in
    missing-x) first="Could not load \"$graphics/X.jpg\": it does not exist." ;;
    damaged-x) first="Could not load \"$graphics/X.jpg\": its JPEG data is damaged (" ;;
    read-only-folder)
        first="Could not save \"$graphics/X.bmp\": the folder cannot be written by this user;"
        first+=" run the installer from an account that may write it."
        ;;
    esac
    then="Falling back to the bitmap failed too. Could not load \"$graphics/X.bmp\": it does not exist."
    # Qt's own note about XDG_RUNTIME_DIR aside.
    grep -v '^QStandardPaths: ' "$work/stderr" >"$work/report" || true
    [ "$(wc -l <"$work/report")" -eq 2 ] || fail "the report is not two lines"
    head -1 "$work/report" | grep -qF "$first" || fail "the first line is not: $first"
    tail -1 "$work/report" | grep -qxF "$then" || fail "the second line is not: $then"
    ;;
esac
xdotool windowfocus --sync "$box" key Return

status=0
wait "$program" || status=$?
case $scenario in
success | qt-options)
    [ "$status" -eq 0 ] || fail "exit status $status"
    # Column 500 and row 100 show the window-background colour, white in Qt's default palette.
    "$checker" strips "$game" ffffff || fail "the bitmaps are wrong"
    ;;
*)
    [ "$status" -eq 1 ] || fail "exit status $status after a failure, not 1"
    written=$(find "$game/Graphics" -name '*.bmp' | wc -l)
    [ "$written" -eq 0 ] || fail "$written bitmaps written"
    echo "failure reported, exit status $status, nothing written"
    ;;
esac
