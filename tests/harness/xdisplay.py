"""An X display of the tests' own, and a player's hands on it.

Xvfb is started on a free display number (-displayfd), never resets when its last client goes
(a program that connected at that moment would be turned away) and repeats no key, so that a key
left down could never press itself for the programs after it. Input is sent through XTest and
read back through the server's own state (query_keymap, query_pointer): after every action, and
when a test ends, a key or button still down fails the test and names it.

Every wait listens to the X server's events (a window's map, a title's change, damage to a
window's contents) and to the end of the processes it is given, within a time limit; it fails
naming what it waited for. Nothing here sleeps.
"""

from __future__ import annotations

import ctypes
import os
import select
import signal
import subprocess
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Iterable, Optional, TypeVar

from PIL import Image
from Xlib import X, XK, Xatom, display as xdisplay, error as xerror
from Xlib.ext import damage, xtest
from Xlib.protocol import event as xevent
from Xlib.support import unix_connect

T = TypeVar("T")

# Generous, as a loaded two-core machine under Wine is slow; a wait that passes does not wait.
DEFAULT_TIMEOUT = 60.0

BUTTON_MASKS = (X.Button1Mask, X.Button2Mask, X.Button3Mask, X.Button4Mask, X.Button5Mask)


def keysym_name(keysym: int) -> str:
    """The key's name as X spells it (Return, Shift_L), not the character it types."""
    for name, value in vars(XK).items():
        if name.startswith("XK_") and value == keysym:
            return name[3:]
    return f"keysym {keysym:#x}"


_connect_by_path = unix_connect._get_unix_socket


def _connect_abstract_first(address: str):
    """Connects as libxcb does on Linux: to the server's abstract socket first, which only a live
    server holds. python-xlib takes the socket file when there is one, and a file left by a
    server that was killed refuses the connection."""
    if not address.startswith("\0"):
        try:
            return _connect_by_path("\0" + address)
        except OSError:
            pass
    return _connect_by_path(address)


unix_connect._get_unix_socket = _connect_abstract_first


def _end_with_parent() -> None:
    """Run in the child before it starts: the display ends when the test's process does, even
    when a time limit kills it."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


PR_SET_PDEATHSIG = 1


def unused_display_name() -> str:
    """The name of an X display that no server holds: a number far above those Xvfb -displayfd
    hands out, and free."""
    number = 4000
    while Path(f"/tmp/.X11-unix/X{number}").exists() or Path(f"/tmp/.X{number}-lock").exists():
        number += 1
    return f":{number}"


def _add_cookie(file: Path, display: str, cookie: str) -> None:
    """The MIT-MAGIC-COOKIE-1 cookie added for display to the X authority file (xauth makes it
    readable by its owner alone)."""
    subprocess.run(["xauth", "-q", "-f", str(file), "add", display, ".", cookie], check=True)


def _connect(name: str, auth: Optional[Path]) -> xdisplay.Display:
    """python-xlib's connection, which finds its cookie through XAUTHORITY."""
    if auth is None:
        return xdisplay.Display(name)
    before = os.environ.get("XAUTHORITY")
    os.environ["XAUTHORITY"] = str(auth)
    try:
        return xdisplay.Display(name)
    finally:
        if before is None:
            del os.environ["XAUTHORITY"]
        else:
            os.environ["XAUTHORITY"] = before


class WaitFailed(AssertionError):
    """A condition that did not come within its time limit, or can no longer come."""


class HeldDown(AssertionError):
    """A key or mouse button still down after an action or at a test's end."""


@dataclass(frozen=True)
class Geometry:
    x: int  # on the root window
    y: int
    width: int
    height: int


