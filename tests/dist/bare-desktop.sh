#!/bin/bash
# The Linux bundle on a bare desktop: a minimal Debian root that holds only the base system of
# packaging/base-libraries and a font (bare-root.sh, kept in ROOT). The archive is unpacked into a
# game folder there as its README says, and the program started in the root (chroot, with the X
# socket and /proc mounted in a private mount namespace) on an Xvfb display of the host, clicked
# with xdotool from the host. Then once more with one of the base libraries gone.
#   bare-desktop.sh ARCHIVE LINUX_BUILD ROOT
set -euo pipefail
archive=$(realpath "$1") root=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../display.sh
source "$here/../display.sh"
use_build "$2"
trap 'set +e; stop_display' EXIT
now() { date +%s.%N; }
since() { awk -v from="$1" -v to="$(now)" 'BEGIN { printf "%.1f", to - from }'; }

failed=0
pass() { echo "PASS $1"; }
fail() {
    echo "FAIL $1: $2"
    failed=1
}

started=$(now)
"$here/bare-root.sh" "$root" || { echo "FAIL bare desktop: no root in $root"; exit 1; }
root=$(realpath "$root")
echo "bare desktop root ready in $(since "$started") s"

# The README's own command, with the game folder in place of GAME-FOLDER.
unpack=$(tar -xzOf "$archive" zephrane-graphics-README.txt |
    awk '/^[ \t]+tar -xzf / && !found { print; found = 1 }')
[[ $unpack == *GAME-FOLDER* ]] || { fail "README" "gives no tar command to unpack it"; exit 1; }
inside=/home/player/Zephrane
game=$root$inside
rm -rf "$root/home/player"
make_game "$game"
unpack=${unpack//GAME-FOLDER/\"\$1\"}
(cd "$(dirname "$archive")" && bash -c "$unpack" unpack "$game") || {
    fail "README" "its command failed: $unpack"
    exit 1
}

# The words that run a command in the root, as from its own / with a plain environment; the
# first word after them names a library of the root to cover with an empty file, or is empty.
in_root=(unshare -m bash -c '
    root=$1 hide=$2
    shift 2
    mkdir -p "$root/tmp/.X11-unix" && mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix" &&
        mount -t proc proc "$root/proc" || exit 125
    if [ -n "$hide" ]; then mount --bind /dev/null "$(realpath "$root$hide")" || exit 125; fi
    exec chroot "$root" env -i DISPLAY="$DISPLAY" HOME=/root LANG=C.UTF-8 \
        PATH=/usr/bin:/bin "$@"' in_root "$root")

start_display
echo "== a whole install on the bare desktop: a real window, a real click"
started=$(now)
if start_command "$root/tmp/run" "${in_root[@]}" "" sh -c "cd / && exec $inside/zephrane-graphics"
then
    echo "window shown after $(since "$started") s"
    click_button
    finish "$COMPLETION_TITLE"
    if [ "$TITLE_AT_BOX" != "$LAST_TITLE" ]; then fail "bare desktop" "$TITLE_AT_BOX"
    elif [ "$STATUS" -ne 0 ]; then fail "bare desktop" "exit status $STATUS: $(head -3 "$root/tmp/run.err")"
    elif ! "$HELPERS/check-game-folder" strips "$game" >"$root/tmp/check" 2>&1; then
        fail "bare desktop" "the bitmaps are wrong: $(grep -v 'differs from the JPEG' "$root/tmp/check" | head -3)"
    else pass "bare desktop: a whole install, exit status 0, sixteen correct bitmaps"; fi
else
    wait_for_end "$INSTALLER_PID" 1 || true
    fail "bare desktop" "no window: $(head -3 "$root/tmp/run.err")"
fi

echo "== the bare desktop without libSM, a base library that only the xcb plugin needs"
status=0
"${in_root[@]}" /usr/lib/x86_64-linux-gnu/libSM.so.6 "$inside/zephrane-graphics" \
    >"$root/tmp/stdout" 2>"$root/tmp/stderr" || status=$?
report=$(cat "$root/tmp/stderr")
if [ "$status" -eq 1 ] && [ "$(grep -c . <<<"$report")" -eq 1 ] && [[ $report == *libSM.so.6* ]] &&
    [[ $report == *"install it with the system's package manager"* ]]; then
    pass "missing base library: one line naming it, exit status 1 ($report)"
else fail "missing base library" "exit status $status: $(head -5 <<<"$report" | tr '\n' ' ')"; fi
exit $failed
