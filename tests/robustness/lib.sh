# Shared by the robustness scripts: an Xvfb display of our own and the installer driven through it
# as a player would, by a click on its button. A game folder holds either the Linux executable or
# the Windows one, which runs under Wine in the same process (wine execs into it).

# shellcheck source=../display.sh
source "$(dirname "${BASH_SOURCE[0]}")/../display.sh"

# Puts the installer INSTALLER (the Linux executable or the .exe) into the game folder GAME.
put_installer() {
    cp "$1" "$2/"
}

# Starts the installer of GAME (its folder), standard output and error to GAME.out and GAME.err;
# sets INSTALLER_PID and waits for the window. The Linux one runs through $INSTALLER_LAUNCHER if
# that is set (a program that execs the installer in its own process, such as eatmydata).
start_installer() {
    local game=$1
    if [ -e "$game/zephrane-graphics.exe" ]; then
        wine "$game/zephrane-graphics.exe" >"$game.out" 2>"$game.err" &
    else
        # shellcheck disable=SC2086
        ${INSTALLER_LAUNCHER:-} "$game/zephrane-graphics" >"$game.out" 2>"$game.err" &
    fi
    INSTALLER_PID=$!
    if ! WINDOW=$(WAIT_SECONDS=60 wait_for_window "Zephrane graphics file expander"); then
        echo "the installer in $game showed no window; it wrote:" >&2
        cat "$game.err" >&2
        kill -0 "$INSTALLER_PID" 2>/dev/null && echo "(it is still running)" >&2
        return 1
    fi
}

click_install() {
    click_until_title_changes "$WINDOW" 240 60
}

# Waits until a message box titled TITLE shows, reads the peak memory of the installer's process
# into PEAK_KB (all its work is done by then), presses the OK button through the keyboard and
# waits for the program to end; sets STATUS to its exit status. Fails after 60 seconds.
dismiss_and_wait() {
    local title=$1 box
    box=$(WAIT_SECONDS=60 wait_for_window "$title" "$WINDOW") || return 1
    PEAK_KB=$(awk '/^VmHWM:/ {print $2}' "/proc/$INSTALLER_PID/status" 2>/dev/null || echo 0)
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        kill -0 "$INSTALLER_PID" 2>/dev/null || break
        # Pressed and released through the keyboard itself: a key sent to a window that then goes
        # has its release sent to a window that is no more, and stays down, repeating.
        xdotool windowfocus "$box" key Return 2>/dev/null || true
        sleep 0.2
    done
    STATUS=0
    wait "$INSTALLER_PID" || STATUS=$?
    wait_until_gone "$WINDOW"
}

# The X server drops the windows of a client that has gone a moment later; until then the next
# installer's window search would find this one.
wait_until_gone() {
    for _ in $(seq 500); do
        xdotool getwindowname "$1" >/dev/null 2>&1 || return 0
        sleep 0.01
    done
}

# Under Wine: a prefix of our own below WORK, made before the first run is timed.
prepare_wine() {
    export WINEPREFIX=$1/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    wineboot -i >/dev/null 2>&1
}

stop_wine() {
    [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
    true
}
