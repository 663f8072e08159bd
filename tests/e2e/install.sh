#!/bin/bash
# Drives the real installer as a player would: a copy of it in a fresh game folder, a real window
# under Xvfb, a click on the button, the box dismissed, then the files checked.
#   install.sh SCENARIO INSTALLER SAMPLE-GRAPHICS-FOLDER CHECKER CLOSER
# success        the whole run, the window showing its icon
# missing-x      X.jpg and X.bmp missing: the failure report
# qt-options     Qt's own options on the command line change neither the title nor the place
# no-display     neither DISPLAY nor WAYLAND_DISPLAY: one plain line and exit status 1
# dead-display   DISPLAY names an X server that is not there: the same
# damaged-x      X.jpg damaged, no X.bmp: the report names the damage
# read-only-folder  run by a user who may not write the game's folder: the report says so
# missing-graphics  no Graphics folder beside the installer: the report says where it looked
# close-while-idle  the window closed before any click: the program ends, nothing written
# close-during-run  the window closed again and again during a run: ignored, the run completes
# folders-flushed   the whole run traced at the system calls: each folder flushed after the last
#                   rename into it
# Every failure box is checked on a screenshot to show all of its text; with ZEPHRANE_SCREENSHOTS
# set, the screenshots are kept there. With ZEPHRANE_GAME_DEPTH set, the game folder is that many
# characters deep instead, in names that end in digits and hold no spaces, which leave a box no
# place to break a path but its separators, and no line of the box may run into its margin.
set -euo pipefail
scenario=$1 installer=$2 samples=$3 checker=$4 closer=$5
# The player's desktop is X; nothing chooses Qt's platform for the installer.
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../display.sh
source "$here/../display.sh"
work=$(mktemp -d)
trap 'stop_display; rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    [ -s "$work/stderr" ] && sed 's/^/installer: /' "$work/stderr" >&2
    exit 1
}

# A game folder at least 200 characters deep, with spaces and a non-ASCII letter in its names,
# holding only the JPEG sources: its path fills lines of a box.
game="$work/Zephrane Spiel ä"
while [ "${#game}" -lt 216 ]; do game="$game/Zephrane Spiel ä"; done
if [ -n "${ZEPHRANE_GAME_DEPTH:-}" ]; then
    names=(Zephrane_v1.2 Release_2000 Disc_1 Build_20261222 Copy_3)
    game=$work n=0
    while [ "${#game}" -lt "$ZEPHRANE_GAME_DEPTH" ]; do game+=/${names[$((n++ % 5))]}; done
fi
mkdir -p "$game/Graphics/Real" "$game/Graphics/Wierd"
cp "$installer" "$game/"
(cd "$samples" && find . -name '*.jpg' -exec cp {} "$game/Graphics/{}" \;)
[ "$scenario" = missing-x ] && rm "$game/Graphics/X.jpg"
[ "$scenario" = damaged-x ] && truncate -s 1000 "$game/Graphics/X.jpg"
[ "$scenario" = missing-graphics ] && rm -r "$game/Graphics"
run_as=()
if [ "$scenario" = read-only-folder ]; then
    # Everything stays root's; the player is nobody, who may read and run it but not write.
    chmod -R go+rX "$work"
    run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
# The run's own thread alone: followed into its children, strace would wait for the session bus
# that Qt starts.
[ "$scenario" = folders-flushed ] &&
    run_as=(strace -qq -y -e trace=rename,renameat,renameat2,fsync,fdatasync -o "$work/trace")

# Started with no desktop to show its window on: no abort and no window, one line that says why.
no_desktop() {
    local why=$1 status=0
    shift
    (cd "$game" && exec timeout 20 "$@" "./$(basename "$installer")") >"$work/stdout" \
        2>"$work/stderr" || status=$?
    [ "$status" -eq 1 ] || fail "exit status $status, not 1"
    [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "not one line on standard error"
    grep -q "^zephrane-graphics needs an X display: start it on a graphical desktop.*\. $why\.\$" \
        "$work/stderr" || fail "the line does not say what to do and why"
    [ "$(find "$game/Graphics" -name '*.bmp' | wc -l)" -eq 0 ] || fail "bitmaps written"
    echo "$(cat "$work/stderr") (exit status $status)"
}
case $scenario in
no-display)
    no_desktop "Neither DISPLAY nor WAYLAND_DISPLAY is set" env -u DISPLAY
    exit 0
    ;;
dead-display)
    # A number far above those Xvfb -displayfd hands out, and free.
    number=4000
    while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do
        number=$((number + 1))
    done
    no_desktop "The X display \":$number\" named by DISPLAY cannot be reached" \
        env DISPLAY=":$number"
    exit 0
    ;;
esac

start_display

arguments=()
# -platform offscreen, if it reached Qt, would leave no window on the display at all.
[ "$scenario" = qt-options ] &&
    arguments=(-qwindowtitle Hacked -qwindowgeometry 200x50+0+0 -platform offscreen)
(cd "$game" && exec "${run_as[@]}" "./$(basename "$installer")" "${arguments[@]}") \
    >"$work/stdout" 2>"$work/stderr" &
program=$!

window=$(wait_for_window "Zephrane graphics file expander") || fail "no window"
if [ "$scenario" = qt-options ]; then
    # No window manager under Xvfb: the X window is the client area, where the program put it.
    eval "$(xdotool getwindowgeometry --shell "$window")"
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
    # The icon follows the window by a moment: every size the build drew.
    # shellcheck source=../dist/icons.sh
    source "$here/../dist/icons.sh"
    for _ in $(seq 50); do
        why=$(check_window_icons "$window" 16 32 48 256) && break
        sleep 0.02
    done
    [ -z "$why" ] || fail "$why"
