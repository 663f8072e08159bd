#!/bin/bash
# install-once INSTALL-ONCE GAME: on a copy of the game's textures the driver writes all sixteen
# bitmaps and exits 0; on a folder without textures it reports the failure, writes nothing and
# exits non-zero, so that a timing never counts a failed run as a fast one.
set -euo pipefail
driver=$1
game=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/full" "$work/empty/Graphics/Real" "$work/empty/Graphics/Wierd"
cp -r "$game/Graphics" "$work/full/"
rm -f "$work"/full/Graphics/*.bmp "$work"/full/Graphics/*/*.bmp

"$driver" "$work/full"
written=$(find "$work/full/Graphics" -name '*.bmp' | wc -l)
[ "$written" -eq 16 ] || { echo "wrote $written bitmaps, not 16" >&2; exit 1; }

status=0
"$driver" "$work/empty" 2>"$work/error" || status=$?
[ "$status" -ne 0 ] || { echo "a folder without textures ended with 0" >&2; exit 1; }
grep -q "X.bmp" "$work/error" || { echo "the failure was not reported" >&2; exit 1; }
[ -z "$(find "$work/empty" -name '*.bmp')" ] || { echo "bitmaps written on a failed run" >&2; exit 1; }
