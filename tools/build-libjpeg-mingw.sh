#!/bin/sh
# Builds Debian's libjpeg-turbo, the very version of the installed libjpeg62-turbo, as a static
# mingw-w64 library, so that the Windows build decodes JPEG exactly as the Linux build does.
#   build-libjpeg-mingw.sh OUT_DIR
# Result: OUT_DIR/install/include and OUT_DIR/install/lib/libjpeg.a. The build's output goes to
# OUT_DIR/build.log; a second run with the same version and the same recipe does nothing.
set -eu
[ $# -eq 1 ] || { echo "usage: $0 OUT_DIR" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$root/cmake/mingw-w64-x86_64.cmake
mkdir -p "$1"
out=$(cd "$1" && pwd)
log=$out/build.log

if ! version=$(dpkg-query -W -f='${source:Package}=${source:Version}' libjpeg62-turbo 2>/dev/null)
then
    echo "libjpeg62-turbo is not installed: it is the version to build for Windows" >&2
    exit 1
fi
package=${version%%=*}
# The recipe is this script and the toolchain: a change to either builds again.
recipe="$version $(cat "$0" "$toolchain" | cksum)"
if [ -f "$out/install/lib/libjpeg.a" ] && [ "$(cat "$out/stamp" 2>/dev/null)" = "$recipe" ]; then
    exit 0
fi

if ! apt-cache showsrc --only-source "$package" 2>/dev/null |
    grep -qx "Version: ${version#*=}"; then
    echo "Debian's source of $package ${version#*=} (the installed libjpeg62-turbo) is not" \
        "available to apt-get source: run tools/setup.sh --sources, or install the" \
        "libjpeg62-turbo that the archive now has" >&2
    exit 1
fi

echo "Building $package ${version#*=} from Debian's source for mingw-w64 in $out"
rm -rf "$out/src" "$out/build" "$out/install" "$out/stamp"
mkdir -p "$out/src"
: >"$log"
step() {
    what=$1
    shift
    echo "== $what: $*" >>"$log"
    if ! "$@" >>"$log" 2>&1; then
        echo "libjpeg-turbo: $what failed; the end of $log:" >&2
        tail -n 30 "$log" >&2
        exit 1
    fi
}
# dpkg-source unpacks it with Debian's patches applied.
fetch() (cd "$out/src" && apt-get source --only-source "$version")
step "apt-get source" fetch
set -- "$out"/src/*/CMakeLists.txt
[ -f "$1" ] || { echo "libjpeg-turbo: no source tree unpacked in $out/src" >&2; exit 1; }
source_dir=$(dirname "$1")

# The libjpeg 6b interface as Debian's libjpeg62-turbo has it (no WITH_JPEG7/8), its -O2, and
# SIMD that must be there: without nasm the configure fails instead of quietly building plain C.
step configure cmake -S "$source_dir" -B "$out/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS=-O2 \
    -DCMAKE_INSTALL_PREFIX="$out/install" -DCMAKE_INSTALL_LIBDIR:PATH=lib \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_SIMD=ON -DREQUIRE_SIMD=ON \
    -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF -DWITH_JPEG7=OFF -DWITH_JPEG8=OFF -DWITH_12BIT=OFF
step build cmake --build "$out/build"
step install cmake --install "$out/build"
echo "$recipe" >"$out/stamp"
