# Shared by the robustness scripts: an Xvfb display of our own and the installer driven through it
# as a player would, by a click on its button.

# Starts Xvfb on a free display; sets DISPLAY and XVFB_PID.
start_display() {
    local fifo
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    XVFB_PID=$!
    local number
    read -r number <"$fifo"
    rm -f "$fifo"
    export DISPLAY=":$number"
}

stop_display() {
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=""
}

# Starts the installer of GAME (its folder) under /usr/bin/time, which writes the peak memory
# to GAME.rss; sets INSTALLER_PID (the time process) and waits for the window.
start_installer() {
    local game=$1
    /usr/bin/time -f "%M" -o "$game.rss" "$game/zephrane-graphics" >"$game.out" 2>"$game.err" &
    INSTALLER_PID=$!
    WINDOW=$(timeout 20 xdotool search --sync --onlyvisible --name "^Zephrane graphics file expander$" | head -1)
}

click_install() {
    xdotool mousemove --window "$WINDOW" 240 60 click 1
}

# Waits until a message box titled TITLE shows, then presses its OK button through the keyboard
# and waits for the program to end; sets STATUS to its exit status. Fails after 60 seconds.
dismiss_and_wait() {
    local title=$1 box
    box=$(timeout 60 xdotool search --sync --onlyvisible --name "^$title\$" | tail -1) || return 1
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        kill -0 "$INSTALLER_PID" 2>/dev/null || break
        xdotool key --window "$box" Return 2>/dev/null || true
        sleep 0.2
    done
    STATUS=0
    wait "$INSTALLER_PID" || STATUS=$?
}
