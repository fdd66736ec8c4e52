#!/usr/bin/python3
"""Unit cases of the guides' typesetter: a figure that does not fit on the rest of a page moves
down past the text after it instead of leaving the page half empty, and never past a heading; no
line ends with an opening bracket or starts with a closing one where a blank stands beside it;
Japanese text has a quarter em beside Latin text and nothing beside its full-width marks; and a unit
stays with its number.

    test_make_guide.py
"""

import os
import sys
import tempfile
import unittest

import weasyprint
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "guide"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_guides  # noqa: E402
import make_guide  # noqa: E402

STYLE = """<style>
@page { size: A4; margin: 20mm; }
p { margin: 0 0 3mm 0; font-size: 11pt; line-height: 1.5; }
figure { margin: 0 0 3mm 0; break-inside: avoid; }
figure img { height: 150mm; }
h2 { break-after: avoid; }
</style>"""

LINE = "A sentence of plain text that fills a line of the page, and a little more than that. " * 3


class FigureMoves(unittest.TestCase):
    def lay_out(self, body):
        with tempfile.TemporaryDirectory() as scratch:
            Image.new("RGB", (40, 60), "#808080").save(os.path.join(scratch, "tall.png"))
            head, blocks = make_guide.split_blocks(body)
            prefix = f"<!DOCTYPE html><html><head>{STYLE}</head><body><main>{head}"
            document = make_guide.lay_out(prefix, blocks, "</main></body></html>", scratch)
            pages = [make_guide.page_blocks(page) for page in document.pages]
        return blocks, pages

    def test_a_figure_too_tall_for_the_rest_of_its_page_moves_below_the_text_after_it_in_its_section(self):
        # Text down to about the middle of the first page, then a figure of 150 mm (of 257 mm).
        text = "".join(f"<p>{LINE}</p>\n" for _ in range(7))
        figure = '<figure><img src="tall.png" alt=""></figure>\n'
        cases = [
            # what follows the figure, whether the first page ends up filled
            (text + text, True),
            # a new section: the figure may not pass its heading, and the page stays as it is
            ("<h2>Next</h2>\n" + text + text, False),
        ]
        for after, filled in cases:
            with self.subTest(after=after[:20]):
                blocks, pages = self.lay_out(text + figure + after)
                placed, top, height = pages[0]
                empty = (top + height - max(bottom for _, _, bottom in placed)) / height
                self.assertEqual(empty <= make_guide.MOST_EMPTY, filled)

                figure_at = next(number for number, (tag, _) in enumerate(blocks) if tag == "figure")
                order = [number for placed, _, _ in pages for number, _, _ in placed]
                order = [number for i, number in enumerate(order) if number not in order[:i]]
                moved_past = order[order.index(figure_at) - 1] - figure_at
                self.assertEqual(moved_past > 0, filled)
                self.assertTrue(all(blocks[n][0] == "p" for n in range(figure_at + 1, figure_at + 1 + max(0, moved_past))))