fi

bitmaps() { find "$game" -name '*.bmp' | wc -l; }

if [ "$scenario" = close-while-idle ]; then
    "$closer" "$window" || fail "the window could not be asked to close"
    for _ in $(seq 100); do
        kill -0 "$program" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$program" 2>/dev/null && fail "still running 10 s after its window was closed"
    status=0
    wait "$program" || status=$?
    [ "$status" -eq 0 ] || fail "exit status $status after the window was closed"
    [ "$(bitmaps)" -eq 0 ] || fail "$(bitmaps) bitmaps written"
    echo "closed while idle: ended with exit status 0, nothing written"
    exit 0
fi

if [ "$scenario" = close-during-run ]; then
    # Asked to close the moment the run shows its first title.
    "$closer" "$window" "Progress = 5%" >"$work/closer" &
    closer_pid=$!
    until [ -s "$work/closer" ]; do
        kill -0 "$closer_pid" 2>/dev/null || fail "the closer did not start watching"
        sleep 0.01
    done
fi
click_until_title_changes "$window" 245 60 || fail "the click changed no title"

complete_box() { xdotool search --onlyvisible --name '^Installation complete$' 2>/dev/null; }
case $scenario in
close-during-run)
    # The run goes on, and its box waits for the player, who asks to close once more.
    wait "$closer_pid" || fail "the window could not be asked to close during the run"
    box=$(wait_for_window "Installation complete") || fail "no completion box"
    "$closer" "$window" || fail "the window went away while the completion box was shown"
    sleep 1
    [ "$(complete_box)" = "$box" ] || fail "the completion box went away by itself"
    xdotool search --onlyvisible --name '^Progress = 100%$' | grep -qx "$window" ||
        fail "the window is no longer shown"
    echo "asked to close as the run began and while its box was shown: ignored"
    ;;
success | qt-options | folders-flushed)
    box=$(wait_for_window "Installation complete") || fail "no completion box"
    [ "$(xdotool getwindowname "$window")" = "Progress = 100%" ] || fail "title is not 100%"
    ;;
*)
    box=$(wait_for_window "Zephrane graphics file expander" "$window") || fail "no failure box"
    [ "$(xdotool getwindowname "$window")" = "Progress = 5%" ] || fail "title is not 5%"
    sleep 0.2  # the box drawn
    whole=yes
    window_shows_all_of_its_text "$box" "$work/box.png" || whole=no
    if [ -n "${ZEPHRANE_GAME_DEPTH:-}" ]; then
        text_keeps_its_right_margin "$work/box.png" || whole=no
    fi
    if [ -n "${ZEPHRANE_SCREENSHOTS:-}" ]; then
        mkdir -p "$ZEPHRANE_SCREENSHOTS"
        cp "$work/box.png" "$ZEPHRANE_SCREENSHOTS/e2e-$scenario${ZEPHRANE_GAME_DEPTH:+-$ZEPHRANE_GAME_DEPTH}.png"
    fi
    [ "$whole" = yes ] || fail "the box cuts its text off"
    # First what the player can do, then the file and the cause.
    graphics="$game/Graphics"
    restore="Restore the game's graphics, reinstalling the game if need be, and run the installer"
    restore+=" again."
    nothing=", and there is no X.bmp beside it to fall back on."
    case $scenario in
    missing-x)
        expected=("The game's picture \"Graphics/X.jpg\" is missing. $restore"
            "Could not load \"$graphics/X.jpg\": it does not exist$nothing")
        ;;
    damaged-x)
        expected=("The game's picture \"Graphics/X.jpg\" is damaged. $restore"
            "Could not load \"$graphics/X.jpg\": its JPEG data is damaged (Premature end of JPEG file)$nothing")
        ;;
    read-only-folder)
        expected=("The game's folder may not be written by this user. Run the installer as a user who may write it."
            "Could not save \"$graphics/X.bmp\": the folder cannot be written by this user, and there was no earlier X.bmp to fall back on.")
        ;;
    missing-graphics)
        expected=("No Graphics folder beside the installer in \"$game\". Put the installer in the game's folder, beside its Graphics folder, and start it there."
            "Could not load \"$graphics/X.jpg\": a folder on its path does not exist.")
        ;;
    esac
    # Qt's own note about XDG_RUNTIME_DIR aside.
    grep -v '^QStandardPaths: ' "$work/stderr" >"$work/report" || true
    printf '%s\n' "${expected[@]}" >"$work/expected"
    diff "$work/expected" "$work/report" >&2 || fail "the report is not as expected (above)"
    ;;
esac
xdotool windowfocus --sync "$box" key Return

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

status=0
wait "$program" || status=$?
case $scenario in
success | qt-options | close-during-run | folders-flushed)
    [ "$status" -eq 0 ] || fail "exit status $status"
    # Column 500 and row 100 show the window-background colour, white in Qt's default palette.
    "$checker" strips "$game" ffffff || fail "the bitmaps are wrong"
    [ "$scenario" != folders-flushed ] || folders_flushed
    ;;
*)
    [ "$status" -eq 1 ] || fail "exit status $status after a failure, not 1"
    [ "$(bitmaps)" -eq 0 ] || fail "$(bitmaps) bitmaps written"
    echo "failure reported, exit status $status, nothing written"
    ;;
esac
