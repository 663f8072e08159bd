#!/bin/sh
# Installs the Debian packages that the build and the tests need, when any is missing.
#   setup.sh [--sources] [PACKAGE...]
# --sources: Debian's source packages are wanted too (apt-get source); when apt has no deb-src
# entry, one is added with the same archives as the machine's deb entries.
set -eu
sources=""
if [ "${1:-}" = --sources ]; then
    sources=yes
    shift
fi
packages="cmake ninja-build g++ make qt6-base-dev libgl-dev libgtest-dev libgmock-dev \
libbenchmark-dev xvfb xauth fonts-dejavu-core libjpeg62-turbo-dev \
time procps libxcb1-dev zlib1g-dev weston x11-xserver-utils python3-pyatspi at-spi2-core \
dbus-daemon strace python3-pytest python3-xlib python3-pil python3-pytest-timeout samba smbnetfs $*"
missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
        missing="$missing $package"
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
apt=/etc/apt
update=""
if [ -n "$sources" ]; then
    if ! grep -qs '^[[:space:]]*deb-src[[:space:]]' $apt/sources.list $apt/sources.list.d/*.list &&
        ! grep -qsi '^Types:.*deb-src' $apt/sources.list.d/*.sources; then
        if [ -f $apt/sources.list.d/debian.sources ]; then
            echo "Adding Debian's source archives: $apt/sources.list.d/zephrane-deb-src.sources"
            sed 's/^Types:.*/Types: deb-src/' $apt/sources.list.d/debian.sources |
                $sudo tee $apt/sources.list.d/zephrane-deb-src.sources >/dev/null
        elif grep -qs '^[[:space:]]*deb[[:space:]]' $apt/sources.list; then
            echo "Adding Debian's source archives: $apt/sources.list.d/zephrane-deb-src.list"
            sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' $apt/sources.list |
                $sudo tee $apt/sources.list.d/zephrane-deb-src.list >/dev/null
        else
            echo "No Debian archive in $apt to take the source archives from" >&2
            exit 1
        fi
        update=yes
    fi
    # An entry that apt has not fetched yet (added by hand, or by a run cut short).
    ls /var/lib/apt/lists/*_source_Sources* >/dev/null 2>&1 || update=yes
fi

[ -z "$missing" ] && [ -z "$update" ] && exit 0
export DEBIAN_FRONTEND=noninteractive
# apt-get's own progress shows, so that a first run that takes minutes is seen to move.
echo "Fetching the Debian package lists (apt-get update)"
$sudo apt-get update
[ -z "$missing" ] && exit 0
echo "Installing the missing Debian packages (apt-get install):$missing"
# shellcheck disable=SC2086
$sudo apt-get install -y --no-install-recommends $missing
