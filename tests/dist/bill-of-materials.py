#!/usr/bin/python3
"""The bills of materials (zephrane-graphics.spdx.json) in the archives that make dist makes:
each valid against the SPDX 2.3 schema; every other file of the unpacked archive listed, with
its checksums; every bundled library (Linux) and every statically linked one (the .exe's link
map) a package of the Debian version installed here, with a purl and a declared licence; the
same components, in the same versions, as the archive's notices.
    bill-of-materials.py SCHEMA TARBALL ZIP WINDOWS_BUILD VERSION
"""

import hashlib
import json
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import urllib.parse
import zipfile
from datetime import datetime, timezone

import jsonschema

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "packaging"))
import debian_packages  # noqa: E402

DOCUMENT = "zephrane-graphics.spdx.json"
OURS = "zephrane-graphics"


def bundled_components(top):
    """Every library in the Linux bundle, as {file in the archive: (package, version)} of the
    system's own copy, whose package make dist names."""
    plugins = subprocess.run(["qtpaths6", "--query", "QT_INSTALL_PLUGINS"], capture_output=True,
                             text=True, check=True).stdout.strip()
    system_of = {}
    for folder, _, names in os.walk(os.path.join(top, "zephrane-graphics-libs")):
        for name in names:
            file = os.path.relpath(os.path.join(folder, name), top)
            system_of[file] = os.path.join(plugins, "platforms", name) if "/plugins/" in file \
                else os.path.join("/usr/lib/x86_64-linux-gnu", name)
    installed = debian_packages.installed(list(system_of.values()))
    return {file: installed[system] for file, system in system_of.items()}


def linked_components(windows):
    """Every library that the linker took code from, as {archive member file name: (package,
    version)}, read from the link map as the linker wrote it."""
    files, jpeg = debian_packages.linked_files(os.path.join(windows, "zephrane-graphics.map"))
    installed = debian_packages.installed(files)
    expected = {os.path.basename(f): installed[f] for f in files}
    if jpeg:
        with open(os.path.join(windows, "libjpeg-turbo", "stamp"), encoding="utf-8") as f:
            source, version = f.read().split()[0].split("=", 1)
        expected["libjpeg.a"] = (source, version)
    return expected


def notice_components(notices):
    """The (package, version) pairs that the notices name for their libraries."""
    named, lines = set(), notices.replace("\r", "").splitlines()
    for i, line in enumerate(lines):
        if m := re.fullmatch(r"    from the Debian package (\S+) (\S+),", line):
            named.add((m[1], m[2]))
        elif line.startswith("    built by ") and i + 1 < len(lines):
            named.add(tuple(lines[i + 1].split()))
    return named


def expression_problems(expression, defined):
    """What is wrong with an SPDX licence expression: its syntax, or a LicenseRef it names that
    the document does not define."""
    tokens = re.findall(r"\(|\)|[^\s()]+", expression)
    depth, want_operand = 0, True
    for token in tokens:
        if token == "(":
            if not want_operand:
                return f"a ( after an operand in {expression}"
            depth += 1
        elif token == ")":
            depth -= 1
            if want_operand or depth < 0:
                return f"an unmatched ) in {expression}"
        elif token in ("AND", "OR", "WITH"):
            if want_operand:
                return f"{token} without an operand before it in {expression}"
            want_operand = True
        else:
            if not want_operand or not re.fullmatch(r"[A-Za-z0-9.+-]+", token):
                return f"{token} out of place in {expression}"
            if token.startswith("LicenseRef-") and token not in defined:
                return f"{token} is not defined in hasExtractedLicensingInfos"
            if token in ("NOASSERTION", "NONE"):
                return f"no licence declared ({token})"
            want_operand = False
    return None if depth == 0 and not want_operand else f"{expression} is incomplete"


