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
installer=${3:-$build/game/zephrane-graphics}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"

work=$(mktemp -d)
trap 'stop_wine; stop_display; rm -rf "$work"' EXIT
start_display
[[ $installer == *.exe ]] && prepare_wine "$work"

outputs="X Real/1 Wierd/1 Real/2 Wierd/2 Real/3 Wierd/3 Real/4 Wierd/4 Real/5 Wierd/5 Real/6 Wierd/6 Real/7 Wierd/7 Background"
new_game() {
    mkdir -p "$1"
    cp -r "$build/game/Graphics" "$1/"
    rm -f "$1"/Graphics/*.bmp "$1"/Graphics/*/*.bmp
    put_installer "$installer" "$1"
}

# One whole run makes the new bitmaps, and tells how long a run takes from the click to the
# last bitmap written.
new_game "$work/reference"
start_installer "$work/reference"
started=$(date +%s%N)
click_install
dismiss_and_wait "Installation complete"
[ "$STATUS" = 0 ] || { echo "kill-test: the reference run failed"; exit 1; }
finished=$(stat -c %.9Y "$work/reference/Graphics/Background.bmp" | tr -d .)
run_ms=$(((finished - started) / 1000000 + 20))

# The old bitmaps: another valid picture in every place.
"$build/tests/make-test-pictures" corpus "$work/corpus"
old=$work/corpus/bmp-24-bit

game=$work/game
new_game "$game"
torn=0 old_kept=0 new_kept=0 strays=0 leftovers=0
for ((i = 1; i <= count; i++)); do
    for name in $outputs; do cp "$old" "$game/Graphics/$name.bmp"; done
    start_installer "$game"
    program=$INSTALLER_PID
    delay=$((RANDOM * 32768 + RANDOM))
    delay=$((delay % (run_ms + 1)))
    # The click itself takes a while to return, so the kill is on its way before it.
    (
        sleep "$((delay / 1000)).$(printf %03d $((delay % 1000)))"
        kill -KILL "$program"
    ) &
    killer=$!
    click_install 2>/dev/null || true  # the kill may come first
    wait "$killer" || true
    wait "$INSTALLER_PID" 2>/dev/null || true
    wait_until_gone "$WINDOW"
    for name in $outputs; do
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
start_installer "$game"
click_install
dismiss_and_wait "Installation complete" || {
    echo "kill-test: the run after the kills showed no completion box; it wrote:"
    cat "$game.err"
    kill -0 "$INSTALLER_PID" 2>/dev/null || { wait "$INSTALLER_PID"; echo "exit status $?"; }
    exit 1
}
remaining=$(find "$game/Graphics" -name '*.zephrane-*' | wc -l)
for name in $outputs; do
    cmp -s "$game/Graphics/$name.bmp" "$work/reference/Graphics/$name.bmp" || torn=$((torn + 1))
done

echo "kill-test: $count kills over a run of $run_ms ms; bitmaps afterwards: $old_kept old," \
    "$new_kept new, $torn torn; $leftovers temporaries left by kills, $remaining after the next run"
failed=$((torn + strays + remaining))
[ "$STATUS" = 0 ] || failed=$((failed + 1))
if [ "$failed" = 0 ]; then echo "kill-test: 1 passed, 0 failed"; else echo "kill-test: 0 passed, 1 failed"; fi
[ "$failed" = 0 ]
