#!/usr/bin/python3
"""Unit cases of the guides' check: that it finds a figure whose crop cuts a control or a text, a
page left too empty, a line that ends with an opening bracket or starts with a closing one, bold
Japanese text drawn in a regular face, uneven blanks between Japanese and Latin text or a blank
after 、 and 。, a unit parted from its number, and a lead-in parted from its command, on small
made-up renders, pages and PDFs (typeset by WeasyPrint, as the guides are).

    test_check_guides.py
"""

import os
import sys
import tempfile
import unittest

import weasyprint
from PIL import Image, ImageDraw

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_guides  # noqa: E402

# A made-up render of 200 x 100 pixels: a row of two buttons, a line of text that runs nearly across
# it, a line of the face's lettering, and a list half hidden under a panel (it shows left and right
# of the panel, which holds a caption of its own).
BUTTON_A = ("control", 'TextButton "SAVE"', [(10, 80, 60, 95)])
BUTTON_B = ("control", 'TextButton "CLOSE"', [(140, 80, 190, 95)])
INFO_LINE = ("text", "of 12 px", [(12, 60, 185, 72)])
LETTERING = ("lettering", '"39k"', [(150, 5, 170, 15)])
HIDDEN_LIST = ("control", "ListBox", [(10, 20, 50, 55), (150, 20, 190, 55)])
PANEL = ("control", "SavePanel", [(50, 20, 150, 55)])
CAPTION = ("text", "of 10 px", [(60, 25, 140, 35)])
RENDER = [BUTTON_A, BUTTON_B, INFO_LINE, LETTERING, HIDDEN_LIST, PANEL, CAPTION]


class CropCheck(unittest.TestCase):
    def test_a_crop_holds_or_leaves_out_everything_or_names_what_it_cuts(self):
        cases = [
            # crop (left, top, right, bottom), what it cuts
            ((0, 0, 200, 100), []),
            # The browser's fault: cut on the right, CLOSE shows as "C", the info line stops mid-sentence.
            ((0, 0, 150, 100), [BUTTON_B, INFO_LINE, HIDDEN_LIST]),
            # Through the middle of a line of lettering (a "39k" cut in half).
            ((0, 0, 160, 18), [LETTERING]),
            # Exactly the panel: the list shows only outside it, so it is left out whole.
            ((50, 20, 150, 55), []),
            # A little wider than the panel: slivers of the list beside it.
            ((45, 20, 155, 55), [HIDDEN_LIST]),
            # An edge through a control's anti-aliased rim only.
            ((0, 0, 200, 95.5), []),
            ((0, 0, 200, 93), [BUTTON_A, BUTTON_B]),
            # Only the header row above everything: nothing cut.
            ((0, 0, 200, 4), []),
        ]
        for crop, expected in cases:
            with self.subTest(crop=crop):
                self.assertEqual(check_guides.cut_items(crop, RENDER), expected)


class PageFill(unittest.TestCase):
    MARGINS = (22.0, 20.0, 20.0, 20.0)  # top, right, bottom, left in millimetres

    def page(self, ink_to_mm, paper, ink, footer=True):
        """A page at the check's resolution, inked from the top of the text area down to ink_to_mm,
        with a page number in the bottom margin."""
        width, height = round(210 / 25.4 * check_guides.FILL_DPI), round(297 / 25.4 * check_guides.FILL_DPI)
        image = Image.new("RGB", (width, height), paper)
        draw = ImageDraw.Draw(image)
        mm = height / 297.0
        draw.rectangle((25 * mm, 8 * mm, 60 * mm, 12 * mm), fill=ink)  # the running head
        if ink_to_mm is not None:
            draw.rectangle((22 * mm, 23 * mm, 180 * mm, ink_to_mm * mm), fill=ink)
        if footer:
            draw.rectangle((100 * mm, 285 * mm, 106 * mm, 289 * mm), fill=ink)
        return image

    def test_measures_the_empty_share_of_the_text_area_on_light_and_dark_pages(self):
        area = 297.0 - 22.0 - 20.0
        cases = [
            # last ink at (mm), expected empty share
            (277.0, 0.0),
            (22.0 + 0.75 * area, 0.25),
            (22.0 + 0.61 * area, 0.39),
            (None, 1.0),
        ]
        for paper, ink in (("#ffffff", "#1d1d1f"), ("#1b1b1d", "#e8e4dc")):
            for last, expected in cases:
                with self.subTest(paper=paper, last=last):
                    empty = check_guides.empty_below_text(self.page(last, paper, ink), self.MARGINS)
                    self.assertAlmostEqual(empty, expected, delta=0.01)

    def test_the_margins_come_from_the_style_sheet(self):
        style = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "guide", "guide.css")
        self.assertEqual(check_guides.page_margins_mm(style), self.MARGINS)


