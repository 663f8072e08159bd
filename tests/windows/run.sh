#!/bin/bash
# What only the Windows build has to show, under Wine, on an Xvfb display and a Wine prefix of
# their own, in game folders past 300 characters deep (GAME_DEPTH): each folder flushed after its
# last bitmap (traced with strace), a bitmap held open by another program for a moment and past
# the wait, DLLs planted beside it (planted-dlls.sh), and parity with the Linux build: its
# bitmaps on a JPEG folder and on a bitmap folder, its decision and pixels on every test picture.
# What both builds do alike, the .exe's scenarios end to end, runs through CTest
# (ctest --preset windows).
#   run.sh WINDOWS_BUILD LINUX_BUILD
set -euo pipefail
windows=$(realpath "$1")
linux=$(realpath "$2")
exe=$windows/zephrane-graphics.exe
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../display.sh
source "$here/../display.sh"
use_build "$linux"
top=$(mktemp -d /tmp/zephrane-wine.XXXXXX)
trap 'set +e; stop_wine; stop_display; [ -n "${KEEP:-}" ] || rm -rf "$top"' EXIT
# Past the ordinary limit of a Windows path.
work=$(deep_folder "$top" "${GAME_DEPTH:-300}")
mkdir -p "$work"
start_display
started=$SECONDS
prepare_wine "$top/prefix"
echo "Wine prefix ready in $((SECONDS - started)) s"

failed=0
pass() { echo "PASS $1"; }
fail() { echo "FAIL $1: $2"; failed=1; }

# A whole run of the installer in GAME through the launcher's words, up to the box titled
# TITLE, dismissed; sets STATUS, or fails the script loudly. With $before_click set, that
# command runs once the window shows, before the click.
install_run() {
    local game=$1 title=$2
    shift 2
    start_installer "$game" "$@"
    [ -z "${before_click:-}" ] || $before_click
    click_button
    finish "$title"
}

# The report without the folder it ran in, with the separators and line ends of the Linux build.
report() {
    tr -d '\r' <"$game.err" | grep -v '^QStandardPaths: ' |
        sed 's#"[^"]*[/\\]Graphics[/\\]\([^"]*\)"#"GAME/Graphics/\1"#g; s#\\#/#g'
}

# A whole run's bitmaps, made once: the old bitmaps of the held-file cases.
echo "== a reference run"
make_game "$work/reference" "$exe"
install_run "$work/reference" "$COMPLETION_TITLE" wine
[ "$STATUS" -eq 0 ] || { fail "reference run" "exit status $STATUS"; exit 1; }

