"""The real installer, the Linux executable or the .exe under Wine, as a player starts and uses it.

An `Installer` is one started program: it is launched through a launcher given as a list (nothing,
["wine"], setpriv ... wine, strace ..., eatmydata) with the program's arguments apart, from its game
folder or from a folder given. Its waits listen to the X server: the window's map, its title, a
box's map, the program's end. A click is sent once, when the window is ready for it; a click that
the window ignores fails the test, saying so.
"""

from __future__ import annotations

import json
import os
import select
import shutil
import subprocess
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Optional, Sequence

from harness.xdisplay import DEFAULT_TIMEOUT, Display, WaitFailed


def run_to_end(words: Sequence, timeout: float, **options) -> subprocess.CompletedProcess:
    """words run until the program itself ends; what it wrote, as text, is read after. A Wine
    program's output pipe may stay open past its end, held by a process of its session that
    inherited it, so the end waited on is the program's exit, never the pipe's close."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(list(words), stdout=out, stderr=err, **options)
        try:
            status = process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            raise
        written = []
        for file in (out, err):
            file.seek(0)
            written.append(file.read().decode("utf-8", errors="replace"))
    return subprocess.CompletedProcess(list(words), status, *written)


def wine_session(prefix) -> list[int]:
    """The running processes of a Wine prefix's session: each inherits the WINEPREFIX that its
    session's first program was started with."""
    wanted = f"WINEPREFIX={prefix}".encode()
    found = []
    for entry in Path("/proc").iterdir():
        try:
            if entry.name.isdigit() and wanted in (entry / "environ").read_bytes().split(b"\0"):
                found.append(int(entry.name))
        except OSError:
            pass  # it ended as it was read
    return found


def program_name(pid: int) -> str:
    """The name a process was started by, or "?" if it has ended."""
    try:
        return Path(Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0].decode()).name
    except (OSError, UnicodeDecodeError):
        return "?"


def wait_for_ends(pids: Sequence[int], timeout: float) -> None:
    """Waits until every one of the processes has ended, or the timeout has passed."""
    ends = {}
    try:
        for pid in pids:
            try:
                ends[os.pidfd_open(pid)] = pid
            except ProcessLookupError:
                pass
        poller = select.poll()
        for end in ends:
            poller.register(end, select.POLLIN)
        deadline = time.monotonic() + timeout
        while ends and (left := deadline - time.monotonic()) > 0:
            for end, _ in poller.poll(left * 1000):
                poller.unregister(end)
                del ends[end]
                os.close(end)
    finally:
        for end in ends:
            os.close(end)


@dataclass(frozen=True)
class Facts:
    """What the tests know of the program, from its own code (program-facts.json)."""

    window_title: str
    button_caption: str
    completion_title: str
    completion_text: str
    progress_titles: list[str]
    button_centre: tuple[int, int]
    window_size: tuple[int, int]
    background_colour: str
    folders: list[str]
    bitmaps: list[str]
    textures: list[str]

    @classmethod
    def read(cls, file: Path) -> "Facts":
        if not file.exists():
            raise FileNotFoundError(f"no {file}: build the Linux build first (make build)")
        data = json.loads(file.read_text())
        data["button_centre"] = tuple(data["button_centre"])
        data["window_size"] = tuple(data["window_size"])
        return cls(**data)

    @property
    def first_title(self) -> str:
        return self.progress_titles[0]

    @property
    def last_title(self) -> str:
        return self.progress_titles[-1]


@dataclass(frozen=True)
class LinuxBuild:
    """The Linux build folder: the facts, the test helpers and the sample textures."""

    folder: Path

    @property
    def facts(self) -> Facts:
        return Facts.read(self.folder / "tests" / "program-facts.json")

    @property
    def helpers(self) -> Path:
        return self.folder / "tests"

    @property
    def samples(self) -> Path:
        return self.folder / "game" / "Graphics"

    @property
    def installer(self) -> Path:
        return self.folder / "game" / "zephrane-graphics"


def is_exe(program: Path) -> bool:
    return program.suffix == ".exe"


def windows_path(path: Path) -> str:
    """The Windows name of a file, through Wine's drive Z:, which is /."""
    return "Z:" + str(Path(os.path.abspath(path))).replace("/", "\\")


