"""What only the Windows build has, under Wine, in game folders past 300 characters deep: each
folder flushed after its last bitmap, a bitmap held open by another program for a moment and past
the wait, and parity with the Linux build, of its bitmaps on a JPEG folder and on a bitmap folder
and of its decision and pixels on every test picture. Its failure box, read from its own
controls: its text as written, its details' label whole, within the screen at any depth and DPI,
closed by Esc. Then its start: where no window can be made, and from every form of path a player
may start it by, a share's among them.

What both builds do alike runs in e2e/test_install.py.
"""

from __future__ import annotations

import os
import re
import select
import shutil
from dataclasses import dataclass
import subprocess
import time
from pathlib import Path, PureWindowsPath

import pytest

from conftest import Target
from harness import checks
from harness.files import wait_in_folder
from harness.installer import (
    Wine,
    bitmaps_in,
    deep_folder,
    make_game,
    run_to_end,
    windows_path,
    wine_session,
)
from harness.xdisplay import unused_display_name

# Past the ordinary limit of a Windows path.
DEPTH = 300
WINDOWS = [pytest.param("windows", id="windows")]


def deep(work: Path) -> Path:
    folder = deep_folder(work, DEPTH)
    folder.mkdir(parents=True, exist_ok=True)
    return folder


def install(start, game: Path, target: Target, box_title: str, launcher=(), before_click=None,
            program=None):
    """A whole run: started (by the program's name given, or its path), its button clicked once,
    the box titled so dismissed; returns the installer, ended. before_click(installer) runs once
    the window shows."""
    installer = start(game, target, launcher, program=program)
    if before_click:
        before_click(installer)
    installer.click_button()
    installer.finish(box_title)
    return installer


def last_flushes_before_data(trace: Path, game: Path, folders: list[str]) -> list[str]:
    """The folders whose last flush in an strace of the run does not come after the last
    bitmap's data was flushed. Wine's rename flushes no folder: the new names reach the disk only
    through the program's own flush of each folder, which Wine makes an fsync of it."""
    last_data, flushed = 0, {}
    data = re.compile(r"f(data)?sync\(\d+<[^>]*\.tmp>")
    for number, line in enumerate(trace.read_text(errors="replace").splitlines(), 1):
        if data.search(line):
            last_data = number
        for folder in folders:
            if f"<{game}/{folder}>" in line:
                flushed[folder] = number
    if not last_data:
        return ["no bitmap flushed at all"]
    return [f for f in folders if flushed.get(f, 0) <= last_data]


@pytest.mark.parametrize("target", WINDOWS, indirect=True)
def test_folders_flushed_after_last_bitmap(target, facts, linux_build, start, work):
    game = make_game(deep(work) / "flushed", linux_build, target.program).resolve()
    trace = work / "fsyncs"
    launcher = ["strace", "-f", "-qq", "-y", "-e", "trace=fsync,fdatasync", "-o", str(trace)]
    installer = install(start, game, target, facts.completion_title, launcher)
    assert installer.status == 0, f"exit status {installer.status}:\n{installer.stderr}"
    late = last_flushes_before_data(trace, game, facts.folders)
    assert not late, f"not flushed after the last bitmap: {late}"


class Holder:
    """hold-file.exe holding a file open as a virus scanner does with a fresh one, sharing reads
    only, for the milliseconds given; it prints "held", then "released" just before it lets go,
    to a file whose last change tells when the hold ended."""

    def __init__(self, program: Path, installer, file: Path, milliseconds: int, output: Path):
        self.output = output
        # Run as the installer is, in its Wine session.
        with open(output, "wb") as out:
            self.process = subprocess.Popen(
                [*installer.launcher, program, windows_path(file), str(milliseconds)],
                env=installer.environment, stdout=out, stderr=subprocess.STDOUT,
            )

    def lines(self) -> list[str]:
        return self.output.read_text(errors="replace").replace("\r", "").splitlines()

    def wait_until_held(self) -> None:
        wait_in_folder(self.output.parent, f"hold-file.exe holding the bitmap ({self.lines()})",
                       lambda: "held" in self.lines(), 60, [self.process])

    def end(self, let_go: bool) -> None:
        """Its end: let go of at once, or waited for as it lets go of the file itself."""
        if let_go and self.process.poll() is None:
            self.process.kill()
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise


