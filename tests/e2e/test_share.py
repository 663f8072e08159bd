"""The Linux installer in a game folder on a network share reached through FUSE, as a desktop's file
manager reaches one: samba on loopback, mounted with smbnetfs, both started by the test in a folder
of its own and stopped by it.

Such a share refuses to rename a file that is open, and takes the target away as it refuses. A run
completes there; a run whose save fails, as X.bmp is held open by another program, keeps the X.bmp
that was there, says why, and leaves no temporary.
"""

from __future__ import annotations

import os
import signal
import socket
import subprocess
import time
from pathlib import Path

import pytest

from harness import checks
from harness.installer import make_game

SHARE = "game"
START_LIMIT = 20  # seconds for samba to listen and for the share to show through the mount


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(what: str, condition, process: subprocess.Popen, log: Path) -> None:
    """Polls the condition until it holds, failing when the time limit passes or the process that
    should bring it about has ended."""
    deadline = time.monotonic() + START_LIMIT
    while not condition():
        if process.poll() is not None:
            pytest.fail(f"{what}: it ended with status {process.returncode}:\n{log.read_text()}")
        if time.monotonic() > deadline:
            pytest.fail(f"{what}: not within {START_LIMIT} s:\n{log.read_text()}")
        time.sleep(0.05)


def listening(port: int) -> bool:
    with socket.socket() as client:
        return client.connect_ex(("127.0.0.1", port)) == 0


def mounted(mount: Path) -> bool:
    return any(line.split()[1] == str(mount) for line in Path("/proc/mounts").read_text().splitlines())


def reachable(folder: Path) -> bool:
    try:
        os.listdir(folder)
        return True
    except OSError:
        return False


def stop(process: subprocess.Popen) -> None:
    """Ends a process of the test's own and its children (its own session), and waits for it."""
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass  # ended already, its children with it
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


@pytest.fixture
def share(work):
    """A folder on the share, through the FUSE mount; the folder that samba serves is kept apart
    from the mount, in the test's own folder."""
    if os.geteuid() != 0 or not os.access("/dev/fuse", os.R_OK | os.W_OK):
        pytest.skip("FUSE mounts and samba's own folders need root and /dev/fuse")
    served, state, home, mount = (work / name for name in ("served", "state", "home", "mount"))
    for folder in (served, state, home / ".smb", mount):
        folder.mkdir(parents=True)
    port = free_port()
    config = work / "smb.conf"
    config.write_text(
        f"""[global]
smb ports = {port}
interfaces = 127.0.0.1
bind interfaces only = yes
server role = standalone server
disable netbios = yes
load printers = no
printcap name = /dev/null
pid directory = {state}
lock directory = {state}
state directory = {state}
cache directory = {state}
private dir = {state}
ncalrpc dir = {state}/ncalrpc
log file = {state}/log
map to guest = Bad User
guest account = root
[{SHARE}]
path = {served}
read only = no
guest ok = yes
force user = root
"""
    )
    # smbnetfs reads its settings and the client's smb.conf from ~/.smb.
    (home / ".smb" / "smb.conf").write_text("[global]\n")
    (home / ".smb" / "smbnetfs.conf").write_text("smb_query_browsers false\n")
    samba_log, smbnetfs_log = work / "smbd.log", work / "smbnetfs.log"
    with open(samba_log, "wb") as out:
        samba = subprocess.Popen(
            ["smbd", "--foreground", "--no-process-group", "--debug-stdout", "-s", str(config)],
            stdout=out, stderr=subprocess.STDOUT, start_new_session=True,
        )
    smbnetfs = None
    try:
        wait_for("samba listening", lambda: listening(port), samba, samba_log)
        with open(smbnetfs_log, "wb") as out:
            smbnetfs = subprocess.Popen(
                ["smbnetfs", str(mount), "-f", "-o",
                 f"config={home / '.smb' / 'smbnetfs.conf'},use_libsecret=false"],
                env=dict(os.environ, HOME=str(home)), stdout=out, stderr=subprocess.STDOUT,
                start_new_session=True,
            )
        wait_for("smbnetfs mounted", lambda: mounted(mount), smbnetfs, smbnetfs_log)
        folder = mount / f"127.0.0.1:{port}" / SHARE
        wait_for("the share through the mount", lambda: reachable(folder), smbnetfs, smbnetfs_log)
        yield folder
    finally:
        if smbnetfs is not None:
            subprocess.run(["umount", str(mount)], capture_output=True)
            stop(smbnetfs)
        stop(samba)


@pytest.mark.parametrize("target", ["linux"], indirect=True)
def test_install_on_a_fuse_share(target, share, display, facts, linux_build, start):
    game = make_game(share / "Zephrane", linux_build, target.program)
    installer = start(game, target)
    installer.click_button()
    installer.dismiss(installer.wait_for_box(facts.completion_title))
    assert installer.wait_for_end() == 0, f"it wrote:\n{installer.stderr}"
    installer.wait_until_gone()
    checks.check_strips(linux_build, game, facts.background_colour)
    assert checks.temporaries(game) == [], "temporaries left"

    # Another program holds X.bmp open: the share refuses to replace it, and the run fails.
    bitmap = game / "Graphics" / "X.bmp"
    before = bitmap.read_bytes()
    with open(bitmap, "rb"):
        installer = start(game, target)
        installer.click_button()
        installer.dismiss(installer.wait_for_box(facts.window_title))
        assert installer.wait_for_end() == 1
        installer.wait_until_gone()
    assert checks.report_lines(installer.stderr, str(game)) == [
        'Another program is using "Graphics/X.bmp". Close that program and run the installer '
        "again.",
        'Could not save "GAME/Graphics/X.bmp": it cannot be replaced (Device or resource busy).',
    ]
    assert bitmap.read_bytes() == before, "the earlier X.bmp was not kept"
    assert checks.temporaries(game) == [], "temporaries left"
