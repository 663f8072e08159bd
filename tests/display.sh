# shellcheck shell=bash
# The one way that scripts drive the real installer, the Linux executable or the .exe under Wine,
# as a player would: an Xvfb display of their own (so that they run side by side), a game folder,
# the program started through a launcher given as words (nothing is split again), a click on its
# button, its box dismissed, a bounded wait for its end and for its windows to go.
#
# Source it under set -euo pipefail, then use_build LINUX_BUILD before anything else: the titles,
# the button's point and the sixteen bitmaps come from the build (program-facts.sh, which the
# program-facts helper prints from the window object's code), as do the helpers and the sample
# textures. Every wait is bounded and fails loudly, naming what it waited for. After every click
# and dismissal nothing may be held down on the display: if a key or a mouse button is, the script
# fails at once, naming it. Auto-repeat is off on every display, so that a key left down could
# never press itself for the programs after it.

# LINUX_BUILD's test helpers, sample textures and the installer's own facts: WINDOW_TITLE,
# COMPLETION_TITLE, FIRST_TITLE and LAST_TITLE (the progress titles of a run), BUTTON_X and
# BUTTON_Y (the button's centre in the window), OUTPUTS (the sixteen bitmaps, as Graphics/NAME.bmp
# names them).
use_build() {
    local build
    build=$(cd "$1" && pwd) || return 1
    HELPERS=$build/tests SAMPLES=$build/game/Graphics
    [ -f "$HELPERS/program-facts.sh" ] || {
        echo "no $HELPERS/program-facts.sh: build the Linux build first" >&2
        return 1
    }
    # shellcheck source=/dev/null
    source "$HELPERS/program-facts.sh"
}

# The installer INSTALLER is the Windows one.
is_exe() { [[ $1 == *.exe ]]; }

# Sets LAUNCHER, the words that start INSTALLER as a player starts it: nothing for the Linux
# executable, Wine for the .exe.
default_launcher() {
    LAUNCHER=()
    if is_exe "$1"; then LAUNCHER=(wine); fi
}

# Under Wine: a prefix of our own, PREFIX, made now so that no run waits for it.
prepare_wine() {
    export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    wineboot -i >/dev/null 2>&1 || { echo "wineboot failed in $1" >&2; return 1; }
}

# The Windows name of a file, through Wine's drive Z:, which is /; winepath cuts off what lies
# past 260 characters.
windows_path() { printf 'Z:%s' "$(realpath -m "$1")" | tr / '\\'; }

# Prints a folder DEPTH characters deep under FOLDER, in names that end in digits and hold no
# spaces, which leave a box no place to break a path but its separators.
deep_folder() {
    local folder=$1 names=(Zephrane_v1.2 Release_2000 Disc_1 Build_20261222 Copy_3) n=0
    while [ "${#folder}" -lt "$2" ]; do folder+=/${names[$((n++ % 5))]}; done
    echo "$folder"
}

stop_wine() {
    [ -z "${WINEPREFIX:-}" ] || wineserver -k 2>/dev/null || true
}

# Starts Xvfb on a free display, its keyboard without auto-repeat; sets DISPLAY and XVFB_PID.
start_display() {
    local fifo number
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    # No reset when the last client goes: a program that connects while the server resets is
    # turned away.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -r -noreset 3>"$fifo" >/dev/null 2>&1 &
    XVFB_PID=$!
    read -r -t 20 number <"$fifo" || number=""
    rm -f "$fifo"
    [ -n "$number" ] || { echo "Xvfb did not start within 20 s" >&2; return 1; }
    export DISPLAY=":$number"
    "$HELPERS/input-state" repeat-off || return 1
    # As a player starts the Linux one: nothing chooses Qt's platform.
    unset QT_QPA_PLATFORM WAYLAND_DISPLAY
}

