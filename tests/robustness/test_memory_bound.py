"""The installer's peak memory, as the kernel counts it, over whole runs on hostile and really large
textures, on both builds: every run stays within 100 MB and ends as it must.

The runs are one table, run in one test per build: its pictures (some seconds to make) and, under
Wine, its prefix are made once for all of them.
"""

from __future__ import annotations

import os
import shutil
import subprocess
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

import pytest

LIMIT_KB = 100 * 1024
DAMAGED_BMP = 'X.bmp": its bitmap data is damaged'


@dataclass(frozen=True)
class Run:
    name: str
    jpeg: Optional[str]  # every texture given as this picture, in corpus/ or large/
    bmp: Optional[str]
    status: int
    text: str = ""  # on failure, what standard error says


RUNS = [
    Run("jpeg-declares-65500", "corpus/jpeg-declares-65500", "corpus/bmp-declares-65500", 1,
        DAMAGED_BMP),
    Run("progressive-declares-65500", "corpus/jpeg-progressive-declares-65500",
        "corpus/bmp-rle8-declares-65500", 1, DAMAGED_BMP),
    Run("bmp-declares-65500-fallback", "corpus/jpeg-progressive-declares-65500",
        "corpus/bmp-declares-65500", 1, "X.bmp"),
    Run("jpeg-really-16384", "large/jpeg-16384", None, 0),
    Run("progressive-really-8000", "large/jpeg-progressive-8000", None, 0),
    Run("progressive-444-really-65500-wide", "large/jpeg-progressive-444-65500x200", None, 0),
    Run("bmp-rle8-really-16384", None, "large/bmp-rle8-16384", 0),
    Run("bmp-1-bit-really-16384", None, "large/bmp-1-bit-16384", 0),
    Run("damaged-jpeg-falls-back", "corpus/jpeg-truncated-half", "corpus/bmp-24-bit", 0),
    Run("jpeg-declares-65500-falls-back", "corpus/jpeg-declares-65500", "corpus/bmp-24-bit", 0),
]


@pytest.mark.parametrize("target", ["linux", "windows"], indirect=True)
def test_installer_memory_bound(target, facts, linux_build, start, work):
    pictures = work / "pictures"
    for kind in ("corpus", "large"):
        subprocess.run([linux_build.helpers / "make-test-pictures", kind, pictures / kind],
                       check=True)
    verdicts = [_verdict(run, target, facts, pictures, start, work) for run in RUNS]
    print(f"\nmemory-bound: whole runs of {target.program.name}")
    for run, (status, peak, verdict) in zip(RUNS, verdicts):
        print(f"{run.name:34} status {status!s:3} peak {peak:6d} KB  {verdict}")
    failed = [f"{run.name}: {v[2]}" for run, v in zip(RUNS, verdicts) if v[2] != "ok"]
    assert not failed, f"{len(failed)} of {len(RUNS)} runs failed: {failed}"


def _verdict(run: Run, target, facts, pictures: Path, start, work: Path):
    """The run's exit status, its peak memory in KB and "ok", or why it failed."""
    # A program folder with spaces and letters beyond ASCII.
    game = work / run.name / "Zéphrane spiel"
    for folder in facts.folders:
        (game / folder).mkdir(parents=True)
    shutil.copy2(target.program, game)
    # Each of the sixteen bitmaps but the background is one texture's strip.
    for texture in facts.textures:
        for picture, suffix in ((run.jpeg, ".jpg"), (run.bmp, ".bmp")):
            if picture:
                os.link(pictures / picture, game / f"{texture}{suffix}")
    started = work / run.name / "started"
    started.touch()
    installer = start(game, target)
    status, peak = None, 0
    try:
        installer.click_button()
        box = installer.wait_for_box(
            facts.completion_title if run.status == 0 else facts.window_title
        )
        peak = installer.peak_kb()  # all its work is done once the box shows
        installer.dismiss(box)
        status = installer.wait_for_end()
        installer.wait_until_gone()
    except AssertionError as failure:
        return status, peak, f"FAILED: {failure}"
    finally:
        installer.stop()
    if status != run.status:
        return status, peak, f"FAILED: ended with {status}, not {run.status}"
    if peak > LIMIT_KB:
        return status, peak, f"FAILED: over {LIMIT_KB} KB"
    if run.text not in installer.stderr:
        return status, peak, f'FAILED: no "{run.text}" in {installer.stderr}'
    written = [b for b in game.rglob("*.bmp") if b.stat().st_mtime_ns > started.stat().st_mtime_ns]
    if run.status == 0 and len(written) != len(facts.bitmaps):
        return status, peak, f"FAILED: {len(written)} of the {len(facts.bitmaps)} bitmaps written"
    return status, peak, "ok"
