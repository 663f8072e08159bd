#!/bin/bash
# The tests of the archives that make dist makes: the Linux bundle (linux-bundle.sh) and the
# Windows zip (windows-zip.sh).
#   run.sh DIST LINUX_BUILD WINDOWS_BUILD VERSION
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dist=$1 linux=$2 windows=$3 version=$4
status=0
echo "== the Linux bundle"
"$here/linux-bundle.sh" "$dist/zephrane-graphics-$version-linux-x86_64.tar.gz" \
    "$linux/game/Graphics" "$linux/tests/check-game-folder" "$linux/game/zephrane-graphics" ||
    status=1
echo "== the Windows zip"
"$here/windows-zip.sh" "$dist/zephrane-graphics-$version-windows-x86_64.zip" "$windows" \
    "$here/../../packaging/README.txt" || status=1
exit $status
