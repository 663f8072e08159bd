# Shared by the robustness scripts: an Xvfb display of our own and the installer driven through it
# as a player would, by a click on its button.

# shellcheck source=../display.sh
source "$(dirname "${BASH_SOURCE[0]}")/../display.sh"

# Starts the installer of GAME (its folder) under /usr/bin/time, which writes the peak memory
# to GAME.rss; sets INSTALLER_PID (the time process) and waits for the window.
start_installer() {
    local game=$1
    /usr/bin/time -f "%M" -o "$game.rss" "$game/zephrane-graphics" >"$game.out" 2>"$game.err" &
    INSTALLER_PID=$!
    WINDOW=$(wait_for_window "Zephrane graphics file expander")
}

click_install() {
    xdotool mousemove --window "$WINDOW" 240 60 click 1
}

# Waits until a message box titled TITLE shows, then presses its OK button through the keyboard
# and waits for the program to end; sets STATUS to its exit status. Fails after 60 seconds.
dismiss_and_wait() {
    local title=$1 box
    box=$(WAIT_SECONDS=60 wait_for_window "$title" "$WINDOW") || return 1
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        kill -0 "$INSTALLER_PID" 2>/dev/null || break
        xdotool key --window "$box" Return 2>/dev/null || true
        sleep 0.2
    done
    STATUS=0
    wait "$INSTALLER_PID" || STATUS=$?
}
