#!/bin/bash
# The Windows build's tests under Wine, on an Xvfb display and a Wine prefix of their own:
# the unit tests (the core, the picture corpus and files), the .exe driven end to end with
# xdotool, parity with the Linux build, its peak memory on hostile textures and hard kills.
#   run.sh WINDOWS_BUILD LINUX_BUILD
set -uo pipefail
windows=$(realpath "$1")
linux=$(realpath "$2")
exe=$windows/zephrane-graphics.exe
check=$linux/tests/check-game-folder
close=$linux/tests/close-window
# The failure boxes as the player saw them, kept for a look.
screenshots=$windows/screenshots
samples=$linux/game/Graphics
title="Zephrane graphics file expander"

# shellcheck source=../display.sh
source "$(dirname "$0")/../display.sh"
top=$(mktemp -d /tmp/zephrane-wine.XXXXXX)
# A folder DEPTH characters deep under FOLDER, in names that end in digits and hold no spaces.
deep_folder() {
    local folder=$1 names=(Zephrane_v1.2 Release_2000 Disc_1 Build_20261222 Copy_3) n=0
    while [ "${#folder}" -lt "$2" ]; do folder+=/${names[$((n++ % 5))]}; done
    echo "$folder"
}
# Every game folder lies more than 300 characters deep, past the ordinary limit of a Windows path.
work=$(deep_folder "$top" "${GAME_DEPTH:-300}")
mkdir -p "$work"
# Where the player who is not root may run it too.
fits=$top/box-fits.exe
cp "$windows/tests/box-fits.exe" "$fits"
# The Windows name of a file, through Wine's drive Z:, which is /; winepath cuts off what lies
# past 260 characters.
windows_path() { printf 'Z:%s' "$(realpath -m "$1")" | tr / '\\'; }
# A player who is not root: nobody, with a home and a Wine prefix of its own.
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups
    env "HOME=$work/nobody" "WINEPREFIX=$work/nobody/prefix")
cleanup() {
    WINEPREFIX=$work/prefix wineserver -k 2>/dev/null
    [ -d "$work/nobody/prefix" ] && "${as_nobody[@]}" wineserver -k 2>/dev/null
    stop_display
    [ -n "${KEEP:-}" ] || rm -rf "$top"
}
trap cleanup EXIT
start_display || exit 1
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

failed=0
pass() { echo "PASS $1"; }
fail() { echo "FAIL $1: $2"; failed=1; }
now() { date +%s.%N; }
since() { awk -v from="$1" -v to="$(now)" 'BEGIN { printf "%.2f", to - from }'; }

started=$(now)
wineboot -i >/dev/null 2>&1
echo "Wine prefix ready in $(since "$started") s"

# A game folder: the executable beside the sample textures, the JPEG sources only, whatever an
# earlier run left in the sample folder.
make_game() {
    mkdir -p "$1/Graphics/Real" "$1/Graphics/Wierd"
    (cd "$samples" && find . -name '*.jpg' -exec cp {} "$1/Graphics/{}" \;)
    cp "$2" "$1/"
}

# Starts a program, clicks the install button, dismisses the box titled $3 and leaves the
# program's exit status in $status. With $before_click set, that command runs once the window
# shows, before the click. Standard error goes to $work/stderr. With $shot set, the box
# is first checked on a screenshot, kept in $shot, to show all of its text: $whole says yes or no.
install_run() {
    local program=$1 launcher=$2 box=$3 main dialog
    local start=$(now)
    $launcher "$program" 2>"$work/stderr" &
    local pid=$!
    if ! main=$(WAIT_SECONDS=60 wait_for_window "$title"); then
        kill "$pid"; status="no window titled \"$title\" within 60 s"; return
    fi
    shown=$(since "$start")
    if [ -n "${before_click:-}" ] && ! $before_click; then
        kill "$pid"; status="$before_click failed"; return
    fi
    # The button's centre in client coordinates (no window manager: the X window is the client).
    click_until_title_changes "$main" 245 60 || { kill "$pid"; status="the click changed no title"; return; }
    if ! dialog=$(WAIT_SECONDS=60 wait_for_window "$box" "$main"); then
        kill "$pid"
        status="no box titled \"$box\" within 60 s; title $(xdotool getwindowname "$main")"
        return
    fi
    if [ -n "${shot:-}" ]; then
        sleep 0.5  # the box drawn
        mkdir -p "$(dirname "$shot")"
        whole=no
        window_shows_all_of_its_text "$dialog" "$shot" && whole=yes
        # A line cut off at its control's edge leaves no ink outside the box: the box's own
        # controls tell whether each line of their text fits.
        if [ "$whole" = yes ] && [[ $launcher == *wine ]] && ! $launcher "$fits" "$box"; then
            whole=no
        fi
    fi
    xdotool windowfocus --sync "$dialog" key Return
    wait "$pid"
    status=$?
}

echo "== unit tests under Wine"
if ctest --test-dir "$windows" --output-on-failure; then pass "core unit tests"; else
    fail "core unit tests" "see above"; fi

echo "== end to end: a full install in a folder with non-ASCII characters"
game="$work/Zéphrane Spiel"
make_game "$game" "$exe"
install_run "$game/zephrane-graphics.exe" wine "Installation complete"
echo "window shown after $shown s"
if [ "$status" != 0 ]; then fail "full install" "exit status $status"
elif ! "$check" strips "$game" ffffff; then fail "full install" "strips or background wrong"
elif [ -n "$(find "$game" -name '*.tmp')" ]; then
    fail "full install" "temporary files left: $(find "$game" -name '*.tmp')"
else pass "full install"; fi

# The report without the folder it ran in, with the separators and line ends of the Linux build.
report() {
    tr -d '\r' <"$work/stderr" | grep -v '^QStandardPaths: ' |
        sed 's#"[^"]*[/\\]Graphics[/\\]\([^"]*\)"#"GAME/Graphics/\1"#g; s#\\#/#g'
}

# What the reports say on both builds.
restore="Restore the game's graphics, reinstalling the game if need be, and run the installer again."
nothing=", and there is no X.bmp beside it to fall back on."

echo "== end to end: X missing"
game="$work/no-x"
make_game "$game" "$exe"
rm "$game/Graphics/X.jpg"
install_run "$game/zephrane-graphics.exe" wine "$title"
if [ "$status" != 1 ]; then fail "X missing" "exit status $status"
elif [ "$(report)" != "The game's picture \"Graphics/X.jpg\" is missing. $restore
Could not load \"GAME/Graphics/X.jpg\": it does not exist$nothing" ]
then
    fail "X missing" "report was: $(report)"
elif [ -n "$(find "$game" -name '*.bmp' -o -name '*.tmp')" ]; then
    fail "X missing" "files written: $(find "$game" -name '*.bmp' -o -name '*.tmp')"
else pass "X missing"; fi

echo "== end to end: X.jpg damaged, X.bmp damaged too: the same report as the Linux build's"
for side in linux windows; do
    make_game "$work/damaged-$side" "$exe"
    head -c 1000 "$work/Zéphrane Spiel/Graphics/X.bmp" >"$work/damaged-$side/Graphics/X.bmp"
done
truncate -s 1000 "$work"/damaged-*/Graphics/X.jpg
cp "$linux/game/zephrane-graphics" "$work/damaged-linux/"
shot=$screenshots/damaged-linux.png install_run "$work/damaged-linux/zephrane-graphics" \
    "env QT_QPA_PLATFORM=xcb" "$title"
linux_status=$status linux_report=$(report) linux_whole=$whole
shot=$screenshots/damaged-windows.png install_run "$work/damaged-windows/zephrane-graphics.exe" \
    wine "$title"
