#!/usr/bin/python3
"""Draws the program's icon (app/velmora.svg: a yellow note with three lines
and a red pin) as PNG files for the hicolor icon theme, one per usual size.

    /usr/bin/python3 tools/artwork/make_icons.py [OUT_DIR]

writes OUT_DIR/NxN/apps/velmora.png (default app/icons). Needs Debian's
python3-pil. The output is deterministic.
"""
import os
import sys

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "app", "icons"))
SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
SS = 8  # supersampling


def draw(size):
    big = size * SS
    s = big / 32.0  # the drawing's own units are those of the 32 x 32 view box
    img = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    w = max(1, round(1.2 * s))
    d.rounded_rectangle([4 * s, 6 * s, 28 * s, 29 * s], radius=2.5 * s, fill=(0xff, 0xdb, 0x4d, 255),
                        outline=(0xb3, 0x8c, 0x1a, 255), width=w)
    line = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    ld = ImageDraw.Draw(line)
    for y in (15, 19.5, 24):
        ld.line([8 * s, y * s, 24 * s, y * s], fill=(0x4d, 0x4d, 0x4d, round(255 * 0.45)), width=max(1, round(1.6 * s)))
    img = Image.alpha_composite(img, line)
    d = ImageDraw.Draw(img)
    r = 4 * s
    d.ellipse([16 * s - r, 7 * s - r, 16 * s + r, 7 * s + r], fill=(0xd9, 0x1a, 0x1a, 255),
              outline=(0x80, 0x0d, 0x0d, 255), width=max(1, round(1 * s)))
    return img.resize((size, size), Image.LANCZOS)


def main():
    for size in SIZES:
        folder = os.path.join(OUT, "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        draw(size).save(os.path.join(folder, "velmora.png"), optimize=True)


if __name__ == "__main__":
    main()
