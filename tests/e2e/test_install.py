"""The real installer driven as a player would, on both builds: a copy of it in a fresh game
folder, a real window under Xvfb, a click on its button, its box dismissed, then the files and the
report checked.

The Linux build runs in a game folder 216 characters deep whose names hold spaces and a letter
beyond ASCII; the .exe under Wine in one past 300 characters, beyond the ordinary limit of a
Windows path, in names that end in digits and hold no spaces, which leave a box no place to break
a path but its separators: there no line of a failure box may reach its margin.
"""

from __future__ import annotations

import os
import re
import shutil
import socket
import subprocess
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

import pytest

from conftest import WINDOWS_TARGETS
from harness import checks, namespace
from harness.installer import Wine, bitmaps_in, deep_folder, make_game, run_to_end, windows_path
from harness.xdisplay import unused_display_name

RESTORE = "Restore the game's graphics, reinstalling the game if need be, and run the installer again."
NOTHING = ", and there is no X.bmp beside it to fall back on."
CANNOT_WRITE = (
    'Could not save "GAME/Graphics/X.bmp": the folder cannot be written by this user, and there '
    "was no earlier X.bmp to fall back on."
)
NOT_A_FILE = (
    '"{}" is not a file. Move it out of the way, restore the game\'s graphics if need be, and run '
    "the installer again."
)
GRAPHICS_NOT_A_FOLDER = (
    'The Graphics beside the installer in "GAME" is a file, not a folder. Put the installer in '
    "the game's folder, beside its Graphics folder, and start it there."
)
NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]

# What each failure's box and standard error say, on both builds unless a build is named, with
# the game's folder as GAME and / between names.
REPORTS = {
    ("missing-x", None): [
        f'The game\'s picture "Graphics/X.jpg" is missing. {RESTORE}',
        f'Could not load "GAME/Graphics/X.jpg": it does not exist{NOTHING}',
    ],
    ("damaged-x", None): [
        f'The game\'s picture "Graphics/X.jpg" is damaged. {RESTORE}',
        'Could not load "GAME/Graphics/X.jpg": its JPEG data is damaged (Premature end of JPEG '
        f"file){NOTHING}",
    ],
    ("damaged-x-and-bmp", None): [
        f'The game\'s picture "Graphics/X.jpg" is damaged. {RESTORE}',
        'Could not load "GAME/Graphics/X.jpg": its JPEG data is damaged (Premature end of JPEG '
        "file).",
        'Falling back to the bitmap failed too. Could not load "GAME/Graphics/X.bmp": its bitmap '
        "data is damaged (the file ends before its pixel data).",
    ],
    ("read-only-folder", "linux"): [
        "The game's folder may not be written by this user. Run the installer as a user who may "
        "write it.",
        CANNOT_WRITE,
    ],
    ("read-only-folder", "windows"): [
        "The game's folder may not be written by this user. Run the installer as an "
        "administrator, or move the game to a folder you may write.",
        CANNOT_WRITE,
    ],
    ("read-only-bitmap", "windows"): [
        'The game\'s bitmap "Graphics/X.bmp" is read-only. Clear its read-only attribute (in the '
        "file's Properties) and run the installer again.",
        'Could not save "GAME/Graphics/X.bmp": it is read-only, and this user may not replace it.',
    ],
    ("read-only-volume", "linux"): [
        "The disk that holds the game may not be written. Move the game to a disk that may be, "
        "and run the installer again.",
        'Could not save "GAME/Graphics/X.bmp": its folder does not take a new file (Read-only '
        "file system), and there was no earlier X.bmp to fall back on.",
    ],
    # Wine gives a read-only volume the "access denied" of a folder the user may not write, and
    # says of no volume that it is read-only: the .exe cannot tell the two apart under it.
    ("read-only-volume", "windows"): [
        "The game's folder may not be written by this user. Run the installer as an "
        "administrator, or move the game to a folder you may write.",
        CANNOT_WRITE,
    ],
    ("fifo-bitmap", "windows"): [
        f'{NOT_A_FILE.format("Graphics/X.bmp")}',
        'Could not save "GAME/Graphics/X.bmp": it is not a regular file.',
        'Falling back to the bitmap failed too. Could not load "GAME/Graphics/X.bmp": it is not a '
        "regular file.",
    ],
    ("socket-x", None): [
        f'{NOT_A_FILE.format("Graphics/X.jpg")}',
        f'Could not load "GAME/Graphics/X.jpg": it is not a regular file{NOTHING}',
    ],
    ("fifo-graphics", None): [
        GRAPHICS_NOT_A_FOLDER,
        'Could not load "GAME/Graphics/X.jpg": a folder on its path is a file.',
    ],
    ("file-graphics", None): [
        GRAPHICS_NOT_A_FOLDER,
        'Could not load "GAME/Graphics/X.jpg": a folder on its path is a file.',
    ],
    ("missing-graphics", None): [
        'No Graphics folder beside the installer in "GAME". Put the installer in the game\'s '
        "folder, beside its Graphics folder, and start it there.",
        'Could not load "GAME/Graphics/X.jpg": a folder on its path does not exist.',
    ],
}


