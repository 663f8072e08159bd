#!/bin/bash
# A power cut the moment the completion box shows: what the disk holds then is what the player
# finds after the reboot. The game lies on an ext4 file system of its own, in an image file on a
# loop device, with old bitmaps in all sixteen places; the image is copied, unsynced, as soon as
# the box shows, then checked as a reboot would (e2fsck, a read-only mount). A round keeps its
# bitmaps when all sixteen in the copy are the new ones.
#   power-cut.sh BUILD-DIR KIND [ROUNDS [INSTALLER]]
# BUILD-DIR is the Linux build (its sample textures and test pictures). KIND:
#   linux     the Linux installer (INSTALLER, by default BUILD-DIR's);
#   windows   the .exe under Wine (INSTALLER, by default build-windows' beside this checkout);
#   unsynced  the control: the Linux installer with every fsync taken away (eatmydata), which
#             must lose bitmaps, or the method could not tell a durable run from a lucky one.
# An INSTALLER given is named as the build names it (zephrane-graphics, zephrane-graphics.exe).
# Run by hand, as root (loop devices and mounts). Exits 0 when every round kept its bitmaps (for
# the control: when every round lost some).
set -euo pipefail
build=$(cd "$1" && pwd)
kind=$2
rounds=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
case $kind in
    linux | unsynced) installer=${4:-$build/game/zephrane-graphics} ;;
    windows) installer=${4:-$here/../../build-windows/zephrane-graphics.exe} ;;
    *)
        echo "power-cut: KIND is linux, windows or unsynced, not $kind" >&2
        exit 2
        ;;
esac
installer=$(realpath "$installer")
[ "$(id -u)" = 0 ] || { echo "power-cut: run it as root (loop devices, mounts)" >&2; exit 2; }
packages="e2fsprogs util-linux"
[ "$kind" = unsynced ] && packages="$packages eatmydata"
# shellcheck disable=SC2086
"$here/../../tools/setup.sh" $packages
# shellcheck source=../display.sh
source "$here/../display.sh"
use_build "$build"

work=$(mktemp -d)
disk=$work/disk.img copy=$work/copy.img
live=$work/live checked=$work/checked
mkdir "$live" "$checked"
loop=""
release() {
    mountpoint -q "$live" && umount "$live"
    mountpoint -q "$checked" && umount "$checked"
    [ -n "$loop" ] && losetup -d "$loop"
    loop=""
}
# Each step of the clean-up is tried, whatever the one before it gave.
trap 'set +e; stop_wine; stop_display; release; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
start_display
default_launcher "$installer"
! is_exe "$installer" || prepare_wine "$work/prefix"
[ "$kind" != unsynced ] || LAUNCHER=(eatmydata)

"$HELPERS/make-test-pictures" corpus "$work/corpus"
old=$work/corpus/bmp-24-bit
# The game with its fifteen JPEG textures, the installer, and another valid picture in every
# place of a bitmap.
new_game() {
    make_game "$1" "$installer"
    for name in "${OUTPUTS[@]}"; do cp "$old" "$1/Graphics/$name.bmp"; done
}

# The new bitmaps, from a whole run of the same installer on an ordinary folder.
new_game "$work/reference"
start_installer "$work/reference" "${LAUNCHER[@]}"
click_button
finish "$COMPLETION_TITLE"
[ "$STATUS" -eq 0 ] || { echo "power-cut: the reference run failed"; cat "$work/reference.err"; exit 1; }

kept=0 lost_rounds=0 failed_runs=0 copy_ms=0
for ((round = 1; round <= rounds; round++)); do
    # A fresh file system each round, its inode tables and journal written at once, so that no
    # background initialisation writes to the disk while it is copied.
    rm -f "$disk" "$copy"
    truncate -s 32M "$disk"
    mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$disk"
    loop=$(losetup -f --show "$disk")
    mount "$loop" "$live"
    game=$live/game
    new_game "$game"
    sync
    start_installer "$game" "${LAUNCHER[@]}"
    click_button
    # The power goes the moment the box shows: the image file holds what the loop device has
    # written, as a disk would. The loop device itself would show the file system's own cache.
    completed=no
    if wait_for_box "$COMPLETION_TITLE"; then
        copy_started=$(date +%s%N)
        cp --sparse=always "$disk" "$copy"
        copy_ms=$((copy_ms + ($(date +%s%N) - copy_started) / 1000000))
        dismiss "$BOX"
        wait_for_end "$INSTALLER_PID"
        wait_until_gone "$WINDOW"
        completed=yes
    else
        wait_for_end "$INSTALLER_PID" 1 || true
    fi
    # Wine's server and desktop keep files of the game open after it has ended.
    if is_exe "$installer"; then wineserver -k && wineserver -w; fi
    release
    if [ "$completed" = no ] || [ "$STATUS" -ne 0 ]; then
        echo "round $round: the run did not complete (exit status $STATUS)"
        failed_runs=$((failed_runs + 1))
        continue
    fi

    # The reboot: the journal replayed and the file system mended, then mounted read-only.
    fsck_status=0
    e2fsck -fy "$copy" >"$work/fsck.log" 2>&1 || fsck_status=$?
    if [ "$fsck_status" -ge 4 ]; then
        echo "round $round: e2fsck could not mend the copy (status $fsck_status)"
        cat "$work/fsck.log"
        lost_rounds=$((lost_rounds + 1))
        continue
    fi
    mount -o ro,loop "$copy" "$checked"
    new=0 old_kept=() torn=() missing=()
    for name in "${OUTPUTS[@]}"; do
        file=$checked/game/Graphics/$name.bmp
        if [ ! -e "$file" ]; then missing+=("$name")
        elif cmp -s "$file" "$work/reference/Graphics/$name.bmp"; then new=$((new + 1))
        elif cmp -s "$file" "$old"; then old_kept+=("$name")
        else torn+=("$name"); fi
    done
    temporaries=$(find "$checked/game" -name '*.zephrane-*.tmp' -printf '%P ')
    umount "$checked"
    if [ "$new" = 16 ]; then
        kept=$((kept + 1))
        echo "round $round: all sixteen new"
    else
        lost_rounds=$((lost_rounds + 1))
        echo "round $round: $new new; old: ${old_kept[*]:-none}; torn: ${torn[*]:-none};" \
            "missing: ${missing[*]:-none}; temporaries: ${temporaries:-none}"
    fi
done

echo "power-cut ($kind): the new bitmaps kept in $kept of $rounds rounds, lost in $lost_rounds," \
    "$failed_runs runs did not complete; a copy took $((copy_ms / rounds)) ms on average"
[ "$failed_runs" = 0 ] || exit 1
if [ "$kind" = unsynced ]; then [ "$lost_rounds" = "$rounds" ]; else [ "$kept" = "$rounds" ]; fi
