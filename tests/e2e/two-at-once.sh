#!/bin/bash
# Two installers started on one game folder and both clicked at once, as an impatient player
# would after starting it twice: ROUNDS times, both runs complete, the bitmaps are right and no
# temporary is left behind. A .exe runs under Wine, in a prefix of its own.
#   two-at-once.sh LINUX_BUILD INSTALLER [ROUNDS]
set -euo pipefail
installer=$(realpath "$2") rounds=${3:-10}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../display.sh
source "$here/../display.sh"
use_build "$1"
work=$(mktemp -d)
trap 'set +e; stop_wine; stop_display; rm -rf "$work"' EXIT
start_display
default_launcher "$installer"
# Under Wine a box takes no key while the other program's box is in front, but its OK button
# takes a click. Qt's box takes the key.
how=key
if is_exe "$installer"; then
    prepare_wine "$work/prefix"
    how=click
fi

game="$work/Zephrane Spiel"
make_game "$game" "$installer"

failed=0 failed_round=0 apart=0
fail() {
    echo "round $round: $*"
    # A round counts once, however many of its checks fail.
    [ "$failed_round" = "$round" ] || failed=$((failed + 1))
    failed_round=$round
    for side in a b; do
        [ ! -s "$work/$side.err" ] || sed "s/^/  installer $side: /" "$work/$side.err"
    done
}

# The boxes that either shows (completion or failure), by id.
boxes() {
    local id
    for id in $(xdotool search --onlyvisible \
        --name "^($COMPLETION_TITLE|$WINDOW_TITLE)\$" 2>/dev/null); do
        [ "$id" = "$window_a" ] || [ "$id" = "$window_b" ] || echo "$id"
    done
}

# Dismisses the boxes one at a time until both programs have ended; fails after 60 seconds.
dismiss_until_ended() {
    local deadline=$((SECONDS + 60)) box
    while kill -0 "$a" 2>/dev/null || kill -0 "$b" 2>/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        box=$(boxes | sed -n 1p)
        if [ -n "$box" ]; then dismiss "$box" "$how" || return 1; else sleep 0.05; fi
    done
}

# The titles of the windows on the screen, for a report.
shown_windows() {
    local id
    for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
        printf '[%s: %s] ' "$id" "$(xdotool getwindowname "$id" 2>/dev/null)"
    done
}

for ((round = 1; round <= rounds; round++)); do
    launch "$game" "$work/a" "${LAUNCHER[@]}"
    a=$LAUNCHED_PID
    launch "$game" "$work/b" "${LAUNCHER[@]}"
    b=$LAUNCHED_PID
    if ! window_a=$(WAIT_SECONDS=60 wait_for_window "$WINDOW_TITLE") ||
        ! window_b=$(WAIT_SECONDS=60 wait_for_window "$WINDOW_TITLE" "$window_a"); then
        fail "the two windows did not show"
        kill "$a" "$b" 2>/dev/null || true
        wait_for_end "$a" || true
        wait_for_end "$b" || true
        continue
    fi
    # Both are centred, one over the other; with no window manager the player's move of them
    # apart is ours to make. Into opposite corners: a box is centred, and one over a window would
    # take the click meant for it. A player takes a moment to reach for the mouse.
    read -r screen_width screen_height < <(xdotool getdisplaygeometry)
    eval "$(xdotool getwindowgeometry --shell "$window_a")"
    xdotool windowmove --sync "$window_a" $((screen_width - WIDTH)) $((screen_height - HEIGHT)) \
        2>/dev/null || true
    xdotool windowmove --sync "$window_b" 0 0 2>/dev/null || true
    sleep 0.3
    click_both_buttons "$window_a" "$window_b"
    # A click that came before its program was ready for input is lost: the player clicks again.
    sleep 0.1
    for window in "$window_a" "$window_b"; do
        if [ "$(xdotool getwindowname "$window" 2>/dev/null)" = "$WINDOW_TITLE" ]; then
            apart=$((apart + 1))
            click_button "$window" || fail "the click again changed no title"
        fi
    done
    if ! dismiss_until_ended; then
        fail "the two runs did not end within 60 s; windows shown: $(shown_windows)"
        kill "$a" "$b" 2>/dev/null || true
    fi
    status_a=0 status_b=0
    wait_for_end "$a" 10 && status_a=$STATUS || status_a=$STATUS
    wait_for_end "$b" 10 && status_b=$STATUS || status_b=$STATUS
    if [ "$status_a" -ne 0 ] || [ "$status_b" -ne 0 ]; then
        fail "exit status $status_a and $status_b"
    elif ! "$HELPERS/check-game-folder" strips "$game" ffffff >"$work/check" 2>&1; then
        fail "the bitmaps are wrong: $(cat "$work/check")"
    elif [ -n "$(find "$game" -name '*.tmp')" ]; then
        fail "temporaries left: $(find "$game" -name '*.tmp')"
    fi
    wait_until_gone "$window_a" || fail "window a stayed"
    wait_until_gone "$window_b" || fail "window b stayed"
done

echo "two installers at once: $((rounds - failed)) of $rounds rounds both complete" \
    "($apart clicks lost and made again)"
[ "$failed" = 0 ]
