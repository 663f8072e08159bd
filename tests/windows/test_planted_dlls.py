"""DLLs that mod loaders and overlays leave in the game's folder, under the names of the system's
own, must never run inside the installer. Each name the .exe loads in a whole run (Wine's +loaddll
trace) is planted in turn beside it as a DLL that leaves NAME.ran when it is loaded, preferred over
Wine's own (NAME=n,b, as Windows would prefer it), and the run must complete with no such mark.
The control, the same program with the DLL search left as the system has it, runs a planted
uxtheme.dll.
"""

from __future__ import annotations

import re
import shutil
from pathlib import Path

import pytest

from conftest import WINDOWS_TARGETS
from harness import checks
from harness.files import wait_in_folder
from harness.installer import Installer, make_game

# Loaded before the program's first instruction, so out of any program's reach under Wine, whose
# loader takes a native-first name from the program's folder even where Windows keeps it to
# System32 (its known DLLs).
BEFORE_US = {
    "kernel32.dll": "the .exe's import",
    "msvcrt.dll": "the .exe's import",
    "user32.dll": "the .exe's import",
    "gdi32.dll": "the .exe's import",
    "kernelbase.dll": "an import of Wine's kernel32",
    "ucrtbase.dll": "an import of Wine's user32 and gdi32",
    "sechost.dll": "an import of Wine's user32 and advapi32",
    "advapi32.dll": "an import of Wine's user32 and gdi32",
    "version.dll": "an import of Wine's user32",
    "win32u.dll": "an import of Wine's user32 and gdi32",
    "zlib1.dll": "an import of Wine's user32",
    "imm32.dll": "loaded by Wine's user32 as it starts",
}
# The rest of what a whole run loads, each planted in turn: under both Wines, then under one
# only. test_each_name_loaded_is_known keeps the lists whole.
PLANTED = ["combase.dll", "comctl32.dll", "msimg32.dll", "ole32.dll", "rpcrt4.dll", "uxtheme.dll",
           "winex11.drv"]
PLANTED_UNDER = {
    "windows": [],
    "windows-wine10": ["coml2.dll"],  # split from ole32 in Wine 10, and loaded by it
}
# The names proxy DLLs take most often, which the .exe loads none of: all planted at once.
PROXIES = ["winmm.dll", "dinput8.dll", "d3d9.dll", "d3d11.dll", "dxgi.dll", "dwmapi.dll",
           "winhttp.dll", "wininet.dll"]


def plant_game(game: Path, linux_build, program: Path, names=()) -> Path:
    """A game folder with the program in it as zephrane-graphics.exe and, under each name, the
    marking DLL."""
    make_game(game, linux_build)
    shutil.copy2(program, game / "zephrane-graphics.exe")
    for name in names:
        shutil.copyfile(program.parent / "tests" / "planted-dll.dll", game / name)
    return game


def overrides(names) -> dict[str, str]:
    """Each name's DLL taken from the program's folder first, as Windows would."""
    preferred = ",".join(name.rsplit(".", 1)[0] for name in names)
    return {"WINEDLLOVERRIDES": f"mscoree,mshtml=;{preferred}=n,b" if names else "mscoree,mshtml="}


def marks(game: Path) -> list[str]:
    return sorted(p.name.removesuffix(".ran") for p in game.glob("*.ran"))


def install(start, game: Path, target, facts, environment):
    installer = start(game, target, environment=environment)
    installer.click_button()
    installer.finish(facts.completion_title)
    return installer


@pytest.mark.parametrize("target", WINDOWS_TARGETS, indirect=True)
def test_each_name_loaded_is_known(target, facts, linux_build, start, work):
    game = plant_game(work / "traced", linux_build, target.program)
    # Each line of the trace begins with the process's id: the Wine session's own services,
    # which the first run starts, load theirs in the same trace.
    installer = install(start, game, target, facts,
                        {**overrides(()), "WINEDEBUG": "+pid,+loaddll"})
    assert installer.status == 0, f"exit status {installer.status}"
    loads = [
        (process, name.split("\\")[-1].lower())
        for process, name in re.findall(
            r'^([0-9a-f]+):[0-9a-f]+:trace:loaddll:\S+ Loaded L"([^"]*)"', installer.stderr, re.M)
    ]
    ours = {process for process, name in loads if name == "zephrane-graphics.exe"}
    assert len(ours) == 1, f"no one process loaded the program: {loads}"
    loaded = {name for process, name in loads if process in ours} - {"zephrane-graphics.exe"}
    unknown = sorted(loaded - set(BEFORE_US) - set(PLANTED) - set(PLANTED_UNDER[target.name]))
    assert loaded and not unknown, (
        f"loaded in a whole run, but neither planted by this test nor out of reach: {unknown} "
        "(add each to PLANTED or PLANTED_UNDER, or to BEFORE_US with the reason)"
    )


@pytest.mark.parametrize("target", WINDOWS_TARGETS, indirect=True)
def test_control_runs_a_planted_dll(target, display, facts, linux_build, installers, work):
    """The DLL search as the system has it runs a planted uxtheme.dll; the window never works
    then, so its mark is waited for, not its window."""
    build = target.program.parent
    game = plant_game(work / "control", linux_build, build / "zephrane-graphics-unguarded.exe",
                      ["uxtheme.dll"])
    installer = Installer(display, facts, game, launcher=target.launcher(),
                          environment={**target.wine.environment, **overrides(["uxtheme.dll"])})
    installers.append(installer)
    wait_in_folder(game, "the planted uxtheme.dll's mark", lambda: "uxtheme.dll" in marks(game),
                   60, [installer.process])


@pytest.mark.parametrize(
    "target,names",
    [pytest.param(t, PROXIES, id=f"{t}-proxies") for t in WINDOWS_TARGETS]
    + [pytest.param(t, [name], id=f"{t}-{name}")
       for t in WINDOWS_TARGETS for name in PLANTED + PLANTED_UNDER[t]],
    indirect=["target"],
)
def test_planted_dll_never_runs(target, names, facts, linux_build, start, work):
    game = plant_game(work / "planted", linux_build, target.program, names)
    installer = install(start, game, target, facts, overrides(names))
    assert marks(game) == [], "they ran inside the installer"
    assert installer.status == 0, f"exit status {installer.status}:\n{installer.stderr}"
    checks.check_strips(linux_build, game, facts.background_colour)
