#!/bin/bash
# Makes a minimal Debian root (debootstrap --variant=minbase) of a release with the packages given
# and what they depend on, from the archive that the machine's own apt uses. Made once and kept in
# ROOT; made again when the release, the packages, the archive or this script changes.
#   debian-root.sh ROOT RELEASE PACKAGE...
set -euo pipefail
trap 'echo "debian-root: failed at line $LINENO" >&2' ERR
# Absolute, as /proc/mounts names mounts.
root=$(realpath -m "$1")
suite=$2
shift 2
# The archive that the machine's own apt uses, so that a mirror or a proxy in front of it serves.
mirror=$(sed -n 's/^URIs:[[:space:]]*\(\S*\/debian\)\/*$/\1/p' /etc/apt/sources.list.d/*.sources \
    2>/dev/null | head -1)
mirror=${mirror:-http://deb.debian.org/debian}
packages=$(printf '%s\n' "$@" | sort -u | paste -sd, -)
recipe="$suite $mirror $packages $(cksum <"$0")"

if [ -f "$root/.zephrane-root" ] && [ "$(cat "$root/.zephrane-root")" = "$recipe" ]; then
    exit 0
fi
echo "Making a Debian $suite root in $root (debootstrap, a minute or two): minbase with $packages"
# Never into a file system that a run cut short left mounted there (debootstrap mounts /proc).
remove() {
    awk -v top="$1/" 'index($2, top) == 1 {print $2}' /proc/mounts | sort -r | xargs -r umount -l
    rm -rf --one-file-system "$1"
}
remove "$root"
remove "$root.new"
mkdir -p "$(dirname "$root")"
if ! debootstrap --variant=minbase --include="$packages" "$suite" "$root.new" "$mirror" \
    >"$root.log" 2>&1; then
    echo "debian-root: debootstrap failed; the end of $root.log:" >&2
    tail -n 20 "$root.log" >&2
    remove "$root.new"
    exit 1
fi
# Only what the packages put there: no package cache, no apt lists.
rm -rf "$root.new"/var/cache/apt/archives/*.deb "$root.new"/var/lib/apt/lists/*
echo "$recipe" >"$root.new/.zephrane-root"
mv "$root.new" "$root"
