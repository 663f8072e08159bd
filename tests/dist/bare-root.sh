#!/bin/bash
# Makes the bare desktop that the Linux bundle is tried on: a minimal Debian root of the machine's
# release, holding only the packages that provide the base system of packaging/base-libraries, and
# a font. Made once and kept in ROOT (tools/debian-root.sh).
#   bare-root.sh ROOT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../packaging/libraries.sh
source "$here/../../packaging/libraries.sh"

# shellcheck source=/dev/null
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$suite" ] || { echo "bare-root: /etc/os-release names no Debian release" >&2; exit 1; }
exec "$here/../../tools/debian-root.sh" "$1" "$suite" "${base_packages[@]}" fonts-dejavu-core
