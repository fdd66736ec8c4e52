#!/usr/bin/python3
"""Typesets one user guide as a PDF from its Markdown source.

    make_guide.py SOURCE.md STYLE.css PICTURE_DIR VERSION print|dark OUT.pdf

The source starts with a block of "key: value" lines between two "---" lines: lang (the
language code), title, subtitle, contents (the heading of the table of contents) and figure (the
word before a picture's number). Every level-one heading starts a chapter; the table of contents
lists them with their page numbers. Pictures are named "img/NAME.jpg" and taken from
PICTURE_DIR; each is printed as wide as the fourth column of its line in "pictures.txt" beside the
source says (in millimetres), which sets how large its text prints. The style sheet holds
"{{name}}" placeholders that the variant's palette fills in: "print" is dark text on white paper,
"dark" light text on a dark page for reading on a screen.

A figure that does not fit on the rest of a page moves to the next, and would leave the page it
leaves half empty (and the longer languages push different figures than the English). So after
laying the guide out, a figure (or a run of figures) that opens a page under a page left more than
MOST_EMPTY empty is moved down past the next block of text of its section, and the guide is laid out
again, until no page but the last is left that empty or no figure can move further. A figure never
passes another figure, so the numbering stays, nor a heading, so it stays in its section.
"""

import html
import os
import re
import sys
from html.parser import HTMLParser

import markdown
import weasyprint
from markdown.extensions.smarty import SmartyExtension

QUOTES = {
    "de": {"left-double-quote": "&bdquo;", "right-double-quote": "&ldquo;"},
}

PALETTES = {
    "print": {
        "page": "#ffffff",
        "text": "#1d1d1f",
        "muted": "#5f5f66",
        "accent": "#8a5a12",
        "rule": "#d6d2ca",
        "panel": "#f4f1ea",
        "code": "#efebe3",
        "cover": "#f4f1ea",
        "cover_text": "#1d1d1f",
    },
    "dark": {
        "page": "#1b1b1d",
        "text": "#e8e4dc",
        "muted": "#a39e94",
        "accent": "#e0ad52",
        "rule": "#3f3f3a",
        "panel": "#26262a",
        "code": "#2e2e33",
        "cover": "#111112",
        "cover_text": "#f2e6cf",
    },
}


def split_front_matter(text):
    match = re.match(r"---\n(.*?)\n---\n", text, re.S)
    if not match:
        sys.exit("the source must start with a '---' block")
    meta = {}
    for line in match.group(1).splitlines():
        key, _, value = line.partition(":")
        meta[key.strip()] = value.strip()
    for key in ("lang", "title", "subtitle", "contents", "figure"):
        if key not in meta:
            sys.exit(f"the front block lacks '{key}'")
    return meta, text[match.end() :]


def print_widths(picture_list):
    """The printed width of each picture, from the fourth column of the picture list."""
    widths = {}
    with open(picture_list, encoding="utf-8") as f:
        for line in f:
            fields = [field.strip() for field in line.split("|")]
            if line.startswith("#") or len(fields) < 4 or not fields[3]:
                continue
            widths[fields[0]] = float(fields[3])
    return widths


def size_pictures(body, widths):
    """Gives every picture its printed width; a picture the list gives none is an error."""

    def sized(match):
        name = match.group(1)
        if name not in widths:
            sys.exit(f"the picture list gives no printed width for {name}")
        return f'style="width: {widths[name]:g}mm" src="img/{name}.jpg"'

    return re.sub(r'src="img/([^"]+)\.jpg"', sized, body)


# The brackets every language uses, and the quotation marks of each: (opening, closing).
BRACKETS = [("(", ")"), ("[", "]"), ("（", "）"), ("［", "］"), ("「", "」"), ("『", "』"), ("【", "】"), ("〔", "〕")]
QUOTE_MARKS = {
    "en": [("“", "”"), ("‘", "’")],
    "de": [("„", "“"), ("‚", "‘")],
    "ja": [("“", "”"), ("‘", "’")],
}


def bind_blanks_outside_code(body, blanks):
    """Turns every blank the pattern matches into a no-break space, in the text between tags; text
    inside code stays as typed, so that a command copied from the guide still runs."""
    parts = re.split(r"(<[^>]*>)", body)
    verbatim = 0
    for i, part in enumerate(parts):
        if part.startswith("<"):
            tag = re.match(r"</?\s*([a-zA-Z0-9]+)", part)
            if tag and tag.group(1).lower() in ("code", "pre"):
                verbatim += -1 if part.startswith("</") else 1
            continue
        if verbatim or not part:
            continue
        text = html.unescape(part)
        bound = blanks.sub("\u00a0", text)
        if bound != text:
            parts[i] = html.escape(bound, quote=False)
    return "".join(parts)