def typeset(pages, style=""):
    """A PDF of one page per HTML fragment, read back as the check reads a guide: its lines (each
    with its page) and the weight of each font it embeds."""
    regular = check_guides.font_file("BIZ UDGothic")
    css = f"""
        @page {{ size: 120mm 60mm; margin: 5mm; }}
        /* The Japanese face without its bold: what a family without a bold face gives. */
        @font-face {{ font-family: "Regular Only"; src: url(file://{regular}); font-weight: 400; }}
        body {{ font: 10pt "Inter", "BIZ UDGothic"; }}
        .regular-only {{ font-family: "Inter", "Regular Only"; }}
        p {{ margin: 0; }} section {{ break-after: page; }} {style}"""
    body = "".join(f"<section>{page}</section>" for page in pages)
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "made-up.pdf")
        weasyprint.HTML(string=f"<html><head><style>{css}</style></head><body>{body}</body></html>").write_pdf(path)
        return check_guides.read_lines(path), check_guides.font_weights(path)


def on_page(lines, number):
    return [line for line in lines if line[0] == number]


class LineEnds(unittest.TestCase):
    def test_a_line_that_ends_with_an_opening_mark_or_starts_with_a_closing_one_is_named(self):
        cases = [
            # language, a paragraph with its line breaks, the faults: "ends" and "starts"
            ("JA", "プリセットは、名前の後ろの「<br>(deleted)」は、そのファイルがなくなったことを示します。", ["ends"]),
            ("JA", "名前の末尾が「 — MID<br>」「 — SIDE」などになります。", ["starts"]),
            ("JA", "名前の後ろの<br>「 (deleted)」は、そのファイルがなくなったことを示します。", []),
            ("EN", "the menu (the one<br>) and “Load<br>” and [<br>x]", ["starts", "starts", "ends"]),
            ("EN", "it shows “<br>(deleted)” after the name", ["ends"]),
            # German closes with the mark English opens with.
            ("DE", "das Start-Preset „Default“<br>ganz oben in der Bank", []),
            ("DE", "das Start-Preset „<br>Default“ ganz oben", ["ends"]),
            ("DE", "„Default<br>“ ganz oben", ["starts"]),
        ]
        lines, _ = typeset([f"<p>{text}</p>" for _, text, _ in cases])
        for number, (language, text, expected) in enumerate(cases, 1):
            with self.subTest(text=text):
                faults = check_guides.bracket_faults(on_page(lines, number), language)
                found = sorted("ends" if " ends " in fault else "starts" for fault in faults)
                self.assertEqual(found, sorted(expected), faults)


class BoldFaces(unittest.TestCase):
    def test_bold_japanese_text_must_be_drawn_in_a_bold_face(self):
        wrapped = "<p style='width: 30mm'>本文と <strong>とても長い太字の見出しが行をまたぐ</strong> 本文</p>"
        cases = [
            # page, runs the source sets bold, faults expected
            ("<p>本文 <strong>太字の見出し</strong></p>", ["太字の見出し"], 0),
            # The fault: a family without a bold face draws the bold run in its regular face.
            ("<p class='regular-only'>本文 <strong>太字の見出し</strong></p>", ["太字の見出し"], 1),
            # Latin letters of the run are bold either way; the Japanese ones are what is read.
            ("<p class='regular-only'><strong>MATCH が「呼吸」する。</strong></p>", ["MATCH が「呼吸」する。"], 1),
            # The same words as body text elsewhere do not matter...
            ("<p>見出しの本文 <strong>見出し</strong></p>", ["見出し"], 0),
            # ...but each bold run of the source must be found bold.
            ("<p>見出しの本文 <strong>見出し</strong></p>", ["見出し", "見出し"], 1),
            # A run that wraps is read across its lines.
            (wrapped, ["とても長い太字の見出しが行をまたぐ"], 0),
        ]
        lines, weights = typeset([page for page, _, _ in cases])
        for number, (page, runs, expected) in enumerate(cases, 1):
            with self.subTest(page=page, runs=runs):
                faults = check_guides.regular_bold(on_page(lines, number), weights, runs)
                self.assertEqual(len(faults), expected, faults)

    def test_the_bold_runs_are_read_from_the_source(self):
        source = """---
lang: ja
contents: 目次
figure: 図
---
# はじめに

**動作環境：** 本文 **矢印**で移動します。

| 操作 | 結果 |
|---|---|
| **ダブル**クリック | リセット |

![窓](img/window.jpg)
![窓](img/scope.jpg)
"""
        self.assertEqual(
            sorted(check_guides.bold_runs(source)),
            sorted(["はじめに", "動作環境：", "矢印", "ダブル", " 操作 ", " 結果 ", "目次", "図", "図"]),
        )


