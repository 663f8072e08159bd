"""Waits on the files of a folder, as the display's waits do on the X server's events: for what
another program writes there (a line it prints to a file, a mark it leaves), which no X event
tells of.

The condition is asked once now and again after every change the kernel reports in the folder
(inotify) and after the end of any of the processes given, within a time limit; the wait fails
naming what it waited for. Nothing here sleeps.
"""

from __future__ import annotations

import ctypes
import os
import select
import subprocess
import time
from pathlib import Path
from typing import Callable, Iterable, Optional, TypeVar

from harness.xdisplay import DEFAULT_TIMEOUT, WaitFailed

T = TypeVar("T")

_libc = ctypes.CDLL(None, use_errno=True)
# <sys/inotify.h>: a file written, closed after writing, created, moved in, or its attributes.
_CHANGES = 0x002 | 0x008 | 0x100 | 0x080 | 0x004


def _inotify(folder: Path) -> int:
    descriptor = _libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
    if descriptor < 0:
        raise OSError(ctypes.get_errno(), "inotify_init1 failed")
    if _libc.inotify_add_watch(descriptor, os.fsencode(folder), _CHANGES) < 0:
        error = ctypes.get_errno()
        os.close(descriptor)
        raise OSError(error, f"cannot watch {folder}")
    return descriptor


def wait_in_folder(
    folder: Path,
    what: str,
    condition: Callable[[], Optional[T]],
    timeout: float = DEFAULT_TIMEOUT,
    processes: Iterable[subprocess.Popen] = (),
) -> T:
    """Returns condition()'s first true answer, asked now and after every change in the folder.
    Fails after timeout seconds, or once one of the processes has ended and the condition still
    does not hold: what it would have written can no longer come."""
    processes = list(processes)
    watch = _inotify(folder)
    pidfds = [os.pidfd_open(p.pid) for p in processes if p.poll() is None]
    deadline = time.monotonic() + timeout
    try:
        while True:
            answer = condition()
            if answer:
                return answer
            ended = [p for p in processes if p.poll() is not None]
            if ended:
                raise WaitFailed(
                    f"{what}: never, as {ended[0].args[0]} ended with exit status "
                    f"{ended[0].returncode}"
                )
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise WaitFailed(f"{what}: not within {timeout:g} s")
            ready, _, _ = select.select([watch, *pidfds], [], [], remaining)
            if watch in ready:
                try:
                    while os.read(watch, 4096):
                        pass
                except BlockingIOError:
                    pass
    finally:
        os.close(watch)
        for pidfd in pidfds:
            os.close(pidfd)