echo "== each folder flushed to the disk after the last bitmap put into it"
# Wine's rename flushes no folder: the new names reach the disk only through the program's own
# flush of each folder, which Wine makes an fsync of it. Traced at the system calls, the last of
# them flushes each folder after the last bitmap's data, so after its rename too.
game=$(realpath -m "$work/flushed")
make_game "$game" "$exe"
install_run "$game" "$COMPLETION_TITLE" strace -f -y -e trace=fsync,fdatasync -o "$work/fsyncs" wine
unflushed=$(awk -v game="$game" '
    /fsync\([0-9]+<[^>]*\.tmp>/ { last_data = NR }
    { for (i = 0; i < 3; i++) if (index($0, "<" game "/" folders[i] ">")) flushed[i] = NR }
    BEGIN { folders[0] = "Graphics"; folders[1] = "Graphics/Real"; folders[2] = "Graphics/Wierd" }
    END {
        if (!last_data) print "no bitmap flushed at all"
        for (i = 0; i < 3; i++) if (flushed[i] <= last_data) print folders[i]
    }' "$work/fsyncs")
if [ "$STATUS" -ne 0 ]; then fail "folders flushed" "exit status $STATUS"
elif [ -n "$unflushed" ]; then
    fail "folders flushed" "not flushed after the last bitmap: $(echo $unflushed)"
else pass "folders flushed: Graphics, Real and Wierd, after the last bitmap"; fi

# Another program holds Graphics\Real\1.bmp open as a virus scanner does with a fresh file, for
# $hold milliseconds from just before the click; its output, "held" and then "released", goes to
# $work/held.out. The old bitmap there is the strip of another texture.
holder=$windows/tests/hold-file.exe
hold_bitmap() {
    : >"$work/held.out"
    wine "$holder" "$(windows_path "$game/Graphics/Real/1.bmp")" "$hold" \
        >>"$work/held.out" 2>&1 &
    holding=$!
    for _ in $(seq 600); do
        ! grep -q '^held' "$work/held.out" || return 0
        kill -0 "$holding" 2>/dev/null || break
        sleep 0.05
    done
    echo "the holder did not take the bitmap: $(cat "$work/held.out")" >&2
    return 1
}
held_game() {
    game=$work/$1
    make_game "$game" "$exe"
    cp "$work/reference/Graphics/Real/2.bmp" "$game/Graphics/Real/1.bmp"
}

echo "== a bitmap held open by another program for a moment is waited for"
held_game held-briefly
hold=1000 before_click=hold_bitmap install_run "$game" "$COMPLETION_TITLE" wine
wait_for_end "$holding" 30
# The rename changes the bitmap's inode, after the holder let go if the run waited for it.
replaced=$(stat -c %.9Z "$game/Graphics/Real/1.bmp")
released=$(stat -c %.9Y "$work/held.out")
if [ "$STATUS" -ne 0 ]; then fail "held for a moment" "exit status $STATUS: $(report)"
elif ! tr -d '\r' <"$work/held.out" | grep -qx released; then
    fail "held for a moment" "the holder did not hold: $(cat "$work/held.out")"
elif ! awk -v a="$replaced" -v b="$released" 'BEGIN { exit !(a > b) }'; then
    fail "held for a moment" "Real/1.bmp was replaced ($replaced) before the hold ended ($released)"
elif ! "$HELPERS/check-game-folder" strips "$game" ffffff; then
    fail "held for a moment" "strips or background wrong"
elif [ -n "$(find "$game" -name '*.tmp')" ]; then
    fail "held for a moment" "temporary files left: $(find "$game" -name '*.tmp')"
else pass "held for a moment: waited for, the bitmap replaced once it was let go"; fi

echo "== a bitmap held open by another program past the wait"
held_game held-long
hold=20000 before_click=hold_bitmap install_run "$game" "$WINDOW_TITLE" wine
status=$STATUS
kill "$holding" 2>/dev/null || true
wait_for_end "$holding" 30
expected="Another program is using \"Graphics/Real/1.bmp\". Close that program and run the installer again.
Could not save \"GAME/Graphics/Real/1.bmp\": another program is using it."
if [ "$status" -ne 1 ]; then fail "held past the wait" "exit status $status"
elif [ "$(report)" != "$expected" ]; then fail "held past the wait" "report was: $(report)"
elif ! cmp -s "$game/Graphics/Real/1.bmp" "$work/reference/Graphics/Real/2.bmp"; then
    fail "held past the wait" "the held bitmap was changed"
elif [ -n "$(find "$game" -name '*.tmp')" ]; then
    fail "held past the wait" "temporary files left: $(find "$game" -name '*.tmp')"
else pass "held past the wait: refused as in use, the old bitmap kept, nothing left behind"; fi

# Runs both builds on copies of the Graphics folder of SOURCE, in $work/NAME-linux and
# $work/NAME-windows; sets linux_status and STATUS.
both_builds() {
    local name=$1 source=$2 side
    for side in linux windows; do
        mkdir -p "$work/$name-$side"
        cp -r "$source/Graphics" "$work/$name-$side/"
    done
    cp "$linux/game/zephrane-graphics" "$work/$name-linux/"
    cp "$exe" "$work/$name-windows/"
    install_run "$work/$name-linux" "$COMPLETION_TITLE"
    linux_status=$STATUS
    install_run "$work/$name-windows" "$COMPLETION_TITLE" wine
}

echo "== parity with the Linux build on a JPEG folder"
make_game "$work/jpegs" "$exe"
both_builds jpeg "$work/jpegs"
if [ "$linux_status" -ne 0 ] || [ "$STATUS" -ne 0 ]; then
    fail "JPEG parity" "exit status $linux_status (Linux), $STATUS (Windows)"
elif ! "$HELPERS/check-game-folder" same "$work/jpeg-linux" "$work/jpeg-windows"; then
    fail "JPEG parity" "outputs differ"
else pass "JPEG parity: pixel-identical strips and background from the same JPEG folder"; fi

echo "== parity with the Linux build on a bitmap-only folder"
# The bitmap-only folder: the Linux run's output above with the JPEG files removed.
find "$work/jpeg-linux" -name '*.jpg' -delete
both_builds bitmap "$work/jpeg-linux"
if [ "$linux_status" -ne 0 ] || [ "$STATUS" -ne 0 ]; then
    fail "bitmap parity" "exit status $linux_status (Linux), $STATUS (Windows)"
elif ! "$HELPERS/check-game-folder" same "$work/bitmap-linux" "$work/bitmap-windows"; then
    fail "bitmap parity" "outputs differ"
elif ! "$HELPERS/check-game-folder" same "$work/bitmap-windows" "$work/jpeg-linux"; then
    fail "bitmap parity" "strips not reproduced"
else pass "bitmap parity: pixel-identical strips and background"; fi

echo "== parity with the Linux build on every test picture: the same decision and pixels"
# Outside the deep folder: the test's own listing of it is the C library's.
corpus=$top/corpus
"$HELPERS/make-test-pictures" corpus "$corpus"
"$HELPERS/decide-pictures" "$corpus" >"$work/decided-linux"
wine "$windows/tests/decide-pictures.exe" "$(windows_path "$corpus")" 2>/dev/null |
    tr -d '\r' >"$work/decided-windows"
if [ "$(wc -l <"$work/decided-windows")" -ne "$(find "$corpus" -type f | wc -l)" ]; then
    fail "test picture parity" "the Windows build decided $(wc -l <"$work/decided-windows") files"
elif ! diff -u "$work/decided-linux" "$work/decided-windows" >"$work/decided-diff"; then
    fail "test picture parity" "$(cat "$work/decided-diff")"
else pass "test picture parity: $(wc -l <"$work/decided-linux") files decided alike"; fi

echo "== DLLs planted in the game's folder under the names of the system's own"
if "$here/planted-dlls.sh" "$windows" "$linux"; then pass "planted DLLs"; else
    fail "planted DLLs" "see above"; fi

exit $failed
