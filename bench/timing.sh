#!/bin/bash
# Prints, never asserts, the installer's whole-process and window figures on copies of the
# sample game folder of the build folder BUILD (default build):
#   install-once against floor-once, timed from outside, taking turns: median wall and CPU times
#   (user and system), their ratios and peak memory; then the system calls of one run of each, as
#   strace counts them;
#   under its own Xvfb, start to window mapped, as a client watching the root window learns of
#   it, taking turns with the least Qt program that shows the same window (bench/least-qt.cpp),
#   and with WINDOWS_BUILD given, the .exe under Wine taking turns with the least Win32 program
#   (bench/least-win32.cpp): medians and their ratio;
#   the real window: click to the title "Progress = 100%", timed from the title changes as the X
#   server sends them, against the floor's median.
#   timing.sh [BUILD [WINDOWS_BUILD]]
# RUNS (default 50) sets the install-once runs, STARTS (default 21) the start-ups of each
# program, ROUNDS (default 7) the window rounds.
set -euo pipefail
build=${1:-build}
windows=${2:-}
runs=${RUNS:-50}
starts=${STARTS:-21}
rounds=${ROUNDS:-7}

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../tests/display.sh
source "$here/../tests/display.sh"
use_build "$build"
title=$WINDOW_TITLE
work=$(mktemp -d)
trap 'set +e; stop_display; rm -rf "$work"' EXIT

milliseconds() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", (b - a) / 1e3}'; }
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }

echo "Machine: $(nproc) cores"

mkdir -p "$work/once" "$work/floor"
cp -r "$build/game/Graphics" "$work/once/"
cp -r "$build/game/Graphics" "$work/floor/"
"$build/bench/time-process" "$runs" "$build/bench/install-once" "$work/once" \
    -- "$build/bench/floor-once" "$work/floor" | tee "$work/processes"
floor=$(sed -n 's/^.*floor-once: .* wall time median \([0-9.]*\) ms.*$/\1/p' "$work/processes")
# Every call of the process, its children's too; the lines strace writes are the calls.
calls() { strace -f -qq -o "$work/calls" "$@" >/dev/null && wc -l <"$work/calls"; }
once_calls=$(calls "$build/bench/install-once" "$work/once")
floor_calls=$(calls "$build/bench/floor-once" "$work/floor")
echo "System calls of one run: install-once $once_calls, floor-once $floor_calls;" \
    "$(awk -v a="$once_calls" -v b="$floor_calls" 'BEGIN {printf "%.2f", a / b}') x floor-once's"

start_display
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb on $DISPLAY does not answer" >&2; exit 1; }
export XDG_RUNTIME_DIR="$work"
chmod 700 "$work"

echo "Start to window mapped, $starts starts each, taking turns:"
"$build/bench/time-process" "$starts" --mapped "$title" "$build/game/zephrane-graphics" \
    -- "$build/bench/least-qt"
if [ -n "$windows" ]; then
    # A prefix of its own, and one Wine server for all the starts, as a desktop keeps it.
    prepare_wine "$work/prefix"
    wineserver -w
    wineserver -p
    trap 'wineserver -k; stop_display; rm -rf "$work"' EXIT
    "$build/bench/time-process" "$starts" --mapped "$title" \
        wine "$windows/zephrane-graphics.exe" -- wine "$windows/bench/least-win32.exe"
fi

# Stamps each line of the X property changes that xprop -spy reports, as it arrives: line-buffered,
# and no process started a line.
stamp() {
    stdbuf -oL xprop -spy "$@" 2>/dev/null | while IFS= read -r line; do
        printf '%s %s\n' "${EPOCHREALTIME/[.,]/}" "$line"
    done
}
# The click is marked by the process that makes it: xdotool names the root window "click N" and
# clicks at once, so that its own start-up stays out of the figure. The marks and the titles
# reach us the same way, so what they take to arrive cancels out.
stamp -root WM_NAME >"$work/clicks" &
clickSpy=$!
trap 'kill "$clickSpy" 2>/dev/null; [ -z "$windows" ] || wineserver -k; stop_display; rm -rf "$work"' EXIT

installs=() runs100=()
# Round 0 warms the caches (fonts, libraries) and is not counted.
for round in $(seq 0 "$rounds"); do
    game="$work/game$round"
    cp -r "$build/game" "$game"
    start_installer "$game"
    # Every title change of the window; searching for windows instead would cost more than the
    # install.
    stamp -id "$WINDOW" WM_NAME >"$work/titles$round" &
    spy=$!
    # A person takes longer than this to click; the start-up's own last work stays out of the
    # click's figure.
    sleep 0.5
    click_button_marked "click $round"
    finish "$COMPLETION_TITLE"
    written=$(find "$game/Graphics" -name '*.bmp' | wc -l)
    if [ "$STATUS" -ne 0 ] || [ "$written" -ne "${#OUTPUTS[@]}" ]; then
        echo "round $round: the installer ended with $STATUS and wrote $written bitmaps" >&2
        exit 1
    fi
    kill "$spy" 2>/dev/null || true
    wait "$spy" 2>/dev/null || true
    clicked=$(awk -v mark="\"click $round\"" 'index($0, mark) {print $1; exit}' "$work/clicks")
    first=$(awk -v t="\"$FIRST_TITLE\"" 'index($0, t) {print $1; exit}' "$work/titles$round")
    done=$(awk -v t="\"$LAST_TITLE\"" 'index($0, t) {print $1; exit}' "$work/titles$round")
    if [ -z "$clicked" ] || [ -z "$first" ] || [ -z "$done" ]; then
        echo "round $round: the titles were not seen" >&2
        exit 1
    fi
    if [ "$round" -gt 0 ]; then
        installs+=("$(milliseconds "$clicked" "$done")")
        runs100+=("$(milliseconds "$first" "$done")")
    fi
    rm -rf "$game"
done
click=$(printf '%s\n' "${installs[@]}" | median)
echo "Window, $rounds rounds: click to title \"$LAST_TITLE\" median $click ms" \
    "(${installs[*]}); $(awk -v a="$click" -v b="$floor" 'BEGIN {printf "%.2f", a / b}') x" \
    "floor-once's median; title \"$FIRST_TITLE\" to \"$LAST_TITLE\" median" \
    "$(printf '%s\n' "${runs100[@]}" | median) ms (${runs100[*]})"