class BracketsStayWithTheirText(unittest.TestCase):
    # The window's texts that start with a blank, quoted in each language.
    TEXTS = {
        "ja": "名前の後ろの「 (deleted)」は、ファイルがなくなったことを示します。名前の末尾が「 — MID」「 — SIDE」などになります。",
        "en": "“ (deleted)” after the name means its file is gone; the name ends in “ — MID”, “ — SIDE” and so on.",
        "de": "„ (deleted)“ nach dem Namen bedeutet, dass die Datei fehlt; der Name endet auf „ — MID“, „ — SIDE“.",
    }

    def test_no_width_breaks_a_line_beside_a_bracket(self):
        # Every width from 40 to 100 mm in half millimetres, so that each blank beside a bracket
        # falls at a line's end in some paragraph.
        widths = [40 + step / 2 for step in range(121)]
        for lang, text in self.TEXTS.items():
            with self.subTest(lang=lang), tempfile.TemporaryDirectory() as scratch:
                bound = make_guide.keep_brackets_with_text(f"<p>{text}</p>", lang)
                body = "".join(f'<p style="width: {w}mm">{bound[3:-4]}</p>' for w in widths)
                path = os.path.join(scratch, "sweep.pdf")
                style = "<style>@page { size: 120mm 2000mm; margin: 5mm; } p { font: 10pt 'Inter', 'BIZ UDGothic'; }</style>"
                weasyprint.HTML(string=f"<html lang='{lang}'><head>{style}</head><body>{body}</body></html>").write_pdf(path)
                lines = check_guides.read_lines(path)
                self.assertGreater(len(lines), 2 * len(widths))
                self.assertEqual(check_guides.bracket_faults(lines, lang.upper()), [])

    def test_only_blanks_beside_a_bracket_of_the_language_change_and_code_stays_as_typed(self):
        cases = [
            # language, HTML in, HTML out
            ("ja", "<p>名前の後ろの「 (deleted)」は</p>", "<p>名前の後ろの「\u00a0(deleted)」は</p>"),
            # German closes with “: the blank after it stays a place to break.
            ("de", "<p>„1952“ (0) oder „ (deleted)“</p>", "<p>„1952“ (0) oder „\u00a0(deleted)“</p>"),
            ("en", "<p>&ldquo; (deleted)&rdquo; &amp; more</p>", "<p>“\u00a0(deleted)” &amp; more</p>"),
            # A command copied from the guide must still run.
            ("en", "<p>run <code>ls ( x )</code> ( y )</p>", "<p>run <code>ls ( x )</code> (\u00a0y\u00a0)</p>"),
        ]
        for lang, before, after in cases:
            with self.subTest(before=before):
                self.assertEqual(make_guide.keep_brackets_with_text(before, lang), after)


class JapaneseSpacing(unittest.TestCase):
    def test_blanks_between_japanese_and_latin_text_become_a_quarter_em_and_go_beside_full_width_marks(self):
        q = make_guide.JAPANESE_LATIN_GAP
        cases = [
            # HTML in, HTML out
            ("<p>IN/OUT と BYPASS</p>", f"<p>IN/OUT{q}と{q}BYPASS</p>"),
            # A line of the source that ends with 、 and a next that starts with Latin text.
            ("<p>設定、\nMIDI 割り当て</p>", f"<p>設定、MIDI{q}割り当て</p>"),
            ("<p><strong>暗い。</strong> LOAD を</p>", f"<p><strong>暗い。</strong>LOAD{q}を</p>"),
            ("<p>Ctrl+S ／ Ctrl+Shift+S</p>", "<p>Ctrl+S／Ctrl+Shift+S</p>"),
            # Across inline elements, and a source line break between two Japanese characters.
            ("<p>では\n<strong>チャンネル</strong>によって</p>", "<p>では<strong>チャンネル</strong>によって</p>"),
            ("<p>バンドルが <code>~/.vst3</code> か</p>", f"<p>バンドルが{q}<code>~/.vst3</code>{q}か</p>"),
            # Latin text keeps its blanks; code stays as typed; a paragraph's edge is not text beside it.
            ("<p>T46 Vuzuzazed は</p>", f"<p>T46 Vuzuzazed{q}は</p>"),
            ("<p><code>a と b</code></p>", "<p><code>a と b</code></p>"),
            ("<p>値</p>\n<p>MATCH</p>", "<p>値</p>\n<p>MATCH</p>"),
            ("<td>値</td> <td>MATCH</td>", "<td>値</td> <td>MATCH</td>"),
        ]
        for before, after in cases:
            with self.subTest(before=before):
                self.assertEqual(make_guide.space_japanese(before), after)

    def test_a_unit_stays_with_its_number(self):
        cases = [
            ("<p>a mix at -18 dBFS, within 1 LU</p>", "<p>a mix at -18\u00a0dBFS, within 1\u00a0LU</p>"),
            ("<p>0,7 bis 7,0\nΩ und 10 kΩ</p>", "<p>0,7 bis 7,0\u00a0Ω und 10\u00a0kΩ</p>"),
            # Not a unit: a word that starts like one, a number in code.
            ("<p>3 dBx, 182 samples, <code>2500 ohm</code></p>", "<p>3 dBx, 182 samples, <code>2500 ohm</code></p>"),
        ]
        for before, after in cases:
            with self.subTest(before=before):
                self.assertEqual(make_guide.keep_units_with_numbers(before), after)


if __name__ == "__main__":
    unittest.main(verbosity=2)
