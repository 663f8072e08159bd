# Shared by the scripts that drive a real window: an Xvfb display of their own, so that they run
# side by side, and a wait for a window by its whole title. Source it; stop_display on exit.

# Starts Xvfb on a free display; sets DISPLAY and XVFB_PID.
start_display() {
    local fifo number
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    XVFB_PID=$!
    read -r -t 20 number <"$fifo" || number=""
    rm -f "$fifo"
    [ -n "$number" ] || { echo "Xvfb did not start" >&2; return 1; }
    export DISPLAY=":$number"
}

stop_display() {
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=""
}

# Prints the id of the first visible window titled exactly TITLE other than the ids given after
# it; fails after SECONDS (default 20).
wait_for_window() {
    local title=$1 id deadline=$((SECONDS + ${WAIT_SECONDS:-20}))
    shift
    while [ "$SECONDS" -lt "$deadline" ]; do
        for id in $(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null); do
            [[ " $* " == *" $id "* ]] || { echo "$id"; return 0; }
        done
        sleep 0.01
    done
    echo "no window titled \"$title\" appeared" >&2
    return 1
}

# Clicks at X,Y in WINDOW, as a player would, until its title changes from what it was: a click
# that reaches the program before it is ready for input is lost, and the player clicks again. A
# run sets its first title at once, so a second click never lands inside a run. Fails when the
# window goes away or after five clicks.
click_until_title_changes() {
    local window=$1 x=$2 y=$3 title attempt
    title=$(xdotool getwindowname "$window" 2>/dev/null) || return 1
    for attempt in 1 2 3 4 5; do
        xdotool mousemove --window "$window" "$x" "$y" click 1 2>/dev/null || return 1
        for _ in $(seq 100); do
            [ "$(xdotool getwindowname "$window" 2>/dev/null)" != "$title" ] && return 0
            sleep 0.02
        done
    done
    return 1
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