stop_display() {
    if [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null; then
        wait "$XVFB_PID" 2>/dev/null || true
    fi
    XVFB_PID=""
}

# Fails the script at once, naming each key and mouse button held down on the display, after
# WHAT (the click or dismissal just made).
nothing_held() {
    local held
    # The server takes in xdotool's last events a moment after xdotool has ended: a release is
    # given that moment, a key held down keeps being held.
    for _ in 1 2 3 4 5; do
        held=$("$HELPERS/input-state" held) && return 0
        sleep 0.05
    done
    echo "FAIL: held down on $DISPLAY after $1: ${held//$'\n'/, }" >&2
    exit 1
}

# A game folder DIR: Graphics with Real and Wierd, the fifteen JPEG textures of the samples and,
# when given, the installer INSTALLER beside them.
make_game() {
    mkdir -p "$1/Graphics/Real" "$1/Graphics/Wierd"
    (cd "$SAMPLES" && find . -name '*.jpg' -exec cp {} "$1/Graphics/{}" \;)
    [ $# -lt 2 ] || cp "$2" "$1/"
}

# launch_command LOG WORD...: starts the words as they are, from the folder START_IN (by default
# the current one); standard output to LOG.out, standard error to LOG.err. Sets LAUNCHED_PID.
launch_command() {
    local log=$1
    shift
    (cd "${START_IN:-.}" && exec "$@") >"$log.out" 2>"$log.err" &
    LAUNCHED_PID=$!
}

# launch GAME LOG [LAUNCHER-WORD...]: starts GAME's installer through the launcher's words, with
# the words of the array ARGUMENTS (if set) after it; from GAME as ./zephrane-graphics, or from
# START_IN by its whole path. The .exe starts by its whole path from /: Wine takes no working
# folder past 260 characters, and says so. Output as launch_command's.
launch() {
    local game=$1 log=$2 program=zephrane-graphics from=${START_IN:-}
    shift 2
    [ ! -e "$game/$program.exe" ] || { program=$program.exe; from=${from:-/}; }
    if [ -n "$from" ]; then program=$game/$program; else program=./$program; fi
    START_IN=${from:-$game} launch_command "$log" "$@" "$program" \
        ${ARGUMENTS[@]+"${ARGUMENTS[@]}"}
}

# start_installer GAME [LAUNCHER-WORD...]: launch with the log GAME (GAME.out, GAME.err), then
# the wait for its window; sets INSTALLER_PID and WINDOW.
start_installer() {
    launch "$1" "$1" "${@:2}"
    installer_window "$1"
}

# start_command LOG WORD...: the same for an installer that the words start as they are.
start_command() {
    launch_command "$@"
    installer_window "$1"
}

# Waits up to 60 s for the window of the installer just launched, logged to LOG; fails as soon
# as the program ends without one.
installer_window() {
    local deadline=$((SECONDS + 60)) why
    INSTALLER_PID=$LAUNCHED_PID
    until WINDOW=$(WAIT_SECONDS=1 wait_for_window "$WINDOW_TITLE" 2>/dev/null); do
        why="it is still running after 60 s"
        if ! kill -0 "$INSTALLER_PID" 2>/dev/null; then why="it ended"
        elif [ "$SECONDS" -lt "$deadline" ]; then continue; fi
        echo "the installer showed no window, and $why; it wrote:" >&2
        cat "$1.err" >&2
        return 1
    done
}

# Prints the id of the first visible window titled exactly TITLE other than the ids given after
# it; fails after WAIT_SECONDS (default 20).
wait_for_window() {
    local title=$1 id deadline=$((SECONDS + ${WAIT_SECONDS:-20}))
    shift
    while [ "$SECONDS" -lt "$deadline" ]; do
        for id in $(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null); do
            [[ " $* " == *" $id "* ]] || { echo "$id"; return 0; }
        done
        sleep 0.01
    done
    echo "no window titled \"$title\" appeared within ${WAIT_SECONDS:-20} s" >&2
    return 1
}

# The box titled TITLE that the installer of WINDOW shows; sets BOX. Fails after 60 s.
wait_for_box() {
    BOX=$(WAIT_SECONDS=60 wait_for_window "$1" "$WINDOW") || {
        echo "(the window's title: $(xdotool getwindowname "$WINDOW" 2>/dev/null || echo gone))" >&2
        return 1
    }
}

# The window ID is on the screen.
shown() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# act_until_title_changes WINDOW WHAT WORD...: the player's gesture WHAT, made by the words, on
# WINDOW until its title changes from what it was: a click or a key that reaches the program
# before it is ready for input is lost, and the player tries again. A run sets its first title at
# once, so a second one never lands inside a run. Fails when the window goes away or after five
# tries; with QUIET set, without a word.
act_until_title_changes() {
    local window=$1 what=$2 title
    shift 2
    title=$(xdotool getwindowname "$window" 2>/dev/null) || {
        [ -n "${QUIET:-}" ] || echo "no window $window for $what" >&2
        return 1
    }
    for _ in 1 2 3 4 5; do
        "$@" 2>/dev/null || break
        nothing_held "$what"
        for _ in $(seq 100); do
            [ "$(xdotool getwindowname "$window" 2>/dev/null)" != "$title" ] && return 0
            sleep 0.02
        done
    done
    [ -n "${QUIET:-}" ] || echo "five tries of $what changed no title" >&2
    return 1
}

# Clicks at X,Y in WINDOW until its title changes.
click_until_title_changes() {
    act_until_title_changes "$1" "a click" xdotool mousemove --window "$1" "$2" "$3" click 1
}

# Return pressed and released on WINDOW, which has the keyboard, until its title changes.
press_return_until_title_changes() {
    act_until_title_changes "$1" "a press of Return" \
        xdotool windowfocus --sync "$1" keydown Return keyup Return
}

# The player's click on the button of WINDOW (the installer's window by default).
click_button() {
    click_until_title_changes "${1:-$WINDOW}" "$BUTTON_X" "$BUTTON_Y"
}

# One click on the button of WINDOW by a process that first names the root window MARK, so that
# a watcher of the root window learns the moment of the click from the click's own process.
click_button_marked() {
    xdotool mousemove --window "$WINDOW" "$BUTTON_X" "$BUTTON_Y"
    xdotool set_window --name "$1" "$(xwininfo -root | awk '/Window id:/ {print $4}')" \
        click --delay 0 1
    nothing_held "a click"
}

# Both windows clicked on their buttons within a few milliseconds, by one xdotool.
click_both_buttons() {
    xdotool mousemove --window "$1" "$BUTTON_X" "$BUTTON_Y" click --delay 0 1 \
        mousemove --window "$2" "$BUTTON_X" "$BUTTON_Y" click --delay 0 1 2>/dev/null || true
    nothing_held "two clicks"
}

# dismiss BOX [key|click]: dismisses the box as a player does, by Return pressed and released
# on it (key, the default) or by a click on its OK button, centred near its bottom (click: a
# Wine box behind another program's takes no key). Until it has gone, up to five times, as a
# player whose press came before the box was ready presses again. The release is checked: after
# each, nothing may be held down. Fails when the box stays.
dismiss() {
    local box=$1 how=${2:-key} WIDTH HEIGHT
    for _ in 1 2 3 4 5; do
        shown "$box" || return 0
        if [ "$how" = click ]; then
            eval "$(xdotool getwindowgeometry --shell "$box" 2>/dev/null)" || return 0
            xdotool mousemove --window "$box" $((WIDTH / 2)) $((HEIGHT - 22)) click 1 \
                2>/dev/null || true
        else
            xdotool windowfocus --sync "$box" 2>/dev/null || return 0
            # Pressed and released through the server's own input, not sent to the box, so that
            # the release happens even when the program has gone since the press.
            xdotool keydown Return keyup Return
        fi
        nothing_held "dismissing a box"
        for _ in $(seq 100); do
            shown "$box" || return 0
            sleep 0.02
        done
    done
    echo "the box $box stayed after five dismissals" >&2
    return 1
}

# wait_for_end PID [SECONDS]: waits, 60 s by default, for the program PID to end; sets STATUS to
# its exit status. Past the time it is killed, STATUS is 124 and the wait fails, saying so.
wait_for_end() {
    local pid=$1 deadline=$((SECONDS + ${2:-60}))
    while kill -0 "$pid" 2>/dev/null; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "the program (process $pid) did not end within ${2:-60} s; killed" >&2
            kill -KILL "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            STATUS=124
            return 1
        fi
        sleep 0.02
    done
    STATUS=0
    wait "$pid" 2>/dev/null || STATUS=$?
}

# The X server drops the windows of a client that has gone a moment later; until then the next
# window search would find them. Fails when WINDOW stays for SECONDS (default 10).
wait_until_gone() {
    local deadline=$((SECONDS + ${2:-10}))
    while [ "$SECONDS" -lt "$deadline" ]; do
        xdotool getwindowname "$1" >/dev/null 2>&1 || return 0
        sleep 0.02
    done
    echo "the window $1 stayed ${2:-10} s after its program ended" >&2
    return 1
}

# finish TITLE: the installer's box titled TITLE dismissed, the program's end (STATUS) and its
# window gone; TITLE_AT_BOX is the window's title as the box showed. Fails loudly at the first
# that does not come.
finish() {
    wait_for_box "$1" || return 1
    TITLE_AT_BOX=$(xdotool getwindowname "$WINDOW" 2>/dev/null) || TITLE_AT_BOX=""
    dismiss "$BOX" || return 1
    wait_for_end "$INSTALLER_PID" || return 1
    wait_until_gone "$WINDOW"
}

# The peak memory of the installer's process, in KB, as the kernel counts it.
peak_kb() {
    awk '/^VmHWM:/ {print $2}' "/proc/$INSTALLER_PID/status" 2>/dev/null || echo 0
}

# Takes a screenshot of WINDOW into SHOT (a .png) and checks that what is drawn in it, its text
# above all, lies inside its frame, clear of its outermost two pixels: a label laid out wider or
# higher than its box is cut off at the box's edge, and leaves ink there on one line or another.
# With no window manager the X window is the box's client area. Prints where the ink lies; fails
# if it reaches the edge. Needs ImageMagick.
window_shows_all_of_its_text() {
    local window=$1 shot=$2 ink width height left top right bottom margin=2
    import -window "$window" "$shot" || return 1
    read -r width height < <(identify -format '%w %h\n' "$shot")
    # Whatever is darker than mid-grey, as the box that bounds it: WIDTHxHEIGHT+LEFT+TOP.
    ink=$(convert "$shot" -colorspace Gray -threshold 50% -negate -format '%@' info:)
    [[ $ink =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || {
        echo "no text found in the screenshot: $ink" >&2
        return 1
    }
    left=${BASH_REMATCH[3]} top=${BASH_REMATCH[4]}
    right=$((left + BASH_REMATCH[1])) bottom=$((top + BASH_REMATCH[2]))
    echo "the ink of the ${width}x$height box lies in x $left..$right, y $top..$bottom"
    [ "$left" -ge "$margin" ] && [ "$top" -ge "$margin" ] &&
        [ "$right" -le $((width - margin)) ] && [ "$bottom" -le $((height - margin)) ]
}

# Checks on the screenshot SHOT (from window_shows_all_of_its_text) that no line of text runs
# into the box's right margin, as wide as its left one (the first ink from the left): a line laid
# out wider than the box, a long path that found no place to break, is cut off at its edge and
# leaves ink there, short of the outermost pixels. A line of text is a band of rows with ink that
# begins in the box's left half; the buttons, at the right, are left alone. Prints the widest line.
text_keeps_its_right_margin() {
    local shot=$1
    convert "$shot" -colorspace Gray -threshold 50% -compress none pbm:- | tr -s ' \n' '\n\n' |
        awk '
        NR == 1 { next }  # P1
        NR == 2 { width = $1; next }
        NR == 3 { next }
        {
            x = n % width; y = int(n / width); n++
            if ($1 != 1) next
            if (!(y in first) || x < first[y]) first[y] = x
            if (!(y in last) || x > last[y]) last[y] = x
            if (margin == "" || x < margin) margin = x
        }
        END {
            rows = n / width
            for (y = 0; y <= rows; y++) {
                if (y in first) {
                    if (!inband) { bandfirst = first[y]; bandlast = last[y]; top = y; inband = 1 }
                    if (first[y] < bandfirst) bandfirst = first[y]
                    if (last[y] > bandlast) bandlast = last[y]
                    continue
                }
                if (inband && bandfirst < width / 2 && bandlast > widest) {
                    widest = bandlast; widestTop = top
                }
                inband = 0
            }
            limit = width - 1 - margin
            printf "the widest line of text, at y %d, ends at x %d; the right margin begins at %d\n",
                widestTop, widest, limit + 1
            exit !(widest <= limit)
        }'
}
