#!/usr/bin/python3
"""Checks the built user guides as a reader would get them.

    check_guides.py GUIDE_DIR SOURCE_DIR CMAKE BUILD_DIR

For each of the six PDFs: it exists and is a PDF that poppler reads, its page count lies in a
sane range, every font it uses is embedded, its text holds the words a reader of that language
looks for, and its pages are light (print) or dark (dark variant). For the three sources: they
have the same chapters and pictures in the same order (a translation that lost a section shows
here), and every character they use has a glyph in the guides' fonts, so no page shows an empty
box. Last, the install rule run into a fresh prefix must put the six PDFs, unchanged, where the
plug-in's Manuals items look for them below a share folder. Prints one line per failure and
"N passed, N failed" at the end.
"""

import filecmp
import os
import re
import subprocess
import sys
import tempfile

from fontTools.ttLib import TTCollection, TTFont
from PIL import Image, ImageStat

PRODUCT = "T46 Vuzuzazed"
PAGES = range(12, 41)

# Words each language's text must contain: control names as printed on the window, and the
# language's own terms for the things a reader looks up.
KEY_WORDS = {
    "EN": ["MATCH", "ISOL", "MIDI learn", "preset bank", "Trash", "Where your files live"],
    "DE": ["MATCH", "ISOL", "MIDI-Learn", "Preset-Bank", "Papierkorb", "Wo Ihre Dateien liegen"],
    "JA": ["MATCH", "ISOL", "MIDI ラーン", "プリセット", "ゴミ箱", "ファイルの場所"],
}

# The families the style sheet names, in its order; every character of a source must be in one.
FONT_FAMILIES = ["Inter", "IPAexGothic", "DejaVu Sans Mono"]

failures = []
passed = 0


def check(ok, message):
    global passed
    if ok:
        passed += 1
    else:
        failures.append(message)
        print("FAIL:", message)


def run(*command):
    return subprocess.run(command, capture_output=True, text=True)


def font_file(family):
    found = run("fc-match", "--format=%{file}", family).stdout.strip()
    matched = run("fc-match", "--format=%{family}", family).stdout
    return found if family.lower() in matched.lower() else None


def coverage():
    covered = set()
    for family in FONT_FAMILIES:
        path = font_file(family)
        check(path is not None, f"font {family} is not installed")
        if path is None:
            continue
        fonts = TTCollection(path).fonts if path.endswith(".ttc") else [TTFont(path)]
        for font in fonts:
            covered.update(font.getBestCmap().keys())
    return covered


def check_pdf(path, code, dark):
    check(os.path.isfile(path), f"{path} is missing")
    if not os.path.isfile(path):
        return
    with open(path, "rb") as f:
        check(f.read(5) == b"%PDF-", f"{code}: not a PDF")
    info = run("pdfinfo", path)
    check(info.returncode == 0, f"{code}: pdfinfo cannot read it: {info.stderr}")
    pages = re.search(r"^Pages:\s+(\d+)", info.stdout, re.M)
    count = int(pages.group(1)) if pages else 0
    check(count in PAGES, f"{code}: {count} pages, expected {PAGES.start} to {PAGES.stop - 1}")

    rows = run("pdffonts", path).stdout.splitlines()[2:]
    check(len(rows) >= 2, f"{code}: pdffonts lists {len(rows)} fonts")
    for row in rows:
        # name type... emb sub uni object ID: "emb" is the fifth column from the end.
        check(row.split()[-5] == "yes", f"{code}: font not embedded: {row}")
    check(any("Inter" in row for row in rows), f"{code}: Inter is not used")
    if code.startswith("JA"):
        check(any("IPAexGothic" in row for row in rows), f"{code}: no Japanese font is used")

    text = run("pdftotext", "-enc", "UTF-8", path, "-").stdout
    # A word may wrap: joined with a blank for the Latin scripts, with nothing for Japanese.
    spaced, joined = re.sub(r"\s*\n\s*", " ", text), re.sub(r"\s*\n\s*", "", text)
    for word in KEY_WORDS[code[:2]]:
        check(word in spaced or word in joined, f"{code}: the text lacks '{word}'")
    check(PRODUCT in text and "\ufffd" not in text, f"{code}: product name missing or text garbled")

    # The margin of the page after the contents: white paper in print, a dark page in the dark variant.
    png = run("pdftoppm", "-f", "3", "-l", "3", "-r", "20", "-gray", "-png", "-singlefile", path, path + ".p3")
    check(png.returncode == 0, f"{code}: pdftoppm failed: {png.stderr}")
    if png.returncode == 0:
        brightness = ImageStat.Stat(Image.open(path + ".p3.png").crop((0, 0, 8, 8))).mean[0]
        os.remove(path + ".p3.png")
        check(brightness < 60 if dark else brightness > 240, f"{code}: page 3's margin has brightness {brightness:.0f}")


def outline(source):
    with open(source, encoding="utf-8") as f:
        text = f.read()
    return text, re.findall(r"^# ", text, re.M), re.findall(r"\]\((img/[^)]+)\)", text)


def main():
    guide_dir, source_dir = sys.argv[1:3]
    for language in KEY_WORDS:
        for dark in (False, True):
            code = language + ("_D" if dark else "")
            check_pdf(os.path.join(guide_dir, f"{PRODUCT} User Guide-{code}.pdf"), code, dark)

    covered = coverage()
    english = outline(os.path.join(source_dir, "en.md"))
    for language in KEY_WORDS:
        text, chapters, pictures = outline(os.path.join(source_dir, language.lower() + ".md"))
        check(len(chapters) == len(english[1]), f"{language}: {len(chapters)} chapters, English has {len(english[1])}")
        check(pictures == english[2], f"{language}: pictures differ from the English guide's")
        missing = sorted({c for c in text if ord(c) >= 32 and ord(c) not in covered})
        check(not missing, f"{language}: no glyph for {' '.join(f'U+{ord(c):04X}' for c in missing)}")

    cmake, build_dir = sys.argv[3:5]
    with tempfile.TemporaryDirectory() as prefix:
        installed = run(cmake, "--install", build_dir, "--prefix", prefix, "--component", "user_guides")
        check(installed.returncode == 0, f"install failed: {installed.stderr}")
        # The folder the plug-in reads below /usr/share, /usr/local/share or the user data folder.
        folder = os.path.join(prefix, "share", "Korvane", PRODUCT, "User Guides")
        names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        expected = sorted(f"{PRODUCT} User Guide-{l}{d}.pdf" for l in KEY_WORDS for d in ("", "_D"))
        check(names == expected, f"installed {names}, expected {expected}")
        for name in set(names) & set(expected):
            same = filecmp.cmp(os.path.join(folder, name), os.path.join(guide_dir, name), shallow=False)
            check(same, f"installed {name} differs from the built one")

    print(f"{passed} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
