#!/bin/bash
# Two installers started on one game folder and both clicked at once, as an impatient player
# would after starting it twice: ROUNDS times, both runs complete, the bitmaps are right and no
# temporary is left behind. A .exe runs under Wine, in a prefix of its own.
#   two-at-once.sh INSTALLER SAMPLE-GRAPHICS-FOLDER CHECKER [ROUNDS]
set -uo pipefail
installer=$1 samples=$2 checker=$3 rounds=${4:-10}
title="Zephrane graphics file expander"
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../display.sh
source "$here/../display.sh"
work=$(mktemp -d)
cleanup() {
    [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
    stop_display
    rm -rf "$work"
}
trap cleanup EXIT
start_display || exit 1

run=()
if [[ $installer == *.exe ]]; then
    export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    wineboot -i >/dev/null 2>&1
    run=(wine)
else
    unset QT_QPA_PLATFORM WAYLAND_DISPLAY
fi

game="$work/Zephrane Spiel"
mkdir -p "$game/Graphics/Real" "$game/Graphics/Wierd"
(cd "$samples" && find . -name '*.jpg' -exec cp {} "$game/Graphics/{}" \;)
cp "$installer" "$game/"
program=./$(basename "$installer")

failed=0 failed_round=0 apart=0
fail() {
    echo "round $round: $*"
    # A round counts once, however many of its checks fail.
    [ "$failed_round" = "$round" ] || failed=$((failed + 1))
    failed_round=$round
    for side in a b; do
        [ -s "$work/$side.err" ] && sed "s/^/  installer $side: /" "$work/$side.err"
    done
}

# The boxes that either shows (completion or failure), by id.
boxes() {
    local id
    for id in $(xdotool search --onlyvisible --name "^(Installation complete|$title)\$" \
        2>/dev/null); do
        [ "$id" = "$window_a" ] || [ "$id" = "$window_b" ] || echo "$id"
    done
}

# Under Wine a box takes no key while the other program's box is in front, but its OK button,
# centred near the bottom, takes a click. Qt's box takes the key.
press_ok() {
    if [ ${#run[@]} -gt 0 ]; then
        eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null)" || return
        xdotool mousemove --window "$1" $((WIDTH / 2)) $((HEIGHT - 22)) click 1 2>/dev/null
    else
        xdotool windowfocus --sync "$1" key Return 2>/dev/null
    fi
}

# Presses OK on the boxes one at a time, each until it has gone, until both programs have ended;
# fails after 60 seconds.
dismiss_until_ended() {
    local deadline=$((SECONDS + 60)) box
    while kill -0 "$a" 2>/dev/null || kill -0 "$b" 2>/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        box=$(boxes | head -1)
        if [ -n "$box" ]; then
            press_ok "$box"
            for _ in $(seq 100); do
                boxes | grep -qx "$box" || break
                sleep 0.05
            done
        else
            sleep 0.05
        fi
    done
}

# The titles of the windows on the screen, for a report.
shown_windows() {
    local id
    for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
        printf '[%s: %s] ' "$id" "$(xdotool getwindowname "$id" 2>/dev/null)"
    done
}

# The X server drops a client's windows a moment after it ends; the next round must not find them.
gone() {
    for _ in $(seq 500); do
        xdotool getwindowname "$1" >/dev/null 2>&1 || return 0
        sleep 0.01
    done
}

for ((round = 1; round <= rounds; round++)); do
    (cd "$game" && exec "${run[@]}" "$program") >/dev/null 2>"$work/a.err" &
    a=$!
    (cd "$game" && exec "${run[@]}" "$program") >/dev/null 2>"$work/b.err" &
    b=$!
    window_a=$(WAIT_SECONDS=60 wait_for_window "$title") &&
        window_b=$(WAIT_SECONDS=60 wait_for_window "$title" "$window_a") || {
        fail "the two windows did not show"
        kill "$a" "$b" 2>/dev/null
        wait
        continue
    }
    # Both are centred, one over the other; with no window manager the player's move of them
    # apart is ours to make. Into opposite corners: a box is centred, and one over a window would
    # take the click meant for it. A player takes a moment to reach for the mouse.
    read -r screen_width screen_height < <(xdotool getdisplaygeometry)
    eval "$(xdotool getwindowgeometry --shell "$window_a" 2>/dev/null)"
    xdotool windowmove --sync "$window_a" $((screen_width - WIDTH)) $((screen_height - HEIGHT)) \
        2>/dev/null
    xdotool windowmove --sync "$window_b" 0 0 2>/dev/null
    sleep 0.3
    # One xdotool: the second click follows the first within a few milliseconds.
    xdotool mousemove --window "$window_a" 245 60 click --delay 0 1 \
        mousemove --window "$window_b" 245 60 click --delay 0 1 2>/dev/null
    # A click that came before its program was ready for input is lost: the player clicks again.
    sleep 0.1
    for window in "$window_a" "$window_b"; do
        if [ "$(xdotool getwindowname "$window" 2>/dev/null)" = "$title" ]; then
            apart=$((apart + 1))
            click_until_title_changes "$window" 245 60
        fi
    done
    if ! dismiss_until_ended; then
        fail "the two runs did not end within 60 s; windows shown: $(shown_windows)"
        [ -n "${KEEP_SHOTS:-}" ] && import -window root "$KEEP_SHOTS/round-$round.png"
        kill "$a" "$b" 2>/dev/null
    fi
    status_a=0 status_b=0
    wait "$a" || status_a=$?
    wait "$b" || status_b=$?
    if [ "$status_a" != 0 ] || [ "$status_b" != 0 ]; then
        fail "exit status $status_a and $status_b"
    elif ! "$checker" strips "$game" ffffff >"$work/check" 2>&1; then
        fail "the bitmaps are wrong: $(cat "$work/check")"
    elif [ -n "$(find "$game" -name '*.tmp')" ]; then
        fail "temporaries left: $(find "$game" -name '*.tmp')"
    fi
    gone "$window_a" && gone "$window_b"
done

echo "two installers at once: $((rounds - failed)) of $rounds rounds both complete" \
    "($apart clicks lost and made again)"
[ "$failed" = 0 ]
