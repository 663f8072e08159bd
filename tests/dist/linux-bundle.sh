#!/bin/bash
# The Linux bundle as a game's makers ship it: unpacked into a game folder, as its README says, and
# run where the system's Qt and libjpeg seem absent: in a private mount namespace
# with its Qt libraries, its Qt plugins and libjpeg covered over. It must need nothing outside
# the base system but what it carries, and do a whole install under Xvfb with a real click.
#   linux-bundle.sh ARCHIVE LINUX_BUILD VERSION
set -euo pipefail
archive=$1 version=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../display.sh
source "$here/../display.sh"
use_build "$2"
bare=$2/game/zephrane-graphics
# shellcheck source=../../packaging/libraries.sh
source "$here/../../packaging/libraries.sh"
# shellcheck source=icons.sh
source "$here/icons.sh"
# shellcheck source=notices.sh
source "$here/notices.sh"
work=$(mktemp -d)
trap 'stop_display; rm -rf "$work"' EXIT

failed=0
pass() { echo "PASS $1"; }
fail() {
    echo "FAIL $1: $2"
    failed=1
}

# Runs a command with the system's Qt and libjpeg hidden: an empty file bound over each of their
# library files, an empty folder over the Qt plugins.
: >"$work/empty-file"
mkdir "$work/empty-folder"
mapfile -t covered < <(find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f \
    \( -name 'libQt6*.so*' -o -name 'libjpeg.so*' \))
plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS)
hidden=(unshare -m bash -c '
        empty_file=$1 empty_folder=$2 plugins=$3
        shift 3
        while [ "$1" != : ]; do mount --bind "$empty_file" "$1" || exit 125; shift; done
        shift
        mount --bind "$empty_folder" "$plugins" || exit 125
        exec "$@"' hide "$work/empty-file" "$work/empty-folder" "$plugins" "${covered[@]}" :)
without_system_qt() { "${hidden[@]}" "$@"; }

echo "== the bundle, unpacked into a game folder"
listing=$(tar -tzf "$archive" | grep -v '^zephrane-graphics-libs/.' | sort) || true
expected=$(printf '%s\n' qt.conf zephrane-graphics zephrane-graphics-README.txt \
    zephrane-graphics-THIRD-PARTY-NOTICES.txt zephrane-graphics-libs/ zephrane-graphics.spdx.json)
if [ "$listing" = "$expected" ]; then pass "archive: the executable beside its own, at the top"
else fail "archive" "holds $(tr '\n' ' ' <<<"$listing")"; fi
game="$work/Zephrane Spiel ä"
make_game "$game"
tar -xzf "$archive" -C "$game"
libs=$game/zephrane-graphics-libs
program=$game/zephrane-graphics
plugin=$libs/plugins/platforms/libqxcb.so

# The README, which tells the game's makers where the files go and which Linux the bundle needs.
readme=$game/zephrane-graphics-README.txt
if cmp -s "$readme" <(sed "s/@VERSION@/$version/g" "$here/../../packaging/README-linux.txt"); then
    pass "README: the Linux player's and maker's text"
else fail "README" "differs from packaging/README-linux.txt with version $version"; fi
if head -12 "$readme" | grep -q "into the game's folder" &&
    head -12 "$readme" | grep -q "tar -xzf $(basename "$archive") -C GAME-FOLDER"; then
    pass "README: its first lines say where the files go"
else fail "README" "its first lines do not say how to unpack $(basename "$archive")"; fi
glibc=$(newest_runtime_versions "$program" "$libs"/*.so* "$plugin" | sed -n 's/^GLIBC_//p')
if grep -q "glibc $glibc " "$readme"; then
    pass "README: names glibc $glibc, the newest the bundle asks for"
else fail "README" "does not name glibc $glibc, the newest the bundle asks for"; fi

# The notices: every file of the bundle by the package and version that the system has it from,
# and the licence texts that the LGPL and ICU's licence ask for.
notices=$game/zephrane-graphics-THIRD-PARTY-NOTICES.txt
problems=()
for file in "$libs"/*.so* "$plugin"; do
    name=${file#"$game/"}
    case $name in
        */plugins/*) system=$plugins/platforms/libqxcb.so ;;
        *) system=/usr/lib/x86_64-linux-gnu/$(basename "$file") ;;
    esac
    said=$(notice_package "$notices" "$name")
    [ "$said" = "$(installed_package "$system")" ] ||
        problems+=("$name: \"${said:-nothing}\" rather than \"$(installed_package "$system")\"")
done
if missing=$(notices_hold "$notices" "Copyright (c) The Zephrane graphics expander developers" \
    "based in part on the work of the" "GNU LESSER GENERAL PUBLIC LICENSE" \
    "Version 3, 29 June 2007" "UNICODE, INC. LICENSE AGREEMENT - DATA FILES AND SOFTWARE" \
    "source package qt6-base $(dpkg-query -W -f='${source:Version}' libqt6core6)"); then :
else problems+=("no \"$missing\""); fi
if [ ${#problems[@]} -eq 0 ]; then
    pass "notices: $(find "$libs" -type f | wc -l) files by package and version, the LGPL 3, the Unicode licence, ours"
else fail "notices" "$(printf '%s; ' "${problems[@]}")"; fi

echo "== with the system's Qt and libjpeg hidden (${#covered[@]} files and $plugins)"
status=0
without_system_qt "$bare" >"$work/bare" 2>&1 || status=$?
if [ "$status" -ne 0 ] && grep -Eq 'libQt6|libjpeg' "$work/bare"; then
    pass "hidden: the bare installer cannot start ($(head -1 "$work/bare"))"
else fail "hidden" "the bare installer ran (status $status): $(head -3 "$work/bare")"; fi

# Every object of the bundle: each library it needs outside the base system resolves to the
# bundle's copy, and the bundle holds nothing of the base system.
objects=("$program" "$plugin" "$libs"/*.so*)
without_system_qt bash -c 'for object; do echo "== $object"; ldd "$object"; done' ldd \
    "${objects[@]}" >"$work/ldd" 2>&1 || true
problems=()
for object in "${objects[@]}"; do
    declare -A path_of=()
    while read -r soname path; do path_of[$soname]=$(realpath -m "$path"); done < <(
        awk -v object="== $object" '$0 == object { on = 1; next } /^== / { on = 0 } on' \
            "$work/ldd" | resolved -)
    for soname in $(needed "$object"); do
        if ! is_base "$soname" && [ "${path_of[$soname]:-}" != "$libs/$soname" ]; then
            problems+=("$(basename "$object") gets $soname from ${path_of[$soname]:-nowhere}")
        fi
    done
    unset path_of
    is_base "$(basename "$object")" && problems+=("the bundle carries $(basename "$object")")
done
grep -q "not found" "$work/ldd" && problems+=("ldd finds not everything: $(grep -m1 "not found" "$work/ldd")")
if [ ${#problems[@]} -eq 0 ]; then
    pass "ldd: outside the base set, ${#objects[@]} objects need only the bundle's $(( ${#objects[@]} - 2 )) libraries"
else fail "ldd" "$(printf '%s; ' "${problems[@]}")"; fi

echo "== a whole install: a real window under Xvfb, a real click"
start_display
# Started from another folder: the program folder is the executable's.
if START_IN=$work start_installer "$game" "${hidden[@]}"; then
    pid=$(xdotool getwindowpid "$WINDOW")
    from_bundle=$(sed -n 's/^\S* \S* \S* \S* \S* *//p' "/proc/$pid/maps" |
        grep -E '/(libQt6(Core|Gui|Widgets|XcbQpa)\.so\.6|libqxcb\.so|libjpeg\.so\.62)$' | sort -u) ||
        true
    if [ "$(grep -c . <<<"$from_bundle")" -eq 6 ] && ! grep -qv "^$libs/" <<<"$from_bundle"; then
        pass "loaded from the bundle: Qt, its xcb plugin and libjpeg"
    else fail "loaded" "$(tr '\n' ' ' <<<"$from_bundle")"; fi
    if why=$(check_window_icons "$WINDOW" 16 32 48 256); then pass "window icon: 16, 32, 48 and 256 pixels"
    else fail "window icon" "$why"; fi

    click_button
    finish "$COMPLETION_TITLE"
    if [ "$TITLE_AT_BOX" != "$LAST_TITLE" ]; then fail "install" "$TITLE_AT_BOX"
    elif [ "$STATUS" -ne 0 ]; then fail "install" "exit status $STATUS: $(head -3 "$game.err")"
    elif ! "$HELPERS/check-game-folder" strips "$game" >"$work/check" 2>&1; then
        fail "install" "the bitmaps are wrong: $(grep -v 'differs from the JPEG' "$work/check" | head -3)"
    else pass "install: exit status 0, sixteen correct bitmaps in the game folder"; fi
else
    wait_for_end "$INSTALLER_PID" 1 || true
    fail "window" "none appeared: $(head -3 "$game.err")"
fi
exit $failed