IN_USE = [
    'Another program is using "Graphics/Real/1.bmp". Close that program and run the installer '
    "again.",
    'Could not save "GAME/Graphics/Real/1.bmp": another program is using it.',
]
# How long another program holds Graphics/Real/1.bmp from just before the click, in ms, and the
# report then: a moment is waited for; past the wait the run is refused as in use.
HOLDS = {"held-for-a-moment": (1000, None), "held-past-the-wait": (20000, IN_USE)}


@pytest.mark.parametrize(
    "target,hold", [pytest.param("windows", h, id=f"windows-{h}") for h in HOLDS], indirect=["target"]
)
def test_held_bitmap(target, hold, facts, linux_build, start, work):
    milliseconds, report = HOLDS[hold]
    game = make_game(deep(work) / hold, linux_build, target.program)
    # The old bitmap, a picture other than the run's own.
    corpus = work / "corpus"
    subprocess.run([linux_build.helpers / "make-test-pictures", "corpus", corpus], check=True)
    held = game / "Graphics" / "Real" / "1.bmp"
    shutil.copyfile(corpus / "bmp-24-bit", held)
    holders = []

    def take_hold(installer):
        program = target.program.parent / "tests" / "hold-file.exe"
        holders.append(Holder(program, installer, held, milliseconds, work / "held.out"))
        holders[0].wait_until_held()

    box = facts.window_title if report else facts.completion_title
    try:
        installer = install(start, game, target, box, before_click=take_hold)
    finally:
        for holder in holders:
            holder.end(let_go=report is not None)
    assert checks.temporaries(game) == [], "temporaries left"
    if report:
        assert installer.status == 1, f"exit status {installer.status} after a failure"
        assert checks.report_lines(installer.stderr, windows_path(game)) == report
        assert held.read_bytes() == (corpus / "bmp-24-bit").read_bytes(), "the held bitmap changed"
        return
    assert installer.status == 0, f"exit status {installer.status}:\n{installer.stderr}"
    holder = holders[0]
    assert holder.lines() == ["held", "released"], "the holder did not hold"
    # The move over the bitmap changes its inode after the holder let go; the kernel's clock
    # stamps both.
    assert os.stat(held).st_ctime_ns >= os.stat(holder.output).st_mtime_ns, (
        "Graphics/Real/1.bmp was replaced before the hold ended"
    )
    checks.check_strips(linux_build, game, facts.background_colour)


def same_bitmaps(build, one: Path, other: Path) -> None:
    compared = subprocess.run([build.helpers / "check-game-folder", "same", one, other],
                              capture_output=True, text=True)
    assert compared.returncode == 0, f"{one.name} and {other.name} differ:\n{compared.stdout}"


# The Graphics folder both builds run on: the sample JPEGs, or the bitmaps of a Linux run of
# them with the JPEGs removed.
PARITY = ["jpeg-folder", "bitmap-folder"]


@pytest.mark.parametrize(
    "target,folder", [pytest.param("windows", f, id=f"windows-{f}") for f in PARITY],
    indirect=["target"],
)
def test_bitmaps_as_linux_build(target, folder, facts, linux_build, start, work):
    top = deep(work)
    linux = Target("linux", linux_build.installer)
    source = make_game(top / "jpegs", linux_build)
    if folder == "bitmap-folder":
        ran = make_game(top / "bitmaps", linux_build, linux.program)
        install(start, ran, linux, facts.completion_title)
        for picture in ran.rglob("*.jpg"):
            picture.unlink()
        source = ran
    games = {}
    for side in (linux, target):
        game = top / f"{folder}-{side.name}"
        shutil.copytree(source / "Graphics", game / "Graphics")
        shutil.copy2(side.program, game)
        installer = install(start, game, side, facts.completion_title)
        assert installer.status == 0, f"{side.name}: exit status {installer.status}"
        games[side.name] = game
    same_bitmaps(linux_build, games["linux"], games["windows"])
    if folder == "bitmap-folder":
        same_bitmaps(linux_build, games["windows"], source)


