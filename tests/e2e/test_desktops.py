"""The real installer on the Linux desktops players have, each run in a fresh game folder: a real
window under Xvfb where there is an X display, weston's headless compositor as the Wayland one.

The plain Linux build, or with --linux-bundle the bundle's .tar.gz, unpacked into the game folder
as its README says; from the bundle, Qt, its plugin and libjpeg must be the bundle's.
"""

from __future__ import annotations

import os
import re
import select
import shutil
import socket
import subprocess
from contextlib import contextmanager, nullcontext
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

import pytest

from harness import checks
from harness.installer import bitmaps_in, make_game
from harness.xdisplay import Display
from test_install import NOBODY, expected_report

PATH_MAX = 4096  # the longest path the system takes, with its end
PLUGIN = Path("zephrane-graphics-libs/plugins/platforms/libqxcb.so")  # the bundle's xcb plugin
PROGRAM = "zephrane-graphics"
LOADER = "/lib64/ld-linux-x86-64.so.2"
WESTON_SOCKET = "wayland-zephrane"
NO_COMPOSITOR = "wayland-0"  # a Wayland socket where nothing listens
# The line of a player whose desktop has no X display.
NO_X_DISPLAY = (
    "zephrane-graphics needs an X display: on a Wayland desktop, turn on XWayland. "
    "WAYLAND_DISPLAY is set, but DISPLAY is not."
)


@dataclass(frozen=True)
class Desktop:
    x_display: bool = True  # DISPLAY names the test's Xvfb
    weston: bool = False  # WAYLAND_DISPLAY names weston's socket (else, with no X, NO_COMPOSITOR)
    launcher: tuple[str, ...] = ()
    enter_key: bool = False  # Return, not a click, starts the install
    long_folder: bool = False
    screen_reader: bool = False  # read through AT-SPI, with X.jpg missing: the failure box too
    planted_plugins: bool = False  # Qt's plugins from the system, and one of ours, in the folder
    environment: tuple[tuple[str, str], ...] = ()  # what the session sets besides


DESKTOPS = {
    # WAYLAND_DISPLAY set, no DISPLAY, no compositor: one plain line, exit status 1.
    "wayland-only": Desktop(x_display=False),
    # A Wayland compositor without XWayland: the same.
    "weston": Desktop(x_display=False, weston=True),
    # A Wayland desktop with XWayland, both variables set: the install, nothing printed.
    "xwayland": Desktop(weston=True),
    # The Enter key, pressed and released on the window that has the focus, starts the install.
    "enter-key": Desktop(enter_key=True),
    # Started through the dynamic loader, as from a drive that marks no file executable: the
    # install beside the program.
    "loader": Desktop(launcher=(LOADER,)),
    # A game folder too deep for the bundle's plugin's file name: the plain build installs, the
    # bundle says so in one line.
    "long-folder": Desktop(long_folder=True),
    # What AT-SPI tells of the window, its button and a failure box.
    "screen-reader": Desktop(screen_reader=True),
    # The session's own Qt platform, which we do not ship: X, as "wayland;xcb" would take.
    "qt-wayland": Desktop(environment=(("QT_QPA_PLATFORM", "wayland"),)),
    # The same without an X display: the one plain line.
    "qt-wayland-only": Desktop(x_display=False, environment=(("QT_QPA_PLATFORM", "wayland"),)),
    # A launcher's LD_LIBRARY_PATH at the system's libraries: the bundle's Qt all the same.
    "system-libraries": Desktop(environment=(("LD_LIBRARY_PATH", "/usr/lib/x86_64-linux-gnu"),)),
    # Qt plugins in the game's folder, which the session's Qt variables name: none is loaded.
    "planted-plugins": Desktop(planted_plugins=True, environment=(
        ("QT_IM_MODULE", "compose"), ("QT_QPA_PLATFORMTHEME", "gtk3"),
        ("QT_STYLE_OVERRIDE", "zephrane-planted"))),
}
# The folders of Qt's plugins planted in the game's folder, from the system's Qt; styles/ holds
# one of ours (e2e/PlantedStyle.cpp) that no Qt ships.
PLANTED = ("imageformats", "platforminputcontexts", "styles")
# The line of a display that refuses the user.
REFUSED = (
    "zephrane-graphics needs an X display: start the installer as the user who owns the desktop. "
    'The X display "{display}" named by DISPLAY refused this user.'
)


def byte_length(path: Path) -> int:
    return len(os.fsencode(path))


def plant_plugins(game: Path, linux_build) -> None:
    """Qt's plugin folders of PLANTED copied from the system's Qt into the game's folder, with
    our own style among the system's styles, where there are any."""
    system = Path(subprocess.run(["qtpaths6", "--query", "QT_INSTALL_PLUGINS"], check=True,
                                 capture_output=True, text=True).stdout.strip())
    for folder in [system / name for name in PLANTED] + [linux_build.helpers / "planted/styles"]:
        if folder.is_dir():
            shutil.copytree(folder, game / folder.name, dirs_exist_ok=True)
    assert (game / "imageformats").is_dir() and (game / "styles").is_dir()