def deep_folder(top: Path, depth: int, names: Sequence[str] = ()) -> Path:
    """A folder at least depth characters deep under top. By default in names that end in digits
    and hold no spaces, which leave a box no place to break a path but its separators."""
    names = names or ("Zephrane_v1.2", "Release_2000", "Disc_1", "Build_20261222", "Copy_3")
    folder, n = top, 0
    while len(str(folder)) < depth:
        folder = folder / names[n % len(names)]
        n += 1
    return folder


def make_game(folder: Path, build: LinuxBuild, program: Optional[Path] = None) -> Path:
    """A game folder: Graphics with Real and Wierd, the fifteen JPEG textures of the samples and,
    when given, the installer beside them."""
    facts = build.facts
    for sub in facts.folders:
        (folder / sub).mkdir(parents=True, exist_ok=True)
    for texture in facts.textures:
        shutil.copyfile(build.folder / "game" / f"{texture}.jpg", folder / f"{texture}.jpg")
    if program is not None:
        shutil.copy2(program, folder / program.name)
    return folder


def bitmaps_in(folder: Path) -> list[Path]:
    return sorted(folder.rglob("*.bmp"))


class Wine:
    """A Wine prefix of a test's own, made before any run so that no run waits for it. entry, when
    given, enters the root whose Wine runs it (namespace.in_root); every program of the prefix
    must be started through it, as its Wine server opens files in the mounts of the first."""

    def __init__(self, prefix: Path, launcher: Sequence[str] = (), home: Optional[Path] = None,
                 entry: Sequence[str] = ()):
        self.prefix = prefix
        self.entry = list(entry)
        self.launcher = [*self.entry, *launcher]
        self.environment = {
            "WINEPREFIX": str(prefix),
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
        }
        if home is not None:
            self.environment["HOME"] = str(home)
        made = self.run_alone(["wineboot", "-i"], timeout=300)
        if made.returncode != 0:
            # Wine 8's first start of a prefix fails now and then on a loaded machine, within two
            # seconds and before any program of ours runs ("could not load kernel32.dll"). The
            # prefix is set-up, not what a test checks: it is made anew once.
            failed = made
            shutil.rmtree(prefix, ignore_errors=True)
            made = self.run_alone(["wineboot", "-i"], timeout=300)
            if made.returncode != 0:
                raise RuntimeError(
                    f"wineboot made no prefix in {prefix}, twice:\n{failed.stdout}{failed.stderr}"
                    f"\n{made.stdout}{made.stderr}"
                )

    def words(self, launcher: Sequence[str] = (), outside: Sequence[str] = ()) -> list[str]:
        """The words that start a Windows program under this Wine: outside's on the host, then
        launcher's (setpriv, strace) just before wine, inside the root if there is one."""
        return [*outside, *self.entry, *launcher, "wine"]

    def run_alone(self, words: Sequence, timeout: float) -> subprocess.CompletedProcess:
        """A program of the prefix run in a Wine session of its own, waited for to the session's
        end: a session keeps the display it was started with, and the installer's session must
        start with the test's display."""
        done = run_to_end([*self.launcher, *words], timeout,
                          env=dict(os.environ, **self.environment))
        self._end_session("-w", timeout)
        return done

    def stop(self) -> None:
        self._end_session("-k", timeout=60)

    def _end_session(self, how: str, timeout: float) -> None:
        """The session's server told to end ("-k") or waited for ("-w"), then every process
        started with this prefix waited for, the server told again while any runs. A process of
        the session that was starting as its server ended starts a server of its own, which ends
        by itself a few seconds later and kills every program that came to it meanwhile: exit
        status 1, not a word. Wine finds a prefix's server by the prefix's inode (Debian's Wine
        where /run/user/UID exists), so such a server also takes in a new prefix that reuses the
        inode of a deleted one."""
        env = dict(os.environ, **self.environment)
        deadline = time.monotonic() + timeout
        while True:
            run_to_end([*self.launcher, "wineserver", how], max(deadline - time.monotonic(), 1),
                       env=env)
            running = wine_session(self.prefix)
            if not running:
                return
            if time.monotonic() >= deadline:
                raise RuntimeError(f"the Wine session of {self.prefix} still runs: {running}")
            wait_for_ends(running, deadline - time.monotonic())