def expected_report(scenario: str, build: str) -> Optional[list[str]]:
    return REPORTS.get((scenario, build)) or REPORTS.get((scenario, None))


# Which builds run each scenario: what both do alike, then what only one has; the .exe under each
# Wine.
BOTH = ["linux", *WINDOWS_TARGETS]
SCENARIOS = {
    "success": BOTH,  # the whole run, the window showing its icon
    "missing-x": BOTH,  # X.jpg and X.bmp missing
    "damaged-x": BOTH,  # X.jpg damaged, no X.bmp: the report names the damage
    "damaged-x-and-bmp": BOTH,  # both damaged: the fallback's failure as the detail
    "read-only-folder": BOTH,  # run by a user who may not write the game's folder
    "missing-graphics": BOTH,  # no Graphics folder beside the installer
    "close-while-idle": BOTH,  # the window closed before any click: ended, nothing written
    "close-during-run": BOTH,  # closed as the run begins and while its box shows: ignored
    "read-only-volume": BOTH,  # the game's folder on a volume mounted read-only
    "socket-x": BOTH,  # a socket as X.jpg, no X.bmp
    "fifo-graphics": BOTH,  # a FIFO named Graphics
    "file-graphics": BOTH,  # a file named Graphics
    # A FIFO as X.bmp: the rename replaces it on Linux, which Windows refuses
    "fifo-bitmap": BOTH,
    "read-only-bitmap": WINDOWS_TARGETS,  # a read-only X.bmp, refused with its cause
    "folders-flushed": ["linux"],  # each folder flushed after the last rename into it
    "qt-options": ["linux"],  # Qt's options on the command line change neither title nor place
}
CASES = [pytest.param(b, s, id=f"{b}-{s}") for s, builds in SCENARIOS.items() for b in builds]


@dataclass
class Depth:
    characters: int
    unbroken: bool  # names with no place to break but the separators


DEPTHS = {"linux": Depth(216, False), "windows": Depth(300, True)}


def game_folder(work: Path, depth: Depth) -> Path:
    if depth.unbroken:
        return deep_folder(work, depth.characters)
    return deep_folder(work, depth.characters, ["Zephrane Spiel ä"])


def prepare(scenario: str, game: Path, linux_build, work: Path) -> None:
    graphics = game / "Graphics"
    corpus = work / "corpus"
    if scenario in ("damaged-x-and-bmp", "read-only-bitmap"):
        subprocess.run([linux_build.helpers / "make-test-pictures", "corpus", corpus], check=True)
    if scenario == "missing-x":
        (graphics / "X.jpg").unlink()
    elif scenario in ("damaged-x", "damaged-x-and-bmp"):
        os.truncate(graphics / "X.jpg", 1000)
        if scenario == "damaged-x-and-bmp":
            (graphics / "X.bmp").write_bytes((corpus / "bmp-24-bit").read_bytes()[:1000])
    elif scenario == "read-only-bitmap":
        shutil.copyfile(corpus / "bmp-24-bit", graphics / "X.bmp")
        (graphics / "X.bmp").chmod(0o444)  # the read-only attribute under Wine
    elif scenario == "missing-graphics":
        shutil.rmtree(graphics)
    elif scenario in ("fifo-graphics", "file-graphics"):
        shutil.rmtree(graphics)
        if scenario == "fifo-graphics":
            os.mkfifo(graphics)
        else:
            graphics.write_bytes(b"not a folder")
    elif scenario == "fifo-bitmap":
        os.mkfifo(graphics / "X.bmp")
    elif scenario == "socket-x":
        (graphics / "X.jpg").unlink()
        # Bound where its name is short enough for a socket's, then moved into its place.
        with socket.socket(socket.AF_UNIX) as bound:
            bound.bind(str(work / "socket"))
        os.rename(work / "socket", graphics / "X.jpg")


