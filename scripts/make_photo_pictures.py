#!/usr/bin/env python3
"""Writes the photo sibling's image-type preview (testdata/printers/qv-sample/
photo_preview.bmp, bitmap 59029 of the sample's resource library, the
preview of grey output at standard quality): a page with a photograph on it
(a sun over two hills) and lines of text below, in shades of grey, as the
image-type and colour tabs show what the settings make of a document.
Run again after a change; the output is the same bytes every time."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "testdata", "printers", "qv-sample")
W, H = 96, 78


def bmp24(w, h, pixel):
    stride = (w * 3 + 3) // 4 * 4
    rows = []
    for y in range(h):
        row = bytearray(stride)
        for x in range(w):
            r, g, b = pixel(x, y)
            row[3 * x:3 * x + 3] = bytes((b, g, r))
        rows.append(bytes(row))
    rows.reverse()
    pixels = b"".join(rows)
    head = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    offset = 14 + len(head)
    return struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset) + head + pixels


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


with open(os.path.join(SAMPLE, "photo_preview.bmp"), "wb") as f:
    f.write(bmp24(W, H, grey))