class JapaneseSpacing(unittest.TestCase):
    CODE = "code { font-family: 'DejaVu Sans Mono'; font-size: 0.86em; padding: 0.2mm 1mm; }"

    def test_uneven_blanks_beside_latin_text_and_blanks_after_a_full_stop_are_named(self):
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "guide"))
        import make_guide

        spaced = make_guide.space_japanese
        label = "<p><span style='margin-right: 1.5mm'>図 1</span> ヘッダーの左端</p>"
        cases = [
            # page, faults expected
            ("<p>IN/OUT と BYPASS</p>", 1),  # half an em after と, Inter's blank before it
            (spaced("<p>IN/OUT と BYPASS</p>"), 0),
            ("<p>プリセットバンク、設定、 MIDI 割り当て</p>", 1),
            (spaced("<p>プリセットバンク、設定、 MIDI 割り当て</p>"), 0),
            ("<p>バンドルが <code>~/.vst3</code> か</p>", 1),
            (spaced("<p>バンドルが <code>~/.vst3</code> か</p>"), 0),
            (spaced("<p>設定、<code>2.5k</code>、<code>39k</code> のように</p>"), 0),
            # The label's own margin is not a blank of the text.
            (spaced(label), 0),
            ("<p>Latin text, with blanks.</p>", 0),
        ]
        lines, _ = typeset([page for page, _ in cases], self.CODE)
        for number, (page, expected) in enumerate(cases, 1):
            with self.subTest(page=page):
                faults = check_guides.japanese_spacing_faults(on_page(lines, number), "図", 1.0)
                self.assertEqual(len(faults), expected, faults)

    def test_the_code_padding_comes_from_the_style_sheet(self):
        style = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "guide", "guide.css")
        self.assertEqual(check_guides.code_padding_mm(style), 1.0)


class Units(unittest.TestCase):
    def test_a_line_that_ends_with_a_number_whose_unit_starts_the_next_is_named(self):
        cases = [
            ("<p>measured with a mix at -18<br>dBFS: it comes out within 1 LU</p>", 1),
            ("<p>measured with a mix at<br>-18\u00a0dBFS: it comes out</p>", 0),
            ("<p>a latency of 182<br>samples</p>", 0),
            ("<p>bei 0,7<br>Ω</p>", 1),
        ]
        lines, _ = typeset([page for page, _ in cases])
        for number, (page, expected) in enumerate(cases, 1):
            with self.subTest(page=page):
                self.assertEqual(len(check_guides.unit_faults(on_page(lines, number))), expected)



class LeadIns(unittest.TestCase):
    def test_a_lead_in_at_the_foot_of_a_page_whose_command_opens_the_next_is_named(self):
        pages = [
            "<p>Then choose a way.</p><p>Into /usr/local, with CMake:</p>",
            "<pre>sudo cmake --install build --prefix /usr/local</pre><p>Afterwards:</p>",
            "<p>let your host rescan.</p><p>Japanese too：</p>",
            "<pre>scripts/install --user</pre>",
        ]
        css = """@page { size: 120mm 60mm; margin: 5mm; }
            body { font: 10pt "Inter", "BIZ UDGothic"; } pre { font: 9pt "DejaVu Sans Mono"; }
            section { break-after: page; }"""
        body = "".join(f"<section>{page}</section>" for page in pages)
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "made-up.pdf")
            weasyprint.HTML(string=f"<html><head><style>{css}</style></head><body>{body}</body></html>").write_pdf(path)
            faults = check_guides.stranded_lead_ins(check_guides.body_lines(path, (5.0, 5.0, 5.0, 5.0)))
        # Page 2 ends with a colon but page 3 opens with text, not a command.
        self.assertEqual([f.split(" ends ")[0] for f in faults], ["page 1", "page 3"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
