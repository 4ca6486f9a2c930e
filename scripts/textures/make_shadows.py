#!/usr/bin/python3
"""Draws the prerendered shadows of the front end's large panels.

The window paints without a GPU, where a blurred box-shadow is blurred again
over the whole panel whenever anything inside it repaints (a typed key, the
caret, a pulsing dot). These images are the same shadows blurred once: the
card shadow of each theme under a rounded panel, with the panel itself cut
out, drawn by the style sheet as a border image around the panel.

Run with Debian's Python (it has Pillow):
    /usr/bin/python3 scripts/textures/make_shadows.py app/ui/assets
"""
import pathlib
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter

# How far the image reaches out from the panel's edge, and how far in its
# corner pieces reach; the style sheet's border image names the same two.
OUTSET = 64
SLICE = OUTSET + 24
INNER = 2 * (SLICE - OUTSET) + 40
SIZE = INNER + 2 * OUTSET
SHAPE_RADIUS = 14
# The cut-out is rounded no more than the panels that use it, so no shadow
# falls on a panel's corner: one image for panels rounded 12 px and more, a
# tight one for book pages and notes rounded less.
HOLES = {"": 12, "-tight": 4}

# The card shadow of each theme: (y offset, blur radius, alpha), in one colour.
THEMES = {
    "paper": ((30, 25, 15), [(1, 2, 0.06), (8, 28, 0.08)]),
    "sepia": ((70, 50, 20), [(1, 2, 0.08), (10, 30, 0.10)]),
    "night": ((0, 0, 0), [(1, 2, 0.40), (12, 32, 0.45)]),
}


def shadow(offset, blur, alpha):
    """One box-shadow's coverage: the shape moved down and blurred as CSS does
    (a Gaussian of half the blur radius)."""
    layer = Image.new("L", (SIZE, SIZE), 0)
    ImageDraw.Draw(layer).rounded_rectangle(
        [OUTSET, OUTSET + offset, OUTSET + INNER - 1, OUTSET + INNER - 1 + offset],
        radius=SHAPE_RADIUS, fill=round(255 * alpha))
    return layer.filter(ImageFilter.GaussianBlur(blur / 2))


def draw(colour, shadows, hole_radius):
    coverage = Image.new("L", (SIZE, SIZE), 0)
    for offset, blur, alpha in shadows:
        layer = shadow(offset, blur, alpha)
        # Source over: a = a1 + a2 (1 - a1).
        coverage = ImageChops.add(coverage, ImageChops.multiply(layer, ImageChops.invert(coverage)))
    hole = Image.new("L", (SIZE, SIZE), 0)
    ImageDraw.Draw(hole).rounded_rectangle([OUTSET, OUTSET, OUTSET + INNER - 1, OUTSET + INNER - 1],
                                           radius=hole_radius, fill=255)
    coverage = ImageChops.subtract(coverage, hole)
    image = Image.new("RGBA", (SIZE, SIZE), colour + (0,))
    image.putalpha(coverage)
    return image


def main(folder):
    out = pathlib.Path(folder)
    for theme, (colour, shadows) in THEMES.items():
        for suffix, hole_radius in HOLES.items():
            draw(colour, shadows, hole_radius).save(out / f"shadow-{theme}{suffix}.png", "PNG", optimize=True)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "app/ui/assets")
