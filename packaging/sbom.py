#!/usr/bin/python3
"""Writes an archive's bill of materials, an SPDX 2.3 JSON document, from the records that its
licence notices are made from (make-dist.sh):

    sbom.py RECORDS ARCHIVE_DIR ARCHIVE_NAME VERSION LINK EPOCH COMMIT >DOCUMENT

RECORDS holds one tab-separated line per library file: the file (in the archive, or the archive
member linked into the program), the package key, the package, its version, its architecture,
its source package and version, and the copyright file. LINK is "dynamic" when the libraries'
files lie in the archive, "static" when they are linked into the program. Every file under
ARCHIVE_DIR but the document itself gets an entry with its checksums.
"""

import hashlib
import io
import json
import logging
import os
import re
import sys
import uuid
from datetime import datetime, timezone

import debian.copyright

# Its notes on the Format URLs of Debian's files are not ours to act on.
logging.getLogger("debian.copyright").setLevel(logging.ERROR)

DOCUMENT = "zephrane-graphics.spdx.json"

# DEP-5 short names whose meaning is one SPDX licence. A name not here becomes a LicenseRef with
# the text that the copyright file gives it: DEP-5 names look like SPDX ids but do not all mean
# the same ("MIT" is the Expat licence in one file and ICU's in another).
SPDX_OF_DEP5 = {
    "apache-2.0": "Apache-2.0",
    "artistic-2.0": "Artistic-2.0",
    "boost-1.0": "BSL-1.0",
    "bsl-1.0": "BSL-1.0",
    "bsd-2-clause": "BSD-2-Clause",
    "bsd-3-clause": "BSD-3-Clause",
    "bsd-4-clause": "BSD-4-Clause",
    "cc0-1.0": "CC0-1.0",
    "expat": "MIT",
    "fsfap": "FSFAP",
    "fsful": "FSFUL",
    "fsfullr": "FSFULLR",
    "ftl": "FTL",
    "ijg": "IJG",
    "isc": "ISC",
    "mpl-1.1": "MPL-1.1",
    "mpl-2.0": "MPL-2.0",
    "unicode-dfs-2016": "Unicode-DFS-2016",
    "x11": "X11",
    "zlib": "Zlib",
}
for _n in ("1", "2", "3"):
    SPDX_OF_DEP5[f"gpl-{_n}"] = f"GPL-{_n}.0-only"
    SPDX_OF_DEP5[f"gpl-{_n}.0"] = f"GPL-{_n}.0-only"
    SPDX_OF_DEP5[f"gpl-{_n}+"] = f"GPL-{_n}.0-or-later"
    SPDX_OF_DEP5[f"gpl-{_n}.0+"] = f"GPL-{_n}.0-or-later"
for _n in ("2", "2.1", "3"):
    _v = _n if "." in _n else _n + ".0"
    for _name in {_n, _v}:
        SPDX_OF_DEP5[f"lgpl-{_name}"] = f"LGPL-{_v}-only"
        SPDX_OF_DEP5[f"lgpl-{_name}+"] = f"LGPL-{_v}-or-later"
for _n in ("1.1", "1.2", "1.3"):
    SPDX_OF_DEP5[f"gfdl-{_n}"] = f"GFDL-{_n}-only"
    SPDX_OF_DEP5[f"gfdl-{_n}+"] = f"GFDL-{_n}-or-later"


class Licences:
    """The LicenseRefs of one document and their texts, shared by every package."""

    def __init__(self):
        self.texts = {}  # LicenseRef id -> (name, text)

    def ref(self, owner, name, text):
        base = "LicenseRef-" + re.sub(r"[^A-Za-z0-9.]+", "-", f"{owner}-{name}").strip("-")
        ident, n = base, 1
        while ident in self.texts and self.texts[ident][1] != text:
            n += 1
            ident = f"{base}-{n}"
        self.texts[ident] = (name, text)
        return ident

    def extracted(self):
        return [{"licenseId": ident, "name": name, "extractedText": text}
                for ident, (name, text) in sorted(self.texts.items())]


def _licence(name, texts, owner, licences):
    """One DEP-5 licence name (an exception included) as an SPDX id or a LicenseRef."""
    key = " ".join(name.split()).lower()
    if key in SPDX_OF_DEP5:
        return SPDX_OF_DEP5[key]
    text = texts.get(key) or (f"The licence that Debian's copyright file of {owner} calls "
                              f'"{name}"; that file gives no text of it.')
    return licences.ref(owner, name, text)


def dep5_expression(field, texts, owner, licences):
    """The SPDX expression of a DEP-5 License field's first line: "and" binds tighter than "or",
    a comma ends a group ("A or B, and C" is "(A or B) and C")."""
    groups = [g.strip() for g in field.split(",")]
    result, joiner = None, None
    for group in groups:
        words = group.split()
        if result is not None:
            if not words or words[0].lower() not in ("and", "or"):
                raise ValueError(f'cannot read the licence "{field}" of {owner}')
            joiner, group = words[0].upper(), " ".join(words[1:])
        alternatives = []
        for alternative in re.split(r"\s+or\s+", group, flags=re.I):
            parts = [_licence(p, texts, owner, licences)
                     for p in re.split(r"\s+and\s+", alternative, flags=re.I)]
            alternatives.append(" AND ".join(parts))
        expression = " OR ".join(f"({a})" if " AND " in a and len(alternatives) > 1 else a
                                 for a in alternatives)
        if result is None:
            result = expression
        else:
            result = f"{_grouped(result)} {joiner} {_grouped(expression)}"
    return result


