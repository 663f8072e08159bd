"""The one way the tests drive the real installer's window, on either build: see xdisplay.py (the
display and the player's hands) and installer.py (the program, its waits and its facts)."""