def keep_brackets_with_text(body, lang):
    """Binds every opening bracket or quotation mark to what follows it and every closing one to what
    precedes it, where a blank stands between them: the blank becomes a no-break space. WeasyPrint
    breaks a line at any blank, even one right after an opening bracket (CSS line-break changes
    nothing there), so "「 (deleted)」" (the window's own text starts with a blank) ended a line
    with "「", and "「 — MID」" left "— MID」" to the next. Between a bracket and a letter without
    a blank the line breaking already keeps them together. Text inside code stays as typed, so that
    a command copied from the guide still runs."""
    pairs = BRACKETS + QUOTE_MARKS.get(lang, [])
    opening = re.escape("".join(o for o, _ in pairs))
    closing = re.escape("".join(c for _, c in pairs))
    blanks = re.compile(rf"(?<=[{opening}])[ \t\n]+|[ \t\n]+(?=[{closing}])")
    return bind_blanks_outside_code(body, blanks)


# Between Japanese and Latin text a quarter of an em, as Japanese typesetting sets it (the
# four-per-em space: Inter has it at exactly 0.25 em, and where a face lacks it the shaper makes
# it that wide). A plain blank took the face of the character before it: half an em after a
# Japanese character (BIZ UDGothic's blank), a little over a quarter after a Latin one (Inter's).
JAPANESE_LATIN_GAP = "\u2005"

# Elements that end a run of text; a blank at their edge is never set.
TEXT_BREAKS = {
    "blockquote", "br", "dd", "div", "dl", "dt", "figcaption", "figure", "h1", "h2", "h3", "h4", "h5", "h6",
    "hr", "img", "li", "main", "nav", "ol", "p", "pre", "section", "table", "tbody", "td", "th", "thead", "tr", "ul",
}


def japanese_class(char):
    """"P" for Japanese punctuation and brackets, which carry their own blank in their full-width
    body (、。「」（）／・ and the like), "J" for the rest of Japanese text (kana, ideographs, the
    full-width letters), "L" for everything else."""
    o = ord(char)
    if (
        0x3000 <= o <= 0x303F
        or o == 0x30FB
        or 0xFF01 <= o <= 0xFF0F
        or 0xFF1A <= o <= 0xFF20
        or 0xFF3B <= o <= 0xFF40
        or 0xFF5B <= o <= 0xFF65
    ):
        return "P"
    if 0x3040 <= o <= 0x30FF or 0x3400 <= o <= 0x9FFF or 0xF900 <= o <= 0xFAFF or 0xFF10 <= o <= 0xFFEF:
        return "J"
    return "L"


def space_japanese(body):
    """Sets the blanks of Japanese text as Japanese typesetting does: between Japanese and Latin
    text (a word, a number, code) a quarter em, the same on either side; beside a full-width
    punctuation mark or bracket nothing, since its body carries its own blank (a line of the source
    that ends with 、 and a next one that starts with MIDI gave "、 MIDI", an em wide); and a line
    break of the source between two Japanese characters nothing. A blank between two Latin
    characters stays, and so does text inside code, as typed. The characters on either side of a
    blank are found across inline elements (bold, code, links) but not across a paragraph, cell or
    heading."""
    parts = re.split(r"(<[^>]*>)", body)
    # Every character outside tags: [part, index in part, character, verbatim], None at a break.
    chars = []
    texts = {}
    verbatim = 0
    for i, part in enumerate(parts):
        if part.startswith("<"):
            tag = re.match(r"</?\s*([a-zA-Z0-9]+)", part)
            name = tag.group(1).lower() if tag else ""
            if name in ("code", "pre"):
                verbatim += -1 if part.startswith("</") else 1
            if name in TEXT_BREAKS:
                chars.append(None)
            continue
        texts[i] = list(html.unescape(part))
        chars += [(i, k, c, verbatim > 0) for k, c in enumerate(texts[i])]

    def blank(entry):
        return entry is not None and not entry[3] and entry[2] in " \t\n"

    at = 0
    while at < len(chars):
        if not blank(chars[at]):
            at += 1
            continue
        end = at
        while end < len(chars) and blank(chars[end]):
            end += 1
        before = chars[at - 1] if at > 0 else None
        after = chars[end] if end < len(chars) else None
        if before is not None and after is not None:
            sides = {japanese_class(before[2]), japanese_class(after[2])}
            run = [c[2] for c in chars[at:end]]
            setting = None
            if "P" in sides or (sides == {"J"} and "\n" in run):
                setting = ""
            elif sides == {"J", "L"}:
                setting = JAPANESE_LATIN_GAP
            if setting is not None:
                for n, (part, index, _, _) in enumerate(chars[at:end]):
                    texts[part][index] = setting if n == 0 else ""
        at = end

    for i, text in texts.items():
        spaced = "".join(text)
        if spaced != html.unescape(parts[i]):
            parts[i] = html.escape(spaced, quote=False)
    return "".join(parts)


