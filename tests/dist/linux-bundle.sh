#!/bin/bash
# The Linux bundle as a game's makers ship it: unpacked into a game folder, as its README says, its
# README and notices, and what it needs where the system's Qt and libjpeg seem absent: in a
# private mount namespace with its Qt libraries, its Qt plugins and libjpeg covered over
# (tests/harness/namespace.py). It must need nothing outside the base system but what it carries.
# Its whole install there, a real window and a real click, is test_archives.py's.
#   linux-bundle.sh ARCHIVE LINUX_BUILD VERSION
set -euo pipefail
archive=$1 version=$3
here=$(cd "$(dirname "$0")" && pwd)
bare=$2/game/zephrane-graphics
# shellcheck source=../../packaging/libraries.sh
source "$here/../../packaging/libraries.sh"
# shellcheck source=notices.sh
source "$here/notices.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
pass() { echo "PASS $1"; }
fail() {
    echo "FAIL $1: $2"
    failed=1
}

# Runs a command with the system's Qt and libjpeg hidden.
without_system_qt() {
    unshare -m /usr/bin/python3 "$here/../harness/namespace.py" --without-system-qt -- "$@"
}
plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS)

echo "== the bundle, unpacked into a game folder"
listing=$(tar -tzf "$archive" | grep -v '^zephrane-graphics-libs/.' | sort) || true
expected=$(printf '%s\n' qt.conf zephrane-graphics zephrane-graphics-README.txt \
    zephrane-graphics-THIRD-PARTY-NOTICES.txt zephrane-graphics-libs/ zephrane-graphics.spdx.json)
if [ "$listing" = "$expected" ]; then pass "archive: the executable beside its own, at the top"
else fail "archive" "holds $(tr '\n' ' ' <<<"$listing")"; fi
game="$work/Zephrane Spiel ä"
mkdir "$game"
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

echo "== with the system's Qt and libjpeg hidden"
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

exit $failed
