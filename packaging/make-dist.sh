#!/bin/bash
# Makes the archives that the game's makers ship with the game:
#   make-dist.sh LINUX_BUILD WINDOWS_BUILD OUT VERSION
# OUT/zephrane-graphics-VERSION-windows-x86_64.zip: the .exe, its README, its notices and its
# bill of materials (zephrane-graphics.spdx.json, SPDX 2.3).
# OUT/zephrane-graphics-VERSION-linux-x86_64.tar.gz: the executable, qt.conf, the README, the
# notices, the bill of materials and zephrane-graphics-libs/, which holds every library and the
# xcb platform plugin that they need beyond the base system (base-libraries); the executable and
# the plugin find it through run paths relative to themselves ($ORIGIN), whatever LD_LIBRARY_PATH
# says, and the program sends Qt to the plugin folder beside it (qt.conf marks the bundle).
# Both hold their files at the top, to be unpacked into the game's folder as they are. The same
# sources and packages give the same archives, byte for byte.
# Signing the .exe (Authenticode, osslsigncode): SIGN_PKCS12=FILE and SIGN_PASSWORD_FILE=FILE in
# the environment, and SIGN_TIMESTAMP_URL=URL for an RFC 3161 timestamp.
# shellcheck disable=SC2016 # $ORIGIN in a run path is the loader's, not the shell's
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
linux=$(realpath "$1") windows=$(realpath "$2") out=$3 version=$4
# shellcheck source=libraries.sh
source "$here/libraries.sh"
export LC_ALL=C

fail() {
    echo "make-dist: $*" >&2
    exit 1
}

program=$linux/game/zephrane-graphics
exe=$windows/zephrane-graphics.exe
link_map=$windows/zephrane-graphics.map
plugin=$(qtpaths6 --query QT_INSTALL_PLUGINS)/platforms/libqxcb.so
for file in "$program" "$exe" "$link_map" "$plugin" "$here/../LICENSE"; do
    [ -f "$file" ] || fail "$file is missing"
done
if [ -n "${SIGN_PKCS12:-}" ]; then
    [ -f "$SIGN_PKCS12" ] || fail "the certificate SIGN_PKCS12=$SIGN_PKCS12 is missing"
    [ -f "${SIGN_PASSWORD_FILE:-}" ] ||
        fail "SIGN_PASSWORD_FILE must name the file that holds the password of $SIGN_PKCS12"
fi

