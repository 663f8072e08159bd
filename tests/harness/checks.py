"""What the tests check on what a player sees: a box's text on its screenshot, a window's icons,
the report on standard error, the bitmaps of a run, the libraries that the bundle's program
loaded."""

from __future__ import annotations

import re
import subprocess
from pathlib import Path
from typing import Optional

from PIL import Image

from harness.installer import LinuxBuild
from harness.xdisplay import WaitFailed

# Whatever is darker than mid-grey is ink: text, and the edges of the buttons.
INK_BELOW = 128
# The outermost pixels of a box, which its own text never reaches.
MARGIN = 2


def ink(image: Image.Image) -> Image.Image:
    """A mask of the image's ink, 255 where there is ink."""
    return image.convert("L").point(lambda v: 255 if v < INK_BELOW else 0)


def box_drawn(image: Image.Image) -> bool:
    """A box's text and its buttons are on the screenshot: ink and paper in its upper part, where
    the text is, and in its lower part, where the buttons are. Wine 10 maps a box black and draws
    it a moment later: all ink is not drawn."""
    mask = ink(image)
    width, height = image.size
    parts = [mask.crop((0, 0, width, height * 6 // 10)),
             mask.crop((0, height * 7 // 10, width, height))]
    return all(part.getextrema() == (0, 255) for part in parts)


def ink_inside_frame(image: Image.Image) -> Optional[str]:
    """Why the box's ink reaches its outermost pixels, or None: a label laid out wider or higher
    than its box is cut off at the box's edge and leaves ink there. With no window manager the X
    window is the box's client area."""
    box = ink(image).getbbox()
    if box is None:
        return "no text on the box's screenshot"
    width, height = image.size
    left, top, right, bottom = box
    if left < MARGIN or top < MARGIN or right > width - MARGIN or bottom > height - MARGIN:
        return f"the ink of the {width}x{height} box reaches its edge: x {left}..{right}, y {top}..{bottom}"
    return None


def text_keeps_right_margin(image: Image.Image) -> Optional[str]:
    """Why a line of the box's text runs into its right margin, as wide as its left one (the
    first ink from the left), or None. A line of text is a band of rows with ink that begins in
    the box's left half; the buttons, at the right, are left alone. A long path that found no
    place to break is cut off at the box's edge and leaves ink there, short of the outermost
    pixels."""
    mask = ink(image)
    width, height = image.size
    pixels = mask.load()
    rows = []
    for y in range(height):
        xs = [x for x in range(width) if pixels[x, y]]
        rows.append((xs[0], xs[-1]) if xs else None)
    margin = min((row[0] for row in rows if row), default=0)
    widest, band = -1, None
    for row in rows + [None]:
        if row:
            band = (min(band[0], row[0]), max(band[1], row[1])) if band else row
            continue
        if band and band[0] < width / 2:
            widest = max(widest, band[1])
        band = None
    limit = width - 1 - margin
    if widest > limit:
        return f"a line of text ends at x {widest}, in the right margin that begins at {limit + 1}"
    return None


def window_icons(display, window) -> list[tuple[int, int, int, int]]:
    """Each icon the window shows its window manager (_NET_WM_ICON): its width and height and the
    ARGB values in the middle of its top row and of the row above its bottom one."""
    atom = display.connection.intern_atom("_NET_WM_ICON")
    prop = window.get_full_property(atom, 0)
    if prop is None:
        return []
    values = list(prop.value)
    icons, i = [], 0
    while i + 2 <= len(values):
        w, h = values[i], values[i + 1]
        pixels = values[i + 2 : i + 2 + w * h]
        if len(pixels) < w * h or w == 0 or h == 0:
            break
        icons.append((w, h, pixels[w // 2] & 0xFFFFFFFF, pixels[(h - 2) * w + w // 2] & 0xFFFFFFFF))
        i += 2 + w * h
    return icons


def missing_icons(display, window, sizes) -> Optional[str]:
    """Why the window does not show our icon in each size, or None: the drawn icon is opaque in
    the middle of its edges, with the background's gradient from pure red at the top, where row y
    of an icon of height h has the colour of background row y * 240 / h."""
    icons = window_icons(display, window)
    for size in sizes:
        row = (size - 2) * 240 // size
        expected = (size, size, 0xFFFF0000, 0xFF000000 | (255 - row) << 16 | row)
        if expected not in icons:
            shown = ", ".join(f"{w}x{h} {t:08x} {b:08x}" for w, h, t, b in icons) or "none"
            return f"no {size}-pixel icon of ours; the window's icons: {shown}"
    return None


def wait_for_icons(display, window, sizes, timeout: float = 20) -> None:
    """The window shows our icon in each size: the icon follows the window by a moment."""
    why = []
    try:
        display.wait_until(
            "the window's icons",
            lambda: not why.append(missing_icons(display, window, sizes)) and not why[-1],
            timeout,
        )
    except WaitFailed as failure:
        raise WaitFailed(f"{failure}: {why[-1]}") from None


# What the Linux bundle carries of what the program loads: Qt's libraries, its plugins, libjpeg.
CARRIED = re.compile(r"/(libQt6[A-Za-z]*\.so[.0-9]*|libq[a-z]*\.so|libjpeg\.so[.0-9]*)$")
# Of those, what any run loads.
CARRIED_ALWAYS = ("libQt6Core.so.6", "libQt6Gui.so.6", "libQt6Widgets.so.6", "libQt6XcbQpa.so.6",
                  "libqxcb.so", "libjpeg.so.62")


def not_from_bundle(pid: int, libraries: Path) -> Optional[str]:
    """Why the running program's Qt, its xcb plugin and libjpeg are not all the bundle's in the
    folder libraries, or None: each such file that it has mapped (/proc/PID/maps) is there, and
    none that every run needs is missing."""
    mapped = set()
    for line in Path(f"/proc/{pid}/maps").read_text().splitlines():
        fields = line.split(maxsplit=5)
        if len(fields) == 6 and CARRIED.search(fields[5]):
            mapped.add(Path(fields[5]))
    elsewhere = sorted(str(p) for p in mapped if libraries not in p.parents)
    missing = [n for n in CARRIED_ALWAYS if n not in {p.name for p in mapped}]
    if elsewhere or missing:
        return f"not from {libraries}: {elsewhere}; not loaded at all: {missing}"
    return None


def mapped_under(pid: int, folders: list[Path]) -> list[str]:
    """The files under the folders that the running program has mapped (/proc/PID/maps)."""
    mapped = set()
    for line in Path(f"/proc/{pid}/maps").read_text().splitlines():
        fields = line.split(maxsplit=5)
        if len(fields) == 6 and any(f in Path(fields[5]).parents for f in folders):
            mapped.add(fields[5])
    return sorted(mapped)


# Lines on a program's standard error that are not its own: Qt's note about XDG_RUNTIME_DIR, and
# Wine's reports of a crash, which a process of the Wine session (its desktop, its services)
# writes to the standard error it inherited from the program that started the session.
OTHERS_LINES = ("QStandardPaths: ", "wine: ")


def report(stderr: str) -> list[str]:
    """The program's own lines on standard error, with the Linux build's line ends."""
    lines = stderr.replace("\r", "").splitlines()
    return [line for line in lines if not line.startswith(OTHERS_LINES)]


def report_lines(stderr: str, game_as_seen: str) -> list[str]:
    """The report on standard error without the game's folder (GAME), with the separators of the
    Linux build."""
    return [line.replace(game_as_seen, "GAME").replace("\\", "/") for line in report(stderr)]


def check_strips(build: LinuxBuild, game: Path, colour: str) -> None:
    """The sixteen bitmaps of a run are right (the build's check-game-folder helper)."""
    checked = subprocess.run(
        [build.helpers / "check-game-folder", "strips", game, colour], capture_output=True, text=True
    )
    assert checked.returncode == 0, f"the bitmaps are wrong:\n{checked.stdout}{checked.stderr}"


def temporaries(folder: Path) -> list[Path]:
    return list(folder.rglob("*.tmp"))