class Display:
    """An Xvfb server and one connection to it that watches every top-level window."""

    def __init__(self, screens: int = 1, size: str = "1280x1024x24", auth: Optional[Path] = None):
        """With auth, the server lets in only clients that show the cookie of the file auth, as
        a desktop's does, which this connection and environment() name."""
        read_end, write_end = os.pipe()
        arguments = ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset", "-r"]
        for screen in range(screens):
            arguments += ["-screen", str(screen), size]
        self.auth = auth
        if auth:
            cookie = os.urandom(16).hex()
            # The server takes every cookie of its file, whatever display the entry names; its
            # own number is not known yet.
            _add_cookie(auth, ":0", cookie)
            arguments += ["-auth", str(auth)]
        self.server = subprocess.Popen(
            arguments,
            pass_fds=(write_end,),
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            preexec_fn=_end_with_parent,
        )
        os.close(write_end)
        # Kept open for the server's life: a server that found the pipe closed while it wrote
        # would end at once.
        self.number_pipe = read_end
        self.number = self._read_display_number(read_end)
        self.name = f":{self.number}"
        if auth:
            # Clients look for an entry of their display's number.
            _add_cookie(auth, self.name, cookie)
        self.connection = _connect(self.name, auth)
        # The watch's requests on a window that has just gone, or one that holds no pixels, are
        # refused after the fact: nothing to report.
        self.connection.set_error_handler(lambda error, request: None)
        self.connection.change_keyboard_control(auto_repeat_mode=X.AutoRepeatModeOff)
        if not self.connection.query_extension("XTEST"):
            raise RuntimeError("the X server has no XTEST extension")
        self.connection.damage_query_version()
        self.utf8 = self.connection.intern_atom("UTF8_STRING")
        self.net_wm_name = self.connection.intern_atom("_NET_WM_NAME")
        self.net_wm_pid = self.connection.intern_atom("_NET_WM_PID")
        self.roots = [self.connection.screen(n).root for n in range(screens)]
        for root in self.roots:
            root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.wm_protocols = self.connection.intern_atom("WM_PROTOCOLS")
        self.wm_delete_window = self.connection.intern_atom("WM_DELETE_WINDOW")
        # Each time a window went off the screen (unmapped or destroyed), its id, in the order the
        # server told of it.
        self.went: list[int] = []
        self.watched: set[int] = set()
        self.damaged: dict[int, int] = {}  # window id: damage events seen
        self.connection.sync()

    def _read_display_number(self, read_end: int) -> int:
        """The number the server writes once it takes connections, up to the line's end."""
        text, deadline = b"", time.monotonic() + 20
        while not text.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0, deadline - time.monotonic()))
            part = os.read(read_end, 64) if ready else b""
            if not part:
                self.server.kill()
                raise RuntimeError("Xvfb did not start within 20 s")
            text += part
        return int(text)

    def environment(self, screen: int = 0) -> dict[str, str]:
        """The environment of a program on this display, as a player's desktop would give it."""
        env = dict(os.environ)
        env["DISPLAY"] = f"{self.name}.{screen}" if screen else self.name
        if self.auth:
            env["XAUTHORITY"] = str(self.auth)
        for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        return env

    def close(self) -> None:
        try:
            self.connection.close()
        finally:
            self.server.terminate()
            self.server.wait(10)
            os.close(self.number_pipe)

    # --- Waiting --------------------------------------------------------------------------------

    def wait_until(
        self,
        what: str,
        condition: Callable[[], Optional[T]],
        timeout: float = DEFAULT_TIMEOUT,
        processes: Iterable[subprocess.Popen] = (),
        gone: Optional[Callable[[], Optional[str]]] = None,
    ) -> T:
        """Returns condition()'s first true answer, asked once now and again after every X event
        and every end of one of the processes. Fails after timeout seconds, or as soon as gone()
        says why the condition can no longer come."""
        descriptors = [self.connection.fileno()]
        pidfds = []
        for process in processes:
            try:
                pidfds.append(os.pidfd_open(process.pid))
            except ProcessLookupError:
                pass
        descriptors += pidfds
        deadline = time.monotonic() + timeout
        try:
            while True:
                self._handle_events()
                answer = condition()
                if answer:
                    return answer
                why = gone() if gone else None
                if why:
                    raise WaitFailed(f"{what}: never, as {why}")
                if self.connection.pending_events():
                    continue
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise WaitFailed(f"{what}: not within {timeout:g} s")
                select.select(descriptors, [], [], remaining)
        finally:
            for pidfd in pidfds:
                os.close(pidfd)

    def _handle_events(self) -> None:
        """Takes in what the server has sent, and watches each new top-level window, as its
        creation is told: its map and end, its title, its focus and the damage to its contents.
        The display is the test's own, so no window was there before it was watched."""
        while self.connection.pending_events():
            event = self.connection.next_event()
            if event.type == X.CreateNotify and event.parent.id in {r.id for r in self.roots}:
                self._watch(event.window)
            elif event.type in (X.UnmapNotify, X.DestroyNotify) and event.window.id in self.watched:
                self.went.append(event.window.id)
            elif event.type == self.connection.extension_event.DamageNotify:
                self.damaged[event.drawable.id] = self.damaged.get(event.drawable.id, 0) + 1

    def _watch(self, window) -> None:
        self.watched.add(window.id)
        try:
            window.change_attributes(
                event_mask=X.PropertyChangeMask
                | X.StructureNotifyMask
                | X.FocusChangeMask
                | X.ExposureMask
            )
            if window.get_attributes().win_class == X.InputOutput:
                window.damage_create(damage.DamageReportRawRectangles)
        except xerror.XError:
            pass  # gone already

    # --- Windows --------------------------------------------------------------------------------

    def top_level_windows(self, screen: Optional[int] = None):
        """The top-level windows of every screen, or of the screen given."""
        windows = []
        for root in self.roots if screen is None else [self.roots[screen]]:
            try:
                windows += root.query_tree().children
            except xerror.XError:
                pass
        return windows

    def went_before(self, first, then, since: int = 0) -> bool:
        """The window first went off the screen before the window then did, or then is still
        there, as the server has told since the since-th window went (len(went) at the moment
        that matters)."""
        self._handle_events()
        went = self.went[since:]
        if first.id not in went:
            return False
        return then.id not in went or went.index(first.id) < went.index(then.id)

    def title(self, window) -> Optional[str]:
        """The window's title, as a window manager reads it; None once the window is gone."""
        try:
            name = window.get_full_property(self.net_wm_name, self.utf8)
            if name is not None and name.value:
                value = name.value
                return value.decode("utf-8", "replace") if isinstance(value, bytes) else value
            name = window.get_full_property(Xatom.WM_NAME, X.AnyPropertyType)
            if name is None:
                return ""
            value = name.value
            return value.decode("latin-1") if isinstance(value, bytes) else value
        except xerror.XError:
            return None

    def process_id(self, window) -> Optional[int]:
        """The process that owns the window, as it says (_NET_WM_PID): the program itself, where a
        launcher such as dbus-run-session started it as a child of its own."""
        try:
            pid = window.get_full_property(self.net_wm_pid, Xatom.CARDINAL)
        except xerror.XError:
            return None
        return int(pid.value[0]) if pid is not None and len(pid.value) else None

    def viewable(self, window) -> bool:
        try:
            return window.get_attributes().map_state == X.IsViewable
        except xerror.XError:
            return False

    def exists(self, window) -> bool:
        try:
            window.get_geometry()
            return True
        except xerror.XError:
            return False

    def geometry(self, window) -> Geometry:
        shape = window.get_geometry()
        root = shape.root
        corner = root.translate_coords(window, 0, 0)
        return Geometry(corner.x, corner.y, shape.width, shape.height)

    def drawn(self, window) -> bool:
        """The window's program has drawn into it since it was first watched."""
        return self.damaged.get(window.id, 0) > 0

    def has_focus(self, window) -> bool:
        """The keyboard's focus is on the window or inside it."""
        focus = self.connection.get_input_focus().focus
        if not hasattr(focus, "id"):
            return False
        while focus.id not in (0, window.id):
            try:
                tree = focus.query_tree()
            except xerror.XError:
                return False
            # The root window's parent is None, which python-xlib gives as the number 0.
            parent = getattr(tree.parent, "id", 0)
            if parent in (0, tree.root.id):
                return focus.id == window.id
            focus = tree.parent
        return focus.id == window.id

    def give_focus(self, window) -> None:
        """The keyboard's focus to the window, as a desktop's window manager gives it to a window
        it has just shown or that a player brought to the front; Xvfb has no window manager."""
        window.set_input_focus(X.RevertToPointerRoot, X.CurrentTime)
        self.connection.sync()

    def ask_to_close(self, window) -> None:
        """Asks the window to close, as a window manager does when the player clicks its close
        button (WM_DELETE_WINDOW); Xvfb has no window manager to ask."""
        message = xevent.ClientMessage(
            window=window,
            client_type=self.wm_protocols,
            data=(32, [self.wm_delete_window, X.CurrentTime, 0, 0, 0]),
        )
        window.send_event(message, event_mask=X.NoEventMask)
        self.connection.sync()

    def shown_titles(self) -> list[str]:
        """The titles of the windows on the screen, for a report."""
        return [
            f"{w.id:#x}: {self.title(w)!r}"
            for w in self.top_level_windows()
            if self.viewable(w) and self.title(w)
        ]

    def screenshot(self, window) -> Image.Image:
        shape = window.get_geometry()
        raw = window.get_image(0, 0, shape.width, shape.height, X.ZPixmap, 0xFFFFFFFF)
        return Image.frombytes("RGB", (shape.width, shape.height), raw.data, "raw", "BGRX")

    # --- The player's hands ---------------------------------------------------------------------

    def _root_of(self, window):
        return window.get_geometry().root

    def move_pointer(self, window, x: int, y: int) -> None:
        """To the point (x, y) of the window, on its screen. XTest moves the pointer only within
        the screen it is on; a warp takes it across, as a player's mouse crosses screens."""
        root = self._root_of(window)
        if self.roots[0].query_pointer().root.id != root.id:
            root.warp_pointer(0, 0)
        corner = root.translate_coords(window, 0, 0)
        xtest.fake_input(self.connection, X.MotionNotify, x=corner.x + x, y=corner.y + y, root=root)

    def click(self, window, x: int, y: int, button: int = 1) -> None:
        self.move_pointer(window, x, y)
        xtest.fake_input(self.connection, X.ButtonPress, button)
        xtest.fake_input(self.connection, X.ButtonRelease, button)
        self.connection.sync()
        self.nothing_held("a click")

    def click_at_once(self, points) -> float:
        """One click at each (window, x, y) given, back to back, with nothing between them but
        the pointer's move (a few round trips to the server); returns the seconds from the first
        request to the server's answer after the last, an upper bound on the time between the
        clicks."""
        started = time.monotonic()
        for window, x, y in points:
            self.move_pointer(window, x, y)
            xtest.fake_input(self.connection, X.ButtonPress, 1)
            xtest.fake_input(self.connection, X.ButtonRelease, 1)
        self.connection.sync()
        taken = time.monotonic() - started
        self.nothing_held(f"{len(points)} clicks at once")
        return taken

    def press(self, key: str) -> None:
        """Presses the key down and leaves it so: the harness's self-test, and a deliberate hold."""
        xtest.fake_input(self.connection, X.KeyPress, self.keycode(key))
        self.connection.sync()

    def press_button(self, button: int = 1) -> None:
        xtest.fake_input(self.connection, X.ButtonPress, button)
        self.connection.sync()

    def type_key(self, key: str) -> None:
        """The key pressed and released, as one keystroke of a player."""
        keycode = self.keycode(key)
        xtest.fake_input(self.connection, X.KeyPress, keycode)
        xtest.fake_input(self.connection, X.KeyRelease, keycode)
        self.connection.sync()
        self.nothing_held(f"a press of {key}")

    def keycode(self, key: str) -> int:
        keycode = self.connection.keysym_to_keycode(XK.string_to_keysym(key))
        if not keycode:
            raise ValueError(f"no key {key} on the display's keyboard")
        return keycode

    def held(self) -> list[str]:
        """Each key and mouse button down on the display, by name."""
        names = []
        for index, byte in enumerate(self.connection.query_keymap()):
            for bit in range(8):
                if byte & (1 << bit):
                    keycode = index * 8 + bit
                    keysym = self.connection.keycode_to_keysym(keycode, 0)
                    name = keysym_name(keysym)
                    names.append(f"key {name} (keycode {keycode})")
        mask = self.roots[0].query_pointer().mask
        names += [f"mouse button {n}" for n, m in enumerate(BUTTON_MASKS, 1) if mask & m]
        return names

    def nothing_held(self, after: str) -> None:
        """Fails, naming each key and button still down after the action just made. The server
        has taken in the action's events: they came before this query on the same connection."""
        held = self.held()
        if held:
            raise HeldDown(f"held down on {self.name} after {after}: {', '.join(held)}")

    def release_everything(self) -> None:
        """Lets go of whatever is held, so that a failed test leaves the display clean."""
        for index, byte in enumerate(self.connection.query_keymap()):
            for bit in range(8):
                if byte & (1 << bit):
                    xtest.fake_input(self.connection, X.KeyRelease, index * 8 + bit)
        mask = self.roots[0].query_pointer().mask
        for n, m in enumerate(BUTTON_MASKS, 1):
            if mask & m:
                xtest.fake_input(self.connection, X.ButtonRelease, n)
        self.connection.sync()