@pytest.mark.parametrize("target", WINDOWS, indirect=True)
def test_pictures_decided_as_linux_build(target, linux_build, work):
    # Outside the deep folder: the test's own listing of it is the C library's.
    corpus = work / "corpus"
    subprocess.run([linux_build.helpers / "make-test-pictures", "corpus", corpus], check=True)
    linux = subprocess.run([linux_build.helpers / "decide-pictures", corpus], capture_output=True,
                           text=True, check=True, timeout=60)
    windows = run_to_end(
        [*target.launcher(), target.program.parent / "tests" / "decide-pictures.exe",
         windows_path(corpus)],
        timeout=120, env=dict(os.environ, **target.wine.environment),
    )
    assert windows.returncode == 0, f"decide-pictures.exe ended with {windows.returncode}"
    decided = windows.stdout.replace("\r", "").splitlines()
    files = [p for p in corpus.rglob("*") if p.is_file()]
    assert len(decided) == len(files), f"the Windows build decided {len(decided)} of {len(files)}"
    assert decided == linux.stdout.splitlines()


@dataclass(frozen=True)
class BoxCase:
    names: tuple[str, ...]  # the game's folders under the test's own, in this order
    characters: int  # then deep_folder's names to this depth; 0 for none
    dpi: int
    failure: str  # "missing-graphics" (the folder in the headline too) or "fallback-failed"
    shortened: bool  # the box shortens the paths in its headline and body


AMPERSANDS = ("R&D", "Tom&Jerry && Co", "My Games & Mods")
# The failure box on a screen 800 pixels high: its text as written, the expanded details' label
# whole, within the screen with its OK button at any depth, closed by Esc.
BOXES = {
    "ampersands-headline-96": BoxCase(AMPERSANDS, 0, 96, "missing-graphics", False),
    "ampersands-details-96": BoxCase(AMPERSANDS, 0, 96, "fallback-failed", False),
    "ampersands-details-192": BoxCase(AMPERSANDS, 0, 192, "fallback-failed", False),
    "deep-2000-96": BoxCase(("deep",), 2000, 96, "missing-graphics", True),
    "deep-2000-192": BoxCase(("deep",), 2000, 192, "missing-graphics", True),
}
SCREEN = (1280, 800)


@dataclass
class BoxRead:
    """What box-fits.exe read of a box's controls."""

    status: int
    texts: list[str]  # each text control's text as it shows it, without the marks for breaks
    # Each button's label: its left, top, right and bottom on the screen.
    buttons: dict[str, tuple[int, int, int, int]]
    output: str


def on_screen(rect) -> bool:
    left, top, right, bottom = rect
    return 0 <= left and 0 <= top and right <= SCREEN[0] and bottom <= SCREEN[1]


def read_box(installer, target) -> BoxRead:
    # Run as the installer is, to reach its Wine session.
    read = run_to_end(
        [*installer.launcher, target.program.parent / "tests" / "box-fits.exe",
         installer.facts.window_title],
        timeout=60, env=installer.environment,
    )
    output = read.stdout.replace("\r", "")
    texts, buttons = [], {}
    for line in output.split("\n"):
        kind, _, rest = line.partition(" ")
        if kind == "text":
            texts.append(rest.partition(" ")[2].replace("\u200b", "").replace("\u2028", "\n"))
        elif kind == "button":
            fields = rest.split(" ", 5)
            buttons[fields[5]] = tuple(int(v) for v in fields[1:5])
    return BoxRead(read.returncode, texts, buttons, output + read.stderr)


def set_dpi(target: Target, dpi: int) -> None:
    """The DPI of the target's prefix, as a player sets the scale of the display."""
    made = target.wine.run_alone(
        ["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
         "REG_DWORD", "/d", str(dpi), "/f"],
        timeout=120,
    )
    assert made.returncode == 0, (
        f"reg add: exit status {made.returncode}\n{made.stdout}{made.stderr}"
    )


