#!/usr/bin/env python3
"""Writes the pictures of the sample's Paper/Output tab beside its output
colour and favourites boxes (testdata/printers/qv-sample/): the colour mode's
two pictures, a page printed in colour (a red, a green and a blue block over
lines of text) or in greys (the same page in shades of grey), and the
favourites heading's picture, a yellow star. Magenta is clear (the picture
control's transparent colour). Prints the resource lines for qvsres.rc.
Run again after a change; the output is the same bytes every time."""
import math
import os

from bmp24 import bmp24

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "testdata", "printers", "qv-sample")
MAGENTA = (255, 0, 255)
PICTURES = {"out_grey.bmp": 7030, "out_colour.bmp": 7031, "fav_star.bmp": 7032}


def grey(c):
    v = round(0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2])
    return (v, v, v)


def printed_page(colour):
    """A 24 x 24 page: three blocks of colour at the top, lines of text
    below; in greys when `colour` is false."""
    ink, paper, text = (40, 40, 40), (252, 252, 252), (150, 150, 150)
    blocks = [((6, 4, 10, 10), (210, 40, 40)), ((10, 4, 14, 10), (40, 160, 60)), ((14, 4, 18, 10), (40, 80, 200))]

    def pixel(x, y):
        if not (3 <= x < 21 and 1 <= y < 23):
            return MAGENTA
        if x in (3, 20) or y in (1, 22):
            return ink
        for (l, t, r, b), c in blocks:
            if l <= x < r and t <= y < b:
                return c if colour else grey(c)
        if y in (13, 16, 19) and 6 <= x < 18:
            return text
        return paper
    return pixel


def star(x, y):
    """A five-pointed star, yellow with a dark edge, on magenta (20 x 20)."""
    cx, cy = 9.5, 10.0
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    # The angle from the nearest point, up being one.
    a = math.atan2(dx, -dy) % (2 * math.pi / 5)
    a = min(a, 2 * math.pi / 5 - a)
    # The outline's radius at that angle: from the outer point in to the
    # inner corner.
    edge = 4.0 + 5.5 * (1 - a / (math.pi / 5)) ** 1.6
    if r > edge + 0.5:
        return MAGENTA
    if r > edge - 0.9:
        return (150, 110, 20)
    return (245, 200, 40)


def main():
    shapes = {"out_grey.bmp": (24, printed_page(False)), "out_colour.bmp": (24, printed_page(True)),
              "fav_star.bmp": (20, star)}
    for file, number in PICTURES.items():
        size, pixel = shapes[file]
        with open(os.path.join(SAMPLE, file), "wb") as f:
            f.write(bmp24(size, size, pixel))
        print('bitmap %d "%s"' % (number, file))


if __name__ == "__main__":
    main()
