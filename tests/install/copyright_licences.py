#!/usr/bin/python3
"""Says which licence each file of an unpacked package gets from its copyright file, read as
Debian's tools read it (python3-debian's DEP-5 reader), and which fonts each file embeds.

    copyright_licences.py COPYRIGHT ROOT
    copyright_licences.py --sources COPYRIGHT PATH...

With --sources, prints for each PATH (a path as the copyright file's own Files patterns name the
source tree, "modules/juce_core/juce_core.cpp") a line "source  PATH  LICENCE". Otherwise it prints
tab-separated lines:
    file       PATH  LICENCE  every file below ROOT (PATH relative to it: the installed path without
                              its leading "/"), with the License of the last Files paragraph that
                              matches it ("none" when none does)
    font       PATH  NAME     a font the file embeds: for a PDF each font pdffonts lists (without
                              the subset tag), for any other file the family name of each OpenType
                              or TrueType font found inside it
    unmatched  PATTERN        a Files pattern that matches no file of the package
    undefined  NAME           a licence a Files paragraph names that no License paragraph spells out
    no-notice  PATH  NOTICE   a notice that the licence of the file's Files paragraph requires to be
                              kept (Bitstream Vera's: its copyright and trademark notices) and that
                              the paragraph's Copyright field lacks

The format splits a Files field at every blank, so a pattern written with the blank of a path in it
becomes two patterns that match nothing: the "unmatched" lines show that.
"""

import io
import os
import re
import struct
import subprocess
import sys

import debian.copyright
from fontTools.ttLib import TTFont

# The first four bytes of a font file: CFF-flavoured OpenType, and TrueType outlines.
SFNT_TAGS = (b"OTTO", b"\x00\x01\x00\x00")


def pdf_fonts(path):
    listing = subprocess.run(["pdffonts", path], capture_output=True, text=True, check=True).stdout
    names = set()
    for line in listing.splitlines()[2:]:
        if line.strip():
            names.add(line.split()[0].split("+", 1)[-1])
    return names


def plausible_sfnt(data, at):
    """A font's table directory: a table count of 1 to 64 and the binary-search fields it implies."""
    if at + 12 > len(data):
        return False
    tables, search_range, selector, shift = struct.unpack_from(">HHHH", data, at + 4)
    if not 1 <= tables <= 64:
        return False
    power = 1 << (tables.bit_length() - 1)
    return search_range == 16 * power and selector == power.bit_length() - 1 and shift == tables * 16 - search_range


def embedded_font_families(path):
    with open(path, "rb") as f:
        data = f.read()
    names = set()
    for tag in SFNT_TAGS:
        at = data.find(tag)
        while at >= 0:
            if plausible_sfnt(data, at):
                try:
                    font = TTFont(io.BytesIO(data[at:]), lazy=True)
                    family = font["name"].getDebugName(1)
                    if family:
                        names.add(family)
                except Exception:  # bytes that only looked like a font
                    pass
            at = data.find(tag, at + 1)
    return names


# Notices a licence requires every copy to carry: the Bitstream Vera licence keeps "the above
# copyright and trademark notices", as Debian's fonts-dejavu-core copyright file gives them.
REQUIRED_NOTICES = {
    "bitstream-vera": ["Copyright (c) 2003 by Bitstream, Inc.", "Bitstream Vera is a trademark of Bitstream, Inc."],
    # JUCE's ISC grant holds "provided that the above copyright notice ... appear in all copies".
    "ISC": ["Copyright (c) 2022 - Raw Material Software Limited"],
    # The VST3 SDK's base/: "Redistributions in binary form must reproduce the above copyright notice".
    "BSD-3-clause": ["(c) 2021, Steinberg Media Technologies GmbH, All Rights Reserved"],
}


def read_copyright(path):
    with open(path, encoding="utf-8") as f:
        return debian.copyright.Copyright(f, strict=False)


def print_source_licences(copyright_file, paths):
    parsed = read_copyright(copyright_file)
    for path in paths:
        paragraph = parsed.find_files_paragraph(path)
        licence = paragraph.license.synopsis if paragraph is not None else "none"
        print(f"source\t{path}\t{licence}")


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "--sources":
        print_source_licences(sys.argv[2], sys.argv[3:])
        return
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    copyright_file, root = sys.argv[1], sys.argv[2]
    with open(copyright_file, encoding="utf-8") as f:
        parsed = debian.copyright.Copyright(f, strict=True)

    files = []
    for folder, _, names in os.walk(root):
        for name in names:
            files.append(os.path.relpath(os.path.join(folder, name), root))
    files.sort()

    for path in files:
        paragraph = parsed.find_files_paragraph(path)
        licence = paragraph.license.synopsis if paragraph is not None else "none"
        print(f"file\t{path}\t{licence}")
        if paragraph is not None:
            held = " ".join((paragraph.copyright or "").split())
            for name in re.split(r"\s+(?:and|or)\s+|,\s*", licence):
                for notice in REQUIRED_NOTICES.get(name, []):
                    if notice not in held:
                        print(f"no-notice\t{path}\t{notice}")
        full = os.path.join(root, path)
        fonts = pdf_fonts(full) if path.endswith(".pdf") else embedded_font_families(full)
        for font in sorted(fonts):
            print(f"font\t{path}\t{font}")

    for paragraph in parsed.all_files_paragraphs():
        for pattern in paragraph.files:
            matcher = debian.copyright.globs_to_re([pattern])
            if not any(matcher.match(path) for path in files):
                print(f"unmatched\t{pattern}")

    spelled_out = {p.license.synopsis for p in parsed.all_license_paragraphs()}
    named = set()
    for paragraph in parsed.all_files_paragraphs():
        named.update(n for n in re.split(r"\s+(?:and|or)\s+|,\s*", paragraph.license.synopsis) if n)
    for name in sorted(named - spelled_out):
        print(f"undefined\t{name}")


if __name__ == "__main__":
    main()
