#!/bin/bash
# The real installer on the Linux desktops players have, the plain build or the bundle, each run
# in a fresh game folder: a real window under Xvfb where there is an X display, weston's headless
# compositor as the Wayland one.
#   desktops.sh SCENARIO LINUX_BUILD INSTALLER
# LINUX_BUILD gives the helpers and sample textures (tests/display.sh). INSTALLER is the executable, or the bundle's .tar.gz, unpacked into the game folder as its
# README says; from the bundle, Qt, its plugin and libjpeg are checked to be the bundle's.
# wayland-only   WAYLAND_DISPLAY set, no DISPLAY, no compositor: one plain line, exit status 1
# weston         a Wayland compositor without XWayland: the same
# xwayland       a Wayland desktop with XWayland, both variables set: the install, nothing printed
# enter-key      the Enter key, pressed and released, starts the install
# loader         started through the dynamic loader, as from a drive that marks no file executable:
#                the install beside the program
# long-folder    a game folder too deep for the plugin's file name: the install
# screen-reader  what AT-SPI tells of the window, its button and a failure box (X.jpg missing)
set -euo pipefail
scenario=$1 installer=$(realpath "$3")
unset QT_QPA_PLATFORM WAYLAND_DISPLAY XDG_SESSION_TYPE
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../display.sh
source "$here/../display.sh"
use_build "$2"
work=$(mktemp -d)
WESTON_PID=""
cleanup() {
    set +e
    stop_display
    [ -n "$WESTON_PID" ] && kill "$WESTON_PID" 2>/dev/null && wait "$WESTON_PID" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# A desktop session's own runtime folder, as every desktop sets it: Qt says nothing about it.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

fail() {
    echo "FAIL: $*" >&2
    [ ! -s "$work/std.err" ] || sed 's/^/installer: /' "$work/std.err" >&2
    exit 1
}

# The length of a name in bytes, as the system counts it.
bytes() {
    local LC_ALL=C
    echo "${#1}"
}
game="$work/Zephrane Spiel ä"
if [ "$scenario" = long-folder ]; then
    # Past the plugin's limit: its file name, 52 bytes longer than the folder's, is more than the
    # system takes (PATH_MAX, 4096 with its end), while the program's own name is not.
    while [ "$(bytes "$game")" -lt 3800 ]; do game="$game/Zephrane Spiel ä"; done
    game="$game/$(printf 'z%.0s' $(seq $((4096 - 52 + 2 - $(bytes "$game") - 1))))"
    length=$(bytes "$game")
    [ $((length + 52)) -ge 4096 ] && [ $((length + 18)) -lt 4096 ] ||
        fail "the game folder is $length bytes long"
fi
make_game "$game"
[ "$scenario" != screen-reader ] || rm "$game/Graphics/X.jpg"
case $installer in
*.tar.gz) tar -xzf "$installer" -C "$game" ;;
*) cp "$installer" "$game/zephrane-graphics" ;;
esac

# The line of a player whose desktop has no X display.
xwayland_off="zephrane-graphics needs an X display: on a Wayland desktop, turn on XWayland."
xwayland_off+=" WAYLAND_DISPLAY is set, but DISPLAY is not."

# Started with no X display: no window, no abort, the one line above.
no_x_display() {
    local status=0
    (cd "$game" && exec env -u DISPLAY timeout 20 "$@" ./zephrane-graphics) >"$work/std.out" \
        2>"$work/std.err" || status=$?
    [ "$status" -eq 1 ] || fail "exit status $status, not 1"
    [ "$(cat "$work/std.err")" = "$xwayland_off" ] || fail "not the one line for no X display"
    [ ! -s "$work/std.out" ] || fail "standard output: $(head -3 "$work/std.out")"
    [ "$(find "$game/Graphics" -name '*.bmp' | wc -l)" -eq 0 ] || fail "bitmaps written"
    echo "$(cat "$work/std.err") (exit status $status)"
}

# weston's headless compositor on a socket of its own, without XWayland; sets WESTON_SOCKET.
start_weston() {
    WESTON_SOCKET=wayland-zephrane
    weston --no-config --backend=headless-backend.so --socket="$WESTON_SOCKET" --idle-time=0 \
        >"$work/weston.log" 2>&1 &
    WESTON_PID=$!
    for _ in $(seq 200); do
        [ -S "$XDG_RUNTIME_DIR/$WESTON_SOCKET" ] && return 0
        kill -0 "$WESTON_PID" 2>/dev/null || break
        sleep 0.1
    done
    fail "weston did not start: $(tail -3 "$work/weston.log")"
}

case $scenario in
wayland-only)
    no_x_display env WAYLAND_DISPLAY=wayland-0
    exit 0
    ;;
weston)
    start_weston
    no_x_display env WAYLAND_DISPLAY="$WESTON_SOCKET"
    kill -0 "$WESTON_PID" 2>/dev/null || fail "weston had gone: $(tail -3 "$work/weston.log")"
    exit 0
    ;;