def check_nothing_planted_mapped(pid: int, game: Path) -> None:
    mapped = checks.mapped_under(pid, [game / name for name in PLANTED])
    assert mapped == [], f"plugins from the game's folder loaded: {mapped}"


def too_deep_for_plugin(work: Path) -> Path:
    """A game folder whose plugin's file name, 52 bytes longer than the folder's, is more than
    the system takes, while the program's own name is not."""
    folder = work
    while byte_length(folder) < PATH_MAX - 300:
        folder = folder / "Zephrane Spiel ä"
    folder = folder / ("z" * (PATH_MAX - len(f"/{PLUGIN}") - byte_length(folder) - 1))
    assert byte_length(folder / PLUGIN) >= PATH_MAX > byte_length(folder / PROGRAM)
    return folder


@contextmanager
def weston(runtime: Path, work: Path):
    """weston's headless compositor without XWayland, on a socket of its own in the runtime
    folder; it says when it listens (READY=1 on NOTIFY_SOCKET, through its systemd module)."""
    ready = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    notify = work / "weston-ready"
    ready.bind(str(notify))
    log = work / "weston.log"
    with open(log, "wb") as out:
        compositor = subprocess.Popen(
            ["weston", "--no-config", "--backend=headless-backend.so", f"--socket={WESTON_SOCKET}",
             "--idle-time=0", "--modules=systemd-notify.so"],
            env=dict(os.environ, XDG_RUNTIME_DIR=str(runtime), NOTIFY_SOCKET=str(notify)),
            stdout=out, stderr=subprocess.STDOUT,
        )
    try:
        ended = os.pidfd_open(compositor.pid)
        try:
            answered, _, _ = select.select([ready, ended], [], [], 20)
        finally:
            os.close(ended)
        if ready not in answered or b"READY=1" not in ready.recv(4096):
            pytest.fail(f"weston ready: not within 20 s, or it ended:\n{log.read_text()}")
        yield compositor
        assert compositor.poll() is None, f"weston had gone:\n{log.read_text()}"
    finally:
        ready.close()
        compositor.terminate()
        compositor.wait(10)


def read_aloud(pid: int, alert: bool = False) -> list[list[str]]:
    """What a screen reader is told of the program's windows on its own session bus (the one that
    dbus-run-session made for it): each object's role, name, description and text."""
    environ = Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
    bus = next((e[len(b"DBUS_SESSION_BUS_ADDRESS="):] for e in environ
                if e.startswith(b"DBUS_SESSION_BUS_ADDRESS=")), None)
    assert bus, "the program has no D-Bus session"
    helper = Path(__file__).with_name("read-aloud.py")
    read = subprocess.run(
        ["/usr/bin/python3", helper, str(pid), *(["--alert"] if alert else [])],
        env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=os.fsdecode(bus)),
        capture_output=True, text=True, timeout=60,
    )
    assert read.returncode == 0, f"nothing on the bus: {read.stderr}"
    return [entry.split("\t") for entry in read.stdout.splitlines()]


def check_read_aloud(pid: int, facts):
    """The window is a frame read by its title, its button a push button read by its caption."""
    objects = read_aloud(pid)
    frame = ["frame", facts.window_title, "", ""]
    assert frame in objects, f"no frame read by its title: {objects[:1]}"
    buttons = [o for o in objects if o[0] == "push button"]
    assert ["push button", facts.button_caption, "", ""] in buttons, f"buttons read: {buttons}"


def check_box_read_aloud(pid: int, game: Path):
    """The failure box is an alert whose labels are read as the report's lines, the path whole:
    the box breaks it on the screen after each separator, with zero-width spaces that a reader
    must not be given."""
    objects = read_aloud(pid, alert=True)
    labels = [o for o in objects if o[0] == "label"]
    for line in expected_report("missing-x", "linux"):
        label = ["label", line.replace("GAME", str(game)), "", ""]
        assert label in labels, f"labels read: {labels}"


def game_with_installer(game: Path, linux_build, target, bundle: Optional[Path]) -> Path:
    """A game folder with the installer in it: the plain build's program, or the bundle
    unpacked as its README says."""
    make_game(game, linux_build, None if bundle else target.program)
    if bundle:
        # tar, which enters the folder: the plugin's whole name is too long for the system.
        subprocess.run(["tar", "-xzf", bundle, "-C", game], check=True)
    return game


def run_without_window(game: Path, environment: dict[str, str], launcher=()):
    """The program run to its end where it can show no window: its status and what it wrote."""
    ran = subprocess.run([*launcher, f"./{PROGRAM}"], cwd=game, env=environment,
                         capture_output=True, text=True, timeout=20)
    assert bitmaps_in(game) == [], "bitmaps written"
    return ran.returncode, ran.stderr, ran.stdout


def run_without_x_display(game: Path, environment: dict[str, str]):
    """Started with no X display: no window, no abort, the one line that says what to do."""
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env.update(environment)
    assert run_without_window(game, env) == (1, NO_X_DISPLAY + "\n", "")


