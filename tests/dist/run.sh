#!/bin/bash
# The tests of the archives that make dist makes: both built again from two clean clones and
# compared (reproducible.sh); the Linux bundle's files, README, notices and libraries with the
# system's Qt hidden (linux-bundle.sh); the Windows zip, unsigned and signed with a throwaway
# certificate (windows-zip.sh); the bills of materials in both against the SPDX schema, their
# files and libraries (bill-of-materials.py), and how they read the licences of Debian's
# copyright files (licence-expressions.py). Then the archives' programs in a window, through the
# harness (pytest): the bundle with the system's Qt hidden, on a bare Debian desktop (its root
# made by bare-root.sh and kept in LINUX_BUILD/bare-root) and on Wayland, XWayland, through the
# dynamic loader and to a screen reader (../e2e/test_desktops.py); the signed .exe under Wine.
#   run.sh DIST LINUX_BUILD WINDOWS_BUILD VERSION
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dist=$(realpath "$1") linux=$(realpath "$2") windows=$(realpath "$3") version=$4
work=$(mktemp -d /tmp/zephrane-dist-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
tarball=$dist/zephrane-graphics-$version-linux-x86_64.tar.gz
zip=zephrane-graphics-$version-windows-x86_64.zip
status=0
step() {
    local what=$1 started=$SECONDS
    shift
    echo "== $what"
    "$@" || status=1
    echo "($what: $((SECONDS - started)) s)"
}

step "the archives from two clean clones" "$here/reproducible.sh" "$dist" "$windows" "$version"

step "licences read from Debian's copyright files" "$here/licence-expressions.py"
step "the bills of materials" "$here/bill-of-materials.py" "$here/spdx/spdx-2.3-schema.json" \
    "$tarball" "$dist/$zip" "$windows" "$version"

step "the Linux bundle: its files, README, notices, libraries" "$here/linux-bundle.sh" "$tarball" "$linux" \
    "$version"

step "the bare desktop's root" "$here/bare-root.sh" "$linux/bare-root"

# A throwaway self-signed code-signing certificate, and make dist's signing with it.
sign() {
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
        -days 2 -subj "/CN=Zephrane graphics expander test signer" \
        -addext "extendedKeyUsage=codeSigning" >"$work/openssl.log" 2>&1 &&
        head -c 24 /dev/urandom | base64 >"$work/password" &&
        openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" \
            -out "$work/cert.p12" -passout "file:$work/password" >>"$work/openssl.log" 2>&1 || {
        echo "FAIL signing: no throwaway certificate: $(tail -3 "$work/openssl.log")"
        return 1
    }
    SIGN_PKCS12=$work/cert.p12 SIGN_PASSWORD_FILE=$work/password \
        "$here/../../packaging/make-dist.sh" "$linux" "$windows" "$work/signed" "$version" \
        >"$work/make-dist.log" 2>&1 || {
        echo "FAIL signing: make-dist.sh with the certificate: $(tail -3 "$work/make-dist.log")"
        return 1
    }
}
step "make dist with a throwaway certificate" sign

step "the Windows zip" "$here/windows-zip.sh" "$dist/$zip" "$work/signed/$zip" "$work/cert.pem" \
    "$windows" "$here/../../packaging/README-windows.txt" "$version"

# As tests/e2e/test_desktops.py drives the plain build, and test_archives.py.
in_a_window() {
    (cd "$here/.." && /usr/bin/python3 -m pytest -v e2e/test_desktops.py dist/test_archives.py \
        --linux-build "$linux" --linux-bundle "$tarball" --signed-zip "$work/signed/$zip" \
        --bare-root "$linux/bare-root")
}
step "the archives' programs in a window (pytest)" in_a_window
exit $status