windows_report=$(report)
# The bitmap's own damage is a second failure: told as the detail, behind the details button.
expected="The game's picture \"Graphics/X.jpg\" is damaged. $restore
Could not load \"GAME/Graphics/X.jpg\": its JPEG data is damaged (Premature end of JPEG file).
Falling back to the bitmap failed too. Could not load \"GAME/Graphics/X.bmp\": its bitmap data is damaged (the file ends before its pixel data)."
if [ "$linux_status" != 1 ] || [ "$status" != 1 ]; then
    fail "damaged X" "exit status $linux_status (Linux), $status (Windows)"
elif [ "$windows_report" != "$expected" ] || [ "$linux_report" != "$expected" ]; then
    fail "damaged X" "reports were (Linux) $linux_report (Windows) $windows_report"
elif [ "$linux_whole" != yes ] || [ "$whole" != yes ]; then
    fail "damaged X" "a box cuts its text off (Linux: $linux_whole, Windows: $whole)"
else pass "damaged X: the same report on both builds, with the fallback's detail"; fi

echo "== end to end: a read-only X.bmp, which Windows refuses to replace"
game="$work/read-only"
make_game "$game" "$exe"
cp "$work/Zéphrane Spiel/Graphics/X.bmp" "$game/Graphics/X.bmp"
chmod a-w "$game/Graphics/X.bmp"  # the read-only attribute under Wine
install_run "$game/zephrane-graphics.exe" wine "$title"
# Both passes fail the same way: once is enough.
expected="The game's bitmap \"Graphics/X.bmp\" is read-only. Clear its read-only attribute (in the file's Properties) and run the installer again.
Could not save \"GAME/Graphics/X.bmp\": it is read-only, and this user may not replace it."
if [ "$status" != 1 ]; then fail "read-only X.bmp" "exit status $status"
elif [ "$(report)" != "$expected" ]; then fail "read-only X.bmp" "report was: $(report)"
elif [ -n "$(find "$game" -name '*.tmp')" ]; then
    fail "read-only X.bmp" "temporary files left: $(find "$game" -name '*.tmp')"
else pass "read-only X.bmp: refused with its cause, nothing left behind"; fi

echo "== end to end: a game folder the player may not write (a game under Program Files)"
# 200 characters deep, so that its path fills lines of the box.
game="$work/locked/Zephrane Spiel"
while [ "${#game}" -lt 200 ]; do game="$game/Zephrane Spiel"; done
make_game "$game" "$exe"
chmod 755 "$top"
chmod -R go+rX "$work/locked"  # everything stays root's: nobody may read and run it, not write
mkdir "$work/nobody" && chown nobody:nogroup "$work/nobody"
"${as_nobody[@]}" wineboot -i >/dev/null 2>&1
shot=$screenshots/locked-folder.png install_run "$game/zephrane-graphics.exe" "${as_nobody[*]} wine" "$title"
expected="The game's folder may not be written by this user. Run the installer as an administrator, or move the game to a folder you may write.
Could not save \"GAME/Graphics/X.bmp\": the folder cannot be written by this user, and there was no earlier X.bmp to fall back on."
if [ "$status" != 1 ]; then fail "folder not writable" "exit status $status"
elif [ "$(report)" != "$expected" ]; then fail "folder not writable" "report was: $(report)"
elif [ "$whole" != yes ]; then fail "folder not writable" "the box cuts its text off"
elif [ -n "$(find "$game/Graphics" -name '*.bmp' -o -name '*.tmp')" ]; then
    fail "folder not writable" "files written: $(find "$game/Graphics" -name '*.bmp' -o -name '*.tmp')"
else pass "folder not writable: the step first, all of the box's text shown, nothing written"; fi

echo "== end to end: no Graphics folder beside the installer"
game="$work/no-graphics"
make_game "$game" "$exe"
rm -r "$game/Graphics"
shot=$screenshots/no-graphics.png install_run "$game/zephrane-graphics.exe" wine "$title"
folder=$(windows_path "$game" | tr '\\' /)
expected="No Graphics folder beside the installer in \"$folder\". Put the installer in the game's folder, beside its Graphics folder, and start it there.
Could not load \"GAME/Graphics/X.jpg\": a folder on its path does not exist."
if [ "$status" != 1 ]; then fail "no Graphics folder" "exit status $status"
elif [ "$(report)" != "$expected" ]; then fail "no Graphics folder" "report was: $(report)"
elif [ "$whole" != yes ]; then fail "no Graphics folder" "the box cuts its text off"
else pass "no Graphics folder: named as missing beside the installer, with the folder"; fi

