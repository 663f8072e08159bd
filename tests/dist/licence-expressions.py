#!/usr/bin/python3
"""How the bills of materials read a Debian copyright file's licences into SPDX expressions:
DEP-5 short names that mean one SPDX licence become its id, every other name (those that look
like an SPDX id but are not one among them) a LicenseRef that carries the file's text of it."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "packaging"))
import sbom  # noqa: E402

HEADER = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n\n"

# A License field, the texts the file gives, and the expression with the LicenseRefs' texts.
FIELDS = [
    ("GPL-2+", {}, "GPL-2.0-or-later", {}),
    ("GPL-2", {}, "GPL-2.0-only", {}),
    ("GPL-3.0+", {}, "GPL-3.0-or-later", {}),
    ("LGPL-3", {}, "LGPL-3.0-only", {}),
    ("LGPL-2.1+", {}, "LGPL-2.1-or-later", {}),
    ("LGPL-2+", {}, "LGPL-2.0-or-later", {}),
    ("BSD-3-clause", {}, "BSD-3-Clause", {}),
    ("bsd-2-Clause", {}, "BSD-2-Clause", {}),
    ("Expat", {}, "MIT", {}),
    # ICU's copyright file calls ICU's own licence MIT: not SPDX's MIT.
    ("MIT", {"mit": "ICU terms"}, "LicenseRef-src-MIT", {"LicenseRef-src-MIT": "ICU terms"}),
    ("public-domain", {"public-domain": "none"}, "LicenseRef-src-public-domain",
     {"LicenseRef-src-public-domain": "none"}),
    ("GFDL-NIV-1.3", {}, "LicenseRef-src-GFDL-NIV-1.3", None),
    ("GPL-2+ with Autoconf exception", {"gpl-2+ with autoconf exception": "exc"},
     "LicenseRef-src-GPL-2-with-Autoconf-exception",
     {"LicenseRef-src-GPL-2-with-Autoconf-exception": "exc"}),
    ("LGPL-3 or GPL-2", {}, "LGPL-3.0-only OR GPL-2.0-only", {}),
    # "and" binds tighter than "or"; a comma closes a group.
    ("BSD-3-clause and Zlib or GPL-2", {}, "(BSD-3-Clause AND Zlib) OR GPL-2.0-only", {}),
    ("GPL-2+ or Expat, and Zlib", {}, "(GPL-2.0-or-later OR MIT) AND Zlib", {}),
    ("Apache-2.0 or Expat, and Zlib and ISC", {}, "(Apache-2.0 OR MIT) AND (Zlib AND ISC)", {}),
]

# Whole copyright files and the licence each declares.
FILES = [
    ("the packaging's own licence left out",
     HEADER + "Files: *\nCopyright: x\nLicense: Expat\n\n"
              "Files: debian/*\nCopyright: y\nLicense: GPL-2+\n", "MIT", {}),
    ("every other paragraph's licence joined by AND, each once",
     HEADER + "Files: *\nLicense: LGPL-3 or GPL-2\n\nFiles: src/a.c\nLicense: Zlib\n\n"
              "Files: src/b.c debian/x\nLicense: Zlib\n",
     "(LGPL-3.0-only OR GPL-2.0-only) AND Zlib", {}),
    ("one name with two texts: two LicenseRefs",
     HEADER + "Files: a\nLicense: public-domain\n This is public domain.\n\n"
              "Files: b\nLicense: public-domain\n Not copyrighted.\n .\n At all.\n",
     "LicenseRef-src-public-domain AND LicenseRef-src-public-domain-2",
     {"LicenseRef-src-public-domain": "This is public domain.",
      "LicenseRef-src-public-domain-2": "Not copyrighted.\n\nAt all."}),
    ("a stand-alone licence paragraph gives the text",
     HEADER + "Files: *\nLicense: libpng\n\nLicense: libpng\n The libpng terms.\n",
     "LicenseRef-src-libpng", {"LicenseRef-src-libpng": "The libpng terms."}),
    ("a field of no DEP-5 grammar: one LicenseRef, with its text",
     HEADER + "Files: *\nLicense: GPL-2+, LGPL-2+\n Either.\n",
     "LicenseRef-src-GPL-2-LGPL-2", {"LicenseRef-src-GPL-2-LGPL-2": "Either."}),
    ("a file in no machine-readable format: its whole text",
     "This package was debianized by someone.\n\nIt is free.\n", "LicenseRef-src-copyright",
     {"LicenseRef-src-copyright": "This package was debianized by someone.\n\nIt is free.\n"}),
    ("the format's address over http and without its last slash",
     "Format: http://www.debian.org/doc/packaging-manuals/copyright-format/1.0\n\n"
     "Files: *\nLicense: Expat\n", "MIT", {}),
    ("a draft before DEP-5 1.0: its whole text",
     "Format: http://dep.debian.net/deps/dep5\n\nFiles: *\nLicense: Expat\n",
     "LicenseRef-src-copyright", {"LicenseRef-src-copyright":
                                  "Format: http://dep.debian.net/deps/dep5\n\n"
                                  "Files: *\nLicense: Expat\n"}),
    ("a field broken by an empty line: not machine-readable, its whole text",
     HEADER + "Files: *\nCopyright:\n\n    Someone\nLicense: Expat\n",
     "LicenseRef-src-copyright", {"LicenseRef-src-copyright":
                                  HEADER + "Files: *\nCopyright:\n\n    Someone\n"
                                  "License: Expat\n"}),
    ("a continuation line that begins with a tab: not machine-readable, its whole text",
     HEADER + "Files: *\nLicense: terms\n\tThe terms.\n", "LicenseRef-src-copyright",
     {"LicenseRef-src-copyright": HEADER + "Files: *\nLicense: terms\n\tThe terms.\n"}),
    ("an empty line of a text marked \" . \" or \"  .\"",
     HEADER + "Files: *\nLicense: terms\n One.\n . \n Two.\n  .\n Three.\n",
     "LicenseRef-src-terms", {"LicenseRef-src-terms": "One.\n\nTwo.\n\nThree."}),
]


def main():
    failures = 0
    for field, texts, want, want_texts in FIELDS:
        licences = sbom.Licences()
        got = sbom.dep5_expression(field, texts, "src", licences)
        got_texts = {i: t for i, (_, t) in licences.texts.items()}
        if got != want or (want_texts is not None and got_texts != want_texts):
            print(f"FAIL licence {field!r}: {got!r} {got_texts}, not {want!r} {want_texts}")
            failures += 1
    for what, text, want, want_texts in FILES:
        licences = sbom.Licences()
        got = sbom.declared_licence(text, "src", licences)
        got_texts = {i: t for i, (_, t) in licences.texts.items()}
        if got != want or got_texts != want_texts:
            print(f"FAIL copyright file, {what}: {got!r} {got_texts}, not {want!r} {want_texts}")
            failures += 1
    # A name without any text still gets a LicenseRef with a text, as SPDX asks.
    licences = sbom.Licences()
    sbom.dep5_expression("Unheard-of", {}, "src", licences)
    if not licences.extracted()[0]["extractedText"].strip():
        print("FAIL a licence without a text in the file gets an empty LicenseRef")
        failures += 1
    if failures == 0:
        print(f"PASS licences of Debian copyright files: {len(FIELDS)} fields, "
              f"{len(FILES)} whole files")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
