#!/usr/bin/python3
"""Prints what a screen reader is told of the windows of the program PID, through AT-SPI: one line
for each object, "role<TAB>name<TAB>description<TAB>text", line breaks inside them as \\n and
zero-width spaces as <ZWSP>. Run with DBUS_SESSION_BUS_ADDRESS the program's session bus.

The program's windows reach the bus a moment after they reach the screen: this waits up to
SECONDS for them and, with --alert, for a box (an alert) among them, looking again after every
event by which the bus tells of a change of its objects.
  read-aloud.py PID [--alert] [--seconds SECONDS]
"""

import argparse
import sys

import pyatspi
from gi.repository import GLib

# The events that tell of an object shown, added or gone: an application's arrival on the bus
# is a child added to the desktop.
CHANGES = ("object:children-changed", "object:state-changed:showing", "window:create")


def shown(text):
    return text.replace("\n", "\\n").replace("\u200b", "<ZWSP>")


def text_of(accessible):
    try:
        text = accessible.queryText()
    except NotImplementedError:
        return ""
    return text.getText(0, text.characterCount)


def objects(accessible):
    yield accessible
    for child in accessible:
        if child is not None:
            yield from objects(child)


def line(accessible):
    fields = (accessible.getRoleName(), accessible.name, accessible.description,
              text_of(accessible))
    return "\t".join(shown(field) for field in fields)


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid and app.childCount > 0:
            return app
    return None


def read(pid, alert):
    """The lines of the program's windows once they are there (with a box, if asked), or None."""
    app = application(pid)
    if app is None:
        return None
    lines = [line(o) for window in app for o in objects(window)]
    if alert and not any(entry.startswith("alert\t") for entry in lines):
        return None
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pid", type=int)
    parser.add_argument("--alert", action="store_true")
    parser.add_argument("--seconds", type=float, default=20)
    options = parser.parse_args()
    found = []

    def look(_event=None):
        if not found and (lines := read(options.pid, options.alert)) is not None:
            found.append(lines)
            pyatspi.Registry.stop()

    # Listening first, so that no change between the first look and the loop goes unheard.
    pyatspi.Registry.registerEventListener(look, *CHANGES)
    GLib.idle_add(lambda: look() and False)
    GLib.timeout_add(int(options.seconds * 1000), lambda: pyatspi.Registry.stop() and False)
    pyatspi.Registry.start()
    if not found:
        what = "a box of" if options.alert else "the windows of"
        sys.exit(f"{what} process {options.pid} not on the bus within {options.seconds:g} s")
    print("\n".join(found[0]))


main()
