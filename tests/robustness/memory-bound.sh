#!/bin/bash
# The installer's peak memory, as the kernel counts it, over whole runs on hostile and really large
# textures: every run stays within 100 MB and ends as it must.
#   memory-bound.sh BUILD-DIR [INSTALLER]
# BUILD-DIR is the Linux build (its test pictures); INSTALLER the installer to run, by default the
# Linux one; a .exe runs under Wine.
set -euo pipefail
build=$(cd "$1" && pwd)
installer=$(realpath "${2:-$build/game/zephrane-graphics}")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../display.sh
source "$here/../display.sh"
use_build "$build"
limit_kb=$((100 * 1024))

work=$(mktemp -d)
trap 'set +e; stop_wine; stop_display; rm -rf "$work"' EXIT
echo "memory-bound: eight whole runs of $(basename "$installer") on hostile and huge textures"
"$HELPERS/make-test-pictures" corpus "$work/corpus"
"$HELPERS/make-test-pictures" large "$work/large"
start_display
default_launcher "$installer"
! is_exe "$installer" || prepare_wine "$work/prefix"

failures=0 runs=0
# run NAME JPEG BMP STATUS TEXT: all fifteen textures given as JPEG and bitmap (either may be
# "-" for none); the run must end with STATUS and, on failure, report TEXT.
run() {
    local name=$1 jpeg=$2 bmp=$3 expected=$4 text=$5
    # A program folder with spaces and letters beyond ASCII.
    local game="$work/$name/Zéphrane spiel"
    mkdir -p "$game/Graphics/Real" "$game/Graphics/Wierd"
    cp "$installer" "$game/"
    local base
    # Every texture: each of the sixteen bitmaps but the background is one's strip.
    for base in "${OUTPUTS[@]}"; do
        [ "$base" != Background ] || continue
        [ "$jpeg" = - ] || ln "$jpeg" "$game/Graphics/$base.jpg"
        [ "$bmp" = - ] || ln "$bmp" "$game/Graphics/$base.bmp"
    done
    touch "$work/$name/started"
    start_installer "$game" "${LAUNCHER[@]}"
    click_button
    local title=$COMPLETION_TITLE
    [ "$expected" = 0 ] || title=$WINDOW_TITLE
    local rss=0 verdict=ok
    # All its work is done once the box shows.
    if wait_for_box "$title"; then
        rss=$(peak_kb)
        dismiss "$BOX"
        wait_for_end "$INSTALLER_PID"
        wait_until_gone "$WINDOW"
    else
        verdict="FAILED: no box titled \"$title\""
        wait_for_end "$INSTALLER_PID" 1 2>/dev/null || true
    fi
    local status=$STATUS
    if [ "$verdict" != ok ]; then :
    elif [ "$status" -ne "$expected" ]; then
        verdict="FAILED: ended with $status, not $expected"
    elif [ "$rss" -gt "$limit_kb" ]; then
        verdict="FAILED: over $limit_kb KB"
    elif [ -n "$text" ] && ! grep -qF "$text" "$game.err"; then
        verdict="FAILED: no \"$text\" in $(cat "$game.err")"
    elif [ "$expected" = 0 ] && [ "$(find "$game/Graphics" -name '*.bmp' -newer "$work/$name/started" | wc -l)" != 16 ]; then
        verdict="FAILED: not all sixteen bitmaps written"
    fi
    printf '%-34s status %-3s peak %6d KB  %s\n' "$name" "$status" "$rss" "$verdict"
    runs=$((runs + 1))
    [ "$verdict" = ok ] || failures=$((failures + 1))
}

c=$work/corpus
l=$work/large
run jpeg-declares-65500 "$c/jpeg-declares-65500" "$c/bmp-declares-65500" 1 "X.bmp\": its bitmap data is damaged"
run progressive-declares-65500 "$c/jpeg-progressive-declares-65500" "$c/bmp-rle8-declares-65500" 1 "X.bmp\": its bitmap data is damaged"
run bmp-declares-65500-fallback "$c/jpeg-progressive-declares-65500" "$c/bmp-declares-65500" 1 "X.bmp"
run jpeg-really-16384 "$l/jpeg-16384" - 0 ""
run bmp-rle8-really-16384 - "$l/bmp-rle8-16384" 0 ""
run bmp-1-bit-really-16384 - "$l/bmp-1-bit-16384" 0 ""
run damaged-jpeg-falls-back "$c/jpeg-truncated-half" "$c/bmp-24-bit" 0 ""
run jpeg-declares-65500-falls-back "$c/jpeg-declares-65500" "$c/bmp-24-bit" 0 ""

echo "memory-bound: $((runs - failures)) passed, $failures failed"
[ "$failures" = 0 ]