echo "== end to end: X missing in folders 135 and 300 characters deep: the box shows the whole path"
for depth in 135 300; do
    game=$(deep_folder "$top/x$depth" "$depth")
    make_game "$game" "$exe"
    rm "$game/Graphics/X.jpg"
    shot=$screenshots/missing-x-$depth.png install_run "$game/zephrane-graphics.exe" wine "$title"
    # The standard error copy keeps the path exactly.
    path=$(windows_path "$game/Graphics/X.jpg")
    if [ "$status" != 1 ]; then fail "X missing, $depth deep" "exit status $status"
    elif ! tr -d '\r' <"$work/stderr" | grep -qxF "Could not load \"$path\": it does not exist$nothing"
    then
        fail "X missing, $depth deep" "the report does not name the path as it is: $(cat "$work/stderr")"
    elif [ "$whole" != yes ]; then
        fail "X missing, $depth deep" "the box cuts its text off"
    else pass "X missing, $depth deep: the whole path in the box, exactly on standard error"; fi
done

echo "== end to end: the window closed while idle ends the program"
game="$work/closed-idle"
make_game "$game" "$exe"
wine "$game/zephrane-graphics.exe" 2>"$work/stderr" &
pid=$!
if ! main=$(WAIT_SECONDS=60 wait_for_window "$title"); then
    kill "$pid"; fail "closed while idle" "no window"
else
    "$close" "$main"
    for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid"; fail "closed while idle" "still running 20 s after its window was closed"
    else
        wait "$pid"
        status=$?
        if [ "$status" != 0 ]; then fail "closed while idle" "exit status $status"
        elif [ -n "$(find "$game" -name '*.bmp')" ]; then fail "closed while idle" "bitmaps written"
        else pass "closed while idle: ended, nothing written"; fi
    fi
fi

echo "== end to end: the window closed during a run: ignored, the run completes"
game="$work/closed-running"
make_game "$game" "$exe"
wine "$game/zephrane-graphics.exe" 2>"$work/stderr" &
pid=$!
closed_running() {
    local main dialog closer
    main=$(WAIT_SECONDS=60 wait_for_window "$title") || { echo "no window"; return; }
    # Asked to close the moment the run shows its first title, and again at the completion box.
    "$close" "$main" "Progress = 5%" >"$work/closer" &
    closer=$!
    until [ -s "$work/closer" ]; do
        kill -0 "$closer" 2>/dev/null || { echo "the closer did not start watching"; return; }
        sleep 0.01
    done
    click_until_title_changes "$main" 245 60 || { echo "the click changed no title"; return; }
    wait "$closer" || { echo "the window could not be asked to close"; return; }
    dialog=$(WAIT_SECONDS=60 wait_for_window "Installation complete" "$main") ||
        { echo "no completion box"; return; }
    "$close" "$main"
    sleep 1
    xdotool search --onlyvisible --name '^Installation complete$' | grep -qx "$dialog" ||
        { echo "the completion box went away by itself"; return; }
    xdotool search --onlyvisible --name '^Progress = 100%$' | grep -qx "$main" ||
        { echo "the window is no longer shown"; return; }
    xdotool windowfocus --sync "$dialog" key Return
}
problem=$(closed_running)
if [ -n "$problem" ]; then kill "$pid" 2>/dev/null; fail "closed during a run" "$problem"
else
    wait "$pid"
    status=$?
    if [ "$status" != 0 ]; then fail "closed during a run" "exit status $status"
    elif ! "$check" strips "$game" ffffff >/dev/null; then fail "closed during a run" "strips wrong"
    else pass "closed during a run: ignored, the run completed"; fi
