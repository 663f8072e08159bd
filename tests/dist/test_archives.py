"""The programs of the archives that make dist makes, each in a game folder as a game's makers ship
it, a real window under Xvfb and a real click: the Linux bundle with the system's Qt and libjpeg
hidden, and on a bare Debian desktop (a root of the base system alone, made by bare-root.sh); the
Windows zip's signed .exe under Wine. tests/dist/run.sh gives the archives and the root.
"""

from __future__ import annotations

import shlex
import shutil
import subprocess
import tarfile
import zipfile
from pathlib import Path

import pytest

from harness import checks, namespace
from harness.installer import Installer, Wine, make_game

LIBRARIES = "zephrane-graphics-libs"  # the bundle's folder of libraries, beside its program
# A base library that only the xcb plugin needs.
BASE_LIBRARY = Path("/usr/lib/x86_64-linux-gnu/libSM.so.6")


def given(request, option: str) -> Path:
    value = request.config.getoption(option)
    if value is None:
        pytest.skip(f"an archive's test: give {option} (tests/dist/run.sh does)")
    return value.resolve()


def install(installer: Installer, facts, linux_build, game: Path) -> None:
    """A whole install: one click, the completion box dismissed, the program ended with status 0
    and sixteen correct bitmaps in the game folder."""
    installer.click_button()
    assert installer.finish(facts.completion_title) == facts.last_title
    assert installer.status == 0, f"exit status {installer.status}; it wrote:\n{installer.stderr}"
    checks.check_strips(linux_build, game, facts.background_colour)


def started(installer: Installer, installers) -> Installer:
    installers.append(installer)
    installer.wait_for_window()
    return installer


def test_bundle_without_system_qt(request, display, facts, linux_build, installers, work):
    """In a mount namespace with the system's Qt libraries, its Qt plugins and libjpeg covered
    over, started from another folder: the program folder is the executable's. It loads Qt, its
    xcb plugin and libjpeg from the bundle, shows its icon in every size drawn and installs."""
    game = make_game(work / "Zephrane Spiel ä", linux_build)
    with tarfile.open(given(request, "--linux-bundle")) as archive:
        archive.extractall(game)
    installer = started(
        Installer(display, facts, game, launcher=namespace.without_system_qt(), start_in=work,
                  log=work / "installer"),
        installers,
    )
    why = checks.not_from_bundle(display.process_id(installer.window), game / LIBRARIES)
    assert why is None, why
    checks.wait_for_icons(display, installer.window, [16, 32, 48, 256])
    install(installer, facts, linux_build, game)


@pytest.fixture
def bare_game(request, linux_build):
    """A game folder in the bare desktop's root, the bundle unpacked into it by the README's own
    command; its path inside the root."""
    root = given(request, "--bare-root")
    bundle = given(request, "--linux-bundle")
    inside = Path("/home/player/Zephrane")
    shutil.rmtree(root / "home/player", ignore_errors=True)
    game = make_game(root / inside.relative_to("/"), linux_build)
    with tarfile.open(bundle) as archive:
        readme = archive.extractfile("zephrane-graphics-README.txt").read().decode()
    command = next((t for t in readme.splitlines() if t.strip().startswith("tar -xzf ")), "")
    assert "GAME-FOLDER" in command, "the README gives no tar command to unpack the bundle"
    words = [str(game) if word == "GAME-FOLDER" else word for word in shlex.split(command)]
    subprocess.run(words, cwd=bundle.parent, check=True)
    return root, inside


def test_bare_desktop(bare_game, display, facts, linux_build, installers, work):
    """Started in the root from its /: a whole install needing only the base system."""
    root, inside = bare_game
    installer = started(
        Installer(display, facts, root / inside.relative_to("/"), inside / "zephrane-graphics",
                  launcher=namespace.in_root(root), start_in=Path("/"), log=work / "installer"),
        installers,
    )
    install(installer, facts, linux_build, root / inside.relative_to("/"))


def test_bare_desktop_without_a_base_library(bare_game, display):
    """With a base library gone: one line that names it, and exit status 1."""
    root, inside = bare_game
    ran = subprocess.run(
        [*namespace.in_root(root, BASE_LIBRARY), inside / "zephrane-graphics"],
        env=display.environment(), capture_output=True, text=True, timeout=60,
    )
    assert ran.returncode == 1, f"exit status {ran.returncode}: {ran.stderr}"
    lines = ran.stderr.splitlines()
    assert len(lines) == 1 and BASE_LIBRARY.name in lines[0], ran.stderr
    assert "install it with the system's package manager" in lines[0]


def test_signed_exe_under_wine(request, display, facts, linux_build, installers, work):
    """The zip made with a throwaway certificate, extracted into a game folder: its .exe shows its
    icons, as Wine hands the two smaller ones to the X window manager, and installs."""
    game = make_game(work / "Zéphrane signed", linux_build)
    with zipfile.ZipFile(given(request, "--signed-zip")) as archive:
        archive.extractall(game)
    wine = Wine(work / "prefix")
    try:
        installer = started(
            Installer(display, facts, game, launcher=["wine"], environment=wine.environment,
                      log=work / "installer"),
            installers,
        )
        checks.wait_for_icons(display, installer.window, [16, 32])
        install(installer, facts, linux_build, game)
    finally:
        wine.stop()
