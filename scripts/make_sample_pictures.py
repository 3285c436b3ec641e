#!/usr/bin/env python3
"""Writes the sample printer's picture-control bitmaps (testdata/printers/
qv-sample/): one small self-identifying picture per layout
preview number the sample's options reach: every pixel is
RGB(id >> 8, id & 0xFF, 0x5A).  Prints the resource lines for qvsres.rc.
Run again after a change; the output is the same bytes every time."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "testdata", "printers", "qv-sample")
MAGENTA = (255, 0, 255)

# Preview numbers the sample reaches: colour always "M" (no "Auto"), no
# outlines, no rotation, the booklet finishing and bind edge unread.
PREVIEW_IDS = [40512, 40514,                                   # none per sheet
               40516, 40520, 40524, 40528,                     # 2 per sheet
               40532, 40536, 40540, 40544, 40548, 40552, 40556, 40560,  # 4 per sheet
               40204, 40268,                                   # booklet
               14000, 14006, 14012, 14018,                     # booklet, 2 per side
               14024, 14030, 14036, 14042, 14048, 14054, 14060, 14066]  # 4 per side
ORIENTATION_IDS = {"Portrait": 29101, "Landscape": 29102}
# The special pages' move buttons (up, down; grey when they cannot move),
# the add pictures and the no-change picture.
SPECIAL_PAGES = {"sp_up.bmp": 54446, "sp_down.bmp": 54447, "sp_up_off.bmp": 54448,
                 "sp_down_off.bmp": 54449, "sp_covers.bmp": 54450, "sp_inserts.bmp": 54451,
                 "sp_exceptions.bmp": 54452, "sp_nochange.bmp": 54227}
# The setup tab's layered page picture: a sheet, and over it the mark of
# the orientation, each with magenta where the layer below shows.
LAYERS = {29103: ("layer_sheet.bmp", 40, 40), 29104: ("layer_portrait.bmp", 24, 24),
          29105: ("layer_landscape.bmp", 24, 24)}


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


def page(left, top, right, bottom):
    def pixel(x, y):
        if not (left <= x < right and top <= y < bottom):
            return MAGENTA
        if left + 4 <= x < right - 4 and top + 4 <= y < bottom - 4:
            return (250, 250, 250) if (y - top) % 6 else (40, 40, 40)
        return (30, 60, 120)
    return pixel


def box(left, top, right, bottom, colour, edge=None):
    def pixel(x, y):
        if not (left <= x < right and top <= y < bottom):
            return MAGENTA
        if edge and (x in (left, right - 1) or y in (top, bottom - 1)):
            return edge
        return colour
    return pixel


def arrow(up, colour):
    """A filled triangle, pointing up or down, on magenta (20 x 20)."""
    def pixel(x, y):
        row = y if up else 19 - y
        if 3 <= row <= 16 and abs(x - 9.5) <= (row - 3) * 0.6 + 0.5:
            return colour
        return MAGENTA
    return pixel


def sheet(marks):
    """A page with a dark frame on magenta (24 x 24); marks(x, y) colours
    the inside where it answers a colour."""
    def pixel(x, y):
        if not (4 <= x < 20 and 2 <= y < 22):
            return MAGENTA
        if x in (4, 19) or y in (2, 21):
            return (30, 60, 120)
        return marks(x, y) or (250, 250, 250)
    return pixel


def main():
    lines = []
    layer_shapes = {29103: box(6, 2, 34, 38, (250, 250, 250), (60, 60, 60)),
                    29104: box(8, 2, 16, 22, (30, 60, 120)),
                    29105: box(2, 8, 22, 16, (220, 120, 20))}
    for number, (file, w, h) in LAYERS.items():
        with open(os.path.join(SAMPLE, file), "wb") as f:
            f.write(bmp24(w, h, layer_shapes[number]))
        lines.append('bitmap %d "%s"' % (number, file))
    shapes = {"Portrait": page(30, 3, 70, 47), "Landscape": page(10, 8, 90, 42)}
    for name, number in ORIENTATION_IDS.items():
        file = "orient_%s.bmp" % name.lower()
        with open(os.path.join(SAMPLE, file), "wb") as f:
            f.write(bmp24(100, 50, shapes[name]))
        lines.append('bitmap %d "%s"' % (number, file))
    shapes = {
        "sp_up.bmp": (20, arrow(True, (0, 80, 160))),
        "sp_down.bmp": (20, arrow(False, (0, 80, 160))),
        "sp_up_off.bmp": (20, arrow(True, (160, 160, 160))),
        "sp_down_off.bmp": (20, arrow(False, (160, 160, 160))),
        "sp_covers.bmp": (24, sheet(lambda x, y: (200, 40, 40) if y < 8 else None)),
        "sp_inserts.bmp": (24, sheet(lambda x, y: (40, 160, 40) if 10 <= y < 14 else None)),
        "sp_exceptions.bmp": (24, sheet(lambda x, y: (40, 40, 200) if (x + y) % 5 == 0 else None)),
        "sp_nochange.bmp": (24, sheet(lambda x, y: (120, 120, 120) if abs(x - y) < 2 else None)),
    }
    for file, number in SPECIAL_PAGES.items():
        size, pixel = shapes[file]
        with open(os.path.join(SAMPLE, file), "wb") as f:
            f.write(bmp24(size, size, pixel))
        lines.append('bitmap %d "%s"' % (number, file))
    for number in sorted(PREVIEW_IDS):
        file = "pv%d.bmp" % number
        colour = (number >> 8, number & 0xFF, 0x5A)
        with open(os.path.join(SAMPLE, file), "wb") as f:
            f.write(bmp24(24, 16, lambda x, y: colour))
        lines.append('bitmap %d "%s"' % (number, file))
    print("\n".join(lines))


if __name__ == "__main__":
    main()
