"""Two installers started on one game folder and both clicked at once, as an impatient player
would after starting it twice, on both builds: every round, both clicks are taken, both runs
complete, the bitmaps are right and no temporary is left behind.

Both windows open centred, one over the other, and Xvfb has no window manager to move them apart.
So the display has two screens, one installer on each: nothing overlaps, no window is moved, and
the pointer crosses from one screen to the other between the two clicks, which the harness sends
back to back. A click that is lost fails the round; it is never made again.
"""

from __future__ import annotations

import pytest

from harness import checks
from harness.installer import bitmaps_in, make_game
from harness.xdisplay import WaitFailed

ROUNDS = 10
# Between the two clicks there is only the pointer's move; the bound covers its round trips on a
# loaded machine, and a player's two clicks "at once" are no closer.
AT_ONCE = 0.05


@pytest.mark.parametrize(
    "target,display", [("linux", 2), ("windows", 2)], ids=["linux", "windows"], indirect=True
)
def test_two_installers_at_once(target, display, facts, linux_build, start, work):
    game = make_game(work / "Zephrane Spiel", linux_build, target.program)
    spreads = []
    for round_ in range(1, ROUNDS + 1):
        for bitmap in bitmaps_in(game):
            bitmap.unlink()  # each round writes them anew
        try:
            spreads.append(_round(target, display, facts, start, game, work))
            checks.check_strips(linux_build, game, facts.background_colour)
            assert checks.temporaries(game) == [], "temporaries left"
        except AssertionError as failure:
            raise AssertionError(f"round {round_} of {ROUNDS}: {failure}") from None
    print(f"two installers at once: {ROUNDS} of {ROUNDS} rounds both complete; the two clicks "
          f"within {max(spreads) * 1000:.1f} ms at most")


def _round(target, display, facts, start, game, work) -> float:
    pair = {}
    for screen, name in enumerate("ab"):
        try:
            pair[name] = start(game, target, screen=screen, log=work / f"{name}.log")
        except AssertionError as failure:
            raise AssertionError(f"installer {name}: {failure}") from None
    for name, installer in pair.items():
        # Drawn: its program's event loop has taken in the window's map, and will take a click.
        installer.wait_until(
            f"installer {name}'s window viewable and drawn",
            lambda: display.viewable(installer.window) and display.drawn(installer.window),
        )
    if target.is_windows:
        # Wine takes a window's first click as its activation, unless the focus made it the
        # active window once before: each is given it in turn.
        for installer in pair.values():
            installer.wait_until_ready()
    spread = display.click_at_once(
        [(installer.window, *facts.button_centre) for installer in pair.values()]
    )
    assert spread < AT_ONCE, f"the two clicks took {spread * 1000:.1f} ms to send, not at once"
    for name, installer in pair.items():
        try:
            first = installer.wait_until(
                f"installer {name}'s first title after the click",
                lambda: installer.title() != facts.window_title and installer.title(),
                20,
            )
        except WaitFailed as failure:
            raise AssertionError(f"the click on installer {name}'s window was lost: {failure}")
        assert first in facts.progress_titles, f"installer {name}'s title after the click: {first}"
    boxes = {}
    for name, installer in pair.items():
        box = installer.wait_until(
            f"installer {name}'s box (shown: {display.shown_titles()})",
            lambda: installer.find_box(facts.completion_title)
            or installer.find_box(facts.window_title),
        )
        assert display.title(box) == facts.completion_title, (
            f"installer {name} failed; it wrote:\n{installer.stderr}"
        )
        boxes[name] = box
    # Each program takes the focus for its box at a moment of its own, also from the other's
    # box, and may be refused it: a key could reach either box. The player closes each with its
    # close button, which needs no focus.
    for name, box in boxes.items():
        display.ask_to_close(box)
        display.wait_until(
            f"installer {name}'s box gone after it was asked to close",
            lambda: not display.viewable(box),
            20,
        )
    for name, installer in pair.items():
        status = installer.wait_for_end()
        assert status == 0, f"installer {name} ended with {status}; it wrote:\n{installer.stderr}"
        installer.wait_until_gone()
    return spread
