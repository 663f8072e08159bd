#!/usr/bin/python3
# Prints what a screen reader is told of the windows of the program PID, through AT-SPI: one line
# for each object, "role<TAB>name<TAB>description<TAB>text", line breaks inside them as \n and
# zero-width spaces as <ZWSP>; the program's windows first appear once Qt has reached the bus, so
# this waits up to SECONDS for them.
#   read-aloud.py PID [SECONDS]
import sys
import time

import pyatspi


def shown(text):
    return text.replace("\n", "\\n").replace("\u200b", "<ZWSP>")


def text_of(accessible):
    try:
        text = accessible.queryText()
    except NotImplementedError:
        return ""
    return text.getText(0, text.characterCount)


def walk(accessible, depth=0):
    print("\t".join(shown(field) for field in (
        accessible.getRoleName(), accessible.name, accessible.description, text_of(accessible))))
    for child in accessible:
        if child is not None:
            walk(child, depth + 1)


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid and app.childCount > 0:
            return app
    return None


pid, seconds = int(sys.argv[1]), float(sys.argv[2] if len(sys.argv) > 2 else 20)
deadline = time.monotonic() + seconds
while (app := application(pid)) is None:
    if time.monotonic() > deadline:
        sys.exit(f"no application of process {pid} on the accessibility bus")
    time.sleep(0.1)
for window in app:
    walk(window)
