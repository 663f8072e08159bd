#!/usr/bin/python3
"""A command run in a mount namespace of its own, where files are covered over: the system's Qt
and libjpeg, as on a machine that lacks them, or a library of a root of its own (chroot) that the
command is run in, as on a bare desktop; or where a folder is read-only, as on a disk that may not
be written. The mounts go with the namespace when the command ends.

`without_system_qt()` and `in_root(root)` give the launcher words, which run this file under
`unshare -m`; the shell's checks use it so too:
  unshare -m namespace.py [--without-system-qt] [--root ROOT] [--cover FILE]...
      [--read-only FOLDER]... [--bind FOLDER]... [--keep NAME]... -- COMMAND...
In a root, the command runs from its / with a plain environment that keeps DISPLAY and the
variables named (* matches any characters), and sees the host's X socket, a /proc of its own and
each folder bound at its own path. It fails with exit status 125 when a mount is refused.
"""

from __future__ import annotations

import argparse
import fnmatch
import os
import subprocess
import sys
from pathlib import Path
from typing import Iterable

SYSTEM_LIBRARIES = Path("/usr/lib/x86_64-linux-gnu")
X_SOCKETS = Path("/tmp/.X11-unix")


def system_qt() -> list[Path]:
    """The system's Qt and libjpeg: their library files, and the folder of Qt's plugins."""
    plugins = subprocess.run(
        ["qtpaths6", "--query", "QT_INSTALL_PLUGINS"], capture_output=True, text=True, check=True
    ).stdout.strip()
    files = [p for name in ("libQt6*.so*", "libjpeg.so*") for p in SYSTEM_LIBRARIES.glob(name)]
    return sorted(p for p in files if p.is_file() and not p.is_symlink()) + [Path(plugins)]


def _launcher(*options: str) -> list[str]:
    return ["unshare", "-m", "/usr/bin/python3", __file__, *options, "--"]


def without_system_qt() -> list[str]:
    return _launcher("--without-system-qt")


def in_root(root: Path, cover: Path | None = None, binds: Iterable[Path] = (),
            keep: Iterable[str] = ()) -> list[str]:
    """In root, with the library cover (a path inside the root) covered when given, the host's
    folders binds seen at their own paths, and the variables keep names kept."""
    options = ["--root", str(root), *(["--cover", str(cover)] if cover else [])]
    for folder in binds:
        options += ["--bind", str(folder)]
    for name in keep:
        options += ["--keep", name]
    return _launcher(*options)


def read_only(folder: Path) -> list[str]:
    """With the folder on a volume of its own mounted read-only, as a disk that may not be
    written."""
    return _launcher("--read-only", str(folder))


def _mount(*arguments: str) -> None:
    if subprocess.run(["mount", *arguments]).returncode != 0:
        sys.exit(125)


def _cover(path: Path) -> None:
    """An empty folder over a folder (a tmpfs of nothing), an empty file over a file."""
    if path.is_dir():
        _mount("-t", "tmpfs", "-o", "ro,size=4k", "covered", str(path))
    else:
        _mount("--bind", "/dev/null", str(path))


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--without-system-qt", action="store_true")
    parser.add_argument("--root", type=Path)
    parser.add_argument("--cover", type=Path, action="append", default=[])
    parser.add_argument("--read-only", type=Path, action="append", default=[])
    parser.add_argument("--bind", type=Path, action="append", default=[])
    parser.add_argument("--keep", action="append", default=[])
    parser.add_argument("command", nargs="+")
    options = parser.parse_args()
    covered = system_qt() if options.without_system_qt else []
    environment = dict(os.environ)
    if options.root:
        root = options.root.resolve()
        (root / X_SOCKETS.relative_to("/")).mkdir(parents=True, exist_ok=True)
        _mount("--bind", str(X_SOCKETS), str(root / X_SOCKETS.relative_to("/")))
        _mount("-t", "proc", "proc", str(root / "proc"))
        for folder in options.bind:
            inside = root / folder.resolve().relative_to("/")
            inside.mkdir(parents=True, exist_ok=True)
            # With the mounts under it, such as a read-only game folder's.
            _mount("--rbind", str(folder), str(inside))
        # A library's name is a link, resolved inside the root.
        covered += [(root / c.relative_to("/")).resolve() for c in options.cover]
        environment = {"HOME": "/root", "LANG": "C.UTF-8", "PATH": "/usr/bin:/bin"}
        for name, value in os.environ.items():
            if any(fnmatch.fnmatchcase(name, kept) for kept in ["DISPLAY", *options.keep]):
                environment[name] = value
    else:
        covered += options.cover
    for path in covered:
        _cover(path)
    for folder in options.read_only:
        _mount("--bind", str(folder), str(folder))
        _mount("-o", "remount,bind,ro", str(folder))
    if options.root:
        os.chroot(root)
        os.chdir("/")
    os.execvpe(options.command[0], options.command, environment)


if __name__ == "__main__":
    main()