def check_box(installer, box, target, game: Path, depth: Depth, scenario: str, screenshots):
    """The failure box shows all of its text: nothing reaches its edge, and in a folder whose
    names leave no place to break, no line reaches its right margin; under Wine the box's own
    controls tell whether each line of their text fits."""
    shot = installer.wait_until_drawn(box, checks.box_drawn)
    if screenshots:
        screenshots.mkdir(parents=True, exist_ok=True)
        shot.save(screenshots / f"e2e-{target.name}-{scenario}-{depth.characters}.png")
    problems = [checks.ink_inside_frame(shot)]
    if target.is_windows:
        # Run as the installer is, to reach its Wine session.
        fits = run_to_end(
            [*installer.launcher, target.program.parent / "tests" / "box-fits.exe",
             installer.facts.window_title],
            timeout=60, env=installer.environment,
        )
        problems.append(None if fits.returncode == 0 else f"box-fits: {fits.stdout}{fits.stderr}")
    elif depth.unbroken:
        problems.append(checks.text_keeps_right_margin(shot))
    problems = [p for p in problems if p]
    assert not problems, f"the box cuts its text off: {'; '.join(problems)}"


def folders_not_flushed(trace: Path, folders: list[str]) -> list[str]:
    """The folders not flushed after the last rename into them, from an strace of the run. A
    rename reaches the disk only with its folder."""
    renamed, flushed = {}, {}
    rename = re.compile(r"rename(at2?)?\(.*, \"([^\"]*)\"(, \w+)?\)")
    for number, line in enumerate(trace.read_text(errors="replace").splitlines(), 1):
        match = rename.search(line)
        for folder in folders:
            if match and re.search(f"/{re.escape(folder)}/[^/]*\\.bmp$", match.group(2)):
                renamed[folder] = number
            if re.search(r"fsync\(\d+<", line) and f"/{folder}>)" in line:
                flushed[folder] = number
    return [
        f"{f} (no rename)" if f not in renamed else f
        for f in folders
        if f not in renamed or flushed.get(f, 0) <= renamed[f]
    ]


@pytest.mark.parametrize("target,scenario", CASES, indirect=["target"])
def test_scenario(target, scenario, request, display, facts, linux_build, start, work):
    depth = DEPTHS[target.build]
    screenshots = os.environ.get("ZEPHRANE_SCREENSHOTS")
    _run_scenario(
        target, scenario, depth, display, facts, linux_build, start, work,
        Path(screenshots) if screenshots else None,
    )


# The box in game folders 135 and 300 characters deep shows the whole path, on both builds (the
# .exe's scenarios run 300 deep already).
@pytest.mark.parametrize(
    "target,characters",
    [pytest.param("linux", 135, id="linux-135"), pytest.param("linux", 300, id="linux-300")]
    + [pytest.param(t, 135, id=f"{t}-135") for t in WINDOWS_TARGETS],
    indirect=["target"],
)
def test_box_shows_whole_path(target, characters, display, facts, linux_build, start, work):
    screenshots = os.environ.get("ZEPHRANE_SCREENSHOTS")
    _run_scenario(
        target, "missing-x", Depth(characters, True), display, facts, linux_build, start, work,
        Path(screenshots) if screenshots else None,
    )


def _run_scenario(target, scenario, depth, display, facts, linux_build, start, work, screenshots):
    game = game_folder(work, depth)
    make_game(game, linux_build, target.program)
    prepare(scenario, game, linux_build, work)
    before = bitmaps_in(game)
    launcher, outside, environment = [], [], {}
    if scenario == "read-only-folder":
        # Everything stays root's; the player is nobody, who may read and run it but not write,
        # and under Wine has a home and a prefix of its own.
        subprocess.run(["chmod", "-R", "go+rX", work], check=True)
        launcher = NOBODY
        if target.is_windows:
            home = work / "nobody"
            home.mkdir()
            shutil.chown(home, "nobody", "nogroup")
            nobody_wine = Wine(home / "prefix", NOBODY, home, target.wine.entry)
            environment = nobody_wine.environment
    if scenario == "read-only-volume":
        outside = namespace.read_only(game)
        if target.is_windows:
            # Wine's server opens the files: it starts anew, inside the namespace, with the run.
            target.wine.stop()
    trace = work / "trace"
    if scenario == "folders-flushed":
        # The run's own thread alone: followed into its children, strace would wait for the
        # session bus that Qt starts.
        launcher = ["strace", "-qq", "-y", "-e", "trace=rename,renameat,renameat2,fsync,fdatasync",
                    "-o", str(trace)]
    arguments = []
    if scenario == "qt-options":
        # -platform offscreen, if it reached Qt, would leave no window on the display at all.
        arguments = ["-qwindowtitle", "Hacked", "-qwindowgeometry", "200x50+0+0", "-platform",
                     "offscreen"]
    installer = start(game, target, launcher, arguments=arguments, environment=environment,
                      outside=outside)
    try:
        _drive(installer, target, scenario, depth, linux_build, game, before, screenshots)
    finally:
        if scenario == "read-only-folder" and target.is_windows:
            nobody_wine.stop()
    if scenario == "folders-flushed":
        unflushed = folders_not_flushed(trace, facts.folders)
        assert not unflushed, f"not flushed after the last rename into it: {unflushed}"


