#!/usr/bin/env python3
"""Writes the sample printer's picture-control bitmaps (testdata/printers/
qv-sample/): one small line drawing per layout preview number the sample's
options reach (the sheet, its pages in their order, the folded booklet), on a
paper colour that identifies the picture: RGB(255 - (id & 15),
255 - (id >> 4 & 15), 255 - (id >> 8 & 15)); and the sample's icons (the
favourites, the trays' feed pictures, the printer).  Prints the resource
lines for qvsres.rc.
Run again after a change; the output is the same bytes every time."""
import os
import struct

from bmp24 import bmp24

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
                 "sp_exceptions.bmp": 54452, "sp_nochange.bmp": 54227,
                 # The exceptions' duplex: one side, bound on the long edge,
                 # bound on the short edge.
                 "sp_duplex_none.bmp": 54453, "sp_duplex_long.bmp": 54454,
                 "sp_duplex_short.bmp": 54455}
# The setup tab's layered page picture: a sheet, and over it the mark of
# the orientation, each with magenta where the layer below shows.
LAYERS = {29103: ("layer_sheet.bmp", 40, 40), 29104: ("layer_portrait.bmp", 24, 24),
          29105: ("layer_landscape.bmp", 24, 24)}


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


def duplex_marks(edge):
    """The lines of text on a page and, for a two-sided page, the bound edge
    (the long left one or the short top one) with its rings."""
    def marks(x, y):
        if edge == "long" and x in (5, 6):
            return (30, 60, 120) if x == 5 or y % 3 else (250, 250, 250)
        if edge == "short" and y in (3, 4):
            return (30, 60, 120) if y == 3 or x % 3 else (250, 250, 250)
        left = 9 if edge == "long" else 7
        top = 7 if edge == "short" else 5
        if left <= x < 17 and y >= top and y < 20 and (y - top) % 3 == 0:
            return (90, 90, 90)
        return None
    return marks


# What each preview number shows: pages per sheet (0 for a booklet, -n for a
# booklet of n pages per side), landscape, and where the first page lies
# (0 top left across, 1 top left down, 2 top right across, 3 top right down).
PREVIEW_SHOWS = {40512: (1, False, 0), 40514: (1, True, 0),
                 40516: (2, False, 0), 40520: (2, False, 2), 40524: (2, True, 0), 40528: (2, True, 2),
                 40204: (0, False, 0), 40268: (0, True, 0),
                 14000: (-2, False, 0), 14006: (-2, False, 2)}
for _i, _n in enumerate(range(40532, 40561, 4)):
    PREVIEW_SHOWS[_n] = (4, _i >= 4, _i % 4)
for _i, _n in enumerate(range(14012, 14067, 6)):
    PREVIEW_SHOWS[_n] = (-4, False, _i % 4)
INK, TEXT, FIRST = (40, 40, 40), (150, 150, 150), (60, 110, 190)


def preview_tint(number):
    return (255 - (number & 15), 255 - (number >> 4 & 15), 255 - (number >> 8 & 15))