def check(label, archive, top, schema, version, expected, link, created):
    problems = []
    try:
        with open(os.path.join(top, DOCUMENT), encoding="utf-8") as f:
            doc = json.load(f)
    except (OSError, ValueError) as error:
        return [f"no readable {DOCUMENT}: {error}"]
    try:
        jsonschema.validate(doc, schema)
    except jsonschema.ValidationError as error:
        problems.append(f"the schema refuses it: {error.message} at {list(error.absolute_path)}")
    if doc.get("spdxVersion") != "SPDX-2.3" or doc.get("name") != os.path.basename(archive):
        problems.append("not an SPDX-2.3 document named after the archive")
    ids = [e.get("SPDXID") for e in doc.get("packages", []) + doc.get("files", [])]
    if len(ids) != len(set(ids)):
        problems.append("SPDX identifiers given twice")
    # Made when the archives' files are dated: the commit's time or SOURCE_DATE_EPOCH.
    if doc["creationInfo"]["created"] != created:
        problems.append(f"created {doc['creationInfo']['created']}, not {created}, when the "
                        "files are dated")

    relations = {(r["spdxElementId"], r["relationshipType"], r["relatedSpdxElement"])
                 for r in doc.get("relationships", [])}
    packages = {p["SPDXID"]: p for p in doc.get("packages", [])}
    ours = [i for i, p in packages.items() if p["name"] == OURS]
    if len(ours) != 1:
        return problems + [f"not one package {OURS}"]
    ours = ours[0]
    if ("SPDXRef-DOCUMENT", "DESCRIBES", ours) not in relations:
        problems.append(f"the document does not describe {OURS}")
    if packages[ours].get("licenseDeclared") != "MIT" or \
            packages[ours].get("versionInfo") != version:
        problems.append(f"{OURS} is not MIT, version {version}")

    # Every file, and nothing else, with both checksums.
    listed = {e["fileName"]: e for e in doc.get("files", [])}
    on_disk = set()
    for folder, _, names in os.walk(top):
        on_disk |= {"./" + os.path.relpath(os.path.join(folder, n), top) for n in names}
    on_disk.discard("./" + DOCUMENT)
    if set(listed) != on_disk:
        problems.append(f"files unlisted: {sorted(on_disk - set(listed))}, "
                        f"listed but absent: {sorted(set(listed) - on_disk)}")
    sha1s = []
    for name in sorted(on_disk & set(listed)):
        with open(os.path.join(top, name), "rb") as f:
            data = f.read()
        sums = {c["algorithm"]: c["checksumValue"] for c in listed[name]["checksums"]}
        sha1s.append(hashlib.sha1(data).hexdigest())
        if sums.get("SHA1") != sha1s[-1] or sums.get("SHA256") != hashlib.sha256(data).hexdigest():
            problems.append(f"{name}: checksums {sums} do not match")
        if (ours, "CONTAINS", listed[name]["SPDXID"]) not in relations:
            problems.append(f"{OURS} does not contain {name}")
    code = packages[ours].get("packageVerificationCode", {}).get("packageVerificationCodeValue")
    if code != hashlib.sha1("".join(sorted(sha1s)).encode()).hexdigest():
        problems.append(f"{OURS}'s verification code {code} does not match its files")

    # Every library, as the system and the link map say, and no component beside them.
    defined = {e["licenseId"] for e in doc.get("hasExtractedLicensingInfos", [])
               if e.get("extractedText", "").strip()}
    file_id = {name[2:]: e["SPDXID"] for name, e in listed.items()}
    link_type = {"dynamic": "DYNAMIC_LINK", "static": "STATIC_LINK"}[link]
    found = set()
    for file, record in sorted(expected.items()):
        if record is None:
            problems.append(f"{file}: no installed package holds the system's copy")
            continue
        name, version = record
        matches = [p for p in packages.values() if p["name"] == name and p["SPDXID"] != ours]
        if len(matches) != 1:
            problems.append(f"{file}: {len(matches)} packages {name}, not one")
            continue
        package = matches[0]
        found.add(package["SPDXID"])
        contains = (package["SPDXID"], "CONTAINS", file_id.get(file))
        if link == "dynamic" and contains not in relations:
            problems.append(f"{file} is not a file of {name}")
        if link == "static" and file not in package.get("comment", ""):
            problems.append(f"{name} does not say that it gave {file}")
        if package.get("versionInfo") != version:
            problems.append(f"{name}: version {package.get('versionInfo')}, installed {version}")
        if package.get("supplier") != "Organization: Debian":
            problems.append(f"{name}: supplier {package.get('supplier')}")
        purls = [urllib.parse.unquote(r["referenceLocator"])
                 for r in package.get("externalRefs", []) if r.get("referenceType") == "purl"]
        if len(purls) != 1 or not purls[0].startswith(f"pkg:deb/debian/{name}@{version}?arch="):
            problems.append(f"{name}: purls {purls}")
        if wrong := expression_problems(package.get("licenseDeclared", "NOASSERTION"), defined):
            problems.append(f"{name}: {wrong}")
        if (ours, link_type, package["SPDXID"]) not in relations:
            problems.append(f"{OURS} has no {link_type} to {name}")
    extra = set(packages) - found - {ours}
    if extra:
        problems.append(f"components that are not in the archive: {sorted(extra)}")

    with open(os.path.join(top, "zephrane-graphics-THIRD-PARTY-NOTICES.txt"),
              encoding="utf-8") as f:
        noticed = notice_components(f.read())
    described = {(p["name"], p["versionInfo"]) for i, p in packages.items() if i != ours}
    if noticed != described:
        problems.append(f"the notices name {sorted(noticed - described)} and the bill of "
                        f"materials {sorted(described - noticed)} beside what both name")
    if not problems:
        print(f"PASS bill of materials, {label}: valid SPDX 2.3, {len(listed)} files with their "
              f"checksums, {len(found)} components with version, purl and licence, as the "
              "notices")
    return problems


def main(argv):
    if len(argv) != 6:
        sys.exit(__doc__)
    schema_file, tarball, zip_file, windows, version = argv[1:]
    with open(schema_file, encoding="utf-8") as f:
        schema = json.load(f)
    failed = False
    with tempfile.TemporaryDirectory() as work:
        linux, win = os.path.join(work, "linux"), os.path.join(work, "windows")
        with tarfile.open(tarball) as t:
            t.extractall(linux)
        with zipfile.ZipFile(zip_file) as z:
            z.extractall(win)
        # The tarball keeps its files' dates to the second, the zip to two seconds.
        dated = os.stat(os.path.join(linux, "zephrane-graphics-README.txt")).st_mtime
        created = datetime.fromtimestamp(dated, timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
        for label, archive, top, expected, link in (
                ("Linux", tarball, linux, bundled_components(linux), "dynamic"),
                ("Windows", zip_file, win, linked_components(windows), "static")):
            problems = check(label, archive, top, schema, version, expected, link, created)
            for problem in problems:
                print(f"FAIL bill of materials, {label}: {problem}")
            failed |= bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
