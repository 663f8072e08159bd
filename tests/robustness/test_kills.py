"""The running installer killed with SIGKILL at random moments of its run, on both builds:
afterwards every bitmap is whole, either the old one or the new one, and what a kill left besides
is only our own temporaries, which the next whole run removes.

20 kills by default; ZEPHRANE_KILLS=200 for the full run by hand.
"""

from __future__ import annotations

import os
import random
import re
import shutil
import subprocess
import threading
import time
from pathlib import Path

import pytest
from Xlib import error as xerror

from harness.installer import make_game

KILLS = int(os.environ.get("ZEPHRANE_KILLS", "20"))
# What a kill may leave in Graphics besides the textures, the bitmaps and the two folders: a
# temporary of our own, named after the bitmap it was to become.
TEMPORARY = re.compile(r"\..*\.bmp\.zephrane-.{8}\.tmp")


@pytest.mark.parametrize("target", ["linux", "windows"], indirect=True)
def test_installer_survives_kills(target, facts, linux_build, start, work):
    # One whole run makes the new bitmaps, and tells how long a run takes from the click to the
    # last bitmap written.
    reference = make_game(work / "reference", linux_build, target.program)
    installer = start(reference, target)
    installer.wait_until_ready()
    started = time.time()
    installer.click_button()
    installer.finish(facts.completion_title)
    assert installer.status == 0, f"the reference run failed; it wrote:\n{installer.stderr}"
    last = (reference / facts.bitmaps[-1]).stat().st_mtime
    run = last - started + 0.02
    new = {name: (reference / name).read_bytes() for name in facts.bitmaps}

    # The old bitmaps: another valid picture in every place.
    corpus = work / "corpus"
    subprocess.run([linux_build.helpers / "make-test-pictures", "corpus", corpus], check=True)
    old_file = corpus / "bmp-24-bit"
    old = old_file.read_bytes()

    game = make_game(work / "game", linux_build, target.program)
    folders = {Path(folder).name for folder in facts.folders}
    kept = {"old": 0, "new": 0}
    torn, strays, leftovers = [], [], 0
    for kill in range(1, KILLS + 1):
        for name in facts.bitmaps:
            shutil.copyfile(old_file, game / name)
        installer = start(game, target)
        installer.wait_until_ready()
        delay = random.uniform(0, run)
        # The moment of the kill, from the click on: the click and the kill race, as they should.
        killer = threading.Timer(delay, installer.process.kill)
        killer.start()
        try:
            try:
                installer.display.click(installer.window, *facts.button_centre)
            except xerror.XError:
                pass  # the kill came first, and took the window
            installer.wait_for_end()
        finally:
            killer.cancel()
            killer.join()
        installer.wait_until_gone()
        for name in facts.bitmaps:
            written = (game / name).read_bytes()
            if written == old:
                kept["old"] += 1
            elif written == new[name]:
                kept["new"] += 1
            else:
                torn.append(f"kill {kill} after {delay * 1000:.0f} ms: {name}")
        for extra in (game / "Graphics").rglob("*"):
            if extra.suffix in (".jpg", ".bmp") or extra.name in folders:
                continue
            if TEMPORARY.fullmatch(extra.name):
                leftovers += 1
            else:
                strays.append(f"kill {kill}: {extra}")

    # The next whole run removes every temporary that the kills left.
    installer = start(game, target)
    installer.click_button()
    installer.finish(facts.completion_title)
    assert installer.status == 0, f"the run after the kills failed; it wrote:\n{installer.stderr}"
    remaining = [p for p in (game / "Graphics").rglob("*.zephrane-*")]
    unlike = [name for name in facts.bitmaps if (game / name).read_bytes() != new[name]]

    print(f"kill-test: {KILLS} kills over a run of {run * 1000:.0f} ms; bitmaps afterwards: "
          f"{kept['old']} old, {kept['new']} new, {len(torn)} torn; {leftovers} temporaries left "
          f"by kills, {len(remaining)} after the next run")
    assert not torn, f"neither the old nor the new bitmap: {torn}"
    assert not strays, f"stray files: {strays}"
    assert not remaining, f"temporaries the next run left: {remaining}"
    assert not unlike, f"not the new bitmaps after the next run: {unlike}"
