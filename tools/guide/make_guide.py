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
"""

import html
import os
import re
import sys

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
    body = body.replace('src="img/', 'src="' + pictures.rstrip("/") + "/")

    with open(style, encoding="utf-8") as f:
        css = f.read()
    for key, value in PALETTES[variant].items():
        css = css.replace("{{" + key + "}}", value)
    if "{{" in css:
        sys.exit("the style sheet names a colour that the palette lacks")

    esc = html.escape
    contents = "\n".join(f'<li><a href="#ch{i}">{title}</a></li>' for i, title in enumerate(chapters, 1))
    cover_picture = os.path.join(pictures, "window.jpg")
    return f"""<!DOCTYPE html>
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
<main>{body}</main>
</body></html>"""


def main():
    if len(sys.argv) != 7 or sys.argv[5] not in PALETTES:
        sys.exit(__doc__)
    source, style, pictures, version, variant, out = sys.argv[1:]
    document = build_html(source, style, os.path.abspath(pictures), version, variant)
    weasyprint.HTML(string=document, base_url=os.path.dirname(os.path.abspath(source))).write_pdf(out)


if __name__ == "__main__":
    main()
