#!/usr/bin/python3
"""Prints, never asserts, the installer's whole-process and window figures on copies of the
sample game folder of the Linux build BUILD (default build):
  install-once against floor-once, timed from outside by time-process, taking turns: median wall
  and CPU times (user and system), their ratios and peak memory; then the system calls of one run
  of each, as strace counts them; then the same two over game folders whose fifteen textures are
  each one large picture of make-test-pictures: 8000 x 8000 baseline, 4000 x 4000 and
  8000 x 8000 progressive;
  on a display of its own (the tests' harness), start to window mapped, taking turns with the
  least Qt program that shows the same window (least-qt.cpp), and with WINDOWS_BUILD given, the
  .exe under Wine taking turns with the least Win32 program (least-win32.cpp): medians and their
  ratio, as time-process, a client watching the root window, learns of each map;
  the real window: click to the title "Progress = 100%", timed from the title changes as the X
  server sends them, against the floor's median.
    timing.py [BUILD [WINDOWS_BUILD]]
RUNS (default 50) sets the install-once runs, LARGE_RUNS (default 11) those over large textures,
STARTS (default 21) the start-ups of each program, ROUNDS (default 7) the window rounds.
"""

from __future__ import annotations

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Optional

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

from harness import checks  # noqa: E402
from harness.installer import Installer, LinuxBuild, Wine, bitmaps_in  # noqa: E402
from harness.xdisplay import Display  # noqa: E402


def time_processes(bench: Path, runs: int, *commands, mapped=None, env=None) -> str:
    """time-process's figures for the commands, taking turns; printed as they come."""
    arguments = [str(bench / "time-process"), str(runs)]
    if mapped:
        arguments += ["--mapped", mapped]
    for n, command in enumerate(commands):
        arguments += (["--"] if n else []) + [str(word) for word in command]
    out = subprocess.run(arguments, env=env, stdout=subprocess.PIPE, text=True, check=True).stdout
    print(out, end="", flush=True)
    return out


def large_games(work: Path, build: LinuxBuild):
    """For each large picture, its name and a game folder for each of install-once and floor-once
    in which every texture is that picture."""
    pictures = work / "large"
    subprocess.run([build.helpers / "make-test-pictures", "large", pictures], check=True)
    for picture in ("jpeg-8000", "jpeg-progressive-4000", "jpeg-progressive-8000"):
        games = [work / picture / name for name in ("once", "floor")]
        for game in games:
            for folder in build.facts.folders:
                (game / folder).mkdir(parents=True)
            for texture in build.facts.textures:
                os.link(pictures / picture, game / f"{texture}.jpg")
        yield picture, games


def system_calls(work: Path, *command) -> int:
    """Every call of the process, its children's too: the lines strace writes are the calls."""
    trace = work / "calls"
    subprocess.run(["strace", "-f", "-qq", "-o", trace, *command], stdout=subprocess.DEVNULL,
                   check=True)
    return len(trace.read_text().splitlines())


def click_to_done(display: Display, build: LinuxBuild, game: Path, env: dict) -> tuple[float, float]:
    """One real run: milliseconds from the click to the last title, and from the first progress
    title seen to the last, each title timed as the server's news of it arrives."""
    facts = build.facts
    installer = Installer(display, facts, game, environment=env)
    try:
        window = installer.wait_for_window()
        installer.wait_until_ready()
        # The icon is the start-up's last work: a person takes longer than that to click, and
        # it stays out of the click's figure.
        checks.wait_for_icons(display, window, [16, 32, 48, 256])
        seen = {}

        def done() -> bool:
            title, now = installer.title(), time.monotonic()
            if title in facts.progress_titles:
                seen.setdefault("first", now)
            if title != facts.last_title:
                return False
            seen["last"] = now
            return True

        clicked = time.monotonic()
        display.click(window, *facts.button_centre)
        display.wait_until(f'the title "{facts.last_title}"', done, 20, [installer.process])
        installer.finish(facts.completion_title)
        written = len(bitmaps_in(game / "Graphics"))
        if installer.status != 0 or written != len(facts.bitmaps):
            sys.exit(f"the installer ended with {installer.status} and wrote {written} bitmaps")
    finally:
        installer.stop()
    return (seen["last"] - clicked) * 1e3, (seen["last"] - seen["first"]) * 1e3


