#!/bin/bash
# Makes the bare desktop that the Linux bundle is tried on: a minimal Debian root
# (debootstrap --variant=minbase) of the machine's release, holding only the packages that provide
# the base system of packaging/base-libraries, and a font. Made once and kept in ROOT; made again
# when the package list, the release, the archive or this script changes.
#   bare-root.sh ROOT
set -euo pipefail
trap 'echo "bare-root: failed at line $LINENO" >&2' ERR
root=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../packaging/libraries.sh
source "$here/../../packaging/libraries.sh"

# shellcheck source=/dev/null
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$suite" ] || { echo "bare-root: /etc/os-release names no Debian release" >&2; exit 1; }
# The archive that the machine's own apt uses, so that a mirror or a proxy in front of it serves.
mirror=$(sed -n 's/^URIs:[[:space:]]*\(\S*\/debian\)\/*$/\1/p' /etc/apt/sources.list.d/*.sources \
    2>/dev/null | head -1)
mirror=${mirror:-http://deb.debian.org/debian}
packages=$(printf '%s\n' "${base_packages[@]}" fonts-dejavu-core | sort -u | paste -sd, -)
recipe="$suite $mirror $packages $(cksum <"$0")"

if [ -f "$root/.zephrane-root" ] && [ "$(cat "$root/.zephrane-root")" = "$recipe" ]; then
    exit 0
fi
echo "Making the bare desktop root in $root: Debian $suite minbase with $packages"
# Never into a file system that a run cut short left mounted there (debootstrap mounts /proc).
remove() {
    { grep -o " $1/[^ ]*" /proc/mounts || true; } | sort -r | xargs -r umount -l
    rm -rf --one-file-system "$1"
}
remove "$root"
remove "$root.new"
mkdir -p "$(dirname "$root")"
if ! debootstrap --variant=minbase --include="$packages" "$suite" "$root.new" "$mirror" \
    >"$root.log" 2>&1; then
    echo "bare-root: debootstrap failed; the end of $root.log:" >&2
    tail -n 20 "$root.log" >&2
    remove "$root.new"
    exit 1
fi
# Only what a desktop's packages put there: no package cache, no apt lists.
rm -rf "$root.new"/var/cache/apt/archives/*.deb "$root.new"/var/lib/apt/lists/*
echo "$recipe" >"$root.new/.zephrane-root"
mv "$root.new" "$root"