def preview(number):
    """The 24 x 16 layout preview `number`: the sheet with its pages."""
    pages, landscape, first = PREVIEW_SHOWS[number]
    paper = preview_tint(number)
    px = [[paper] * 24 for _ in range(16)]

    def put(x, y, c):
        if 0 <= x < 24 and 0 <= y < 16:
            px[y][x] = c

    def frame(x0, y0, x1, y1, c=INK):
        for x in range(x0, x1 + 1):
            put(x, y0, c)
            put(x, y1, c)
        for y in range(y0, y1 + 1):
            put(x0, y, c)
            put(x1, y, c)

    def cells(x0, y0, x1, y1, cols, rows):
        boxes = []
        for r in range(rows):
            for c in range(cols):
                a, b = x0 + (x1 - x0 + 1) * c // cols, x0 + (x1 - x0 + 1) * (c + 1) // cols - 1
                t, u = y0 + (y1 - y0 + 1) * r // rows, y0 + (y1 - y0 + 1) * (r + 1) // rows - 1
                frame(a, t, b, u, TEXT)
                for y in range(t + 2, u - 1, 2):
                    for x in range(a + 2, b - 1):
                        put(x, y, TEXT)
                boxes.append((a, t, b, u))
        return boxes

    if pages > 0:
        x0, y0, x1, y1 = (3, 2, 20, 13) if landscape else (7, 1, 16, 14)
        frame(x0, y0, x1, y1)
        wide = x1 - x0 > y1 - y0
        cols, rows = {1: (1, 1), 2: (2, 1) if wide else (1, 2), 4: (2, 2)}[pages]
        boxes = cells(x0 + 1, y0 + 1, x1 - 1, y1 - 1, cols, rows)
    else:
        # The opened booklet: two pages either side of the fold.
        x0, y0, x1, y1 = (1, 3, 22, 12) if landscape else (2, 1, 21, 14)
        frame(x0, y0, x1, y1)
        for y in range(y0 + 1, y1, 2):
            put(12, y, INK)
        per = -pages if pages else 1
        cols, rows = {1: (1, 1), 2: (1, 2), 4: (2, 2)}[per]
        boxes = cells(x0 + 1, y0 + 1, 11, y1 - 1, cols, rows) + cells(13, y0 + 1, x1 - 1, y1 - 1, cols, rows)
    # The first page: its heading in blue, at the corner the order starts from.
    order = sorted(boxes[:len(boxes) if pages > 0 else len(boxes) // 2],
                   key=lambda b: ((-b[0] if first >= 2 else b[0]), b[1]) if first % 2 else (b[1], -b[0] if first >= 2 else b[0]))
    a, t, b, u = order[0]
    for x in range(a + 1, b):
        put(x, t + 1, FIRST)
    return lambda x, y: px[y][x]


def logo():
    """The maker's logo across the About box (420 x 70, its 240 x 40 unit
    item at 96 dpi): a blue "QV" mark and rules on light paper, light below
    them where a customised driver's comment is written in black."""
    paper, blue, pale = (246, 248, 252), (30, 70, 150), (170, 190, 225)

    def pixel(x, y):
        if 6 <= y < 38 and 10 <= x < 42:  # the mark: a Q ...
            dx, dy = x - 25.5, y - 21.5
            ring = 9 <= (dx * dx + dy * dy) ** 0.5 <= 14
            tail = 30 <= x < 40 and 0 <= (y - 26) - (x - 30) < 3
            return blue if ring or tail else paper
        if 6 <= y < 38 and 46 <= x < 74:  # ... and a V
            half = (x - 46) / 2 if x < 60 else (73 - x) / 2
            return blue if 0 <= (y - 6) - half * 4.5 < 5 and y - 6 < 32 else paper
        if 84 <= x < 410 and (10 <= y < 14 or 20 <= y < 22 or 28 <= y < 30):
            return blue if y < 14 else pale
        if 66 <= y < 68:
            return blue
        return paper
    return pixel


def finisher(holes):
    """A finisher picture (40 x 40, magenta around): the page with a staple
    at its top left corner, or with two holes on its left edge."""
    ink, text, paper = (40, 40, 40), (150, 150, 150), (252, 252, 252)

    def pixel(x, y):
        if not (8 <= x < 32 and 3 <= y < 37):
            return MAGENTA
        if x in (8, 31) or y in (3, 36):
            return ink
        if holes:
            if any((x - 12) ** 2 + (y - c) ** 2 <= 4 for c in (13, 27)):
                return (70, 70, 70)
        elif 11 <= x <= 20 and abs((x - 11) - (14 - y)) <= 1 and 5 <= y <= 14:
            return (60, 110, 190)
        if y % 4 == 0 and 8 <= y < 34 and 16 <= x < 28:
            return text
        return paper
    return pixel


def ico(sizes, pixel):
    """An icon file of one 32-bit image per size; pixel(size, x, y) answers a
    colour or None where the icon is clear."""
    images = []
    for n in sizes:
        rows, mask = [], []
        for y in range(n):
            row, bits = bytearray(), bytearray((n + 31) // 32 * 4)
            for x in range(n):
                c = pixel(n, x, y)
                if c is None:
                    row += bytes(4)
                    bits[x // 8] |= 0x80 >> (x % 8)
                else:
                    row += bytes((c[2], c[1], c[0], 255))
            rows.append(bytes(row))
            mask.append(bytes(bits))
        rows.reverse()
        mask.reverse()
        body = b"".join(rows) + b"".join(mask)
        head = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, len(body), 0, 0, 0, 0)
        images.append((n, head + body))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in images:
        out += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def favourite(mark):
    """A favourite's icon: a small page with its mark in the top left 16 x 14
    pixels, clear elsewhere, so the list's name beside it stays free even
    where the list draws the icon at full size."""
    ink, paper, blue = (40, 40, 40), (252, 252, 252), (40, 90, 170)

    def pixel(n, x, y):
        if not (3 <= x < 14 and 2 <= y < 16):
            return None
        if x in (3, 13) or y in (2, 15):
            return ink
        return blue if mark(x, y) else paper
    return pixel


FAVOURITE_ICONS = {
    # The user's own: a star-like cross; the standard settings: lines of a
    # page; the last used: a clock's hands; the sample's own: a 2 for duplex.
    "fav_own.ico": lambda x, y: (x == 8 and 5 <= y <= 12) or (y == 8 and 5 <= x <= 11) or abs(x - 8) == abs(y - 8) < 3,
    "fav_standard.ico": lambda x, y: y in (5, 8, 11) and 5 <= x <= 11,
    "fav_last.ico": lambda x, y: ((x - 8) ** 2 + (y - 9) ** 2 in range(9, 14)) or (x == 8 and 6 <= y <= 9) or (y == 9 and 8 <= x <= 10),
    "fav_duplex.ico": lambda x, y: (y == 5 and 6 <= x <= 10) or (x == 10 and 5 <= y <= 8) or (y == 8 and 6 <= x <= 10)
                                   or (x == 6 and 8 <= y <= 12) or (y == 12 and 6 <= x <= 10),
}


def tray(portrait):
    """A tray's feed picture: the tray seen from above, the device's back at
    the top, with a sheet lying in it upright or across. A device that feeds
    from front to back shows a short-edge feed upright and a long-edge feed
    across; one that feeds from the side the other way round (the tray list
    picks the picture by the device's feed direction). The list draws the
    small image at its own size in a column 14 pixels wide and one row high:
    the drawing keeps to the top left 13 x 14 pixels, clear elsewhere, so the
    texts beside it stay free."""
    ink, paper, tray_face, text = (40, 40, 40), (252, 252, 252), (200, 205, 215), (150, 150, 150)
    left, top, right, bottom = (4, 0, 9, 11) if portrait else (2, 3, 11, 11)

    def pixel(n, x, y):
        s = n // 16
        u, v = x / s, y / s
        if not (0 <= u < 13 and 0 <= v < 14):
            return None
        if left <= u < right and top <= v < bottom:
            if x < left * s + 1 or x >= right * s - 1 or y < top * s + 1 or y >= bottom * s - 1:
                return ink
            if y % (2 * s) == 0 and (left + 1) * s + 1 <= x < (right - 1) * s - 1 and y > top * s + 1:
                return text
            return paper
        # The tray under the sheet's lower part: walls at the sides and the
        # front (the bottom rows).
        if 7 <= v < 14:
            if x < 1 * s or x >= 12 * s or y >= 13 * s or y == 7 * s:
                return ink
            return tray_face
        return None
    return pixel


def printer():
    """The printer's own icon: a sheet standing in the paper input at the
    back, the body with its output slot and a blue ready light, and the
    printed sheet in the output tray at the front; clear around it."""
    ink, paper, body, shade, blue, text = (40, 40, 40), (252, 252, 252), (215, 218, 225), (150, 155, 165), \
        (40, 90, 170), (150, 150, 150)

    def pixel(n, x, y):
        s = n // 16
        u, v = x / s, y / s

        def inside(l, t, r, b):
            return l <= u < r and t <= v < b

        def outline(l, t, r, b):
            return x < l * s + 1 or x >= r * s - 1 or y < t * s + 1 or y >= b * s - 1
        if inside(4, 0, 12, 6):  # the sheet in the input
            if outline(4, 0, 12, 6):
                return ink
            return text if y % (2 * s) == 0 and 6 * s <= x < 10 * s else paper
        if inside(0, 5, 16, 12):  # the body
            if outline(0, 5, 16, 12):
                return ink
            if inside(11, 7, 14, 9):
                return blue
            if inside(3, 9, 13, 10):  # the output slot
                return shade
            return body
        if inside(3, 10, 13, 16):  # the printed sheet
            if outline(3, 10, 13, 16):
                return ink
            return text if y % (2 * s) == 0 and 5 * s <= x < 11 * s and y >= 12 * s else paper
        return None
    return pixel


def image_type(photo):
    """An image type's icon: for ordinary documents a page of text with a
    small picture, for photos a landscape picture of a hill under the sun;
    clear around it."""
    ink, paper, text, sky, hill, sun = (40, 40, 40), (252, 252, 252), (150, 150, 150), (150, 190, 235), \
        (70, 140, 70), (235, 180, 40)

    def pixel(n, x, y):
        s = n // 16
        u, v = x / s, y / s
        left, top, right, bottom = (0, 2, 16, 14) if photo else (3, 0, 13, 16)
        if not (left <= u < right and top <= v < bottom):
            return None
        if x < left * s + 1 or x >= right * s - 1 or y < top * s + 1 or y >= bottom * s - 1:
            return ink
        if photo:
            if (u - 11.5) ** 2 + (v - 5.5) ** 2 <= 3.2:
                return sun
            # A hill: rising from the left, falling to the right.
            return hill if v > 13 - 5.5 * (1 - abs(u - 6) / 7.5) else sky
        if 5 <= u < 11 and 2 <= v < 6:
            return sky if v < 4.5 or u < 7 else hill
        return text if y % (2 * s) == 0 and 5 * s <= x < 11 * s and y >= 7 * s else paper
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
        "sp_duplex_none.bmp": (24, sheet(duplex_marks(None))),
        "sp_duplex_long.bmp": (24, sheet(duplex_marks("long"))),
        "sp_duplex_short.bmp": (24, sheet(duplex_marks("short"))),
    }
    for file, number in SPECIAL_PAGES.items():
        size, pixel = shapes[file]
        with open(os.path.join(SAMPLE, file), "wb") as f:
            f.write(bmp24(size, size, pixel))
        lines.append('bitmap %d "%s"' % (number, file))
    for number in sorted(PREVIEW_IDS):
        file = "pv%d.bmp" % number
        with open(os.path.join(SAMPLE, file), "wb") as f:
            f.write(bmp24(24, 16, preview(number)))
        lines.append('bitmap %d "%s"' % (number, file))
    for file, w, h, pixel in (("logo.bmp", 420, 70, logo()), ("fin_staple.bmp", 40, 40, finisher(False)),
                              ("fin_punch.bmp", 40, 40, finisher(True))):
        with open(os.path.join(SAMPLE, file), "wb") as f:
            f.write(bmp24(w, h, pixel))
    for file, mark in FAVOURITE_ICONS.items():
        with open(os.path.join(SAMPLE, file), "wb") as f:
            f.write(ico((16, 32), favourite(mark)))
    for file, pixel in (("tray_across.ico", tray(False)), ("tray_upright.ico", tray(True)), ("sample.ico", printer()),
                        ("image_standard.ico", image_type(False)), ("image_photo.ico", image_type(True))):
        with open(os.path.join(SAMPLE, file), "wb") as f:
            f.write(ico((16, 32), pixel))
    print("\n".join(lines))


if __name__ == "__main__":
    main()
