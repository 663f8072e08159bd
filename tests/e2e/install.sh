#!/bin/bash
# Drives the real installer, the Linux executable or the .exe under Wine, as a player would: a
# copy of it in a fresh game folder DEPTH characters deep (spaces and a letter beyond ASCII in its
# names), a real window under Xvfb, a click on the button, the box dismissed, then the files and
# the report checked. With DEPTH as N:unbroken, the folder's names end in digits and hold no
# spaces, which leave a box no place to break a path but its separators, and on Linux no line of
# the box may run into its margin.
#   install.sh SCENARIO DEPTH LINUX_BUILD INSTALLER [LAUNCHER-WORD...]
# LINUX_BUILD gives the helpers and sample textures (tests/display.sh); the launcher's words
# start the installer (nothing for the Linux one, wine for the .exe).
# success           the whole run, the window showing its icon
# missing-x         X.jpg and X.bmp missing: the failure report
# damaged-x         X.jpg damaged, no X.bmp: the report names the damage
# damaged-x-and-bmp X.jpg damaged and X.bmp too: the fallback's failure as the detail
# read-only-folder  run by a user who may not write the game's folder: the report says so
# read-only-bitmap  a read-only X.bmp (Windows: the read-only attribute), refused with its cause
# missing-graphics  no Graphics folder beside the installer: the report says where it looked
# close-while-idle  the window closed before any click: the program ends, nothing written
# close-during-run  the window closed again and again during a run: ignored, the run completes
# folders-flushed   the whole run traced at the system calls: each folder flushed after the last
#                   rename into it
# qt-options        Qt's own options on the command line change neither the title nor the place
# no-display        neither DISPLAY nor WAYLAND_DISPLAY: one plain line and exit status 1
# dead-display      DISPLAY names an X server that is not there: the same
# Every failure box is checked on a screenshot to show all of its text; with ZEPHRANE_SCREENSHOTS
# set, the screenshots are kept there.
set -euo pipefail
scenario=$1 depth=${2%%:*} names=${2#"${2%%:*}"} installer=$(realpath "$4")
launcher=("${@:5}")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../display.sh
source "$here/../display.sh"
use_build "$3"
build=linux
is_exe "$installer" && build=windows
work=$(mktemp -d /tmp/zephrane-e2e.XXXXXX)
nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
cleanup() {
    set +e
    stop_wine
    [ -d "$work/nobody/prefix" ] && "${nobody[@]}" wineserver -k 2>/dev/null
    stop_display
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    [ ! -s "${game:-}.err" ] || sed 's/^/installer: /' "$game.err" >&2
    exit 1
}

# What the reports say, on both builds, with the game's folder as GAME and / between names. Each
# line of the table is SCENARIO:BUILD, then the report's lines; * stands for either build.
restore="Restore the game's graphics, reinstalling the game if need be, and run the installer again."
nothing=", and there is no X.bmp beside it to fall back on."
expected_report() {
    case $scenario:$build in
    missing-x:*)
        echo "The game's picture \"Graphics/X.jpg\" is missing. $restore"
        echo "Could not load \"GAME/Graphics/X.jpg\": it does not exist$nothing"
        ;;
    damaged-x:*)
        echo "The game's picture \"Graphics/X.jpg\" is damaged. $restore"
        echo "Could not load \"GAME/Graphics/X.jpg\": its JPEG data is damaged (Premature end of JPEG file)$nothing"
        ;;
    damaged-x-and-bmp:*)
        echo "The game's picture \"Graphics/X.jpg\" is damaged. $restore"
        echo "Could not load \"GAME/Graphics/X.jpg\": its JPEG data is damaged (Premature end of JPEG file)."
        echo "Falling back to the bitmap failed too. Could not load \"GAME/Graphics/X.bmp\": its bitmap data is damaged (the file ends before its pixel data)."
        ;;
    read-only-folder:linux)
        echo "The game's folder may not be written by this user. Run the installer as a user who may write it."
        echo "Could not save \"GAME/Graphics/X.bmp\": the folder cannot be written by this user, and there was no earlier X.bmp to fall back on."
        ;;
    read-only-folder:windows)
        echo "The game's folder may not be written by this user. Run the installer as an administrator, or move the game to a folder you may write."
        echo "Could not save \"GAME/Graphics/X.bmp\": the folder cannot be written by this user, and there was no earlier X.bmp to fall back on."
        ;;
    read-only-bitmap:windows)
        echo "The game's bitmap \"Graphics/X.bmp\" is read-only. Clear its read-only attribute (in the file's Properties) and run the installer again."
        echo "Could not save \"GAME/Graphics/X.bmp\": it is read-only, and this user may not replace it."
        ;;
    missing-graphics:*)
        echo "No Graphics folder beside the installer in \"GAME\". Put the installer in the game's folder, beside its Graphics folder, and start it there."
        echo "Could not load \"GAME/Graphics/X.jpg\": a folder on its path does not exist."
        ;;
    *) return 1 ;;
    esac
}

