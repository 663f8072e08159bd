#!/usr/bin/python3
"""Which installed Debian package holds a file, and which files the .exe's linker took code from:
for the archives' notices and bills of materials (make-dist.sh) and for their tests.

    debian_packages.py holders <LINES   "NAME PATH" lines in, "NAME PACKAGE" lines out, where
                                        PACKAGE ("name:arch" as dpkg gives it) holds PATH
    debian_packages.py linked LINK_MAP  "NAME PACKAGE" of every file that the linker took code
                                        from, NAME its file name; "libjpeg.a libjpeg-turbo-mingw"
                                        for the build of tools/build-libjpeg-mingw.sh
    debian_packages.py installed PATH   "package version" of the package that holds PATH
"""

import os
import re
import subprocess
import sys


def _search(paths):
    """{path: package} for those of PATHS that an installed package holds; the first package
    when several hold one."""
    if not paths:
        return {}
    found = subprocess.run(["dpkg", "-S", *paths], capture_output=True, text=True)
    wanted, holders = set(paths), {}
    for line in found.stdout.splitlines():
        owners, separator, path = line.partition(": ")
        # "diversion by P from: PATH" says who diverted a file, not who holds it.
        if separator and path in wanted and not owners.startswith("diversion by "):
            holders.setdefault(path, owners.split(", ")[0])
    return holders


def holders(paths):
    """{path: package} of the installed package that holds each of PATHS (its real file), or None
    for one that none holds."""
    real = {path: os.path.realpath(path) for path in paths}
    found = _search(sorted(set(real.values())))
    # Merged /usr: dpkg may know a file under /lib rather than /usr/lib.
    short = {r: r.removeprefix("/usr") for r in set(real.values()) - set(found)}
    found_short = _search(sorted(set(short.values())))
    return {path: found.get(r) or found_short.get(short.get(r)) for path, r in real.items()}


def installed(paths):
    """{path: (package, version)} of the installed package that holds each of PATHS, or None for
    one that none holds."""
    held = holders(paths)
    record = {}
    for package in sorted(set(held.values()) - {None}):
        record[package] = tuple(subprocess.run(
            ["dpkg-query", "-W", "-f=${Package} ${Version}", package],
            capture_output=True, text=True, check=True).stdout.split(" ", 1))
    return {path: record.get(package) for path, package in held.items()}


def linked_files(link_map):
    """The files that the linker took code from, as its map LINK_MAP lists them: the archives of
    its archive members and the objects that it loaded whole, by absolute path (ours, relative,
    need no notice); and whether our own libjpeg-turbo build was among them."""
    with open(link_map, encoding="utf-8") as f:
        text = f.read()
    files = set(re.findall(r"^(/[^ (\n]*\.a)\(", text, re.M))
    files |= set(re.findall(r"^LOAD (/.*\.o)$", text, re.M))
    jpeg = re.search(r"^libjpeg-turbo/install/lib/libjpeg\.a\(", text, re.M) is not None
    return sorted(files), jpeg


def _named_holders(lines):
    """"NAME PACKAGE" for each "NAME PATH" of LINES; exits naming a file that no package holds."""
    named = [line.rstrip("\n").split(" ", 1) for line in lines if line.strip()]
    held = holders([path for _, path in named])
    for name, path in named:
        if held[path] is None:
            sys.exit(f"make-dist: no Debian package holds {path} ({os.path.realpath(path)}), "
                     "so its licence is unknown")
    return [f"{name} {held[path]}" for name, path in named]


def main(argv):
    if len(argv) == 2 and argv[1] == "holders":
        out = _named_holders(sys.stdin)
    elif len(argv) == 3 and argv[1] == "linked":
        files, jpeg = linked_files(argv[2])
        out = _named_holders(f"{os.path.basename(f)} {f}" for f in files)
        if jpeg:
            out.append("libjpeg.a libjpeg-turbo-mingw")
    elif len(argv) == 3 and argv[1] == "installed":
        record = installed([argv[2]])[argv[2]]
        if record is None:
            return 1
        out = [" ".join(record)]
    else:
        sys.exit(__doc__)
    for line in out:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