def figures(values: list[float]) -> str:
    return f"median {statistics.median(values):.1f} ms ({' '.join(f'{v:.1f}' for v in values)})"


def main(build_folder: Path, windows: Optional[Path]) -> None:
    runs = int(os.environ.get("RUNS", 50))
    starts = int(os.environ.get("STARTS", 21))
    rounds = int(os.environ.get("ROUNDS", 7))
    build = LinuxBuild(build_folder)
    bench = build_folder / "bench"
    facts = build.facts
    print(f"Machine: {os.cpu_count()} cores", flush=True)
    work = Path(tempfile.mkdtemp())
    try:
        for name in ("once", "floor"):
            shutil.copytree(build.samples, work / name / "Graphics")
        once = [bench / "install-once", work / "once"]
        floor = [bench / "floor-once", work / "floor"]
        processes = time_processes(bench, runs, once, floor)
        floor_ms = float(re.search(r"floor-once: .* wall time median ([0-9.]+) ms", processes)[1])
        once_calls, floor_calls = system_calls(work, *once), system_calls(work, *floor)
        print(f"System calls of one run: install-once {once_calls}, floor-once {floor_calls}; "
              f"{once_calls / floor_calls:.2f} x floor-once's", flush=True)
        large_runs = int(os.environ.get("LARGE_RUNS", 11))
        for picture, (once_game, floor_game) in large_games(work, build):
            print(f"Fifteen textures, each {picture}:", flush=True)
            time_processes(bench, large_runs, [bench / "install-once", once_game],
                           [bench / "floor-once", floor_game])

        display = Display()
        try:
            env = display.environment()
            # Qt's own, which it otherwise notes the lack of on every start.
            work.chmod(0o700)
            env["XDG_RUNTIME_DIR"] = str(work)
            print(f"Start to window mapped, {starts} starts each, taking turns:", flush=True)
            time_processes(bench, starts, [build.installer], [bench / "least-qt"],
                           mapped=facts.window_title, env=env)
            if windows:
                # A prefix of its own, and one Wine server for all the starts, as a desktop keeps
                # it: the one wineboot started has gone first.
                wine = Wine(work / "prefix")
                wine_env = {**env, **wine.environment}
                try:
                    subprocess.run(["wineserver", "-w"], env=wine_env, check=True, timeout=60)
                    subprocess.run(["wineserver", "-p"], env=wine_env, check=True, timeout=60)
                    time_processes(bench, starts, ["wine", windows / "zephrane-graphics.exe"],
                                   ["wine", windows / "bench" / "least-win32.exe"],
                                   mapped=facts.window_title, env=wine_env)
                finally:
                    wine.stop()

            clicks, progress = [], []
            # Round 0 warms the caches (fonts, libraries) and is not counted.
            for round in range(rounds + 1):
                game = work / f"game{round}"
                shutil.copytree(build_folder / "game", game, symlinks=True)
                click, run = click_to_done(display, build, game, {"XDG_RUNTIME_DIR": str(work)})
                if round:
                    clicks.append(click)
                    progress.append(run)
                shutil.rmtree(game)
        finally:
            display.close()
        print(f'Window, {rounds} rounds: click to title "{facts.last_title}" {figures(clicks)}; '
              f"{statistics.median(clicks) / floor_ms:.2f} x floor-once's median; first title "
              f'to "{facts.last_title}" {figures(progress)}')
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main(Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve(),
         Path(sys.argv[2]).resolve() if len(sys.argv) > 2 else None)
