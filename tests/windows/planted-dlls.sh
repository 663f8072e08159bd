#!/bin/bash
# DLLs that mod loaders and overlays leave in the game's folder, under the names of the system's
# own, must never run inside the installer. The names are those the .exe loads in a whole run
# (Wine's +loaddll trace); each in turn is planted beside it as a DLL that leaves NAME.ran when
# it is loaded, preferred over Wine's own (NAME=n,b, as Windows would prefer it), and the run
# must complete with no such mark. The control, the same program with the DLL search left as the
# system has it, runs a planted uxtheme.dll.
#   planted-dlls.sh WINDOWS_BUILD LINUX_BUILD
set -uo pipefail
windows=$(realpath "$1")
linux=$(realpath "$2")
exe=$windows/zephrane-graphics.exe
unguarded=$windows/zephrane-graphics-unguarded.exe
planted=$windows/tests/planted-dll.dll
check=$linux/tests/check-game-folder
samples=$linux/game/Graphics
title="Zephrane graphics file expander"

# Loaded before the program's first instruction, so out of any program's reach under Wine, whose
# loader takes a native-first name from the program's folder even where Windows keeps it to
# System32 (its known DLLs):
declare -A before_us=(
    [kernel32.dll]="the .exe's import"
    [msvcrt.dll]="the .exe's import"
    [user32.dll]="the .exe's import"
    [gdi32.dll]="the .exe's import"
    [kernelbase.dll]="an import of Wine's kernel32"
    [ucrtbase.dll]="an import of Wine's user32 and gdi32"
    [sechost.dll]="an import of Wine's user32 and advapi32"
    [advapi32.dll]="an import of Wine's user32 and gdi32"
    [version.dll]="an import of Wine's user32"
    [win32u.dll]="an import of Wine's user32 and gdi32"
    [zlib1.dll]="an import of Wine's user32"
    [imm32.dll]="loaded by Wine's user32 as it starts"
)

# shellcheck source=../display.sh
source "$(dirname "$0")/../display.sh"
work=$(mktemp -d /tmp/zephrane-planted.XXXXXX)
cleanup() {
    wineserver -k 2>/dev/null
    stop_display
    rm -rf "$work"
}
trap cleanup EXIT
start_display || exit 1
export WINEPREFIX=$work/prefix WINEDEBUG=-all
wineboot -i >/dev/null 2>&1

failed=0
pass() { echo "PASS $1"; }
fail() { echo "FAIL $1: $2"; failed=1; }

# A game folder with PROGRAM in it and, for each NAME after it, the marking DLL as NAME.
make_game() {
    local game=$1 program=$2 name
    shift 2
    mkdir -p "$game/Graphics/Real" "$game/Graphics/Wierd"
    (cd "$samples" && find . -name '*.jpg' -exec cp {} "$game/Graphics/{}" \;)
    cp "$program" "$game/zephrane-graphics.exe"
    for name in "$@"; do cp "$planted" "$game/$name"; done
}

# Runs the installer of GAME with the Wine overrides OVERRIDES, clicks, and dismisses the
# completion box; sets status (empty if the run never completed) and leaves standard error in
# $work/stderr. Bounded throughout: a planted DLL may hang the program.
install() {
    local game=$1 overrides=$2 pid main box
    status=""
    WINEDLLOVERRIDES="mscoree,mshtml=;$overrides" wine "$game/zephrane-graphics.exe" \
        2>"$work/stderr" &
    pid=$!
    if main=$(WAIT_SECONDS=30 wait_for_window "$title") &&
        click_until_title_changes "$main" 245 60 &&
        box=$(WAIT_SECONDS=30 wait_for_window "Installation complete" "$main"); then
        xdotool windowfocus --sync "$box" key Return
        for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    fi
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
        wait "$pid" 2>/dev/null
    else
        wait "$pid"
        status=$?
    fi
}

marks() { (cd "$1" && find . -maxdepth 1 -name '*.ran' -printf '%f ' | sed 's/\.ran / /g'); }

echo "== the DLLs that a whole run loads"
make_game "$work/traced" "$exe"
WINEDEBUG=+loaddll install "$work/traced" ""
names=$(tr -d '\r' <"$work/stderr" | sed -n 's/.*Loaded L"\([^"]*\)".*/\1/p' |
    sed 's/.*\\\\//' | tr 'A-Z' 'a-z' | grep -vx 'zephrane-graphics.exe' | sort -u)
if [ "$status" != 0 ] || [ -z "$names" ]; then
    fail "traced run" "exit status ${status:-none}, names: $(echo $names)"
    exit 1
fi
echo "loaded: $(echo $names)"

echo "== the control: the DLL search as the system has it runs a planted uxtheme.dll"
# The window never works then: the mark is waited for, no longer than it takes to show a window.
make_game "$work/control" "$unguarded" uxtheme.dll
WINEDLLOVERRIDES="mscoree,mshtml=;uxtheme=n,b" wine "$work/control/zephrane-graphics.exe" \
    2>/dev/null &
control=$!
for _ in $(seq 300); do [ -e "$work/control/uxtheme.dll.ran" ] && break; sleep 0.1; done
kill "$control" 2>/dev/null
wait "$control" 2>/dev/null
if [ -e "$work/control/uxtheme.dll.ran" ]; then pass "control: the planted uxtheme.dll ran"
else fail "control" "the planted uxtheme.dll did not run: the test plants nothing that loads"; fi

# The names proxy DLLs take most often, which the .exe loads none of: all planted at once.
proxies=(winmm.dll dinput8.dll d3d9.dll d3d11.dll dxgi.dll dwmapi.dll winhttp.dll wininet.dll)
make_game "$work/proxies" "$exe" "${proxies[@]}"
overrides=$(printf '%s,' "${proxies[@]%.dll}")
install "$work/proxies" "${overrides%,}=n,b"
ran=$(marks "$work/proxies")
if [ -n "$ran" ]; then fail "proxies planted" "they ran inside the installer: $ran"
elif [ "$status" != 0 ]; then fail "proxies planted" "exit status ${status:-none}"
else pass "${proxies[*]} planted and preferred: the run completed, none of them ran"; fi

for name in $names; do
    if [ -n "${before_us[$name]:-}" ]; then
        echo "out of reach under Wine: $name, ${before_us[$name]}"
        continue
    fi
    game=$work/planted-$name
    make_game "$game" "$exe" "$name"
    install "$game" "${name%.*}=n,b"
    ran=$(marks "$game")
    if [ -n "$ran" ]; then fail "$name planted" "it ran inside the installer: $ran"
    elif [ "$status" != 0 ]; then fail "$name planted" "exit status ${status:-none}: $(cat "$work/stderr")"
    elif ! "$check" strips "$game" ffffff >/dev/null; then fail "$name planted" "strips wrong"
    else pass "$name planted and preferred: the run completed, the planted DLL never ran"; fi
done

exit $failed