folders_flushed() {
    # A rename reaches the disk only with its folder. Told apart by their ends, as strace writes
    # the game's own path escaped.
    unflushed=$(awk '
        BEGIN { folders[0] = "Graphics"; folders[1] = "Graphics/Real"; folders[2] = "Graphics/Wierd" }
        /rename(at2?)?\(/ && match($0, /, "[^"]*"\)/) {
            target = substr($0, RSTART + 3, RLENGTH - 5)
            for (i = 0; i < 3; i++)
                if (target ~ ("/" folders[i] "/[^/]*\\.bmp$")) renamed[i] = NR
        }
        /fsync\([0-9]+</ { for (i = 0; i < 3; i++) if (index($0, "/" folders[i] ">)")) flushed[i] = NR }
        END {
            for (i = 0; i < 3; i++)
                if (!renamed[i]) print folders[i] " (no rename)"
                else if (flushed[i] <= renamed[i]) print folders[i]
        }' "$work/trace")
    [ -z "$unflushed" ] || fail "not flushed after the last rename into it: $(echo $unflushed)"
    echo "Graphics, Real and Wierd each flushed after the last rename into it"
}

# The game folder, with only the JPEG sources beside the installer.
game="$work/Zephrane Spiel ä"
while [ "${#game}" -lt "$depth" ]; do game="$game/Zephrane Spiel ä"; done
[ "$names" != :unbroken ] || game=$(deep_folder "$work" "$depth")
make_game "$game" "$installer"
bitmaps() { find "$game" -name '*.bmp' | wc -l; }
case $scenario in
missing-x) rm "$game/Graphics/X.jpg" ;;
damaged-x) truncate -s 1000 "$game/Graphics/X.jpg" ;;
damaged-x-and-bmp)
    truncate -s 1000 "$game/Graphics/X.jpg"
    "$HELPERS/make-test-pictures" corpus "$work/corpus"
    head -c 1000 "$work/corpus/bmp-24-bit" >"$game/Graphics/X.bmp"
    ;;
read-only-bitmap)
    "$HELPERS/make-test-pictures" corpus "$work/corpus"
    cp "$work/corpus/bmp-24-bit" "$game/Graphics/X.bmp"
    chmod a-w "$game/Graphics/X.bmp" # the read-only attribute under Wine
    ;;
missing-graphics) rm -r "$game/Graphics" ;;
esac
before=$(bitmaps)

# Started with no desktop to show its window on: no abort and no window, one line that says why.
no_desktop() {
    local why=$1 status=0
    shift
    (cd "$game" && exec timeout 20 "$@" "./$(basename "$installer")") >"$game.out" \
        2>"$game.err" || status=$?
    [ "$status" -eq 1 ] || fail "exit status $status, not 1"
    [ "$(wc -l <"$game.err")" -eq 1 ] || fail "not one line on standard error"
    grep -q "^zephrane-graphics needs an X display: start it on a graphical desktop.*\. $why\.\$" \
        "$game.err" || fail "the line does not say what to do and why"
    [ "$(bitmaps)" -eq 0 ] || fail "bitmaps written"
    echo "$(cat "$game.err") (exit status $status)"
}
case $scenario in
no-display)
    no_desktop "Neither DISPLAY nor WAYLAND_DISPLAY is set" env -u DISPLAY -u WAYLAND_DISPLAY
    exit 0
    ;;
