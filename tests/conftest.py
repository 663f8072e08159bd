"""Fixtures of the tests that drive the real installer: the builds, a display of the test's own
that must be left with nothing held down, and each build's launcher."""

from __future__ import annotations

import shutil
import tempfile
from dataclasses import dataclass
from pathlib import Path
from typing import Optional, Sequence

import pytest

from harness import namespace
from harness.installer import Facts, Installer, LinuxBuild, Wine, is_exe
from harness.xdisplay import Display

# The .exe under the machine's Wine, and under Wine 10, that of the root --wine-root gives.
WINDOWS_TARGETS = ["windows", "windows-wine10"]


def pytest_addoption(parser):
    parser.addoption("--linux-build", type=Path, help="the Linux build: facts, helpers, samples")
    parser.addoption("--windows-build", type=Path, help="the Windows build: the .exe and helpers")
    parser.addoption("--wine-root", type=Path,
                     help="a Debian root whose Wine runs the windows-wine10 cases")
    # The archives of make dist (tests/dist/run.sh gives them).
    parser.addoption("--linux-bundle", type=Path, help="the Linux bundle (.tar.gz) to run, unpacked")
    parser.addoption("--signed-zip", type=Path, help="the Windows zip, signed, to run under Wine")
    parser.addoption("--bare-root", type=Path, help="the bare desktop's root (dist/bare-root.sh)")


@pytest.fixture(scope="session")
def linux_build(request) -> LinuxBuild:
    folder = request.config.getoption("--linux-build")
    if folder is None:
        pytest.exit("give --linux-build BUILD, the Linux build folder (make build makes build/)", 2)
    return LinuxBuild(folder.resolve())


@pytest.fixture(scope="session")
def facts(linux_build) -> Facts:
    return linux_build.facts


@pytest.fixture
def display(request):
    """An Xvfb display of the test's own, of one screen or of as many as an indirect parameter
    says, or of one screen of the size it gives ("1280x800x24"). Anything still held down when
    the test ends fails it, named; it is then let go of, so that nothing stays down for the next
    test."""
    param = getattr(request, "param", 1)
    shown = Display(size=param) if isinstance(param, str) else Display(screens=param)
    try:
        yield shown
        held = shown.held()
        if held:
            pytest.fail(f"held down on {shown.name} when the test ended: {', '.join(held)}")
    finally:
        shown.release_everything()
        shown.close()


@dataclass
class Target:
    """One build of the installer as a player starts it: the program and its launcher."""

    name: str
    program: Path
    wine: Optional[Wine] = None

    @property
    def is_windows(self) -> bool:
        return is_exe(self.program)

    @property
    def build(self) -> str:
        """What the test expects of it: "linux", or "windows" under either Wine."""
        return "windows" if self.is_windows else "linux"

    def launcher(self, words: Sequence[str] = (), outside: Sequence[str] = ()) -> list[str]:
        """The words that start a program of the build: those given outside (a mount namespace
        of the host's) first, then the others (setpriv, strace) just before it."""
        return self.wine.words(words, outside) if self.wine else [*outside, *words]


@pytest.fixture
def work():
    """A folder of the test's own under /tmp, which another user may enter (a test's player may
    be nobody). Not pytest's tmp_path: tests run side by side in sessions of their own, and a
    session removes the older sessions' folders."""
    folder = Path(tempfile.mkdtemp(prefix="zephrane-test."))
    folder.chmod(0o755)
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture
def target(request, linux_build, work) -> Target:
    """The build named by the test's parameter, "linux" or one of WINDOWS_TARGETS: the Linux
    executable, or the .exe under Wine in a prefix of the test's own."""
    name = request.param
    if name == "linux":
        yield Target(name, linux_build.installer)
        return
    folder = request.config.getoption("--windows-build")
    if folder is None:
        pytest.skip("the .exe's test: give --windows-build BUILD-WINDOWS")
    program = folder.resolve() / "zephrane-graphics.exe"
    entry, root = [], None
    if name == "windows-wine10":
        root = request.config.getoption("--wine-root")
        if root is None:
            pytest.skip("the .exe's test under Wine 10: give --wine-root ROOT")
        # Its Wine sees the test's folder and the build's helpers where the test does.
        entry = namespace.in_root(root, binds=[work, folder.resolve()], keep=["WINE*", "HOME"])
    wine = Wine(work / "prefix", entry=entry)
    try:
        yield Target(name, program, wine)
    finally:
        wine.stop()
        if root is not None:
            # The mount point that the namespace made in the root's /tmp.
            (root / work.relative_to("/")).rmdir()


@pytest.fixture
def installers():
    """Every installer a test started, killed if still running when it ends."""
    started: list[Installer] = []
    yield started
    for installer in started:
        installer.stop()


@pytest.fixture
def start(display, facts, installers):
    """start(game, target, ...) starts the installer of the game folder and waits for its
    window."""

    def starter(game: Path, target: Target, launcher=(), environment=None, outside=(), **options):
        installer = Installer(
            display,
            facts,
            game,
            launcher=target.launcher(launcher, outside),
            environment={**(target.wine.environment if target.wine else {}), **(environment or {})},
            **options,
        )
        installers.append(installer)
        installer.wait_for_window()
        return installer

    return starter


