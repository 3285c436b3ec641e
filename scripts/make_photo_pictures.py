#!/usr/bin/env python3
"""Writes the photo sibling's image-type previews (testdata/printers/qv-sample/
photo_preview*.bmp, bitmaps of the sample's resource library): a page with a
photograph on it (a sun over two hills) and lines of text below, as the
image-type and colour tabs show what the settings make of a document. Grey
output (photo_preview.bmp, bitmap 59029) in shades of grey; colour output in
colour, per image type: Standard as it is, Photo with warmer and deeper
colours, Presentation brighter and bolder.
Run again after a change; the output is the same bytes every time."""
import os

from bmp24 import bmp24

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "testdata", "printers", "qv-sample")
W, H = 96, 78


def preview(x, y):
    back, paper, ink, text = (240, 240, 240), (255, 255, 255), (60, 60, 60), (150, 150, 150)
    left, top, right, bottom = 26, 3, 70, 75  # the page
    if not (left <= x < right and top <= y < bottom):
        return back
    if x in (left, right - 1) or y in (top, bottom - 1):
        return ink
    # The photograph: sky, sun and two hills in a frame.
    pl, pt, pr, pb = left + 5, top + 6, right - 5, top + 36
    if pl <= x < pr and pt <= y < pb:
        if x in (pl, pr - 1) or y in (pt, pb - 1):
            return ink
        if (x - (pr - 11)) ** 2 + (y - (pt + 8)) ** 2 <= 16:
            return (250, 200, 40)
        if y > pb - 4 - 10 * abs(((x - pl) % 24) - 12) / 12 * 0 - (12 - abs((x - pl) % 24 - 12)):
            return (70, 140, 70)
        return (150, 195, 235)
    # Lines of text below it.
    if pb + 4 <= y < bottom - 5 and (y - pb - 4) % 5 == 0 and pl <= x < pr - (8 if (y - pb) % 15 == 9 else 0):
        return text
    return paper


def grey(x, y):
    r, g, b = preview(x, y)
    v = (r * 30 + g * 59 + b * 11) // 100
    return (v, v, v)


def tuned(saturation, warmth, lift):
    """The colour preview with its colours moved away from their grey by
    `saturation`, reds raised and blues lowered by `warmth`, and lifted
    towards white by `lift`; the page, frame and text stay as they are."""
    def pixel(x, y):
        r, g, b = preview(x, y)
        if r == g == b:
            return (r, g, b)
        v = (r * 30 + g * 59 + b * 11) / 100
        out = []
        for c, shift in ((r, warmth), (g, 0), (b, -warmth)):
            c = v + (c - v) * saturation + shift
            c = c + (255 - c) * lift
            out.append(max(0, min(255, int(round(c)))))
        return tuple(out)
    return pixel


PICTURES = {
    "photo_preview.bmp": grey,
    "photo_preview_standard.bmp": preview,
    "photo_preview_photo.bmp": tuned(1.35, 14, 0.0),
    "photo_preview_presentation.bmp": tuned(1.6, 0, 0.18),
}
for name, pixel in PICTURES.items():
    with open(os.path.join(SAMPLE, name), "wb") as f:
        f.write(bmp24(W, H, pixel))