dead-display)
    # A number far above those Xvfb -displayfd hands out, and free.
    number=4000
    while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do
        number=$((number + 1))
    done
    no_desktop "The X display \":$number\" named by DISPLAY cannot be reached" \
        env -u WAYLAND_DISPLAY DISPLAY=":$number"
    exit 0
    ;;
esac

start_display
[ "$build" = linux ] || prepare_wine "$work/prefix"
if [ "$scenario" = read-only-folder ]; then
    # Everything stays root's; the player is nobody, who may read and run it but not write, and
    # under Wine has a home and a prefix of its own.
    chmod -R go+rX "$work"
    if [ "$build" = windows ]; then
        mkdir "$work/nobody" && chown nobody:nogroup "$work/nobody"
        nobody+=(env "HOME=$work/nobody" "WINEPREFIX=$work/nobody/prefix")
        "${nobody[@]}" wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; fail "no Wine prefix for nobody"; }
    fi
    launcher=("${nobody[@]}" "${launcher[@]}")
fi

# The run's own thread alone: followed into its children, strace would wait for the session bus
# that Qt starts.
[ "$scenario" != folders-flushed ] ||
    launcher=(strace -qq -y -e trace=rename,renameat,renameat2,fsync,fdatasync -o "$work/trace"
        "${launcher[@]}")

arguments=()
# -platform offscreen, if it reached Qt, would leave no window on the display at all.
[ "$scenario" = qt-options ] &&
    arguments=(-qwindowtitle Hacked -qwindowgeometry 200x50+0+0 -platform offscreen)
ARGUMENTS=("${arguments[@]}")
start_installer "$game" "${launcher[@]}" || fail "no window"

if [ "$scenario" = qt-options ]; then
    # No window manager under Xvfb: the X window is the client area, where the program put it.
    eval "$(xdotool getwindowgeometry --shell "$WINDOW")"
    read -r screen_width screen_height < <(xdotool getdisplaygeometry)
    [ "${WIDTH}x$HEIGHT" = 521x119 ] || fail "the window is ${WIDTH}x$HEIGHT, not 521x119"
    off_x=$((2 * X + WIDTH - screen_width)) off_y=$((2 * Y + HEIGHT - screen_height))
    if [ "${off_x#-}" -gt 1 ] || [ "${off_y#-}" -gt 1 ]; then
        fail "the window at $X,$Y is not centred on the ${screen_width}x$screen_height screen"
    fi
    [ -z "$(xdotool search --name Hacked 2>/dev/null)" ] || fail "a window is titled Hacked"
    echo "window ${WIDTH}x$HEIGHT at $X,$Y on a ${screen_width}x$screen_height screen"
fi
if [ "$scenario" = success ]; then
    # The icon follows the window by a moment: every size the build drew, as Wine hands the
    # .exe's to X its two smaller ones.
    # shellcheck source=../dist/icons.sh
    source "$here/../dist/icons.sh"
    sizes=(16 32 48 256)
    [ "$build" = linux ] || sizes=(16 32)
    for _ in $(seq 50); do
        why=$(check_window_icons "$WINDOW" "${sizes[@]}") && break
        sleep 0.02
    done
    [ -z "$why" ] || fail "$why"
fi

if [ "$scenario" = close-while-idle ]; then
    "$HELPERS/close-window" "$WINDOW" || fail "the window could not be asked to close"
    wait_for_end "$INSTALLER_PID" 20 || fail "still running 20 s after its window was closed"
    [ "$STATUS" -eq 0 ] || fail "exit status $STATUS after the window was closed"
    [ "$(bitmaps)" -eq 0 ] || fail "$(bitmaps) bitmaps written"
    wait_until_gone "$WINDOW"
    echo "closed while idle: ended with exit status 0, nothing written"
    exit 0
fi

if [ "$scenario" = close-during-run ]; then
    # Asked to close the moment the run shows its first title.
    "$HELPERS/close-window" "$WINDOW" "$FIRST_TITLE" >"$work/closer" &
    closer_pid=$!
    deadline=$((SECONDS + 20))
    until [ -s "$work/closer" ]; do
        kill -0 "$closer_pid" 2>/dev/null || fail "the closer did not start watching"
        [ "$SECONDS" -lt "$deadline" ] || fail "the closer did not start watching within 20 s"
        sleep 0.01
    done
