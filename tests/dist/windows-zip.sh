#!/bin/bash
# The Windows zip as a game's makers get it: the .exe, its README and its notices at the top; the
# .exe with the drawn icon among its resources and a header that names Windows 10 and no link
# time. Then the same zip made with a throwaway code-signing certificate: its .exe verifies
# against that certificate (and no longer once a byte of it is changed). Its icons and a whole
# install under Wine, a real window and a real click, are test_archives.py's.
#   windows-zip.sh ZIP SIGNED-ZIP CERTIFICATE WINDOWS_BUILD README VERSION
set -euo pipefail
zip=$(realpath "$1") signed_zip=$(realpath "$2") certificate=$(realpath "$3")
windows=$(realpath "$4") readme=$(realpath "$5") version=$6
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=notices.sh
source "$here/notices.sh"
work=$(mktemp -d /tmp/zephrane-zip.XXXXXX)
trap 'rm -rf "$work"' EXIT

failed=0
pass() { echo "PASS $1"; }
fail() {
    echo "FAIL $1: $2"
    failed=1
}

listing=$(unzip -Z1 "$zip" | sort)
expected=$(printf '%s\n' zephrane-graphics-README.txt zephrane-graphics-THIRD-PARTY-NOTICES.txt \
    zephrane-graphics.exe zephrane-graphics.spdx.json)
if [ "$listing" = "$expected" ]; then pass "zip: the .exe, its README, notices and SBOM, at the top"
else fail "zip" "holds $(tr '\n' ' ' <<<"$listing")"; fi
unzip -q "$zip" -d "$work/unsigned"
exe=$work/unsigned/zephrane-graphics.exe
if cmp -s "$exe" "$windows/zephrane-graphics.exe"; then pass "zip: the .exe is the build's"
else fail "zip" "the .exe differs from the build's"; fi
if cmp -s "$work/unsigned/zephrane-graphics-README.txt" \
    <(sed "s/@VERSION@/$version/g; s/\$/\r/" "$readme"); then
    pass "zip: the Windows README, with Windows line ends"
else fail "zip" "the README differs from $readme with version $version"; fi
if head -8 "$work/unsigned/zephrane-graphics-README.txt" | tr -d '\r' |
    grep -q "extract this zip into the game's folder"; then
    pass "README: its first lines say where the files go"
else fail "README" "its first lines do not say where the files go"; fi

# The notices: each runtime library linked in, by the package and version it came from, and the
# terms that libjpeg-turbo, the IJG, winpthreads and the GCC runtime ask for.
notices=$work/unsigned/zephrane-graphics-THIRD-PARTY-NOTICES.txt
gcc=x86_64-w64-mingw32-g++-posix
problems=()
for library in libstdc++.a libgcc.a libgcc_eh.a libmingwex.a "libpthread.a (winpthreads)"; do
    said=$(notice_package "$notices" "$library")
    file=$($gcc -print-file-name="${library%% *}")
    [ "$said" = "$(installed_package "$file")" ] ||
        problems+=("$library: \"${said:-nothing}\" rather than \"$(installed_package "$file")\"")
done
jpeg=$(cut -d' ' -f1 "$windows/libjpeg-turbo/stamp")
said=$(notice_package "$notices" libjpeg.a)
[ "$said" = "${jpeg%%=*} ${jpeg#*=}" ] || problems+=("libjpeg.a: \"$said\" rather than \"$jpeg\"")
if missing=$(notices_hold "$notices" "Copyright (c) The Zephrane graphics expander developers" \
    "This software is based in part on the work of the" "Independent JPEG Group" \
    "LEGAL ISSUES" "The Modified (3-clause) BSD License" "mingw-w64-libraries/winpthreads" \
    "GCC RUNTIME LIBRARY EXCEPTION"); then :
else problems+=("no \"$missing\""); fi
if [ "$(grep -c $'\r$' "$notices")" -ne "$(wc -l <"$notices")" ]; then
    problems+=("not every line ends in CR LF")
fi
if [ ${#problems[@]} -eq 0 ]; then
    pass "notices: libjpeg-turbo ${jpeg#*=} with the IJG's terms, winpthreads, the GCC runtime, ours"
else fail "notices" "$(printf '%s; ' "${problems[@]}")"; fi

header=$(x86_64-w64-mingw32-objdump -p "$exe" |
    awk '/^(Major|Minor)(OSystem|Subsystem)Version/ { printf "%s=%s ", $1, $2 }
         /^Time\/Date/ { $1 = ""; printf "time=%s ", substr($0, 2) }')
if [ "$header" = "time=Thu Jan 1 00:00:00 1970 MajorOSystemVersion=10 MinorOSystemVersion=0 MajorSubsystemVersion=10 MinorSubsystemVersion=0 " ]; then
    pass "PE header: OS and subsystem version 10.0, no link time"
else fail "PE header" "$header"; fi

# The icon group that Explorer shows: the first one, holding the drawn .ico's four images.
groups=$(wrestool -l --type=group_icon "$exe")
wrestool -x --type=group_icon --name=1 "$exe" -o "$work/group.ico" 2>/dev/null
drawn=$windows/icon/zephrane-graphics.ico
sizes=$(icotool -l "$work/group.ico" 2>&1 | sed -n 's/.*--width=\([0-9]*\) --height=\([0-9]*\) --bit-depth=32.*/\1x\2/p' |
    tr '\n' ' ')
if [ "$(grep -c . <<<"$groups")" -ne 1 ] || [[ $groups != *--name=1\ * ]]; then
    fail "icon resource" "icon groups: ${groups:-none}"
elif [ "$sizes" != "16x16 32x32 48x48 256x256 " ]; then fail "icon resource" "sizes: $sizes"
elif ! cmp -s -n "$(stat -c %s "$drawn")" "$work/group.ico" "$drawn"; then
    fail "icon resource" "not the drawn icon"
else pass "icon resource: group 1, the drawn icon at 16, 32, 48 and 256 pixels, 32-bit"; fi

echo "== the zip signed with a throwaway certificate"
unzip -q "$signed_zip" -d "$work/signed"
signed=$work/signed/zephrane-graphics.exe
if osslsigncode verify -CAfile "$certificate" -in "$signed" >"$work/verify" 2>&1 &&
    grep -q "Signature verification: ok" "$work/verify"; then
    pass "signature: verifies against the throwaway certificate"
else fail "signature" "$(grep -iE 'error|fail|verification' "$work/verify" | head -3 | tr '\n' ' ')"; fi
# One byte of the program's code changed, well before the signature at the end.
cp "$signed" "$work/tampered.exe"
printf '\x90' | dd of="$work/tampered.exe" bs=1 seek=4096 conv=notrunc status=none
if ! cmp -s "$signed" "$work/tampered.exe" &&
    ! osslsigncode verify -CAfile "$certificate" -in "$work/tampered.exe" >/dev/null 2>&1; then
    pass "signature: a changed byte no longer verifies"
else fail "signature" "a changed .exe still verifies"; fi

exit $failed
