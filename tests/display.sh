# Shared by the scripts that drive a real window: an Xvfb display of their own, so that they run
# side by side, and a wait for a window by its whole title. Source it; stop_display on exit.

# Starts Xvfb on a free display; sets DISPLAY and XVFB_PID.
start_display() {
    local fifo number
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    XVFB_PID=$!
    read -r -t 20 number <"$fifo" || number=""
    rm -f "$fifo"
    [ -n "$number" ] || { echo "Xvfb did not start" >&2; return 1; }
    export DISPLAY=":$number"
}

stop_display() {
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=""
}

# Prints the id of the first visible window titled exactly TITLE other than the ids given after
# it; fails after SECONDS (default 20).
wait_for_window() {
    local title=$1 id deadline=$((SECONDS + ${WAIT_SECONDS:-20}))
    shift
    while [ "$SECONDS" -lt "$deadline" ]; do
        for id in $(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null); do
            [[ " $* " == *" $id "* ]] || { echo "$id"; return 0; }
        done
        sleep 0.01
    done
    echo "no window titled \"$title\" appeared" >&2
    return 1
}