def _drive(installer, target, scenario, depth, linux_build, game, before, screenshots):
    display, facts, window = installer.display, installer.facts, installer.window
    if scenario == "qt-options":
        # No window manager under Xvfb: the X window is the client area, where the program put it.
        shape = display.geometry(window)
        screen = display.connection.screen()
        assert (shape.width, shape.height) == facts.window_size
        assert abs(2 * shape.x + shape.width - screen.width_in_pixels) <= 1, shape
        assert abs(2 * shape.y + shape.height - screen.height_in_pixels) <= 1, shape
        assert "Hacked" not in " ".join(display.shown_titles())
    if scenario == "success":
        # The icon follows the window by a moment: every size the build drew, as Wine hands the
        # .exe's two smaller ones to X.
        sizes = [16, 32] if target.is_windows else [16, 32, 48, 256]
        why = []
        display.wait_until(
            "the window's icons",
            lambda: not why.append(checks.missing_icons(display, window, sizes)) and not why[-1],
            20,
        )
    if scenario == "close-while-idle":
        display.ask_to_close(window)
        assert installer.wait_for_end(20) == 0, "exit status after the window was closed"
        assert bitmaps_in(game) == [], "bitmaps written"
        installer.wait_until_gone()
        return

    if scenario == "close-during-run":
        # Asked to close the moment the run shows its first title: the run lasts milliseconds.
        installer.wait_until_ready()
        display.click(window, *facts.button_centre)
        display.wait_until(
            f'the title "{facts.first_title}"',
            lambda: installer.title() in facts.progress_titles,
            20,
            [installer.process],
        )
        display.ask_to_close(window)
    else:
        installer.click_button()

    report = expected_report(scenario, target.build)
    if report:
        box = installer.wait_for_box(facts.window_title)
        assert installer.title() == facts.first_title
        check_box(installer, box, target, game, depth, scenario, screenshots)
    else:
        box = installer.wait_for_box(facts.completion_title)
        assert installer.title() == facts.last_title
        if scenario == "close-during-run":
            # The box waits for the player, who asks to close once more, then dismisses it. The
            # program takes the two in the order sent: a window that honoured the request would
            # go off the screen before its box.
            asked_at = len(display.went)
            display.ask_to_close(window)
    installer.dismiss(box)
    status = installer.wait_for_end()
    installer.wait_until_gone()
    if scenario == "close-during-run":
        assert display.went_before(box, window, since=asked_at), (
            "the window went off the screen before its box was dismissed: it was closed "
            f"(windows gone since: {[hex(w) for w in display.went[asked_at:]]}, the window "
            f"{window.id:#x}, the box {box.id:#x})"
        )

    if report:
        assert status == 1, f"exit status {status} after a failure"
        seen = windows_path(game) if target.is_windows else str(game)
        assert checks.report_lines(installer.stderr, seen) == report
        assert bitmaps_in(game) == before, "bitmaps written"
        assert checks.temporaries(game.parent) == [], "temporaries left"
    else:
        assert status == 0, f"exit status {status}; it wrote:\n{installer.stderr}"
        checks.check_strips(linux_build, game, facts.background_colour)
        assert checks.temporaries(game) == [], "temporaries left"


# Started with no X display to show its window on: no abort and no window, one line that says
# what to do and why, exit status 1.
@pytest.mark.parametrize("case", ["no-display", "dead-display"])
def test_no_x_display(case, linux_build, work):
    game = make_game(work / "game", linux_build, linux_build.installer)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    why = "Neither DISPLAY nor WAYLAND_DISPLAY is set"
    if case == "dead-display":
        env["DISPLAY"] = unused_display_name()
        why = f'The X display "{env["DISPLAY"]}" named by DISPLAY cannot be reached'
    ran = subprocess.run(["./zephrane-graphics"], cwd=game, env=env, capture_output=True,
                         text=True, timeout=20)
    assert ran.returncode == 1
    lines = ran.stderr.splitlines()
    assert len(lines) == 1, f"not one line on standard error: {ran.stderr}"
    assert re.fullmatch(
        r"zephrane-graphics needs an X display: start it on a graphical desktop.*\. "
        + re.escape(why) + r"\.", lines[0]), lines[0]
    assert bitmaps_in(game) == [], "bitmaps written"
