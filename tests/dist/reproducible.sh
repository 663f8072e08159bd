#!/bin/bash
# The archives built twice from clean clones of the current commit, in two folders of different
# names and depths, must be the same byte for byte. Each clone runs make dist as a game's maker
# would; the mingw libjpeg-turbo that WINDOWS_BUILD already holds is copied in rather than built
# twice more (it is the same recipe, and a build of its own takes minutes). When the working tree
# is that commit unchanged, the archives in DIST, made in its build folders, must be the same too.
#   reproducible.sh DIST WINDOWS_BUILD VERSION
set -euo pipefail
dist=$(realpath "$1") windows=$(realpath "$2") version=$3
here=$(cd "$(dirname "$0")" && pwd)
repo=$(git -C "$here" rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse HEAD)
work=$(mktemp -d /tmp/zephrane-reproducible.XXXXXX)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
since() { awk -v from="$1" -v to="$(now)" 'BEGIN { printf "%.0f", to - from }'; }

failed=0
clones=("$work/first" "$work/a/second-clone-elsewhere")
for clone in "${clones[@]}"; do
    started=$(now)
    mkdir -p "$(dirname "$clone")"
    if ! git clone -q --no-checkout "$repo" "$clone" || ! git -C "$clone" checkout -q "$commit"; then
        echo "FAIL reproducible: no clone of $commit in $clone"
        exit 1
    fi
    mkdir -p "$clone/build-windows"
    cp -a "$windows/libjpeg-turbo" "$clone/build-windows/"
    if ! make -C "$clone" dist >"$clone.log" 2>&1; then
        echo "FAIL reproducible: make dist in $clone failed; the end of its output:"
        tail -n 20 "$clone.log"
        exit 1
    fi
    echo "make dist in a clean clone ($clone): $(since "$started") s"
done

for archive in "zephrane-graphics-$version-linux-x86_64.tar.gz" \
    "zephrane-graphics-$version-windows-x86_64.zip"; do
    one=${clones[0]}/dist/$archive other=${clones[1]}/dist/$archive
    if cmp -s "$one" "$other"; then
        echo "PASS reproducible: $archive, $(stat -c %s "$one") bytes, the same from both clones"
        if [ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]; then
            echo "(the working tree has changes: its own $archive is not compared)"
        elif cmp -s "$one" "$dist/$archive"; then
            echo "PASS reproducible: $archive of the working tree's build folders is the same"
        else
            echo "FAIL reproducible: $archive of the working tree's build folders differs" \
                "(or make dist has not run since the last commit)"
            failed=1
        fi
        continue
    fi
    failed=1
    # Which files differ, to say where the build path or time got in.
    for side in one other; do
        mkdir -p "$work/$side"
        case $archive in
            *.zip) unzip -q "${!side}" -d "$work/$side" ;;
            *) tar -xzf "${!side}" -C "$work/$side" ;;
        esac
    done
    echo "FAIL reproducible: $archive differs between the clones:" \
        "$(diff -rq "$work/one" "$work/other" | head -5 | tr '\n' ' ')"
    rm -rf "$work/one" "$work/other"
done
exit $failed
