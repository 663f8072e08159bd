#!/bin/sh
# Installs the Debian packages that the build and the tests need, when any is missing.
set -eu
packages="cmake ninja-build g++ make qt6-base-dev libgl-dev libgtest-dev libgmock-dev \
libbenchmark-dev xvfb xdotool x11-utils fonts-dejavu-core libjpeg62-turbo-dev \
time procps zlib1g-dev $*"
missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
        missing="$missing $package"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing
