#!/bin/bash
# Makes the archives that the game's makers ship with the game:
#   make-dist.sh LINUX_BUILD WINDOWS_BUILD OUT VERSION
# OUT/zephrane-graphics-VERSION-windows-x86_64.zip: the .exe and the README.
# OUT/zephrane-graphics-VERSION-linux-x86_64.tar.gz: the executable, qt.conf, the README and
# zephrane-graphics-libs/, which holds every library and the xcb platform plugin that they need
# beyond the base system (base-libraries); the executable and the plugin find it through run
# paths relative to themselves ($ORIGIN), and Qt finds the plugin through qt.conf.
# shellcheck disable=SC2016 # $ORIGIN in a run path is the loader's, not the shell's
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
linux=$1 windows=$2 out=$3 version=$4
# shellcheck source=libraries.sh
source "$here/libraries.sh"

fail() {
    echo "make-dist: $*" >&2
    exit 1
}

program=$linux/game/zephrane-graphics
exe=$windows/zephrane-graphics.exe
plugin=$(qtpaths6 --query QT_INSTALL_PLUGINS)/platforms/libqxcb.so
for file in "$program" "$exe" "$plugin"; do [ -f "$file" ] || fail "$file is missing"; done

mkdir -p "$out"
out=$(realpath "$out")
stage=$(mktemp -d "$out/.stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
# Archives that depend on the sources alone, not on when they were made.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct 2>/dev/null || date +%s)}

# Every library that the program and the plugin need, and those need in turn, except the base
# system and what only the base system needs; as "soname path" lines.
declare -A bundled=()
queue=("$program" "$plugin")
while [ ${#queue[@]} -gt 0 ]; do
    object=${queue[0]}
    queue=("${queue[@]:1}")
    declare -A path_of=()
    while read -r soname path; do path_of[$soname]=$path; done < <(resolved "$object")
    for soname in $(needed "$object"); do
        is_base "$soname" && continue
        [ -n "${bundled[$soname]:-}" ] && continue
        path=${path_of[$soname]:-not-found}
        [ "$path" != not-found ] || fail "$object needs $soname, which ldd cannot find"
        bundled[$soname]=$path
        queue+=("$path")
    done
    unset path_of
done

# The Linux bundle.
name=zephrane-graphics-$version-linux-x86_64
top=$stage/$name
libs=$top/zephrane-graphics-libs
mkdir -p "$libs/plugins/platforms"
cp "$program" "$top/zephrane-graphics"
strip --strip-unneeded "$top/zephrane-graphics"
patchelf --set-rpath '$ORIGIN/zephrane-graphics-libs' "$top/zephrane-graphics"
for soname in "${!bundled[@]}"; do
    cp -L "${bundled[$soname]}" "$libs/$soname"
    chmod 644 "$libs/$soname"
    # Each finds its own dependencies beside itself: a run path serves only its own object.
    patchelf --set-rpath '$ORIGIN' "$libs/$soname"
done
cp "$plugin" "$libs/plugins/platforms/"
patchelf --set-rpath '$ORIGIN/../..' "$libs/plugins/platforms/libqxcb.so"
printf '[Paths]\nPrefix = zephrane-graphics-libs\nPlugins = plugins\n' >"$top/qt.conf"
cp "$here/README.txt" "$top/zephrane-graphics-README.txt"
find "$top" -exec touch -h -d "@$epoch" {} +
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" -C "$stage" -cf - "$name" |
    gzip -9n >"$out/$name.tar.gz"

# The Windows zip; the README with the line ends that every Windows editor reads.
name=zephrane-graphics-$version-windows-x86_64
mkdir "$stage/$name"
cp "$exe" "$stage/$name/"
sed 's/$/\r/' "$here/README.txt" >"$stage/$name/zephrane-graphics-README.txt"
find "$stage/$name" -exec touch -d "@$epoch" {} +
rm -f "$out/$name.zip"
(cd "$stage" && TZ=UTC zip -q -X -9 -r "$out/$name.zip" "$name")

echo "Bundled libraries:"
printf '  %s\n' "${!bundled[@]}" | sort
echo "Newest runtime versions the bundle asks for (the README names them):" "$(
    newest_runtime_versions "$top/zephrane-graphics" "$libs"/*.so* "$libs"/plugins/platforms/*.so |
        tr '\n' ' ')"
ls -l "$out"/*.tar.gz "$out"/*.zip