# Units that follow a number and stay on its line.
UNITS = ("dBFS", "dB", "kHz", "Hz", "LU", "kΩ", "Ω", "ms", "mm", "pt", "%", "ohm")


def keep_units_with_numbers(body):
    """Binds a unit to the number before it ("-18 dBFS", "0,7 Ω", "48 kHz"): the blank between them
    becomes a no-break space, so that no line ends with the number and the next starts with its
    unit. Text inside code stays as typed."""
    units = "|".join(re.escape(u) for u in UNITS)
    blank = re.compile(rf"(?<=\d)[ \t\n]+(?=(?:{units})(?![A-Za-z]))")
    return bind_blanks_outside_code(body, blank)


def keep_lead_ins_with_code(body):
    """A paragraph that leads into a command ("With CMake, into /usr/local:") is kept on the page of
    the command it introduces: alone at the foot of a page it reads as if the command were missing."""
    return re.sub(r"<p>((?:(?!</p>).)*)</p>(\s*)<pre>", r'<p class="lead-in">\1</p>\2<pre>', body, flags=re.S)


def number_chapters(body):
    """Gives every chapter heading an id (ch1, ch2, ...) and returns the list for the contents."""
    chapters = []

    def tag(match):
        chapters.append(match.group(1))
        return f'<h1 id="ch{len(chapters)}">{match.group(1)}</h1>'

    return re.sub(r"<h1>(.*?)</h1>", tag, body), chapters


def caption_figures(body, figure_word):
    """Turns each paragraph that holds only a picture into a numbered figure with its caption."""
    count = 0

    def figure(match):
        nonlocal count
        count += 1
        attributes, alt = match.group(1), match.group(2)
        css_class = re.search(r'class="([^"]*)"', attributes)
        classes = "figure " + (css_class.group(1) if css_class else "")
        return (
            f'<figure class="{classes.strip()}"><img{attributes}>'
            f"<figcaption><span>{figure_word} {count}</span> {alt}</figcaption></figure>"
        )

    pattern = r'<p><img((?:(?!alt=)[^>])*alt="([^"]*)"[^>]*?)\s*/?></p>'
    return re.sub(pattern, figure, body)


# The most of a page's text area that may stay empty below its last line, but on the last page.
# The guides' check allows a quarter; the figures move already at a little less, since what the
# check measures on the printed page (ink) ends a little above the boxes measured here.
MOST_EMPTY = 0.22
MOST_MOVES = 40

VOID_ELEMENTS = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}


class _TopLevel(HTMLParser):
    """Where each top-level element of an HTML fragment starts."""

    def __init__(self, text):
        super().__init__(convert_charrefs=False)
        self.line_starts = [0] + [m.end() for m in re.finditer("\n", text)]
        self.depth = 0
        self.starts = []
        self.feed(text)
        self.close()

    def _here(self):
        line, column = self.getpos()
        return self.line_starts[line - 1] + column

    def handle_starttag(self, tag, attrs):
        if self.depth == 0:
            self.starts.append(self._here())
        if tag not in VOID_ELEMENTS:
            self.depth += 1

    def handle_startendtag(self, tag, attrs):
        if self.depth == 0:
            self.starts.append(self._here())

    def handle_endtag(self, tag):
        if tag not in VOID_ELEMENTS:
            self.depth -= 1


def split_blocks(body):
    """The body's top-level elements, each marked with its number (data-block) and with its tag."""
    starts = _TopLevel(body).starts
    blocks = []
    for number, (start, end) in enumerate(zip(starts, starts[1:] + [len(body)])):
        text = body[start:end]
        tag = re.match(r"<([a-zA-Z0-9]+)", text).group(1).lower()
        blocks.append((tag, re.sub(r"^<([a-zA-Z0-9]+)", rf'<\1 data-block="{number}"', text, count=1)))
    return body[: starts[0]] if starts else body, blocks


def page_blocks(page):
    """The blocks of the chapters on a laid-out page: (number, top, bottom) in page order, and the
    top and height of the page's text area. WeasyPrint 57's layout boxes, the one place that tells
    where a block ends on its page."""
    box = page._page_box
    area_top, area_height = box.content_box_y(), box.height
    stack = [box]
    while stack:
        box = stack.pop()
        if box.element_tag == "main":
            placed = []
            for child in box.children:
                number = child.element.get("data-block") if child.element is not None else None
                if number is not None:
                    placed.append((int(number), child.border_box_y(), child.border_box_y() + child.border_height()))
            return placed, area_top, area_height
        stack.extend(getattr(box, "children", []))
    return [], area_top, area_height


