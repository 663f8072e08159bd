"""A power cut the moment the completion box shows: what the disk holds then is what the player
finds after the reboot. The game lies on an ext4 file system of its own, in an image file on a
loop device, with old bitmaps in all sixteen places; the image is copied, unsynced, as soon as the
box shows, then checked as a reboot would (e2fsck, a read-only mount). A round keeps its bitmaps
when all sixteen in the copy are the new ones.

Kinds: linux, the Linux installer; windows, the .exe under Wine; unsynced, the control: the Linux
installer with every fsync taken away (eatmydata), which must lose bitmaps, or the method could
not tell a durable run from a lucky one.

Run by hand only, as root (loop devices, mounts), with the number of rounds:
    sudo ZEPHRANE_POWER_CUT=5 /usr/bin/python3 -m pytest robustness/test_power_cut.py \\
        --linux-build ../build [--windows-build ../build-windows] [-k linux|windows|unsynced]
"""

from __future__ import annotations

import contextlib
import os
import shutil
import subprocess
import time
from pathlib import Path

import pytest

from harness.installer import make_game

ROUNDS = os.environ.get("ZEPHRANE_POWER_CUT")
SETUP = Path(__file__).resolve().parents[2] / "tools" / "setup.sh"


def run(*command, **options) -> subprocess.CompletedProcess:
    """The command run to its end; a failure fails the test, with what the command wrote."""
    words = [str(word) for word in command]
    done = subprocess.run(words, capture_output=True, text=True, **options)
    assert done.returncode == 0, (
        f"{' '.join(words)}: exit status {done.returncode}\n{done.stdout}{done.stderr}"
    )
    return done


def let_go(installer, target) -> None:
    """The game's files let go of by the program and, under Wine, by Wine's server."""
    installer.stop()
    if target.wine:
        env = dict(os.environ, **target.wine.environment)
        # Its only failure: no server running, which lets go of nothing.
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
        run("wineserver", "-w", env=env)


@pytest.mark.skipif(not ROUNDS, reason="run by hand, as root: ZEPHRANE_POWER_CUT=ROUNDS")
@pytest.mark.parametrize(
    "target,kind",
    [("linux", "linux"), ("windows", "windows"), ("linux", "unsynced")],
    ids=["linux", "windows", "unsynced"],
    indirect=["target"],
)
def test_power_cut(target, kind, facts, linux_build, start, work):
    assert os.geteuid() == 0, "run it as root (loop devices, mounts)"
    rounds = int(ROUNDS)
    run(SETUP, "e2fsprogs", "util-linux", *(["eatmydata"] if kind == "unsynced" else []))
    launcher = ["eatmydata"] if kind == "unsynced" else []

    corpus = work / "corpus"
    run(linux_build.helpers / "make-test-pictures", "corpus", corpus)
    old = corpus / "bmp-24-bit"

    def new_game(folder: Path) -> Path:
        """The game with its textures, the installer, and another valid picture in every place of
        a bitmap."""
        make_game(folder, linux_build, target.program)
        for name in facts.bitmaps:
            shutil.copyfile(old, folder / name)
        return folder

    # The new bitmaps, from a whole run of the same installer on an ordinary folder.
    reference = new_game(work / "reference")
    installer = start(reference, target, launcher)
    installer.click_button()
    installer.finish(facts.completion_title)
    assert installer.status == 0, f"the reference run failed; it wrote:\n{installer.stderr}"
    new = {name: (reference / name).read_bytes() for name in facts.bitmaps}

    disk, copy = work / "disk.img", work / "copy.img"
    live, checked = work / "live", work / "checked"
    live.mkdir()
    checked.mkdir()
    kept, lost, copy_seconds = 0, [], 0.0
    for round_ in range(1, rounds + 1):
        # A fresh file system each round, its inode tables and journal written at once, so that
        # no background initialisation writes to the disk while it is copied.
        disk.unlink(missing_ok=True)
        copy.unlink(missing_ok=True)
        with disk.open("wb") as image:
            image.truncate(32 << 20)
        run("mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0", disk)
        with contextlib.ExitStack() as mounted:
            loop = run("losetup", "-f", "--show", disk).stdout.strip()
            mounted.callback(run, "losetup", "-d", loop)
            run("mount", loop, live)
            mounted.callback(run, "umount", live)
            game = new_game(live / "game")
            os.sync()
            installer = start(game, target, launcher)
            # Before the file system goes, whatever the round gave: the program, and Wine's
            # server, which keeps files of the game open after the program has ended.
            mounted.callback(let_go, installer, target)
            installer.click_button()
            box = installer.wait_for_box(facts.completion_title)
            # The power goes the moment the box shows: the image file holds what the loop device
            # has written, as a disk would. The loop device itself would show the file system's
            # own cache.
            copy_started = time.monotonic()
            run("cp", "--sparse=always", disk, copy)
            copy_seconds += time.monotonic() - copy_started
            installer.dismiss(box)
            assert installer.wait_for_end() == 0, f"round {round_}: {installer.stderr}"
            installer.wait_until_gone()

        # The reboot: the journal replayed and the file system mended, then mounted read-only.
        fsck = subprocess.run(["e2fsck", "-fy", str(copy)], capture_output=True, text=True)
        if fsck.returncode >= 4:
            lost.append(f"round {round_}: e2fsck could not mend the copy ({fsck.returncode}):\n"
                        f"{fsck.stdout}{fsck.stderr}")
            continue
        with contextlib.ExitStack() as mounted:
            run("mount", "-o", "ro,loop", copy, checked)
            mounted.callback(run, "umount", checked)
            found = {"new": [], "old": [], "torn": [], "missing": []}
            for name in facts.bitmaps:
                file = checked / "game" / name
                if not file.exists():
                    found["missing"].append(name)
                elif file.read_bytes() == new[name]:
                    found["new"].append(name)
                elif file.read_bytes() == old.read_bytes():
                    found["old"].append(name)
                else:
                    found["torn"].append(name)
            temporaries = [str(p.relative_to(checked)) for p in checked.rglob("*.zephrane-*.tmp")]
        if len(found["new"]) == len(facts.bitmaps):
            kept += 1
            print(f"round {round_}: all sixteen new")
        else:
            lost.append(f"round {round_}: {len(found['new'])} new, {len(found['old'])} old; torn: "
                        f"{found['torn']}; missing: {found['missing']}; temporaries: {temporaries}")
            print(lost[-1])

    print(f"power-cut ({kind}): the new bitmaps kept in {kept} of {rounds} rounds, lost in "
          f"{len(lost)}; a copy took {copy_seconds / rounds * 1000:.0f} ms on average")
    if kind == "unsynced":
        assert kept == 0, f"the control kept the new bitmaps in {kept} of {rounds} rounds"
    else:
        assert not lost, f"the new bitmaps lost in {len(lost)} of {rounds} rounds: {lost}"