@pytest.mark.parametrize(
    "target,scenario", [pytest.param("linux", s, id=s) for s in DESKTOPS], indirect=["target"]
)
def test_desktop(target, scenario, request, monkeypatch, display, facts, linux_build, start, work):
    desktop = DESKTOPS[scenario]
    bundle: Optional[Path] = request.config.getoption("--linux-bundle")
    # A desktop session's own runtime folder, as every desktop sets it: Qt says nothing about it.
    runtime = work / "runtime"
    runtime.mkdir(mode=0o700)
    monkeypatch.delenv("XDG_SESSION_TYPE", raising=False)
    environment = {"XDG_RUNTIME_DIR": str(runtime), **dict(desktop.environment)}

    game = game_with_installer(
        too_deep_for_plugin(work) if desktop.long_folder else work / "Zephrane Spiel ä",
        linux_build, target, bundle)
    if desktop.screen_reader:
        (game / "Graphics" / "X.jpg").unlink()
    if desktop.planted_plugins:
        plant_plugins(game, linux_build)
    if desktop.long_folder and bundle:
        too_long = (f'zephrane-graphics needs a game folder less deep: move the game to a folder '
                    f'with a shorter path. Could not load "{game / PLUGIN}": it cannot be opened '
                    "(File name too long).")
        assert run_without_window(game, display.environment()) == (1, too_long + "\n", "")
        return

    with weston(runtime, work) if desktop.weston else nullcontext():
        if desktop.weston:
            environment["WAYLAND_DISPLAY"] = WESTON_SOCKET
            if desktop.x_display:
                environment["XDG_SESSION_TYPE"] = "wayland"
        if not desktop.x_display:
            run_without_x_display(game, {"WAYLAND_DISPLAY": NO_COMPOSITOR, **environment})
            return
        launcher = list(desktop.launcher)
        if desktop.screen_reader:
            environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
            launcher = ["dbus-run-session", "--", *launcher]
        installer = start(game, target, launcher, environment=environment, log=work / "installer")
        _drive(installer, desktop, facts, linux_build, game, bundle)


# A desktop's display that lets in its owner alone, whose cookie is in a file that only the owner
# may read; the installer started onto it as another user, or as root without the owner's cookie,
# as sudo starts it: the refusal named, no abort, exit status 1.
@pytest.mark.parametrize(
    "target,starter", [pytest.param("linux", s, id=s) for s in ("other-user", "without-cookie")],
    indirect=["target"],
)
def test_refusing_display(target, starter, request, linux_build, work):
    game = game_with_installer(work / "Zephrane Spiel ä", linux_build, target,
                               request.config.getoption("--linux-bundle"))
    desktop = Display(auth=work / "Xauthority")
    try:
        environment = desktop.environment()
        launcher = NOBODY if starter == "other-user" else []
        if starter == "without-cookie":
            del environment["XAUTHORITY"]
            environment["HOME"] = str(work)  # and no .Xauthority there
        ran = run_without_window(game, environment, launcher)
    finally:
        desktop.close()
    assert ran == (1, REFUSED.format(display=desktop.name) + "\n", "")


def _drive(installer, desktop, facts, linux_build, game, bundle):
    display = installer.display
    # The program itself, where a launcher such as dbus-run-session started it as its child.
    pid = display.process_id(installer.window)
    assert pid, "the window names no process (_NET_WM_PID)"
    if bundle:
        why = checks.not_from_bundle(pid, game / PLUGIN.parts[0])
        assert why is None, f"not all of Qt and libjpeg from the bundle: {why}"
    if desktop.screen_reader:
        check_read_aloud(pid, facts)
    if desktop.planted_plugins:
        check_nothing_planted_mapped(pid, game)

    # As the player would: a click on the button or, with the window holding the keyboard, Enter
    # down and up.
    if desktop.enter_key:
        installer.press_return()
    else:
        installer.click_button()

    if desktop.screen_reader:
        box = installer.wait_for_box(facts.window_title)
        check_box_read_aloud(pid, game)
    else:
        box = installer.wait_for_box(facts.completion_title)
        assert installer.title() == facts.last_title
        if desktop.planted_plugins:  # the box's icon and buttons drawn too
            check_nothing_planted_mapped(pid, game)
    installer.dismiss(box)
    status = installer.wait_for_end()
    installer.wait_until_gone()
    if desktop.screen_reader:
        assert status == 1, f"exit status {status} after the failure"
        return
    assert status == 0, f"exit status {status}; it wrote:\n{installer.stderr}"
    printed = installer.stdout_file.read_text() + installer.stderr
    if desktop.planted_plugins:  # Qt's word that it has no such style of its own
        printed = re.sub(r"QApplication: invalid style override 'zephrane-planted' passed, "
                         r"ignoring it\.\n\tAvailable styles: .*\n", "", printed)
    assert printed == "", f"the program printed:\n{printed}"
    checks.check_strips(linux_build, game, facts.background_colour)
