#!/bin/bash
# Kills the running installer with SIGKILL at random moments of its run, COUNT times: afterwards
# every bitmap is whole, either the old one or the new one, and what a kill left besides is only
# our own temporaries, which the next whole run removes.
#   kill-test.sh BUILD-DIR [COUNT [INSTALLER]]
# BUILD-DIR is the Linux build (its sample textures); INSTALLER the installer to kill, by default
# the Linux one; a .exe runs under Wine.
set -euo pipefail
build=$(cd "$1" && pwd)
count=${2:-200}
installer=$(realpath "${3:-$build/game/zephrane-graphics}")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../display.sh
source "$here/../display.sh"
use_build "$build"

work=$(mktemp -d)
trap 'set +e; stop_wine; stop_display; rm -rf "$work"' EXIT
start_display
default_launcher "$installer"
! is_exe "$installer" || prepare_wine "$work/prefix"
echo "kill-test: $count runs of $(basename "$installer") killed at random moments"

# One whole run makes the new bitmaps, and tells how long a run takes from the click to the
# last bitmap written.
make_game "$work/reference" "$installer"
start_installer "$work/reference" "${LAUNCHER[@]}"
started=$(date +%s%N)
click_button
finish "$COMPLETION_TITLE"
[ "$STATUS" -eq 0 ] || { echo "kill-test: the reference run failed"; exit 1; }
finished=$(stat -c %.9Y "$work/reference/Graphics/Background.bmp" | tr -d .)
run_ms=$(((finished - started) / 1000000 + 20))

# The old bitmaps: another valid picture in every place.
"$build/tests/make-test-pictures" corpus "$work/corpus"
old=$work/corpus/bmp-24-bit

game=$work/game
make_game "$game" "$installer"
torn=0 old_kept=0 new_kept=0 strays=0 leftovers=0
for ((i = 1; i <= count; i++)); do
    for name in "${OUTPUTS[@]}"; do cp "$old" "$game/Graphics/$name.bmp"; done
    start_installer "$game" "${LAUNCHER[@]}"
    program=$INSTALLER_PID
    delay=$((RANDOM * 32768 + RANDOM))
    delay=$((delay % (run_ms + 1)))
    # The click itself takes a while to return, so the kill is on its way before it.
    (
        sleep "$((delay / 1000)).$(printf %03d $((delay % 1000)))"
        kill -KILL "$program"
    ) &
    killer=$!
    QUIET=yes click_button || true # the kill may come first
    wait_for_end "$killer"
    wait_for_end "$INSTALLER_PID"
    wait_until_gone "$WINDOW"
    for name in "${OUTPUTS[@]}"; do
        file="$game/Graphics/$name.bmp"
        if cmp -s "$file" "$old"; then
            old_kept=$((old_kept + 1))
        elif cmp -s "$file" "$work/reference/Graphics/$name.bmp"; then
            new_kept=$((new_kept + 1))
        else
            torn=$((torn + 1))
            echo "kill $i after $delay ms: $name.bmp is neither the old nor the new bitmap"
        fi
    done
    while IFS= read -r -d '' extra; do
        case "$(basename "$extra")" in
            *.jpg | *.bmp | Real | Wierd) ;;
            .*.bmp.zephrane-????????.tmp) leftovers=$((leftovers + 1)) ;;
            *)
                strays=$((strays + 1))
                echo "kill $i: stray file $extra"
                ;;
        esac
    done < <(find "$game/Graphics" -mindepth 1 -print0)
done

# The next whole run removes every temporary that the kills left.
start_installer "$game" "${LAUNCHER[@]}"
click_button
finish "$COMPLETION_TITLE" || {
    echo "kill-test: the run after the kills did not complete (exit status $STATUS); it wrote:"
    cat "$game.err"
    exit 1
}
remaining=$(find "$game/Graphics" -name '*.zephrane-*' | wc -l)
for name in "${OUTPUTS[@]}"; do
    cmp -s "$game/Graphics/$name.bmp" "$work/reference/Graphics/$name.bmp" || torn=$((torn + 1))
done

echo "kill-test: $count kills over a run of $run_ms ms; bitmaps afterwards: $old_kept old," \
    "$new_kept new, $torn torn; $leftovers temporaries left by kills, $remaining after the next run"
failed=$((torn + strays + remaining))
[ "$STATUS" -eq 0 ] || failed=$((failed + 1))
if [ "$failed" = 0 ]; then echo "kill-test: 1 passed, 0 failed"; else echo "kill-test: 0 passed, 1 failed"; fi
[ "$failed" = 0 ]
