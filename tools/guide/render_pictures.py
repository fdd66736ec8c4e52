#!/usr/bin/python3
"""Draws the user guides' pictures of the real window with the project's own renderer.

    render_pictures.py RENDERER PICTURE_LIST OUT_DIR [--bank DIR] [--lettering FILE]

Runs inside one virtual X display (the caller starts it, e.g. with xvfb-run). The renderer
shows real windows but takes its pictures from the components themselves, not from the screen,
so up to four renders share the display at once (most of a render's time is spent waiting for
the window and the audio to settle). Each picture is cropped as its list line says and saved as
a JPEG, which keeps the guides small. With --bank every render starts as a user's first start after
an install does: with a new preset bank seeded from that factory bank.

The renderer also lists the text in each picture (every glyph it draws as text, and with
--lettering, the art generator's table of the face's engraved lettering, every line of that which
shows). Of
what lies inside the crop, the smallest type size (the font's point height, its ascent) is written
to "text-sizes.txt", one picture a line: name, width and height in pixels, pixels per pixel of the
window at its design size, the smallest type size in pixels and how many glyphs and lines of
lettering were measured. The
guides' check reads it against each picture's scale on the printed page.

The renderer lists, too, what each picture shows (--boxes): every component that draws, every run
of text and every line of the face's lettering, with the rectangles of the render where it shows.
They go to "picture-boxes.txt", one a line: name, kind, label and rectangles ("left top right
bottom" in pixels of the render before its crop, separated by ";"), separated by tabs. The guides'
check holds each crop of the list against them: a figure never cuts a control or a text. A stamp
file "pictures.stamp" is written last, for the build's dependency tracking.
"""

import concurrent.futures
import os
import shlex
import subprocess
import sys
import tempfile

from PIL import Image

JPEG_QUALITY = 90
PARALLEL_RENDERS = 4


def read_list(path):
    pictures = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = [field.strip() for field in line.split("|")]
            if len(fields) < 2 or not fields[0]:
                sys.exit(f"{path}:{number}: expected 'name | options [| crop [| width]]'")
            crop = None
            if len(fields) > 2 and fields[2]:
                crop = tuple(int(v) for v in fields[2].split())
                if len(crop) != 4:
                    sys.exit(f"{path}:{number}: a crop is 'left top right bottom'")
            options = shlex.split(fields[1])
            if crop and "--scale" in options:
                # The crop is in pixels of the window; the render is --scale times that.
                scale = float(options[options.index("--scale") + 1])
                crop = tuple(round(v * scale) for v in crop)
            pictures.append((fields[0], options, crop))
    return pictures


def read_text_sizes(path):
    """The renderer's list: the pixels per design pixel, and (size, left, top, right, bottom, kind) rows."""
    scale, boxes = None, []
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if fields[:2] == ["#", "design-scale"]:
                scale = float(fields[2])
            elif len(fields) == 6:
                boxes.append((float(fields[0]), *(float(v) for v in fields[1:5]), fields[5]))
    return scale, boxes


def smallest_text(boxes, crop, size):
    """The smallest type size among the boxes whose middle lies inside the crop, and the counts."""
    left, top, right, bottom = crop if crop else (0, 0, *size)
    inside = [b for b in boxes if left <= (b[1] + b[3]) / 2 < right and top <= (b[2] + b[4]) / 2 < bottom]
    smallest = min((b[0] for b in inside), default=None)
    return smallest, sum(b[5] == "text" for b in inside), sum(b[5] == "lettering" for b in inside)


def main():
    arguments = sys.argv[1:]
    extra = []
    for option in ("--bank", "--lettering"):
        if option in arguments[3:]:
            at = arguments.index(option, 3)
            extra += arguments[at : at + 2]
            del arguments[at : at + 2]
    if len(arguments) != 3 or len(extra) % 2:
        sys.exit(__doc__)
    renderer, list_path, out_dir = arguments
    os.makedirs(out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:

        def draw(picture):
            name, options, crop = picture
            png = os.path.join(scratch, name + ".png")
            sizes = os.path.join(scratch, name + ".txt")
            contents = os.path.join(scratch, name + ".boxes")
            command = [renderer, png] + options + ["--text-sizes", sizes, "--boxes", contents] + extra
            result = subprocess.run(command, capture_output=True, text=True)
            if result.returncode != 0 or not all(os.path.isfile(f) for f in (png, sizes, contents)):
                return None, f"rendering {name} failed:\n{result.stdout}{result.stderr}"
            image = Image.open(png).convert("RGB")
            if crop:
                if crop[2] > image.width or crop[3] > image.height:
                    return None, f"{name}: crop {crop} is outside the {image.width}x{image.height} render"
            design_scale, boxes = read_text_sizes(sizes)
            smallest, glyphs, lines = smallest_text(boxes, crop, image.size)
            if crop:
                image = image.crop(crop)
            image.save(os.path.join(out_dir, name + ".jpg"), quality=JPEG_QUALITY, optimize=True)
            size = "none" if smallest is None else f"{smallest:.2f}"
            with open(contents, encoding="utf-8") as f:
                shown = "".join(f"{name}\t{line}" for line in f if line.strip())
            row = f"{name}\t{image.width}\t{image.height}\t{design_scale:.3f}\t{size}\t{glyphs}\t{lines}\n"
            return (row, shown), None

        with concurrent.futures.ThreadPoolExecutor(PARALLEL_RENDERS) as pool:
            results = list(pool.map(draw, read_list(list_path)))
        failures = [failure for _, failure in results if failure]
        if failures:
            sys.exit("\n".join(failures))
    with open(os.path.join(out_dir, "text-sizes.txt"), "w", encoding="utf-8") as table:
        table.writelines(row for (row, _), _ in results)
    with open(os.path.join(out_dir, "picture-boxes.txt"), "w", encoding="utf-8") as table:
        table.writelines(shown for (_, shown), _ in results)
    with open(os.path.join(out_dir, "pictures.stamp"), "w", encoding="utf-8") as stamp:
        stamp.write("done\n")


if __name__ == "__main__":
    main()
