#!/usr/bin/python3
"""Unit case of the guides' typesetter: a figure that does not fit on the rest of a page moves
down past the text after it instead of leaving the page half empty, and never past a heading.

    test_make_guide.py
"""

import os
import sys
import tempfile
import unittest

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "guide"))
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


if __name__ == "__main__":
    unittest.main(verbosity=2)
