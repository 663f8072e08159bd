#!/bin/bash
# The Windows zip as a game's makers get it: the .exe and the README in one folder; the .exe
# with the drawn icon among its resources, shown by its window too (under Wine), and a header
# that names Windows 10.
#   windows-zip.sh ZIP WINDOWS_BUILD README
set -uo pipefail
zip=$(realpath "$1") windows=$(realpath "$2") readme=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../display.sh
source "$here/../display.sh"
# shellcheck source=icons.sh
source "$here/icons.sh"
work=$(mktemp -d /tmp/zephrane-zip.XXXXXX)
cleanup() {
    WINEPREFIX=$work/prefix wineserver -k 2>/dev/null
    stop_display
    rm -rf "$work"
}
trap cleanup EXIT

failed=0
pass() { echo "PASS $1"; }
fail() {
    echo "FAIL $1: $2"
    failed=1
}

folder=$(basename "$zip" .zip)
listing=$(unzip -Z1 "$zip" | sort)
expected=$(printf "$folder/%s\n" "" zephrane-graphics-README.txt zephrane-graphics.exe)
if [ "$listing" = "$expected" ]; then pass "zip: one folder with the .exe and the README"
else fail "zip" "holds $(tr '\n' ' ' <<<"$listing")"; fi
unzip -q "$zip" -d "$work"
exe=$work/$folder/zephrane-graphics.exe
if cmp -s "$exe" "$windows/zephrane-graphics.exe"; then pass "zip: the .exe is the build's"
else fail "zip" "the .exe differs from the build's"; fi
if cmp -s "$work/$folder/zephrane-graphics-README.txt" <(sed 's/$/\r/' "$readme"); then
    pass "zip: the README, with Windows line ends"
else fail "zip" "the README differs from $readme"; fi

versions=$(x86_64-w64-mingw32-objdump -p "$exe" |
    awk '/^(Major|Minor)(OSystem|Subsystem)Version/ { printf "%s=%s ", $1, $2 }')
if [ "$versions" = "MajorOSystemVersion=10 MinorOSystemVersion=0 MajorSubsystemVersion=10 MinorSubsystemVersion=0 " ]; then
    pass "PE header: OS and subsystem version 10.0"
else fail "PE header" "$versions"; fi

# The icon group that Explorer shows: the first one, holding the drawn .ico's four images.
groups=$(wrestool -l --type=group_icon "$exe")
wrestool -x --type=group_icon --name=1 "$exe" -o "$work/group.ico" 2>/dev/null
drawn=$windows/icon/zephrane-graphics.ico
sizes=$(icotool -l "$work/group.ico" 2>&1 | sed -n 's/.*--width=\([0-9]*\) --height=\([0-9]*\) --bit-depth=32.*/\1x\2/p' |
    tr '\n' ' ')
if [ "$(grep -c . <<<"$groups")" -ne 1 ] || [[ $groups != *--name=1\ * ]]; then
    fail "icon resource" "icon groups: ${groups:-none}"
elif [ "$sizes" != "16x16 32x32 48x48 256x256 " ]; then fail "icon resource" "sizes: $sizes"
elif ! cmp -s -n "$(stat -c %s "$drawn")" "$work/group.ico" "$drawn"; then
    fail "icon resource" "not the drawn icon"
else pass "icon resource: group 1, the drawn icon at 16, 32, 48 and 256 pixels, 32-bit"; fi

# The window's icons, from its class, as Wine hands them to the X window manager.
start_display || exit 1
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1
(cd "$work/$folder" && exec wine zephrane-graphics.exe) >/dev/null 2>&1 &
if window=$(WAIT_SECONDS=60 wait_for_window "Zephrane graphics file expander"); then
    if why=$(check_window_icons "$window" 16 32); then pass "window icon: 16 and 32 pixels"
    else fail "window icon" "$why"; fi
else fail "window icon" "no window"; fi
exit $failed