esac

start_display
environment=()
if [ "$scenario" = xwayland ]; then
    start_weston
    environment=(WAYLAND_DISPLAY="$WESTON_SOCKET" XDG_SESSION_TYPE=wayland)
fi
launcher=(env "${environment[@]}")
[ "$scenario" != screen-reader ] ||
    launcher=(env "${environment[@]}" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 dbus-run-session --)
[ "$scenario" != loader ] || launcher+=(/lib64/ld-linux-x86-64.so.2)
launch "$game" "$work/std" "${launcher[@]}"
installer_window "$work/std" || fail "no window"
pid=$(xdotool getwindowpid "$WINDOW")
if [[ $installer == *.tar.gz ]]; then
    from_bundle=$(sed -n 's/^\S* \S* \S* \S* \S* *//p' "/proc/$pid/maps" |
        grep -E '/(libQt6[A-Za-z]*\.so[.0-9]*|libq[a-z]*\.so|libjpeg\.so[.0-9]*)$' | sort -u) || true
    ! grep -qv "^$game/zephrane-graphics-libs/" <<<"$from_bundle" &&
        grep -q '/libqxcb\.so$' <<<"$from_bundle" ||
        fail "not all of Qt and libjpeg from the bundle: $(tr '\n' ' ' <<<"$from_bundle")"
fi

if [ "$scenario" = screen-reader ]; then
    # The program's own bus: the session that dbus-run-session made for it.
    bus=$(tr '\0' '\n' <"/proc/$pid/environ" | sed -n 's/^DBUS_SESSION_BUS_ADDRESS=//p')
    [ -n "$bus" ] || fail "the program has no D-Bus session"
    read_aloud() { DBUS_SESSION_BUS_ADDRESS=$bus /usr/bin/python3 "$here/read-aloud.py" "$pid"; }
    read_aloud >"$work/window" 2>"$work/bus" || fail "nothing on the bus: $(tail -3 "$work/bus")"
    grep -qxP "frame\t$WINDOW_TITLE\t\t" "$work/window" ||
        fail "the window is not a frame read by its title: $(head -1 "$work/window")"
    grep -qxP 'push button\tClick Here to Install All The Graphics\t\t' "$work/window" ||
        fail "the button is not read as its caption: $(grep 'button' "$work/window")"
    echo "read: $(head -1 "$work/window" | cut -f1,2); $(grep 'button' "$work/window" | cut -f1,2)"
fi

# As the player would: a click on the button or, with the window holding the keyboard, Enter
# down and up.
if [ "$scenario" = enter-key ]; then
    press_return_until_title_changes "$WINDOW" || fail "Enter started no install"
else
    click_button || fail "the click changed no title"
fi

if [ "$scenario" = screen-reader ]; then
    wait_for_box "$WINDOW_TITLE" || fail "no failure box"
    # The box's text, where the player reads it, breaks its path after each separator.
    for _ in $(seq 50); do
        read_aloud >"$work/box" 2>"$work/bus" || fail "nothing on the bus: $(tail -3 "$work/bus")"
        ! grep -q '^alert' "$work/box" || break
        sleep 0.1
    done
    headline="The game's picture \"Graphics/X.jpg\" is missing."
    grep -qP "^label\t\Q$headline\E" "$work/box" || fail "no headline read: $(cat "$work/box")"
    grep -qF "Could not load \"$game/Graphics/X.jpg\": it does not exist" "$work/box" ||
        fail "the path is not read whole: $(grep -F 'Could not' "$work/box")"
    ! grep -q '<ZWSP>' "$work/box" || fail "zero-width spaces read: $(grep '<ZWSP>' "$work/box")"
    echo "read: $(grep -c . "$work/box") objects, the box's text without zero-width spaces"
else
    wait_for_box "$COMPLETION_TITLE" || fail "no completion box"
    [ "$(xdotool getwindowname "$WINDOW")" = "$LAST_TITLE" ] || fail "title is not $LAST_TITLE"
fi
dismiss "$BOX" || fail "the box could not be dismissed"
wait_for_end "$INSTALLER_PID" || fail "the program did not end after its box"
wait_until_gone "$WINDOW" || fail "its window stayed"
if [ "$scenario" = screen-reader ]; then
    [ "$STATUS" -eq 1 ] || fail "exit status $STATUS after the failure, not 1"
    exit 0
fi
[ "$STATUS" -eq 0 ] || fail "exit status $STATUS"
[ ! -s "$work/std.err" ] && [ ! -s "$work/std.out" ] || fail "the program printed something"
"$HELPERS/check-game-folder" strips "$game" >"$work/check" 2>&1 ||
    fail "the bitmaps are wrong: $(grep -v 'differs from the JPEG' "$work/check" | head -3)"
echo "$scenario: the install, exit status 0, nothing printed, sixteen bitmaps in the game folder"
