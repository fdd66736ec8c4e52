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

Every page but the cover, the contents and the last is filled: below its last line, at most
MOST_EMPTY of the page's text area (inside the margins of guide.css) is left empty (pdftoppm).

Every picture of the window must be readable on paper. The picture step measured the smallest text
in each picture in its pixels (pictures/text-sizes.txt: the glyphs the window draws as text and
the face's engraved lettering, each by its font's point height); here each picture's scale on the
page is read from the PDF (pdfimages), and the smallest text must print at SMALLEST_PRINTED_PT or
more. Every picture must also have been drawn with at least two pixels per pixel of the window at
its design size. The printed sizes are listed with --sizes.

A figure that shows part of the window never cuts a control or a text: the picture step listed
what each render shows (pictures/picture-boxes.txt: every component that draws, every run of text
and every line of the face's lettering, with where it shows), and each crop of pictures.txt must
hold each of them whole or leave it out.

Every line keeps its brackets and quotation marks with their text: no line of a PDF ends with an
opening one or starts with a closing one, in the marks of its language (German closes with “).
And bold is drawn bold: each run of Japanese text the source sets bold (**…**, headings, the head
row of a table, the contents heading, the figure label) must be found in the PDF in a face whose
own program is bold. The font's name in the PDF is not enough: WeasyPrint names a regular face that
stands in for a missing bold "…-Bold", so the weight is read from the embedded font itself (pdfminer
for the text with its fonts, fontTools for the font).

Japanese text is spaced as Japanese typesetting spaces it: between Japanese and Latin text (a word,
a number, code) a quarter em on either side, and after 、 and 。 no blank at all; and in every
language a unit stays on the line of its number ("-18 dBFS"). Both are measured on the glyphs as
the PDF places them.
"""

import collections
import filecmp
import glob
import io
import os
import re
import subprocess
import sys
import tempfile

from fontTools.ttLib import TTCollection, TTFont
from pdfminer.high_level import extract_pages
from pdfminer.layout import LTChar, LTTextContainer, LTTextLine
from pdfminer.pdfdocument import PDFDocument
from pdfminer.pdfparser import PDFParser
from pdfminer.pdftypes import resolve1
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
FONT_FAMILIES = ["Inter", "BIZ UDGothic", "DejaVu Sans Mono"]
# The family of the Japanese text, as pdffonts names it.
JAPANESE_FONT = "BIZ-UDGothic"

# The least weight class (OS/2 usWeightClass) of a face that is bold: semibold and up.
BOLD_WEIGHT = 600
# Japanese text: the CJK punctuation, kana, ideographs and full-width forms.
JAPANESE = r"[\u3000-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uff00-\uffef]+"

# Units that stay on the line of the number before them.
UNITS = ("dBFS", "dB", "kHz", "Hz", "LU", "kΩ", "Ω", "ms", "mm", "pt", "%", "ohm")

# Between Japanese and Latin text a quarter em, give or take; the blanks a PDF draws; the face of
# code, whose padding keeps it apart from what follows 、 and 。.
JAPANESE_LATIN_GAP_EM = 0.25
JAPANESE_GAP_TOLERANCE_EM = 0.025
BLANKS = " \u2005\u00a0"
MONOSPACE_FONT = "DejaVu-Sans-Mono"
# The running head and the page number sit in the page's margins; a line of the text area may
# reach a little past its edge with its glyphs' ascent and descent.
AREA_TOLERANCE_MM = 2.0
POINTS_PER_MM = 72 / 25.4


def japanese_kind(char):
    """"J" for Japanese text (kana, ideographs, full-width letters and digits), "P" for its
    punctuation and brackets, which carry their own blank, "L" for everything else."""
    o = ord(char)
    if 0x3000 <= o <= 0x303F or o == 0x30FB or 0xFF01 <= o <= 0xFF0F or 0xFF1A <= o <= 0xFF20:
        return "P"
    if 0xFF3B <= o <= 0xFF40 or 0xFF5B <= o <= 0xFF65:
        return "P"
    if 0x3040 <= o <= 0x30FF or 0x3400 <= o <= 0x9FFF or 0xF900 <= o <= 0xFAFF or 0xFF10 <= o <= 0xFFEF:
        return "J"
    return "L"


# The brackets of every language and the quotation marks of each, opening and closing.
BRACKETS = ("([（［「『【〔", ")]）］」』】〕")
QUOTE_MARKS = {"EN": ("“‘", "”’"), "DE": ("„‚", "“‘"), "JA": ("“‘", "”’")}

# The smallest text a picture may print, in points, and the least resolution it is drawn at.
SMALLEST_PRINTED_PT = 7.0
LEAST_DESIGN_SCALE = 2.0

# The most of a page's text area that may stay empty below its last line (but on the last page).
MOST_EMPTY = 0.25
# Resolution the pages are measured at, and how far a pixel must differ from the page to be ink.
FILL_DPI = 36
INK_STEP = 24

# An edge of a crop may run through the outermost pixel of a thing it leaves out or holds (its
# anti-aliased rim), in pixels of the render.
CROP_TOLERANCE_PX = 1.0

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
        check(any(JAPANESE_FONT in row for row in rows), f"{code}: no Japanese font is used")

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


def page_margins_mm(style):
    """The page's margins (top, right, bottom, left) in millimetres, from the style sheet's @page."""
    with open(style, encoding="utf-8") as f:
        css = f.read()
    page = re.search(r"@page\s*\{[^}]*?margin:\s*([\d.]+)mm\s+([\d.]+)mm\s+([\d.]+)mm\s+([\d.]+)mm", css)
    return tuple(float(v) for v in page.groups()) if page else None


def empty_below_text(image, margins_mm, page_mm=(210.0, 297.0)):
    """The share of the page's text area (inside the margins) left empty below its last ink, on a
    picture of one page; ink is any pixel that differs from the page's corner by INK_STEP or more."""
    page = image.convert("L")
    width, height = page.size
    top, right, bottom, left = margins_mm
    x0, x1 = round(left / page_mm[0] * width), round((page_mm[0] - right) / page_mm[0] * width)
    y0, y1 = round(top / page_mm[1] * height), round((page_mm[1] - bottom) / page_mm[1] * height)
    paper = page.getpixel((2, 2))
    ink = page.crop((x0, y0, x1, y1)).point(lambda v: 255 if abs(v - paper) >= INK_STEP else 0)
    box = ink.getbbox()
    return 1.0 if box is None else (y1 - y0 - box[3]) / (y1 - y0)


def page_fill(path, margins_mm):
    """Each page's empty share below its text (empty_below_text), in page order."""
    with tempfile.TemporaryDirectory() as scratch:
        made = run("pdftoppm", "-r", str(FILL_DPI), "-gray", "-png", path, os.path.join(scratch, "page"))
        if made.returncode != 0:
            return None
        pages = sorted(glob.glob(os.path.join(scratch, "page-*.png")), key=lambda p: int(re.findall(r"\d+", p)[-1]))
        return [empty_below_text(Image.open(page), margins_mm) for page in pages]


def check_page_fill(path, code, margins_mm, readings):
    """No page but the cover, the contents and the last is left more than MOST_EMPTY empty."""
    fill = page_fill(path, margins_mm)
    check(fill is not None, f"{code}: pdftoppm cannot read it")
    for number, empty in enumerate(fill or [], 1):
        readings.append((code, number, empty))
        if 2 < number < len(fill):
            check(empty <= MOST_EMPTY, f"{code}: page {number} is {empty:.0%} empty")


def font_weights(path):
    """The weight class of each font a PDF embeds, by its name in the PDF, read from the embedded
    font program's OS/2 table (None where it has none)."""
    weights = {}
    with open(path, "rb") as f:
        document = PDFDocument(PDFParser(f))
        for xref in document.xrefs:
            for objid in xref.get_objids():
                try:
                    obj = resolve1(document.getobj(objid))
                except Exception:  # a free or broken entry: no font there
                    continue
                if not isinstance(obj, dict) or getattr(obj.get("Type"), "name", None) != "FontDescriptor":
                    continue
                program = obj.get("FontFile2") or obj.get("FontFile3")
                weight = None
                if program is not None:
                    try:
                        font = TTFont(io.BytesIO(resolve1(program).get_data()))
                        weight = font["OS/2"].usWeightClass if "OS/2" in font else None
                    except Exception:  # a bare CFF or Type 1 program: no OS/2 table to read
                        pass
                weights[resolve1(obj["FontName"]).name] = weight
    return weights


Glyph = collections.namedtuple("Glyph", "text font x0 x1 size")


def read_lines(path):
    """Every line of text of a PDF as pdfminer lays its pages out: (page, [Glyph, ...]), a glyph
    being its text, font name, left and right edge of its advance, and size, in points."""
    lines = []
    for number, page in enumerate(extract_pages(path), 1):
        for box in page:
            if not isinstance(box, LTTextContainer):
                continue
            for line in box:
                if isinstance(line, LTTextLine):
                    glyphs = [
                        Glyph(glyph.get_text(), glyph.fontname, glyph.x0, glyph.x1, glyph.size)
                        for glyph in line
                        if isinstance(glyph, LTChar)
                    ]
                    if glyphs:
                        lines.append((number, glyphs))
    return lines


def bracket_faults(lines, language):
    """Lines that end with an opening bracket or quotation mark or start with a closing one."""
    opening = BRACKETS[0] + QUOTE_MARKS[language][0]
    closing = BRACKETS[1] + QUOTE_MARKS[language][1]
    faults = []
    for page, glyphs in lines:
        text = "".join(g.text for g in glyphs).strip()
        if text and text[-1] in opening:
            faults.append(f"page {page}: a line ends with its opening {text[-1]}: …{text[-24:]}")
        if text and text[0] in closing:
            faults.append(f"page {page}: a line starts with its closing {text[0]}: {text[:24]}…")
    return faults


def unit_faults(lines):
    """Lines that end with a number whose unit starts the next line ("-18" / "dBFS")."""
    units = "|".join(re.escape(u) for u in UNITS)
    faults = []
    for (page, glyphs), (next_page, next_glyphs) in zip(lines, lines[1:]):
        text = "".join(g.text for g in glyphs).strip()
        following = "".join(g.text for g in next_glyphs).strip()
        if page == next_page and re.search(r"\d$", text) and re.match(rf"(?:{units})(?![A-Za-z])", following):
            faults.append(f"page {page}: a number ends a line and its unit starts the next: …{text[-16:]} / {following[:16]}…")
    return faults


def body_lines(path, margins_mm):
    """Each page's lines inside its text area, top to bottom (the running head and the page number
    left out): (text, whether it is all monospace, i.e. a command or code block)."""
    top, _, bottom, _ = margins_mm
    pages = []
    for page in extract_pages(path):
        area_top, area_bottom = page.height - (top - AREA_TOLERANCE_MM) * POINTS_PER_MM, (bottom - AREA_TOLERANCE_MM) * POINTS_PER_MM
        lines = []
        for box in page:
            if not isinstance(box, LTTextContainer):
                continue
            for line in box:
                glyphs = [g for g in line if isinstance(g, LTChar)] if isinstance(line, LTTextLine) else []
                if glyphs and line.y0 >= area_bottom and line.y1 <= area_top:
                    text = "".join(g.get_text() for g in glyphs).strip()
                    lines.append((-line.y1, text, all(MONOSPACE_FONT in g.fontname for g in glyphs)))
        pages.append([(text, mono) for _, text, mono in sorted(lines)])
    return pages


def stranded_lead_ins(pages):
    """Pages whose last line leads into a command (it ends with a colon) that the next page opens
    with: alone at the foot of its page the lead-in reads as if its command were missing."""
    faults = []
    for number, (page, following) in enumerate(zip(pages, pages[1:]), 1):
        if page and following and page[-1][0].endswith((":", "\uff1a")) and following[0][1]:
            faults.append(f"page {number} ends with a lead-in whose command opens page {number + 1}: …{page[-1][0][-32:]}")
    return faults


def japanese_spacing_faults(lines, figure_word, code_padding_mm):
    """Blanks of Japanese text that Japanese typesetting would not set, per page: between Japanese
    and Latin text (a word, a number, code) the gap must be a quarter em, the same on either side
    of the Latin text (a plain blank took the face of the character before it: half an em in the
    Japanese face after a Japanese character, Inter's 0.28 em before one); and after 、 or 。,
    whose body carries its own blank, nothing may follow but the next character. The gap is
    measured between the two characters as drawn, in ems of the blank between them; beside code
    its padding (code_padding_mm, from the style sheet) is taken off, and the gap after a figure's
    label ("図 1"), which has a margin of its own, is not measured."""
    padding = code_padding_mm / 25.4 * 72.0
    label = re.compile(rf"{re.escape(figure_word)}\s*\d+$")
    faults = collections.defaultdict(list)
    for page, glyphs in lines:
        previous, blanks, before = None, [], ""
        for glyph in glyphs:
            if glyph.text in BLANKS:
                if previous is not None:
                    blanks.append(glyph)
                continue
            if previous is not None:
                pair = previous.text[-1] + "".join(b.text for b in blanks) + glyph.text[0]
                shown = re.sub(f"[{BLANKS}]", "␣", pair)
                kinds = {japanese_kind(previous.text[-1]), japanese_kind(glyph.text[0])}
                gap = glyph.x0 - previous.x1
                if blanks and kinds == {"J", "L"} and not label.fullmatch(before.strip()):
                    gap -= padding * sum(MONOSPACE_FONT in g.font for g in (previous, glyph))
                    width = gap / blanks[0].size
                    if abs(width - JAPANESE_LATIN_GAP_EM) > JAPANESE_GAP_TOLERANCE_EM:
                        faults[page].append(f"'{shown}' {width:.2f} em")
                if previous.text[-1] in "、。":
                    width = gap / previous.size
                    if blanks or (width > JAPANESE_GAP_TOLERANCE_EM and MONOSPACE_FONT not in glyph.font):
                        faults[page].append(f"'{shown}' {width:.2f} em after {previous.text[-1]}")
            before += "".join(b.text for b in blanks) + glyph.text
            previous, blanks = glyph, []
    return [
        f"page {page}: {len(found)} gaps of Japanese text set wrong: " + ", ".join(found[:4]) + (", …" if len(found) > 4 else "")
        for page, found in sorted(faults.items())
    ]


def code_padding_mm(style):
    """The left and right padding of code in the text, in millimetres, from the style sheet."""
    with open(style, encoding="utf-8") as f:
        css = f.read()
    # The block runs to its closing brace on a line of its own (a colour's {{name}} holds braces).
    code = re.search(r"(?ms)^code\s*\{(?:(?!^\}).)*?padding:\s*[\d.]+mm\s+([\d.]+)mm", css)
    return float(code.group(1)) if code else None


def bold_runs(source_text):
    """The runs of text a guide's source sets bold: **strong** text, headings, the cells of each
    table's head row, and from the front block the contents heading and the figure label (once per
    picture)."""
    front = re.match(r"---\n(.*?)\n---\n", source_text, re.S)
    meta = dict(line.split(":", 1) for line in front.group(1).splitlines() if ":" in line) if front else {}
    body = source_text[front.end() :] if front else source_text
    runs = re.findall(r"\*\*(.+?)\*\*", body, re.S)
    runs += re.findall(r"^#+ (.+)$", body, re.M)
    rows = body.splitlines()
    for row, below in zip(rows, rows[1:]):
        if row.lstrip().startswith("|") and re.fullmatch(r"\s*\|?(\s*:?-+:?\s*\|)+\s*:?-*:?\s*", below):
            runs += [cell for cell in row.strip().strip("|").split("|") if cell.strip()]
    if "contents" in meta:
        runs.append(meta["contents"].strip())
    if "figure" in meta:
        runs += [meta["figure"].strip()] * len(re.findall(r"\]\(img/", body))
    return runs


def regular_bold(lines, weights, runs):
    """The Japanese text of bold runs that the PDF does not set in a bold face: each piece of
    Japanese text (between Latin letters, code and blanks) of a bold run must be found set wholly in
    faces of BOLD_WEIGHT or more at least as often as the source sets it bold. The lines are read
    joined, since Japanese text wraps without a blank."""
    glyphs = [glyph for _, line in lines for glyph in line]
    text = "".join(g.text for g in glyphs)
    starts, at = [], 0
    for g in glyphs:
        starts.append(at)
        at += len(g.text)
    face = [None] * len(text)
    for start, g in zip(starts, glyphs):
        for i in range(start, start + len(g.text)):
            face[i] = g.font
    wanted = collections.Counter(piece for run in runs for piece in re.findall(JAPANESE, run))
    faults = []
    for piece, count in sorted(wanted.items()):
        found, seen = 0, []
        at = text.find(piece)
        while at >= 0:
            fonts = face[at : at + len(piece)]
            if all((weights.get(f) or 0) >= BOLD_WEIGHT for f in fonts):
                found += 1
            else:
                seen += [f for f in fonts if (weights.get(f) or 0) < BOLD_WEIGHT]
            at = text.find(piece, at + 1)
        if found < count:
            drawn = ", ".join(sorted({f"{f.split('+')[-1]} (weight {weights.get(f)})" for f in seen})) or "nowhere"
            faults.append(f"the bold text {piece} is set bold {found} of {count} times; elsewhere in {drawn}")
    return faults


def check_lines(path, code, source_text, code_padding):
    lines = read_lines(path)
    check(bool(lines), f"{code}: pdfminer reads no text")
    for fault in bracket_faults(lines, code[:2]):
        check(False, f"{code}: {fault}")
    for fault in regular_bold(lines, font_weights(path), bold_runs(source_text)):
        check(False, f"{code}: {fault}")
    for fault in unit_faults(lines):
        check(False, f"{code}: {fault}")
    if code.startswith("JA"):
        figure_word = re.search(r"^figure:\s*(.+)$", source_text, re.M)
        check(figure_word is not None and code_padding is not None, f"{code}: no figure word or code padding")
        for fault in japanese_spacing_faults(lines, figure_word.group(1).strip() if figure_word else "", code_padding or 0):
            check(False, f"{code}: {fault}")


def read_picture_boxes(path):
    """Per picture: (kind, label, rectangles) of everything it shows, in pixels of the render."""
    pictures = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            name, kind, label, rectangles = line.rstrip("\n").split("\t")
            shown = [tuple(float(v) for v in r.split()) for r in rectangles.split(";") if r.strip()]
            pictures.setdefault(name, []).append((kind, label, shown))
    return pictures


def cut_items(crop, items, tolerance=CROP_TOLERANCE_PX):
    """What a crop (left, top, right, bottom) cuts of the items (kind, label, rectangles where it
    shows): an item is cut when a part of it lies inside the crop and a part outside, more than
    `tolerance` pixels deep on either side."""
    left, top, right, bottom = crop
    cut = []
    for kind, label, rectangles in items:
        inside = outside = False
        for l, t, r, b in rectangles:
            l, t, r, b = l + tolerance, t + tolerance, r - tolerance, b - tolerance
            if l >= r or t >= b:
                continue
            inside = inside or (max(l, left) < min(r, right) and max(t, top) < min(b, bottom))
            outside = outside or l < left or t < top or r > right or b > bottom
        if inside and outside:
            cut.append((kind, label, rectangles))
    return cut


def check_crops(picture_list, boxes_path):
    """Every crop of the picture list holds each thing its render shows whole, or leaves it out."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "guide"))
    from render_pictures import read_list

    check(os.path.isfile(boxes_path), f"{boxes_path} is missing")
    if not os.path.isfile(boxes_path):
        return
    shown = read_picture_boxes(boxes_path)
    for name, _, crop in read_list(picture_list):
        check(name in shown, f"{name}: the picture step listed nothing it shows")
        if crop is None or name not in shown:
            continue
        for kind, label, rectangles in cut_items(crop, shown[name]):
            where = "; ".join(" ".join(f"{v:g}" for v in r) for r in rectangles)
            check(False, f"{name}: the crop {' '.join(map(str, crop))} cuts the {kind} {label} at {where}")


def read_text_sizes(picture_dir):
    """Per picture: width, height, pixels per design pixel, smallest type size in pixels (or None)."""
    sizes = {}
    path = os.path.join(picture_dir, "text-sizes.txt")
    check(os.path.isfile(path), f"{path} is missing")
    if os.path.isfile(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                name, width, height, scale, size = line.split("\t")[:5]
                sizes[name] = (int(width), int(height), float(scale), None if size == "none" else float(size))
    return sizes


def check_printed_text(path, code, pictures, sizes, readings):
    """Each figure's smallest text on the page, from its scale there (pdfimages) and its pixels."""
    listing = run("pdfimages", "-list", path)
    check(listing.returncode == 0, f"{code}: pdfimages cannot read it: {listing.stderr}")
    # page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
    images = [row.split() for row in listing.stdout.splitlines()[2:]]
    # The cover, the only picture on page 1, shows the whole window as the product's picture; the
    # figures follow in the order of the source.
    figures = [row for row in images if row[0] != "1" and row[2] == "image"]
    check(len(figures) == len(pictures), f"{code}: {len(figures)} pictures in the PDF, the source has {len(pictures)}")
    for row, reference in zip(figures, pictures):
        name = os.path.splitext(os.path.basename(reference))[0]
        if name not in sizes:
            check(False, f"{code}: no measured text size for {name}")
            continue
        width, height, scale, smallest = sizes[name]
        check((int(row[3]), int(row[4])) == (width, height), f"{code}: page {row[0]} holds a {row[3]}x{row[4]} picture where {name} ({width}x{height}) belongs")
        check(scale >= LEAST_DESIGN_SCALE, f"{name}: drawn at {scale:g} pixels per window pixel, less than {LEAST_DESIGN_SCALE:g}")
        if smallest is None:
            readings.append((code, name, row[0], None))
            continue
        printed = smallest / float(row[13]) * 72.0
        readings.append((code, name, row[0], printed))
        check(printed >= SMALLEST_PRINTED_PT, f"{code}: {name} on page {row[0]} prints its smallest text at {printed:.1f} pt")


def outline(source):
    with open(source, encoding="utf-8") as f:
        text = f.read()
    return text, re.findall(r"^# ", text, re.M), re.findall(r"\]\((img/[^)]+)\)", text)


def main():
    show_sizes = "--sizes" in sys.argv
    arguments = [a for a in sys.argv[1:] if a != "--sizes"]
    guide_dir, source_dir = arguments[:2]
    sizes = read_text_sizes(os.path.join(guide_dir, "pictures"))
    margins = page_margins_mm(os.path.join(source_dir, "guide.css"))
    check(margins is not None, "guide.css gives no page margins in millimetres")
    code_padding = code_padding_mm(os.path.join(source_dir, "guide.css"))
    check(code_padding is not None, "guide.css gives code no padding in millimetres")
    readings, fill = [], []
    for language in KEY_WORDS:
        source_text, _, pictures = outline(os.path.join(source_dir, language.lower() + ".md"))
        for dark in (False, True):
            code = language + ("_D" if dark else "")
            path = os.path.join(guide_dir, f"{PRODUCT} User Guide-{code}.pdf")
            check_pdf(path, code, dark)
            if os.path.isfile(path):
                check_printed_text(path, code, pictures, sizes, readings)
                check_lines(path, code, source_text, code_padding)
                if margins is not None:
                    check_page_fill(path, code, margins, fill)
                    for fault in stranded_lead_ins(body_lines(path, margins)):
                        check(False, f"{code}: {fault}")
    if show_sizes:
        for code, name, page, printed in readings:
            print(f"{code:5} {name:14} page {page:>2}  " + ("no text" if printed is None else f"{printed:.1f} pt"))
        for code, page, empty in fill:
            print(f"{code:5} page {page:>2} empty {empty:.0%}")

    check_crops(os.path.join(source_dir, "pictures.txt"), os.path.join(guide_dir, "pictures", "picture-boxes.txt"))

    covered = coverage()
    english = outline(os.path.join(source_dir, "en.md"))
    for language in KEY_WORDS:
        text, chapters, pictures = outline(os.path.join(source_dir, language.lower() + ".md"))
        check(len(chapters) == len(english[1]), f"{language}: {len(chapters)} chapters, English has {len(english[1])}")
        check(pictures == english[2], f"{language}: pictures differ from the English guide's")
        missing = sorted({c for c in text if ord(c) >= 32 and ord(c) not in covered})
        check(not missing, f"{language}: no glyph for {' '.join(f'U+{ord(c):04X}' for c in missing)}")

    cmake, build_dir = arguments[2:4]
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