def _grouped(expression):
    return f"({expression})" if " " in expression else expression


def dep5_licences(copyright_text):
    """The License fields of a DEP-5 file: those that stand alone (the header's among them), then
    those of its Files paragraphs but the packaging's in debian/, which no binary holds; None for a
    file that python3-debian does not read as DEP-5 1.0."""
    try:
        # Not strict: a paragraph that lacks a field still names its licence.
        parsed = debian.copyright.Copyright(io.StringIO(copyright_text), strict=False)
        # The drafts before DEP-5 1.0 are read as the free text they may be.
        if not parsed.header.known_format():
            return None
        standing = [p.license for p in [parsed.header, *parsed.all_license_paragraphs()]]
        files = [p.license for p in parsed.all_files_paragraphs()
                 if not all(f.startswith("debian/") for f in p.files)]
    except (debian.copyright.NotMachineReadableError,
            debian.copyright.MachineReadableFormatError):
        return None
    return ([licence for licence in standing if licence is not None],
            [licence for licence in files if licence is not None])


def declared_licence(copyright_text, owner, licences):
    """The licence that a Debian copyright file declares: in a DEP-5 file, every licence of its
    Files paragraphs (dep5_licences) joined by AND; otherwise a LicenseRef whose text is the whole
    file."""
    fields = dep5_licences(copyright_text)
    if fields is None:
        return licences.ref(owner, "copyright", copyright_text)
    standing, files = fields

    def name_and_text(licence):
        # Some files mark an empty line of a text with " . " or "  .", not " .".
        lines = ["" if line.strip() == "." else line for line in licence.text.split("\n")]
        return " ".join(licence.synopsis.split()).lower(), "\n".join(lines).strip("\n")

    # A Files paragraph's own text of its licence comes first; then the stand-alone ones.
    texts = {}
    for licence in standing:
        name, text = name_and_text(licence)
        if text.strip():
            texts.setdefault(name, text)
    expressions = []
    for licence in files:
        name, text = name_and_text(licence)
        own = dict(texts, **{name: text}) if text.strip() else texts
        field = licence.synopsis
        try:
            expression = dep5_expression(field, own, owner, licences)
        except ValueError:
            # A field of no DEP-5 grammar is one licence of that name, whatever it says.
            expression = _licence(field, own, owner, licences)
        if expression not in expressions:
            expressions.append(expression)
    if not expressions:
        return licences.ref(owner, "copyright", copyright_text)
    if len(expressions) == 1:
        return expressions[0]
    return " AND ".join(_grouped(e) for e in expressions)


def spdx_id(kind, name):
    return f"SPDXRef-{kind}-" + re.sub(r"[^A-Za-z0-9.-]", "-", name)


def purl(name, version, arch):
    def quote(text):
        return "".join(c if re.match(r"[A-Za-z0-9.:_~-]", c) else
                       "".join(f"%{b:02X}" for b in c.encode()) for c in text)
    return f"pkg:deb/debian/{quote(name)}@{quote(version)}?arch={quote(arch)}"


def file_entries(top):
    """The entries of every file under TOP but the document, in path order."""
    paths = []
    for folder, folders, names in os.walk(top):
        folders.sort()
        paths += [os.path.relpath(os.path.join(folder, n), top) for n in names]
    entries = []
    for path in sorted(paths):
        if path == DOCUMENT:
            continue
        with open(os.path.join(top, path), "rb") as f:
            data = f.read()
        binary = data.startswith((b"\x7fELF", b"MZ"))
        entries.append({
            "SPDXID": spdx_id("File", path),
            "fileName": "./" + path,
            "fileTypes": ["BINARY" if binary else "TEXT"],
            "checksums": [
                {"algorithm": "SHA1", "checksumValue": hashlib.sha1(data).hexdigest()},
                {"algorithm": "SHA256", "checksumValue": hashlib.sha256(data).hexdigest()},
            ],
        })
    return entries


def read_records(path):
    """Each component of the records, in the order of its first file, with its files."""
    components = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            file, key, name, version, arch, source, srcversion, copyright_file = \
                line.rstrip("\n").split("\t")
            component = components.setdefault(key, {
                "name": name, "version": version, "arch": arch, "source": source,
                "srcversion": srcversion, "copyright": copyright_file, "files": []})
            component["files"].append(file)
    return sorted(components.values(), key=lambda c: min(c["files"]))