@pytest.mark.parametrize("display", ["x".join(map(str, SCREEN)) + "x24"], indirect=True)
@pytest.mark.parametrize(
    "target,case", [pytest.param("windows", c, id=f"windows-{c}") for c in BOXES],
    indirect=["target"],
)
def test_failure_box(target, case, display, facts, linux_build, start, work):
    box_case = BOXES[case]
    game = work.joinpath(*box_case.names)
    if box_case.characters:
        game = deep_folder(game, box_case.characters)
    make_game(game, linux_build, target.program)
    graphics = game / "Graphics"
    if box_case.failure == "missing-graphics":
        shutil.rmtree(graphics)
    else:
        os.truncate(graphics / "X.jpg", 1000)
        (graphics / "X.bmp").write_bytes(b"BM" + bytes(998))
    set_dpi(target, box_case.dpi)
    installer = start(game, target)
    installer.click_button(tuple(v * box_case.dpi // 96 for v in facts.button_centre))
    box = installer.wait_for_box(facts.window_title)
    installer.wait_until("the box drawn", lambda: display.drawn(box))

    # Standard error has the report whole, the game's folder as written.
    lines = checks.report(installer.stderr)
    assert windows_path(game) in lines[1], lines
    read = read_box(installer, target)
    assert read.status == 0, f"the box cuts its text off:\n{read.output}"
    shape = display.geometry(box)
    assert on_screen((shape.x, shape.y, shape.x + shape.width, shape.y + shape.height)), (
        f"the box {shape} is not within the {SCREEN} screen"
    )
    assert "OK" in read.buttons and on_screen(read.buttons["OK"]), read.output
    if box_case.shortened:
        assert len(read.texts) == 2 and read.texts != lines[:2], read.output
        assert all("\u2026" in t for t in read.texts), read.output
        assert read.texts[1].endswith('\\Graphics\\X.jpg": a folder on its path does not exist.'), (
            read.output
        )
    else:
        assert read.texts == lines[:2], f"the box does not show the text as written:\n{read.output}"

    details = lines[1:] if box_case.shortened else lines[2:]
    if details:
        # The details opened by a click on their button: its label and the whole path show.
        left, top, right, bottom = read.buttons["Details"]
        before = display.geometry(box).height
        installer.wait_until_box_ready(box)
        display.click(display.roots[0], (left + right) // 2, (top + bottom) // 2)
        installer.wait_until("the box grown by its details",
                             lambda: display.geometry(box).height > before)
        opened = read_box(installer, target)
        assert "Hide details" in opened.buttons, opened.output
        assert opened.status == 0, f"the open box cuts its text off:\n{opened.output}"
        assert opened.texts[2:] == ["\n\n".join(details)], opened.output
        assert on_screen(opened.buttons["OK"]), opened.output
    installer.dismiss(box, how="escape")
    assert installer.wait_for_end() == 1
    installer.wait_until_gone()


NO_WINDOW_STEP = (
    "zephrane-graphics needs a desktop to show its window on: start it on a desktop; under Wine, "
    "with a display."
)
# Where no window can be made: no display named, one named that no server holds, and a Wine
# session whose first program started without a display, which every later program shares.
NO_WINDOW = ["no-display", "dead-display", "session-without-display"]


@pytest.mark.parametrize(
    "target,case", [pytest.param("windows", c, id=f"windows-{c}") for c in NO_WINDOW],
    indirect=["target"],
)
def test_no_window(target, case, display, linux_build, work):
    game = make_game(work / "game", linux_build, target.program)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(target.wine.environment)
    session = None
    if case == "dead-display":
        env["DISPLAY"] = unused_display_name()
    elif case == "session-without-display":
        # The session's first program, a console, started with no display; once it answers, the
        # session is made.
        session = subprocess.Popen([*target.launcher(), "cmd.exe"], env=env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        session.stdin.write(b"echo session-made\r\n")
        session.stdin.flush()
        answered = wait_for_line(session, "session-made", 60)
        assert answered, "the session's first program did not answer"
        env["DISPLAY"] = display.name
    try:
        ran = run_to_end([*target.launcher(), target.program.name], timeout=60, cwd=game, env=env)
    finally:
        if session:
            session.stdin.close()
            session.wait(30)
    lines = checks.report(ran.stderr)
    assert ran.returncode == 1, f"exit status {ran.returncode}; it wrote:\n{ran.stderr}"
    assert lines[:1] == [NO_WINDOW_STEP], ran.stderr
    # Then the call that failed and the system's cause.
    assert len(lines) == 2 and lines[1].startswith("CreateWindowExW failed"), ran.stderr
    assert bitmaps_in(game) == [], "bitmaps written"


def wait_for_line(process: subprocess.Popen, line: str, timeout: float) -> bool:
    """Whether the process ends a line of its standard output so within the time (cmd.exe writes
    its prompt before what a command prints). Read straight from the pipe: a buffered reader
    could hold the line already read while select waits for more."""
    deadline = time.monotonic() + timeout
    pipe = process.stdout.fileno()
    written = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([pipe], [], [], deadline - time.monotonic())
        if not ready:
            return False
        read = os.read(pipe, 4096)
        if not read:
            return False
        written += read
        if any(ended.rstrip().endswith(line.encode()) for ended in written.split(b"\n")[:-1]):
            return True
    return False


# How a player starts the .exe, in the game folder "My Game" of the share \\zsrv\games, and the
# folder that the player is then shown (Z: is Wine's /).
START_FORMS = {
    "drive": (r"Z:{game}\zephrane-graphics.exe", r"Z:{game}"),
    "share": (r"\\zsrv\games\My Game\zephrane-graphics.exe", r"\\zsrv\games\My Game"),
    "extended-drive": (r"\\?\Z:{game}\zephrane-graphics.exe", r"Z:{game}"),
    "extended-share": (r"\\?\UNC\zsrv\games\My Game\zephrane-graphics.exe", r"\\zsrv\games\My Game"),
    "wine-unix": (r"\\?\unix{game}\zephrane-graphics.exe", r"Z:{game}"),
}


@pytest.mark.parametrize(
    "target,form", [pytest.param("windows", f, id=f"windows-{f}") for f in START_FORMS],
    indirect=["target"],
)
def test_started_from_any_form(target, form, facts, linux_build, start, work):
    """Started so, it finds its folder: it installs beside itself, and where a texture is missing
    it tells the player the folder in its ordinary form."""
    share = work / "share"
    game = make_game(share / "My Game", linux_build, target.program)
    unc = target.wine.prefix / "dosdevices" / "unc" / "zsrv"
    unc.mkdir(parents=True)
    (unc / "games").symlink_to(share)
    named, shown = (f.format(game=str(game).replace("/", "\\")) for f in START_FORMS[form])
    program = PureWindowsPath(named)

    texture = game / "Graphics" / "X.jpg"
    kept = texture.read_bytes()
    texture.unlink()
    installer = install(start, game, target, facts.window_title, program=program)
    assert installer.status == 1, f"exit status {installer.status}:\n{installer.stderr}"
    body = f'Could not load "{shown}\\Graphics\\X.jpg": it does not exist'
    assert any(line.startswith(body) for line in installer.stderr.splitlines()), (
        f"not told of {shown}:\n{installer.stderr}"
    )

    texture.write_bytes(kept)
    installer = install(start, game, target, facts.completion_title, program=program)
    assert installer.status == 0, f"exit status {installer.status}:\n{installer.stderr}"
    checks.check_strips(linux_build, game, facts.background_colour)


@pytest.mark.parametrize("left_by", ["wineboot", "a program"])
def test_a_wine_session_ends_with_its_last_process(work, left_by):
    # Through this launcher Wine is only pretended, and wineboot leaves a process of its session
    # running past the end of its server, as one that was starting at that moment does.
    launcher = work / "pretends"
    launcher.write_text('#!/bin/sh\nif [ "$1" = wineboot ]; then sleep 1 & fi\nexit 0\n')
    launcher.chmod(0o755)
    prefix = work / "prefix"
    wine = Wine(prefix, [str(launcher)])
    if left_by == "a program":
        assert wine_session(prefix) == []
        program = subprocess.Popen(["sleep", "1"], env=dict(os.environ, **wine.environment))
        wine.stop()
        program.wait()
    assert wine_session(prefix) == [], f"after {left_by}"


def test_a_prefix_wine_fails_to_make_is_made_once_more(work):
    # The first program through this launcher fails as Wine's first start of a prefix may; every
    # later one runs.
    failed = work / "failed-once"
    launcher = work / "fails-once"
    launcher.write_text(
        f'#!/bin/sh\nif [ ! -e "{failed}" ]; then touch "{failed}"\n'
        'echo "wine: could not load kernel32.dll, status c0000135" >&2; exit 1; fi\nexec "$@"\n'
    )
    launcher.chmod(0o755)
    wine = Wine(work / "prefix", [str(launcher)])
    try:
        assert failed.exists() and (work / "prefix" / "system.reg").exists()
    finally:
        wine.stop()