class Installer:
    """One started installer on a display."""

    def __init__(
        self,
        display: Display,
        facts: Facts,
        game: Path,
        program: Optional[Path] = None,
        launcher: Sequence[str] = (),
        arguments: Sequence[str] = (),
        start_in: Optional[Path] = None,
        environment: Optional[dict[str, str]] = None,
        log: Optional[Path] = None,
        screen: int = 0,
    ):
        self.display = display
        self.facts = facts
        self.game = game
        program = program or next(
            p for p in (game / "zephrane-graphics", game / "zephrane-graphics.exe") if p.exists()
        )
        # The .exe starts by its whole path from /: Wine takes no working folder past 260
        # characters. The Linux one as a player starts it, from its folder.
        if start_in is None and is_exe(program):
            start_in = Path("/")
        command = str(program) if start_in is not None else f"./{program.name}"
        self.launcher = list(launcher)
        self.command = [*launcher, command, *arguments]
        env = display.environment(screen)
        env.update(environment or {})
        self.environment = env
        self.log = log or game.with_name(game.name + ".log")
        self.stdout_file = self.log.with_suffix(".out")
        self.stderr_file = self.log.with_suffix(".err")
        with open(self.stdout_file, "wb") as out, open(self.stderr_file, "wb") as err:
            self.process = subprocess.Popen(
                self.command, cwd=start_in or game, env=env, stdout=out, stderr=err
            )
        self.screen = screen
        self.window = None
        self.status: Optional[int] = None

    # --- What it wrote --------------------------------------------------------------------------

    @property
    def stderr(self) -> str:
        return self.stderr_file.read_text(errors="replace")

    def _ended(self) -> Optional[str]:
        if self.process.poll() is None:
            return None
        ended = f"the program ended with exit status {self.process.returncode}"
        prefix = self.environment.get("WINEPREFIX")
        if prefix:
            # Wine's server ends every program of a session it kills or shuts down with status 1
            # and no word: whether the session lives on tells that from the program's own end.
            running = [program_name(pid) for pid in wine_session(prefix)]
            ended += f", its Wine session running {', '.join(running) or 'nothing'}"
        return f"{ended}; it wrote:\n{self.stderr}"

    # --- Waits ----------------------------------------------------------------------------------

    def wait_until(self, what: str, condition, timeout: float = DEFAULT_TIMEOUT):
        """The display's wait_until, failing as soon as the program has ended, with what it
        wrote."""
        return self.display.wait_until(what, condition, timeout, [self.process], self._ended)

    def wait_for_window(self, taken: Sequence = (), timeout: float = DEFAULT_TIMEOUT):
        """The installer's window, mapped and viewable; a window already taken by another
        installer is not this one's."""
        taken_ids = {w.id for w in taken}

        def found():
            for window in self.display.top_level_windows(self.screen):
                if window.id in taken_ids or not self.display.viewable(window):
                    continue
                if self.display.title(window) == self.facts.window_title:
                    return window
            return None

        self.window = self.wait_until(
            f'the installer\'s window "{self.facts.window_title}"',
            found,
            timeout,
        )
        return self.window

    def title(self) -> Optional[str]:
        return self.display.title(self.window)

    def wait_until_ready(self, timeout: float = DEFAULT_TIMEOUT) -> None:
        """Ready for a player's input: viewable, drawn by its program (whose event loop has then
        taken in the window's map) and holding the keyboard's focus, which a desktop's window
        manager gives a window it shows. Under Wine a window takes its first click as its
        activation, unless the focus made it the active window first."""
        self._ready(self.window, "the installer's window", timeout)

    def wait_until_box_ready(self, box, timeout: float = DEFAULT_TIMEOUT) -> None:
        """The box ready for a player's input, as the window of wait_until_ready."""
        self._ready(box, "the box", timeout)

    def _ready(self, window, what: str, timeout: float = DEFAULT_TIMEOUT) -> None:
        self.wait_until(
            f"{what} viewable and drawn",
            lambda: self.display.viewable(window) and self.display.drawn(window),
            timeout,
        )
        if not self.display.has_focus(window):
            self.display.give_focus(window)
        self.wait_until(f"{what} with the focus", lambda: self.display.has_focus(window), timeout)

    def click_button(self, at: Optional[tuple[int, int]] = None, timeout: float = 20) -> None:
        """One click on the button (or at the point given), once the window is ready; the title
        must then change, or the click was ignored and the test fails, saying so."""
        x, y = at or self.facts.button_centre
        self._act_on_window(f"the click at {x},{y}", lambda: self.display.click(self.window, x, y),
                            timeout)

    def press_return(self, timeout: float = 20) -> None:
        """Return pressed and released on the window, which has the focus; the title must
        change."""
        self._act_on_window("Return", lambda: self.display.type_key("Return"), timeout)

    def _act_on_window(self, what: str, act, timeout: float) -> None:
        """The player's gesture, made once when the window is ready; it was ignored, and the test
        fails saying so, unless the title then changes."""
        self.wait_until_ready()
        before = self.title()
        act()
        try:
            self.wait_until(f"a change of title after {what}", lambda: self.title() != before,
                            timeout)
        except WaitFailed as failure:
            raise WaitFailed(
                f'the window ignored {what}: its title stayed "{before}" ({failure})'
            ) from None

    def find_box(self, title: str):
        """The box titled so, on the installer's screen, if it shows."""
        for window in self.display.top_level_windows(self.screen):
            if window.id == self.window.id or not self.display.viewable(window):
                continue
            if self.display.title(window) == title:
                return window
        return None

    def wait_for_box(self, title: str, timeout: float = DEFAULT_TIMEOUT):
        """The box titled so that the installer shows."""
        return self.wait_until(
            f'a box titled "{title}" (the window\'s title: "{self.title()}"; shown: '
            f"{self.display.shown_titles()})",
            lambda: self.find_box(title),
            timeout,
        )

    def wait_until_drawn(self, box, drawn, timeout: float = DEFAULT_TIMEOUT):
        """The box's screenshot once drawn(screenshot) holds, taken after each damage to the box's
        contents: never before it has been drawn."""
        shots = []

        def shot():
            seen = self.display.damaged.get(box.id, 0)
            if seen == 0 or (shots and shots[-1][0] == seen):
                return None
            image = self.display.screenshot(box)
            shots.append((seen, image))
            return image if drawn(image) else None

        return self.display.wait_until("the box drawn", shot, timeout, [self.process])

    def dismiss(self, box, how: str = "key") -> None:
        """The box dismissed as a player does: Return ("key") or Esc ("escape") pressed and
        released with the box holding the focus, or a click on its OK button near the middle of
        its bottom (a Wine box behind another program's takes no key). The box must then go."""
        self.wait_until_box_ready(box)
        if how == "click":
            shape = self.display.geometry(box)
            self.display.click(box, shape.width // 2, shape.height - 22)
        else:
            self.display.type_key("Escape" if how == "escape" else "Return")
        self.display.wait_until(
            "the box gone after its dismissal", lambda: not self.display.viewable(box), 20
        )

    def wait_for_end(self, timeout: float = DEFAULT_TIMEOUT) -> int:
        """The program's exit status; past the time it is killed and the wait fails."""
        try:
            self.status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise WaitFailed(f"the program did not end within {timeout:g} s; killed") from None
        return self.status

    def wait_until_gone(self, window=None, timeout: float = 10) -> None:
        """The X server drops a client's windows a moment after it has gone."""
        window = window or self.window
        self.display.wait_until(
            f"the window {window.id:#x} gone after its program ended",
            lambda: not self.display.exists(window),
            timeout,
        )

    def finish(self, box_title: str, how: str = "key") -> str:
        """The box titled so dismissed, the program's end and its window gone; returns the
        window's title as the box showed."""
        box = self.wait_for_box(box_title)
        title_at_box = self.title()
        self.dismiss(box, how)
        self.wait_for_end()
        self.wait_until_gone()
        return title_at_box

    def peak_kb(self) -> int:
        """The peak memory of the installer's process, in KB, as the kernel counts it."""
        try:
            for line in Path(f"/proc/{self.process.pid}/status").read_text().splitlines():
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        except OSError:
            pass
        return 0

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