fi
click_button || fail "the click changed no title"

if expected_report >"$work/expected"; then
    wait_for_box "$WINDOW_TITLE" || fail "no failure box"
    [ "$(xdotool getwindowname "$WINDOW")" = "$FIRST_TITLE" ] || fail "title is not $FIRST_TITLE"
    sleep 0.5 # the box drawn
    whole=yes
    window_shows_all_of_its_text "$BOX" "$work/box.png" || whole=no
    if [ "$build" = windows ]; then
        # A line cut off at its control's edge leaves no ink outside the box: the box's own
        # controls tell whether each line of their text fits.
        cp "$(dirname "$installer")/tests/box-fits.exe" "$work/"
        "${launcher[@]}" "$work/box-fits.exe" "$WINDOW_TITLE" || whole=no
    elif [ "$names" = :unbroken ]; then
        text_keeps_its_right_margin "$work/box.png" || whole=no
    fi
    if [ -n "${ZEPHRANE_SCREENSHOTS:-}" ]; then
        mkdir -p "$ZEPHRANE_SCREENSHOTS"
        cp "$work/box.png" "$ZEPHRANE_SCREENSHOTS/e2e-$scenario-$depth.png"
    fi
    [ "$whole" = yes ] || fail "the box cuts its text off"
else
    if [ "$scenario" = close-during-run ]; then
        wait_for_end "$closer_pid" 60 || fail "the closer did not end"
        [ "$STATUS" -eq 0 ] || fail "the window could not be asked to close during the run"
    fi
    wait_for_box "$COMPLETION_TITLE" || fail "no completion box"
    [ "$(xdotool getwindowname "$WINDOW")" = "$LAST_TITLE" ] || fail "title is not $LAST_TITLE"
    if [ "$scenario" = close-during-run ]; then
        # The box waits for the player, who asks to close once more.
        "$HELPERS/close-window" "$WINDOW" || fail "the window went away while its box was shown"
        sleep 1
        shown "$BOX" || fail "the completion box went away by itself"
        shown "$WINDOW" || fail "the window is no longer shown"
        echo "asked to close as the run began and while its box was shown: ignored"
    fi
fi
dismiss "$BOX" || fail "the box could not be dismissed"
wait_for_end "$INSTALLER_PID" || fail "the program did not end after its box"
wait_until_gone "$WINDOW" || fail "its window stayed"

if [ -s "$work/expected" ]; then
    [ "$STATUS" -eq 1 ] || fail "exit status $STATUS after a failure, not 1"
    # The report without the game's folder, with the separators and line ends of the Linux
    # build, and without Qt's own note about XDG_RUNTIME_DIR.
    seen=$game
    [ "$build" = linux ] || seen=$(windows_path "$game")
    tr -d '\r' <"$game.err" | grep -v '^QStandardPaths: ' |
        SEEN=$seen awk '{
            out = ""; rest = $0
            while ((i = index(rest, ENVIRON["SEEN"])) > 0) {
                out = out substr(rest, 1, i - 1) "GAME"; rest = substr(rest, i + length(ENVIRON["SEEN"]))
            }
            print out rest }' | sed 's#\\#/#g' >"$work/report" || true
    diff "$work/expected" "$work/report" >&2 || fail "the report is not as expected (above)"
    [ "$(bitmaps)" -eq "$before" ] || fail "$(($(bitmaps) - before)) bitmaps written"
    [ -z "$(find "$work" -path "$work/prefix" -prune -o -name '*.tmp' -print)" ] ||
        fail "temporaries left"
    echo "failure reported, exit status $STATUS, nothing written"
else
    [ "$STATUS" -eq 0 ] || fail "exit status $STATUS"
    # Column 500 and row 100 show the window-background colour, white in both builds' palettes.
    "$HELPERS/check-game-folder" strips "$game" ffffff || fail "the bitmaps are wrong"
    [ -z "$(find "$game" -name '*.tmp')" ] || fail "temporaries left: $(find "$game" -name '*.tmp')"
    [ "$scenario" != folders-flushed ] || folders_flushed
    echo "installed: exit status 0, sixteen correct bitmaps"
fi