def next_move(pages, blocks, order):
    """The figures to move down and the block to move them past, for the first page left too empty
    by a figure that opens the next page; None when there is none."""
    if pages and not hasattr(pages[0], "_page_box"):
        print("make_guide.py: this WeasyPrint does not tell where blocks end; figures stay where they are")
        return None
    laid_out = [page_blocks(page) for page in pages]
    for page in range(len(laid_out) - 1):
        (placed, top, height), following = laid_out[page], laid_out[page + 1][0]
        if not placed or not following:
            continue
        if (top + height - max(bottom for _, _, bottom in placed)) / height <= MOST_EMPTY:
            continue
        first = following[0][0]
        if first in {number for number, _, _ in placed}:
            continue  # a block that runs on from this page
        at = order.index(first)
        if blocks[first][0] in ("h1", "h2") and at + 1 < len(order):
            at += 1  # a heading kept with the figure under it
        if blocks[order[at]][0] != "figure":
            continue
        end = at
        while end + 1 < len(order) and blocks[order[end + 1]][0] == "figure":
            end += 1
        if end + 1 < len(order) and blocks[order[end + 1]][0] not in ("figure", "h1", "h2"):
            return at, end
    return None


def lay_out(prefix, blocks, suffix, base_url):
    """Lays the guide out, moving figures down until no page but the last is left too empty."""
    order = list(range(len(blocks)))
    for _ in range(MOST_MOVES + 1):
        document = weasyprint.HTML(
            string=prefix + "".join(blocks[number][1] for number in order) + suffix, base_url=base_url
        ).render()
        move = next_move(document.pages, blocks, order)
        if move is None:
            break
        at, end = move
        order[at : end + 2] = order[end + 1 : end + 2] + order[at : end + 1]
    return document


def build_html(source, style, pictures, version, variant):
    with open(source, encoding="utf-8") as f:
        meta, text = split_front_matter(f.read())
    # Typographic quotes and apostrophes in the reader's convention; dots and dashes stay as typed,
    # since texts of the window ("Load MIDI Mappings...") are quoted as the window prints them.
    quotes = SmartyExtension(
        smart_dashes=False, smart_ellipses=False, substitutions=QUOTES.get(meta["lang"], {})
    )
    body = markdown.markdown(text, extensions=["tables", "attr_list", "sane_lists", quotes], output_format="html5")
    if meta["lang"] == "ja":
        # A line break in the source is a blank in HTML, which Japanese text does not have.
        body = re.sub(r"(?<=[^\x00-\x7f])\n[ \t]*(?=[^\x00-\x7f])", "", body)
    body, chapters = number_chapters(body)
    body = size_pictures(body, print_widths(os.path.join(os.path.dirname(source), "pictures.txt")))
    body = caption_figures(body, html.escape(meta["figure"]))
    body = keep_brackets_with_text(body, meta["lang"])
    body = keep_units_with_numbers(body)
    body = keep_lead_ins_with_code(body)
    if meta["lang"] == "ja":
        body = space_japanese(body)
    body = body.replace('src="img/', 'src="' + pictures.rstrip("/") + "/")

    with open(style, encoding="utf-8") as f:
        css = f.read()
    for key, value in PALETTES[variant].items():
        css = css.replace("{{" + key + "}}", value)
    if "{{" in css:
        sys.exit("the style sheet names a colour that the palette lacks")

    esc = html.escape
    contents = "\n".join(f'<li><a href="#ch{i}">{title}</a></li>' for i, title in enumerate(chapters, 1))
    contents = keep_brackets_with_text(contents, meta["lang"])
    if meta["lang"] == "ja":
        contents = space_japanese(contents)
    cover_picture = os.path.join(pictures, "window.jpg")
    head, blocks = split_blocks(body)
    prefix = f"""<!DOCTYPE html>
<html lang="{esc(meta['lang'])}">
<head><meta charset="utf-8"><title>{esc(meta['title'])} {esc(meta['subtitle'])}</title>
<style>{css}</style></head>
<body class="{variant}">
<section class="cover">
  <p class="maker">KORVANE</p>
  <h1 class="product">{esc(meta['title'])}</h1>
  <p class="subtitle">{esc(meta['subtitle'])}</p>
  <img class="cover-picture" src="{cover_picture}" alt="">
  <p class="version">{esc(version)}</p>
</section>
<nav class="contents"><h2>{esc(meta['contents'])}</h2><ol>{contents}</ol></nav>
<main>{head}"""
    return prefix, blocks, "</main>\n</body></html>"


def main():
    if len(sys.argv) != 7 or sys.argv[5] not in PALETTES:
        sys.exit(__doc__)
    source, style, pictures, version, variant, out = sys.argv[1:]
    prefix, blocks, suffix = build_html(source, style, os.path.abspath(pictures), version, variant)
    lay_out(prefix, blocks, suffix, os.path.dirname(os.path.abspath(source))).write_pdf(out)


if __name__ == "__main__":
    main()
