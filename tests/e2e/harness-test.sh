#!/bin/bash
# The harness of the scripts that drive the real installer fails where they must not pass: a key
# left held down fails the script at once with a line naming it; the display repeats no key; a
# program that does not end and a window that stays fail their waits.
#   harness-test.sh LINUX_BUILD
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../display.sh
source "$here/../display.sh"
use_build "$1"
work=$(mktemp -d)
trap 'set +e; stop_display; rm -rf "$work"' EXIT
start_display
failed=0
check() {
    if eval "$2"; then echo "PASS $1"; else echo "FAIL $1"; failed=1; fi
}

# A key held down for a second and a half reaches a window once: no repeat.
xev -name key-probe >"$work/events" 2>&1 &
probe=$!
probe_window=$(wait_for_window key-probe)
xdotool windowfocus --sync "$probe_window" keydown Return sleep 1.5 keyup Return key F12
# Events arrive in order: once xev has told F12's release, every Return event before it is told.
told() { awk -v key="$1" -v kind="^$2" '/^Key/ {inside = $0 ~ kind} inside && index($0, key ")") {n++}
    END {print n + 0}' "$work/events"; }
for _ in $(seq 500); do
    [ "$(told F12 KeyRelease)" -gt 0 ] && break
    sleep 0.02
done
kill "$probe"
wait "$probe" || true
presses=$(told Return KeyPress)
check "the display repeats no key (presses seen: $presses)" '[ "$presses" -eq 1 ]'

# Return held down, as a dismissal whose release never came leaves it.
held_for() {
    xdotool "$1" "$2"
    for _ in $(seq 100); do
        "$HELPERS/input-state" held >/dev/null || return 0
        sleep 0.02
    done
    echo "xdotool $1 $2 held nothing down" >&2
    return 1
}
held_for keydown Return
status=0
(nothing_held "a deliberate press") 2>"$work/held" || status=$?
cat "$work/held"
check "a held key fails the script" '[ "$status" -eq 1 ]'
check "the failure names the key" 'grep -q "^FAIL: held down on $DISPLAY after a deliberate press: key Return (keycode [0-9]*)$" "$work/held"'
xdotool keyup Return
status=0
(nothing_held "the release") || status=$?
check "released, nothing is held" '[ "$status" -eq 0 ]'

held_for mousedown 1
status=0
(nothing_held "a deliberate button press") 2>"$work/held" || status=$?
xdotool mouseup 1
check "a held mouse button fails, named" '[ "$status" -eq 1 ] && grep -q "mouse button 1" "$work/held"'

sleep 30 &
status=0
wait_for_end $! 1 2>"$work/end" || status=$?
check "a program that does not end fails its wait, killed" \
    '[ "$status" -eq 1 ] && [ "$STATUS" -eq 124 ] && grep -q "did not end within 1 s" "$work/end"'

# A window that stays: the root window, which always does.
status=0
root=$(xwininfo -root | awk '/Window id:/ {print $4}')
(wait_until_gone "$root" 1) 2>"$work/gone" || status=$?
check "a window that stays fails the wait for it to go" '[ "$status" -eq 1 ]'
exit $failed