fi

echo "== end to end: each folder flushed to the disk after the last bitmap put into it"
# Wine's rename flushes no folder: the new names reach the disk only through the program's own
# flush of each folder, which Wine makes an fsync of it. Traced at the system calls, the last of
# them flushes each folder after the last bitmap's data, so after its rename too.
game=$(realpath -m "$work/flushed")
make_game "$game" "$exe"
install_run "$game/zephrane-graphics.exe" \
    "strace -f -y -e trace=fsync,fdatasync -o $work/fsyncs wine" "Installation complete"
unflushed=$(awk -v game="$game" '
    /fsync\([0-9]+<[^>]*\.tmp>/ { last_data = NR }
    { for (i = 0; i < 3; i++) if (index($0, "<" game "/" folders[i] ">")) flushed[i] = NR }
    BEGIN { folders[0] = "Graphics"; folders[1] = "Graphics/Real"; folders[2] = "Graphics/Wierd" }
    END {
        if (!last_data) print "no bitmap flushed at all"
        for (i = 0; i < 3; i++) if (flushed[i] <= last_data) print folders[i]
    }' "$work/fsyncs")
if [ "$status" != 0 ]; then fail "folders flushed" "exit status $status"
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
        grep -q '^held' "$work/held.out" && return 0
        kill -0 "$holding" 2>/dev/null || break
        sleep 0.05
    done
    echo "the holder did not take the bitmap: $(cat "$work/held.out")"
    return 1
}
held_game() {
    game=$work/$1
    make_game "$game" "$exe"
    cp "$work/Zéphrane Spiel/Graphics/Real/2.bmp" "$game/Graphics/Real/1.bmp"
}

echo "== end to end: a bitmap held open by another program for a moment is waited for"
held_game held-briefly
hold=1000 before_click=hold_bitmap install_run "$game/zephrane-graphics.exe" wine \
    "Installation complete"
wait "$holding" 2>/dev/null
# The rename changes the bitmap's inode, after the holder let go if the run waited for it.
replaced=$(stat -c %.9Z "$game/Graphics/Real/1.bmp")
released=$(stat -c %.9Y "$work/held.out")
if [ "$status" != 0 ]; then fail "held for a moment" "exit status $status: $(report)"
elif ! tr -d '\r' <"$work/held.out" | grep -qx released; then
    fail "held for a moment" "the holder did not hold: $(cat "$work/held.out")"
elif ! awk -v a="$replaced" -v b="$released" 'BEGIN { exit !(a > b) }'; then
    fail "held for a moment" "Real/1.bmp was replaced ($replaced) before the hold ended ($released)"
elif ! "$check" strips "$game" ffffff; then fail "held for a moment" "strips or background wrong"
elif [ -n "$(find "$game" -name '*.tmp')" ]; then
    fail "held for a moment" "temporary files left: $(find "$game" -name '*.tmp')"
else pass "held for a moment: waited for, the bitmap replaced once it was let go"; fi

echo "== end to end: a bitmap held open by another program past the wait"
held_game held-long
hold=20000 before_click=hold_bitmap install_run "$game/zephrane-graphics.exe" wine "$title"
kill "$holding" 2>/dev/null
wait "$holding" 2>/dev/null
expected="Another program is using \"Graphics/Real/1.bmp\". Close that program and run the installer again.
Could not save \"GAME/Graphics/Real/1.bmp\": another program is using it."
if [ "$status" != 1 ]; then fail "held past the wait" "exit status $status"
elif [ "$(report)" != "$expected" ]; then fail "held past the wait" "report was: $(report)"
elif ! cmp -s "$game/Graphics/Real/1.bmp" "$work/Zéphrane Spiel/Graphics/Real/2.bmp"; then
    fail "held past the wait" "the held bitmap was changed"
elif [ -n "$(find "$game" -name '*.tmp')" ]; then
    fail "held past the wait" "temporary files left: $(find "$game" -name '*.tmp')"
else pass "held past the wait: refused as in use, the old bitmap kept, nothing left behind"; fi

# Runs both builds on copies of the Graphics folder of SOURCE, in $work/NAME-linux and
# $work/NAME-windows; sets linux_status and status.
both_builds() {
    local name=$1 source=$2 side
    for side in linux windows; do
        mkdir -p "$work/$name-$side"
        cp -r "$source/Graphics" "$work/$name-$side/"
    done
    cp "$linux/game/zephrane-graphics" "$work/$name-linux/"
    cp "$exe" "$work/$name-windows/"
    install_run "$work/$name-linux/zephrane-graphics" "env QT_QPA_PLATFORM=xcb" \
        "Installation complete"
    linux_status=$status
    install_run "$work/$name-windows/zephrane-graphics.exe" wine "Installation complete"
}

echo "== parity with the Linux build on a JPEG folder"
make_game "$work/jpegs" "$exe"
both_builds jpeg "$work/jpegs"
if [ "$linux_status" != 0 ] || [ "$status" != 0 ]; then
    fail "JPEG parity" "exit status $linux_status (Linux), $status (Windows)"
elif ! "$check" same "$work/jpeg-linux" "$work/jpeg-windows"; then fail "JPEG parity" "outputs differ"
else pass "JPEG parity: pixel-identical strips and background from the same JPEG folder"; fi

echo "== parity with the Linux build on a bitmap-only folder"
# The bitmap-only folder: the Linux run's output above with the JPEG files removed.
find "$work/jpeg-linux" -name '*.jpg' -delete
both_builds bitmap "$work/jpeg-linux"
if [ "$linux_status" != 0 ] || [ "$status" != 0 ]; then
    fail "bitmap parity" "exit status $linux_status (Linux), $status (Windows)"
elif ! "$check" same "$work/bitmap-linux" "$work/bitmap-windows"; then
    fail "bitmap parity" "outputs differ"
elif ! "$check" same "$work/bitmap-windows" "$work/jpeg-linux"; then
    fail "bitmap parity" "strips not reproduced"
else pass "bitmap parity: pixel-identical strips and background"; fi

echo "== parity with the Linux build on every test picture: the same decision and pixels"
# Outside the deep folder: the test's own listing of it is the C library's.
corpus=$top/corpus
"$linux/tests/make-test-pictures" corpus "$corpus"
"$linux/tests/decide-pictures" "$corpus" >"$work/decided-linux"
wine "$windows/tests/decide-pictures.exe" "$(windows_path "$corpus")" 2>/dev/null |
    tr -d '\r' >"$work/decided-windows"
if [ "$(wc -l <"$work/decided-windows")" != "$(find "$corpus" -type f | wc -l)" ]; then
    fail "test picture parity" "the Windows build decided $(wc -l <"$work/decided-windows") files"
elif ! diff -u "$work/decided-linux" "$work/decided-windows" >"$work/decided-diff"; then
    fail "test picture parity" "$(cat "$work/decided-diff")"
else pass "test picture parity: $(wc -l <"$work/decided-linux") files decided alike"; fi

stop_display
robustness=$(dirname "$0")/../robustness
echo "== peak memory of the .exe on hostile and huge textures"
if "$robustness/memory-bound.sh" "$linux" "$exe"; then pass "memory bound"; else
    fail "memory bound" "see above"; fi

echo "== DLLs planted in the game's folder under the names of the system's own"
if "$(dirname "$0")/planted-dlls.sh" "$windows" "$linux"; then pass "planted DLLs"; else
    fail "planted DLLs" "see above"; fi

echo "== two .exe installers on one game folder, clicked together, ten rounds"
if "$(dirname "$0")/../e2e/two-at-once.sh" "$exe" "$samples" "$check" 10; then
    pass "two installers at once"
else fail "two installers at once" "see above"; fi

echo "== the .exe killed at random moments"
if "$robustness/kill-test.sh" "$linux" 20 "$exe"; then pass "kills"; else
    fail "kills" "see above"; fi

exit $failed
