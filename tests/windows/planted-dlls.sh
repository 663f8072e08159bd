#!/bin/bash
# DLLs that mod loaders and overlays leave in the game's folder, under the names of the system's
# own, must never run inside the installer. The names are those the .exe loads in a whole run
# (Wine's +loaddll trace); each in turn is planted beside it as a DLL that leaves NAME.ran when
# it is loaded, preferred over Wine's own (NAME=n,b, as Windows would prefer it), and the run
# must complete with no such mark. The control, the same program with the DLL search left as the
# system has it, runs a planted uxtheme.dll.
#   planted-dlls.sh WINDOWS_BUILD LINUX_BUILD
set -euo pipefail
windows=$(realpath "$1")
exe=$windows/zephrane-graphics.exe
unguarded=$windows/zephrane-graphics-unguarded.exe
planted=$windows/tests/planted-dll.dll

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
use_build "$2"
work=$(mktemp -d /tmp/zephrane-planted.XXXXXX)
trap 'set +e; stop_wine; stop_display; rm -rf "$work"' EXIT
start_display
prepare_wine "$work/prefix"

failed=0
pass() { echo "PASS $1"; }
fail() { echo "FAIL $1: $2"; failed=1; }

# A game folder with PROGRAM in it and, for each NAME after it, the marking DLL as NAME.
plant_game() {
    local game=$1 program=$2 name
    shift 2
    make_game "$game"
    cp "$program" "$game/zephrane-graphics.exe"
    for name in "$@"; do cp "$planted" "$game/$name"; done
}

# Runs the installer of GAME with the Wine overrides OVERRIDES (and the words before wine given
# after them), clicks, and dismisses the completion box; sets status (124 if the run never
# completed, the program then killed) and leaves standard error in GAME.err. Bounded
# throughout: a planted DLL may hang the program.
install() {
    local game=$1 overrides=$2
    shift 2
    if start_installer "$game" env "WINEDLLOVERRIDES=mscoree,mshtml=;$overrides" "$@" wine &&
        click_button && finish "$COMPLETION_TITLE"; then
        status=$STATUS
    else
        wait_for_end "$INSTALLER_PID" 1 || true
        status=124
    fi
}

marks() { (cd "$1" && find . -maxdepth 1 -name '*.ran' -printf '%f ' | sed 's/\.ran / /g'); }

echo "== the DLLs that a whole run loads"
plant_game "$work/traced" "$exe"
install "$work/traced" "" WINEDEBUG=+loaddll
names=$(tr -d '\r' <"$work/traced.err" | sed -n 's/.*Loaded L"\([^"]*\)".*/\1/p' |
    sed 's/.*\\\\//' | tr 'A-Z' 'a-z' | grep -vx 'zephrane-graphics.exe' | sort -u) || true
if [ "$status" -ne 0 ] || [ -z "$names" ]; then
    fail "traced run" "exit status $status, names: $(echo $names)"
    exit 1
fi
echo "loaded: $(echo $names)"

echo "== the control: the DLL search as the system has it runs a planted uxtheme.dll"
# The window never works then: the mark is waited for, no longer than it takes to show a window.
plant_game "$work/control" "$unguarded" uxtheme.dll
launch "$work/control" "$work/control" env "WINEDLLOVERRIDES=mscoree,mshtml=;uxtheme=n,b" wine
for _ in $(seq 300); do [ ! -e "$work/control/uxtheme.dll.ran" ] || break; sleep 0.1; done
kill "$LAUNCHED_PID" 2>/dev/null || true
wait_for_end "$LAUNCHED_PID" 10
if [ -e "$work/control/uxtheme.dll.ran" ]; then pass "control: the planted uxtheme.dll ran"
else fail "control" "the planted uxtheme.dll did not run: the test plants nothing that loads"; fi

# The names proxy DLLs take most often, which the .exe loads none of: all planted at once.
proxies=(winmm.dll dinput8.dll d3d9.dll d3d11.dll dxgi.dll dwmapi.dll winhttp.dll wininet.dll)
plant_game "$work/proxies" "$exe" "${proxies[@]}"
overrides=$(printf '%s,' "${proxies[@]%.dll}")
install "$work/proxies" "${overrides%,}=n,b"
ran=$(marks "$work/proxies")
if [ -n "$ran" ]; then fail "proxies planted" "they ran inside the installer: $ran"
elif [ "$status" -ne 0 ]; then fail "proxies planted" "exit status $status"
else pass "${proxies[*]} planted and preferred: the run completed, none of them ran"; fi

for name in $names; do
    if [ -n "${before_us[$name]:-}" ]; then
        echo "out of reach under Wine: $name, ${before_us[$name]}"
        continue
    fi
    game=$work/planted-$name
    plant_game "$game" "$exe" "$name"
    install "$game" "${name%.*}=n,b"
    ran=$(marks "$game")
    if [ -n "$ran" ]; then fail "$name planted" "it ran inside the installer: $ran"
    elif [ "$status" -ne 0 ]; then fail "$name planted" "exit status $status: $(cat "$game.err")"
    elif ! "$HELPERS/check-game-folder" strips "$game" ffffff >/dev/null; then
        fail "$name planted" "strips wrong"
    else pass "$name planted and preferred: the run completed, the planted DLL never ran"; fi
done

exit $failed
