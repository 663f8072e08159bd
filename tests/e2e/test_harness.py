"""The harness fails where a test must not pass: a key or button left held down, whether after an
action or when the test ends, a click that the window ignores, a program that does not end and a
window that stays. Each case is a small test of its own, run by pytest inside this one, whose
outcome and message are checked."""

from __future__ import annotations

import os
from pathlib import Path

import pytest
from Xlib import X

from harness.xdisplay import WaitFailed

pytest_plugins = ["pytester"]

HERE = Path(__file__).resolve().parent.parent

PREAMBLE = """
import pytest
from harness.installer import make_game
"""

# Each case: the inner test's body, how it must end, and what its report must say.
CASES = {
    "held-key": (
        """
def test_it(display):
    display.press("Return")
    display.nothing_held("a deliberate press")
""",
        # Failed at the check after the press, and again when the test ends.
        {"failed": 1, "errors": 1},
        "*HeldDown: held down on :* after a deliberate press: key Return (keycode *)*",
    ),
    "held-button": (
        """
def test_it(display):
    display.press_button(1)
    display.nothing_held("a deliberate button press")
""",
        {"failed": 1, "errors": 1},
        "*after a deliberate button press: mouse button 1*",
    ),
    "held-at-the-end": (
        """
def test_it(display):
    display.press("Return")
""",
        {"passed": 1, "errors": 1},
        "*held down on :* when the test ended: key Return (keycode *)*",
    ),
    # The completion box closes on the press of Return: the test that stops there holds it.
    "return-on-a-box": (
        """
@pytest.mark.parametrize("target", ["linux"], indirect=True)
def test_it(display, facts, linux_build, start, work, target):
    installer = start(make_game(work / "game", linux_build, target.program), target)
    installer.click_button()
    box = installer.wait_for_box(facts.completion_title)
    display.give_focus(box)
    display.press("Return")
    display.wait_until("the box gone", lambda: not display.viewable(box), 20)
""",
        {"passed": 1, "errors": 1},
        "*held down on :* when the test ended: key Return (keycode *)*",
    ),
    "ignored-click": (
        """
@pytest.mark.parametrize("target", ["linux"], indirect=True)
def test_it(display, linux_build, start, work, target):
    installer = start(make_game(work / "game", linux_build, target.program), target)
    installer.click_button(at=(5, 5), timeout=2)
""",
        {"failed": 1},
        '*the window ignored the click at 5,5: its title stayed "Zephrane graphics file expander"*',
    ),
}


@pytest.mark.parametrize("case", CASES)
def test_harness_fails(case, pytester, linux_build, monkeypatch):
    body, outcome, message = CASES[case]
    monkeypatch.setenv("PYTHONPATH", str(HERE))
    pytester.makeconftest((HERE / "conftest.py").read_text())
    pytester.makepyfile(PREAMBLE + body)
    result = pytester.runpytest_subprocess(
        "-p", "no:cacheprovider", f"--rootdir={pytester.path}",
        f"--linux-build={linux_build.folder}", "-o", "timeout=120",
    )
    result.assert_outcomes(**outcome)
    result.stdout.fnmatch_lines([message])


def test_display_repeats_no_key(display):
    assert display.connection.get_keyboard_control().global_auto_repeat == X.AutoRepeatModeOff


def test_a_program_that_does_not_end_fails_its_wait(display, facts, work):
    from harness.installer import Installer

    (work / "game").mkdir()
    (work / "game" / "zephrane-graphics").symlink_to("/bin/sleep")
    installer = Installer(display, facts, work / "game", arguments=["30"])
    with pytest.raises(WaitFailed, match="did not end within 1 s; killed"):
        installer.wait_for_end(1)
    assert installer.process.poll() is not None


def test_a_window_that_stays_fails_the_wait_for_its_going(display):
    with pytest.raises(WaitFailed, match="gone after its program ended: not within 1 s"):
        display.wait_until(
            "the root window gone after its program ended",
            lambda: not display.exists(display.roots[0]),
            1,
        )


def test_a_program_is_run_to_its_own_end_not_its_pipes():
    from harness.installer import run_to_end

    # The program ends at once; the child it leaves behind holds its output open until the test
    # lets it go. A run waiting on the pipe instead times out.
    read, write = os.pipe()
    try:
        # The child's input is taken before it goes to the background, which would be given
        # /dev/null.
        done = run_to_end(["sh", "-c", "exec 3<&0; echo written; read line <&3 &"], 30, stdin=read)
    finally:
        os.close(read)
        os.close(write)
    assert (done.returncode, done.stdout) == (0, "written\n")