mkdir -p "$out"
out=$(realpath "$out")
stage=$(mktemp -d "$out/.stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
# Archives that depend on the sources alone, not on when they were made.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct 2>/dev/null || date +%s)}
# The bills of materials are named after the commit; outside a clone, after their files.
commit=$(git -C "$here" rev-parse HEAD 2>/dev/null || true)

# The README of the archive for PLATFORM, "linux" or "windows", with the version filled in.
readme() {
    sed "s/@VERSION@/$version/g" "$here/README-$1.txt"
}

# ---- Licence notices

# Prints "package version source source-version architecture" of the installed PACKAGE.
package_record() {
    dpkg-query -W -f='${Package} ${Version} ${source:Package} ${source:Version} ${Architecture}\n' \
        "$1"
}

# The records that both the notices and the bill of materials of an archive are made from: from
# lines "FILE PACKAGE" on standard input (debian_packages.py), where FILE is in the archive or
# linked into the program and PACKAGE is an installed Debian package or "libjpeg-turbo-mingw", the
# build of tools/build-libjpeg-mingw.sh, one line "FILE PACKAGE NAME VERSION ARCHITECTURE SOURCE
# SOURCE-VERSION COPYRIGHT-FILE" a file, tab-separated.
library_records() {
    local file package name pkgversion source srcversion arch copyright
    local -A record_of=()
    while read -r file package; do
        if [ "$package" = libjpeg-turbo-mingw ]; then
            record_of[$package]="libjpeg-turbo $jpeg_version $jpeg_source $jpeg_version source"
        elif [ -z "${record_of[$package]:-}" ]; then
            record_of[$package]=$(package_record "$package")
        fi
        read -r name pkgversion source srcversion arch <<<"${record_of[$package]}"
        copyright=/usr/share/doc/$name/copyright
        [ "$package" = libjpeg-turbo-mingw ] && copyright=$jpeg_tree/debian/copyright
        [ -f "$copyright" ] || fail "$package has no $copyright"
        printf '%s\t' "$file" "$package" "$name" "$pkgversion" "$arch" "$source" "$srcversion"
        printf '%s\n' "$copyright"
    done
}

# Writes the notices of one archive to standard output, from its records (library_records) on
# standard input. TITLE is the archive's own part.
write_notices() {
    local title=$1 file package other name pkgversion source srcversion arch copyright
    local -A files_of=() record_of=() copyright_of=()
    while IFS=$'\t' read -r file package name pkgversion arch source srcversion copyright; do
        files_of[$package]+="$file"$'\n'
        record_of[$package]="$name $pkgversion $source $srcversion"
        copyright_of[$package]=$copyright
    done

    cat <<EOF
Zephrane graphics file expander $version: third-party notices
$(printf '=%.0s' $(seq 62))

$title

It uses libjpeg-turbo. This software is based in part on the work of the
Independent JPEG Group.

Every library below is used under its own licence, given in full in part 3.
Where a licence (the GNU LGPL among them) asks for the source, it is the Debian
source package named beside the library, in the very version named:
"apt-get source NAME=VERSION" on Debian, or
https://snapshot.debian.org/package/NAME/VERSION/ (the version without its
epoch, "1:").


1. zephrane-graphics, the Zephrane graphics file expander
---------------------------------------------------------

$(cat "$here/../LICENSE")


2. The libraries, by file
-------------------------
EOF
    # By package, in the order of their first file.
    for package in $(for other in "${!files_of[@]}"; do
        printf '%s %s\n' "$(head -1 <<<"${files_of[$other]}")" "$other"
    done | sort | cut -d' ' -f2); do
        read -r name pkgversion source srcversion <<<"${record_of[$package]}"
        echo
        sed '/^$/d; s/^libpthread\.a$/& (winpthreads)/; s/^/  /' <<<"${files_of[$package]}"
        if [ "$package" = libjpeg-turbo-mingw ]; then
            echo "    built by tools/build-libjpeg-mingw.sh from Debian's source package"
            echo "    $source $srcversion"
        else
            echo "    from the Debian package $name $pkgversion,"
            echo "    source package $source $srcversion"
        fi
    done

    cat <<EOF


3. The libraries' copyright and licence terms
---------------------------------------------

Each package's copyright file, as Debian ships it; packages of one source with the
same file share one copy.
EOF
    local -A printed=() referred=()
    local sum text
    for package in $(printf '%s\n' "${!files_of[@]}" | sort); do
        sum=$(sha256sum <"${copyright_of[$package]}" | cut -d' ' -f1)
        [ -n "${printed[$sum]:-}" ] && continue
        printed[$sum]=yes
        local sharing=()
        for other in $(printf '%s\n' "${!files_of[@]}" | sort); do
            [ "$(sha256sum <"${copyright_of[$other]}" | cut -d' ' -f1)" = "$sum" ] &&
                sharing+=("${record_of[$other]%% *}")
        done
        read -r name pkgversion source srcversion <<<"${record_of[$package]}"
        echo
        echo "==== ${sharing[*]} (source $source $srcversion)"
        echo
        cat "${copyright_of[$package]}"
        for text in $(grep -Eo '/usr/share/common-licenses/[A-Za-z0-9+-]+(\.[0-9]+)*' \
            "${copyright_of[$package]}" | sed 's/\.$//' | sort -u); do
            # GPL and LGPL are links to the newest of their versions: each text once.
            [ -f "$text" ] && referred[$(realpath "$text")]=yes
        done
        if [ "$package" = libjpeg-turbo-mingw ]; then
            echo
            echo "==== libjpeg-turbo's own licence (LICENSE.md of its source)"
            echo
            cat "$jpeg_tree/LICENSE.md"
            echo
            echo "==== The Independent JPEG Group's terms (README.ijg of its source)"
            echo
            awk '/^LEGAL ISSUES$/ { on = 1 } /^REFERENCES$/ { on = 0 } on' "$jpeg_tree/README.ijg"
        fi
        if [ "$source" = icu ]; then
            # Debian's copyright file calls ICU's licence MIT; the Unicode licence itself comes
            # with the same source's libicu-dev.
            local unicode
            unicode=$(dpkg -L "libicu-dev" 2>/dev/null | grep -E '^/usr/share/icu/[^/]+/LICENSE$' |
                head -1)
            if [ -z "$unicode" ] ||
                [ "$(package_record libicu-dev | cut -d' ' -f4)" != "$srcversion" ]; then
                fail "ICU's Unicode licence needs libicu-dev $srcversion installed"
            fi
            echo
            echo "==== ICU's licence, the Unicode licence ($unicode of libicu-dev $srcversion)"
            echo
            cat "$unicode"
        fi
    done

    if [ ${#referred[@]} -gt 0 ]; then
        cat <<EOF


4. The licences that the copyright files above refer to
-------------------------------------------------------

As Debian ships them in /usr/share/common-licenses.
EOF
        for text in $(printf '%s\n' "${!referred[@]}" | sort); do
            echo
            echo "==== ${text##*/}"
            echo
            cat "$text"
        done
    fi
}

# The Debian source package of the Windows build's libjpeg-turbo (tools/build-libjpeg-mingw.sh).
jpeg_record=$(cut -d' ' -f1 "$windows/libjpeg-turbo/stamp" 2>/dev/null) ||
    fail "$windows/libjpeg-turbo/stamp is missing: make windows builds libjpeg-turbo"
jpeg_source=${jpeg_record%%=*} jpeg_version=${jpeg_record#*=}
set -- "$windows"/libjpeg-turbo/src/*/debian/copyright
[ -f "$1" ] || fail "no libjpeg-turbo source tree in $windows/libjpeg-turbo/src"
jpeg_tree=$(dirname "$(dirname "$1")")

# Writes TOP/zephrane-graphics.spdx.json, the bill of materials of the archive ARCHIVE whose
# files are those under TOP, from its RECORDS (library_records); LINK says how the libraries are
# linked, "dynamic" or "static". Last of the archive's files, as it holds their checksums.
bill_of_materials() {
    "$here/sbom.py" "$1" "$2" "$3" "$version" "$4" "$epoch" "$commit" \
        >"$2/zephrane-graphics.spdx.json" || fail "no bill of materials for $3"
}

# ---- The Linux bundle

# Every library that the program and the plugin need, and those need in turn, except the base
# system and what only the base system needs; as "soname path" lines.
declare -A bundled=()
queue=("$program" "$plugin")
while [ ${#queue[@]} -gt 0 ]; do
    object=${queue[0]}
    queue=("${queue[@]:1}")
    declare -A path_of=()
    while read -r soname path; do path_of[$soname]=$path; done < <(resolved "$object")
    for soname in $(needed "$object"); do
        is_base "$soname" && continue
        [ -n "${bundled[$soname]:-}" ] && continue
        path=${path_of[$soname]:-not-found}
        [ "$path" != not-found ] || fail "$object needs $soname, which ldd cannot find"
        bundled[$soname]=$path
        queue+=("$path")
    done
    unset path_of
done

name=zephrane-graphics-$version-linux-x86_64
top=$stage/$name
libs=$top/zephrane-graphics-libs
mkdir -p "$libs/plugins/platforms"
cp "$program" "$top/zephrane-graphics"
strip --strip-unneeded "$top/zephrane-graphics"
# Run paths of the old kind, DT_RPATH, which the loader searches before LD_LIBRARY_PATH: launchers
# and runtimes point that at the system's libraries, whose Qt would be taken over the bundle's
# (DT_RUNPATH comes after it). Replacing a library is still done in zephrane-graphics-libs.
patchelf --force-rpath --set-rpath '$ORIGIN/zephrane-graphics-libs' "$top/zephrane-graphics"
for soname in "${!bundled[@]}"; do
    cp -L "${bundled[$soname]}" "$libs/$soname"
    # Each finds its own dependencies beside itself: the loader takes a library's own run path
    # first, and the program's after it.
    patchelf --force-rpath --set-rpath '$ORIGIN' "$libs/$soname"
done
cp "$plugin" "$libs/plugins/platforms/"
patchelf --force-rpath --set-rpath '$ORIGIN/../..' "$libs/plugins/platforms/libqxcb.so"
printf '[Paths]\nPrefix = zephrane-graphics-libs\nPlugins = plugins\n' >"$top/qt.conf"
readme linux >"$top/zephrane-graphics-README.txt"
{
    for soname in "${!bundled[@]}"; do
        echo "zephrane-graphics-libs/$soname ${bundled[$soname]}"
    done
    echo "zephrane-graphics-libs/plugins/platforms/libqxcb.so $plugin"
} | "$here/debian_packages.py" holders | sort | library_records >"$stage/linux.records"
write_notices "This archive holds zephrane-graphics for Linux (x86-64), under the MIT
licence (part 1), and in zephrane-graphics-libs the libraries that it needs beyond
the base system of every Linux desktop, taken unchanged from Debian $(cut -d. -f1 /etc/debian_version)
(part 2); only their run paths are set, so that they find one another. The LGPL
lets you replace the Qt libraries: they are ordinary shared libraries, and a
compatible build of your own put in their place is used instead." \
    <"$stage/linux.records" >"$top/zephrane-graphics-THIRD-PARTY-NOTICES.txt"
bill_of_materials "$stage/linux.records" "$top" "$name.tar.gz" dynamic

# Modes and dates that do not depend on the umask or on when the files were made.
find "$top" -type d -exec chmod 755 {} + -o -type f -exec chmod 644 {} +
chmod 755 "$top/zephrane-graphics"
find "$top" -exec touch -h -d "@$epoch" {} +
(cd "$top" && tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
    --format=gnu -cf - -- *) | gzip -9n >"$out/$name.tar.gz"

# ---- The Windows zip

name=zephrane-graphics-$version-windows-x86_64
mkdir "$stage/$name"
cp "$exe" "$stage/$name/zephrane-graphics.exe"
if [ -n "${SIGN_PKCS12:-}" ]; then
    sign=(osslsigncode sign -pkcs12 "$SIGN_PKCS12" -readpass "$SIGN_PASSWORD_FILE" -h sha256
        -n "Zephrane graphics file expander")
    [ -n "${SIGN_TIMESTAMP_URL:-}" ] && sign+=(-ts "$SIGN_TIMESTAMP_URL")
    rm "$stage/$name/zephrane-graphics.exe"
    "${sign[@]}" -in "$exe" -out "$stage/$name/zephrane-graphics.exe" >"$stage/sign.log" 2>&1 ||
        fail "signing $exe failed: $(tail -3 "$stage/sign.log")"
fi
# What the linker took code from, as its map says.
"$here/debian_packages.py" linked "$link_map" | sort | library_records >"$stage/windows.records"
write_notices "This archive holds zephrane-graphics.exe for Windows (x86-64), under the MIT
licence (part 1). Linked into it are libjpeg-turbo, mingw-w64's runtime and
winpthreads, and the GCC runtime and C++ library (part 2), as the static
libraries named below." <"$stage/windows.records" | sed 's/$/\r/' \
    >"$stage/$name/zephrane-graphics-THIRD-PARTY-NOTICES.txt"
# The README and notices with the line ends that every Windows editor reads.
readme windows | sed 's/$/\r/' >"$stage/$name/zephrane-graphics-README.txt"
bill_of_materials "$stage/windows.records" "$stage/$name" "$name.zip" static
chmod 644 "$stage/$name"/*
chmod 755 "$stage/$name/zephrane-graphics.exe"
touch -d "@$epoch" "$stage/$name"/*
rm -f "$out/$name.zip"
(cd "$stage/$name" && TZ=UTC zip -q -X -9 "$out/$name.zip" zephrane-graphics.exe \
    zephrane-graphics-README.txt zephrane-graphics-THIRD-PARTY-NOTICES.txt \
    zephrane-graphics.spdx.json)

echo "Bundled libraries:"
printf '  %s\n' "${!bundled[@]}" | sort
echo "Newest runtime versions the bundle asks for (the README names them):" "$(
    newest_runtime_versions "$top/zephrane-graphics" "$libs"/*.so* "$libs"/plugins/platforms/*.so |
        tr '\n' ' ')"
[ -n "${SIGN_PKCS12:-}" ] && echo "The .exe is signed with $SIGN_PKCS12."
ls -l "$out"/*.tar.gz "$out"/*.zip
