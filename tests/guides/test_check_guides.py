#!/usr/bin/python3
"""Unit cases of the guides' check: that it finds a figure whose crop cuts a control or a text, and
a page left too empty, on small made-up renders and pages.

    test_check_guides.py
"""

import os
import sys
import unittest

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


if __name__ == "__main__":
    unittest.main(verbosity=2)