def document(records, top, archive, version, link, epoch, commit, licence_file):
    licences = Licences()
    files = file_entries(top)
    file_ids = {e["fileName"][2:]: e["SPDXID"] for e in files}
    if len(set(file_ids.values())) != len(files):
        raise ValueError("two files of the archive have one SPDX identifier")
    sha1_of = {e["fileName"][2:]: e["checksums"][0]["checksumValue"] for e in files}

    def verification_code(paths):
        return hashlib.sha1("".join(sorted(sha1_of[p] for p in paths)).encode()).hexdigest()

    verification = verification_code(sha1_of)
    with open(licence_file, encoding="utf-8") as f:
        copyright_line = next((l.strip() for l in f if l.startswith("Copyright")), "NOASSERTION")

    ours = spdx_id("Package", "zephrane-graphics")
    packages = [{
        "SPDXID": ours,
        "name": "zephrane-graphics",
        "versionInfo": version,
        "packageFileName": archive,
        "downloadLocation": "NOASSERTION",
        "filesAnalyzed": True,
        "packageVerificationCode": {
            "packageVerificationCodeValue": verification,
            "packageVerificationCodeExcludedFiles": ["./" + DOCUMENT],
        },
        "licenseConcluded": "MIT",
        "licenseDeclared": "MIT",
        "licenseInfoFromFiles": ["NOASSERTION"],
        "copyrightText": copyright_line,
        "primaryPackagePurpose": "APPLICATION",
        "description": "The Zephrane graphics file expander",
    }]
    relationships = [{"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
                      "relatedSpdxElement": ours}]
    relationships += [{"spdxElementId": ours, "relationshipType": "CONTAINS",
                       "relatedSpdxElement": e["SPDXID"]} for e in files]
    link_type = {"dynamic": "DYNAMIC_LINK", "static": "STATIC_LINK"}[link]
    for component in read_records(records):
        ident = spdx_id("Package", component["name"])
        if any(p["SPDXID"] == ident for p in packages):
            raise ValueError(f"two components named {component['name']}")
        with open(component["copyright"], encoding="utf-8", errors="replace") as f:
            declared = declared_licence(f.read(), component["source"], licences)
        built = "built by tools/build-libjpeg-mingw.sh, as a static mingw-w64 library, " \
            if component["arch"] == "source" else "built "
        package = {
            "SPDXID": ident,
            "name": component["name"],
            "versionInfo": component["version"],
            "supplier": "Organization: Debian",
            "downloadLocation": "https://snapshot.debian.org/package/"
                                f"{component['source']}/{component['srcversion'].split(':')[-1]}/",
            "filesAnalyzed": link == "dynamic",
            "sourceInfo": f"{built}from the Debian source package {component['source']} "
                          f"{component['srcversion']}",
            "licenseConcluded": "NOASSERTION",
            "licenseDeclared": declared,
            "copyrightText": "NOASSERTION",
            "externalRefs": [{
                "referenceCategory": "PACKAGE-MANAGER",
                "referenceType": "purl",
                "referenceLocator": purl(component["name"], component["version"],
                                         component["arch"]),
            }],
            "primaryPackagePurpose": "LIBRARY",
        }
        relationships.append({"spdxElementId": ours, "relationshipType": link_type,
                              "relatedSpdxElement": ident})
        if link == "static":
            package["comment"] = "Linked into the program from " + \
                ", ".join(sorted(component["files"])) + "."
        else:
            for file in sorted(component["files"]):
                if file not in file_ids:
                    raise ValueError(f"{file} of {component['name']} is not in the archive")
                relationships.append({"spdxElementId": ident, "relationshipType": "CONTAINS",
                                      "relatedSpdxElement": file_ids[file]})
            # Its files as the archive holds them: Debian's, but for their run paths.
            package["packageVerificationCode"] = {
                "packageVerificationCodeValue": verification_code(component["files"])}
            package["licenseInfoFromFiles"] = ["NOASSERTION"]
            package["comment"] = "Bundled as " + ", ".join(sorted(component["files"])) + \
                ": Debian's files, but for their run paths, set to find one another."
        packages.append(package)

    # The same commit and archive give the same name, and no two give one name.
    seed = f"{commit or 'files ' + verification}/{archive}"
    return {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": archive,
        "documentNamespace": f"https://spdx.org/spdxdocs/{archive}-"
                             f"{uuid.uuid5(uuid.NAMESPACE_URL, seed)}",
        "creationInfo": {
            "created": datetime.fromtimestamp(int(epoch), timezone.utc)
            .strftime("%Y-%m-%dT%H:%M:%SZ"),
            "creators": ["Tool: zephrane-graphics packaging/make-dist.sh"],
        },
        "packages": packages,
        "files": files,
        "hasExtractedLicensingInfos": licences.extracted(),
        "relationships": relationships,
    }


def main(argv):
    if len(argv) != 8:
        sys.exit(__doc__)
    records, top, archive, version, link, epoch, commit = argv[1:]
    licence_file = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "LICENSE")
    try:
        result = document(records, top, archive, version, link, epoch, commit, licence_file)
    except (OSError, ValueError) as error:
        sys.exit(f"sbom.py: {error}")
    # UTF-8 whatever the locale, for the same bytes everywhere.
    sys.stdout.buffer.write(json.dumps(result, indent=2, ensure_ascii=False).encode() + b"\n")


if __name__ == "__main__":
    main(sys.argv)
