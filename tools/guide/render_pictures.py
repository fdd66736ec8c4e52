#!/usr/bin/python3
"""Draws the user guides' pictures of the real window with the project's own renderer.

    render_pictures.py RENDERER PICTURE_LIST OUT_DIR

Runs inside one virtual X display (the caller starts it, e.g. with xvfb-run). The renderer
shows real windows but takes its pictures from the components themselves, not from the screen,
so up to four renders share the display at once (most of a render's time is spent waiting for
the window and the audio to settle). Each picture is cropped as its list line says and saved as
a JPEG, which keeps the guides small. A stamp file "pictures.stamp" is written last, for the build's
dependency tracking.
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
                sys.exit(f"{path}:{number}: expected 'name | options [| crop]'")
            crop = None
            if len(fields) > 2 and fields[2]:
                crop = tuple(int(v) for v in fields[2].split())
                if len(crop) != 4:
                    sys.exit(f"{path}:{number}: a crop is 'left top right bottom'")
            pictures.append((fields[0], shlex.split(fields[1]), crop))
    return pictures


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    renderer, list_path, out_dir = sys.argv[1:]
    os.makedirs(out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:

        def draw(picture):
            name, options, crop = picture
            png = os.path.join(scratch, name + ".png")
            result = subprocess.run([renderer, png] + options, capture_output=True, text=True)
            if result.returncode != 0 or not os.path.isfile(png):
                return f"rendering {name} failed:\n{result.stdout}{result.stderr}"
            image = Image.open(png).convert("RGB")
            if crop:
                if crop[2] > image.width or crop[3] > image.height:
                    return f"{name}: crop {crop} is outside the {image.width}x{image.height} render"
                image = image.crop(crop)
            image.save(os.path.join(out_dir, name + ".jpg"), quality=JPEG_QUALITY, optimize=True)
            return None

        with concurrent.futures.ThreadPoolExecutor(PARALLEL_RENDERS) as pool:
            failures = [f for f in pool.map(draw, read_list(list_path)) if f]
        if failures:
            sys.exit("\n".join(failures))
    with open(os.path.join(out_dir, "pictures.stamp"), "w", encoding="utf-8") as stamp:
        stamp.write("done\n")


if __name__ == "__main__":
    main()
