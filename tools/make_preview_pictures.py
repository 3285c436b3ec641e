#!/usr/bin/env python3
"""Writes the sample printer's preview pictures and a resource source naming them.

    make_preview_pictures.py <output folder>

Every part picture is a simple line drawing of what it stands for (a sheet, its
pages, binding marks, staples, punch holes, booklets, posters, the status
icons) inside a two-pixel magenta frame (the transparent colour). The paper of
each drawing is a pale tint that encodes the picture's number (`tint_of`), so a
drawn preview still shows which pictures it holds: the pixel two in from the
frame's corner is always that tint. Besides the part pictures come the patterned
background of the finishing preview and the 256-colour pictures of the
image-settings preview, whose palettes hold photograph colours at 2-97, text
colours at 98-113 and graphics colours at 114-127.

The output folder gets one .bmp per picture and "pictures.rc", whose lines name
the pictures by absolute path.
"""
import os
import struct
import sys

MAGENTA = (255, 0, 255)


def colour_of(n):
    low = n & 0xFF
    green = (low * 73) & 0xFF
    return (((n >> 8) * 47 + low * 29) & 0xFF, green, (green * 3 + 64) & 0xFF)


def size_of(n):
    """Width and height of part picture n."""
    if n == 23301:
        return 70, 100
    if n == 23302:
        return 100, 70
    if 23303 <= n <= 23458:  # pages, portrait or landscape by their entry
        return (52, 82) if ((n - 23303) // 2) % 2 == 0 else (82, 52)
    ranges = [
        (23459, 23510, 20, 20),  # colour pages
        (23511, 23542, 30, 30),  # 32-up pages
        (23543, 23803, 6, 40),  # duplex and binding marks
        (23804, 23817, 10, 6),  # staples
        (23818, 23841, 8, 8),  # punch holes
        (23842, 23845, 60, 40),  # booklet subsets
        (23846, 23849, 6, 10),  # subset staples
        (23850, 23857, 70, 50),  # booklet sheets
        (23858, 23889, 30, 40),  # booklet pages
        (23890, 23921, 16, 16),  # booklet colour pages
        (23922, 23925, 6, 10),  # booklet staples
        (23926, 23989, 16, 16),
        (23990, 24021, 60, 90),  # posters
        (24022, 24025, 20, 60),  # strip posters
        (24026, 24033, 80, 6),  # crop marks
        (24034, 24156, 40, 30),  # composed mixed-size parts
        (24157, 24256, 32, 32),  # status icons
        (26112, 26180, 30, 24),  # keyed mixed-size parts
        (26181, 26276, 20, 20),  # booklet page order
        # The mixed-size pictures fill the dialog's 103 x 72 unit box at 96 dpi.
        (27200, 27265, 180, 126),  # mixed-size pictures, second layout
        (55800, 56569, 180, 126),  # mixed-size pictures
    ]
    for first, last, w, h in ranges:
        if first <= n <= last:
            return w, h
    raise ValueError(n)


def part_numbers():
    return list(range(23301, 24257)) + list(range(26112, 26277)) + list(range(27200, 27266)) + list(
        range(55800, 56570))


def dib(width, height, bits, palette, pixel, header_size=40):
    """A .bmp file of `bits` per pixel (4 or 8) with the colour table `palette`."""
    row = ((width * bits + 31) // 32) * 4
    data = bytearray()
    for y in range(height - 1, -1, -1):  # bottom-up
        line = bytearray(row)
        for x in range(width):
            v = pixel(x, y)
            if bits == 8:
                line[x] = v
            else:
                line[x // 2] |= v << (4 if x % 2 == 0 else 0)
        data += line
    if header_size == 12:
        header = struct.pack('<IHHHH', 12, width, height, 1, bits)
        table = b''.join(struct.pack('<BBB', b, g, r) for r, g, b in palette)
    else:
        header = struct.pack('<IiiHHIIiiII', header_size, width, height, 1, bits, 0, len(data), 3780, 3780,
                             len(palette), 0)
        header += bytes(header_size - 40)
        table = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in palette)
    body = header + table + data
    return b'BM' + struct.pack('<IHHI', 14 + len(body), 0, 0, 14 + len(header) + len(table)) + body


def tint_index(n):
    """The place of part picture n in the runs of part numbers, from 1."""
    for first, last, base in ((23301, 24256, 1), (26112, 26276, 957), (27200, 27265, 1122),
                              (55800, 56569, 1188)):
        if first <= n <= last:
            return base + n - first
    raise ValueError(n)


def tint_of(n):
    """The paper colour of part picture n: white less a few steps per channel."""
    i = tint_index(n)
    return (255 - (i & 15), 255 - ((i >> 4) & 15), 255 - (i >> 8))


# Palette entries of the drawings.
CLEAR, PAPER, INK, TEXT, BLUE, SHADE, SUN, GRASS, SKY = range(9)
INKS = [(40, 40, 40), (150, 150, 150), (40, 90, 170), (200, 200, 205), (235, 180, 30), (70, 150, 70),
        (150, 190, 235)]


class Drawing:
    """A picture of w x h palette indexes: magenta frame, paper inside."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[CLEAR if x < 2 or y < 2 or x >= w - 2 or y >= h - 2 else PAPER for x in range(w)]
                   for y in range(h)]

    def put(self, x, y, v):
        if 2 <= x < self.w - 2 and 2 <= y < self.h - 2:
            self.px[y][x] = v

    def fill(self, x0, y0, x1, y1, v):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, v)

    def frame(self, x0, y0, x1, y1, v=INK):
        for x in range(x0, x1 + 1):
            self.put(x, y0, v)
            self.put(x, y1, v)
        for y in range(y0, y1 + 1):
            self.put(x0, y, v)
            self.put(x1, y, v)

    def sheet(self, x0, y0, x1, y1):
        """A page with its outline, paper inside."""
        self.fill(x0, y0, x1, y1, PAPER)
        self.frame(x0, y0, x1, y1)

    def text(self, x0, y0, x1, y1, step=2):
        """Lines of text in the box, every `step` rows; each fourth line ends early."""
        line = 0
        for y in range(y0, y1 + 1, step):
            end = x1 if line % 4 != 3 else x0 + (x1 - x0) * 2 // 3
            for x in range(x0, end + 1):
                self.put(x, y, TEXT)
            line += 1

    def page(self, x0, y0, x1, y1):
        """A printed page: outline, a heading and lines of text when there is room."""
        self.sheet(x0, y0, x1, y1)
        if x1 - x0 >= 8 and y1 - y0 >= 8:
            self.fill(x0 + 2, y0 + 2, x0 + (x1 - x0) // 2, y0 + 3, INK)
            self.text(x0 + 2, y0 + 6, x1 - 2, y1 - 2, 2 if y1 - y0 < 30 else 3)
        elif x1 - x0 >= 4 and y1 - y0 >= 4:
            self.text(x0 + 1, y0 + 2, x1 - 1, y1 - 2, 2)

    def photo(self, x0, y0, x1, y1, colour=True):
        """A picture in the page: sky, a hill and the sun (greys for black and white)."""
        sky, grass, sun = (SKY, GRASS, SUN) if colour else (SHADE, TEXT, TEXT)
        self.fill(x0, y0, x1, y1, sky)
        r = max(1, min(x1 - x0, y1 - y0) // 5)
        cx = x1 - r - 2
        cy = y0 + r + 1
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.put(x, y, sun)
                if y > y1 - (y1 - y0) // 3 - abs(x - (x0 + x1) // 3) // 3:
                    self.put(x, y, grass)
        self.frame(x0, y0, x1, y1)

    def dashes(self, x0, y0, x1, y1, v=TEXT, on=3, off=2):
        """A dashed line, across or down."""
        if y0 == y1:
            for x in range(x0, x1 + 1):
                if (x - x0) % (on + off) < on:
                    self.put(x, y0, v)
        else:
            for y in range(y0, y1 + 1):
                if (y - y0) % (on + off) < on:
                    self.put(x0, y, v)

    def grid(self, cols, rows, x0, y0, x1, y1):
        """cols x rows small pages in the box, a pixel apart."""
        for r in range(rows):
            for c in range(cols):
                a = x0 + (x1 - x0 + 2) * c // cols
                b = x0 + (x1 - x0 + 2) * (c + 1) // cols - 2
                top = y0 + (y1 - y0 + 2) * r // rows
                bottom = y0 + (y1 - y0 + 2) * (r + 1) // rows - 2
                self.page(a, top, b, bottom)


def nup_of(i):
    """Pages per sheet of the page picture 23303 + i, by its table section."""
    for last, n in ((3, 1), (19, 2), (51, 4), (83, 8), (115, 16), (147, 9), (155, 32)):
        if i <= last:
            return n
    return 1


def draw_part(n, d):
    w, h = d.w, d.h
    right, bottom = w - 3, h - 3
    wide = w > h
    if n in (23301, 23302):  # the sheet of paper
        d.frame(2, 2, right, bottom)
        d.fill(3, bottom, right, bottom, SHADE)
        d.fill(right, 3, right, bottom, SHADE)
    elif 23303 <= n <= 23458:  # the pages on the sheet, as many as per sheet
        up = nup_of(n - 23303)
        d.frame(2, 2, right, bottom, SHADE)
        if up == 1:
            d.page(4, 4, right - 2, bottom - 2)
        else:
            cols, rows = {2: (1, 2), 4: (2, 2), 8: (2, 4), 9: (3, 3), 16: (4, 4), 32: (4, 8)}[up]
            if wide:
                cols, rows = rows, cols
            d.grid(cols, rows, 4, 4, right - 2, bottom - 2)
    elif 23459 <= n <= 23510 or 23890 <= n <= 23989:  # the picture of a colour page
        d.photo(5, 5, right - 2, bottom - 2)
    elif 23511 <= n <= 23542:  # 32 small pages
        d.grid(4, 4, 4, 4, right - 1, bottom - 1)
    elif 23543 <= n <= 23803:  # the binding edge of two-sided printing
        d.dashes(2, 5, 2, bottom, BLUE)
        d.dashes(3, 5, 3, bottom, BLUE)
    elif 23804 <= n <= 23817:  # a staple, across
        d.fill(4, 3, right, 3, INK)
        d.put(4, 2, INK)
        d.put(right, 2, INK)
    elif 23818 <= n <= 23841:  # a punched hole
        for x, y in ((3, 2), (4, 2), (2, 3), (2, 4), (5, 3), (5, 4), (3, 5), (4, 5)):
            d.put(x, y, INK)
    elif 23842 <= n <= 23845:  # the subsets: two booklets, one behind the other
        d.frame(2, 2, right - 4, bottom - 4, TEXT)
        d.sheet(6, 6, right, bottom)
        d.dashes((6 + right) // 2, 7, (6 + right) // 2, bottom - 1)
    elif 23846 <= n <= 23849 or 23922 <= n <= 23925:  # a staple, down the fold
        d.fill(2, 4, 3, 4, INK)
        d.fill(2, 4, 2, bottom, INK)
        d.fill(2, bottom, 3, bottom, INK)
    elif 23850 <= n <= 23857:  # the booklet: an opened sheet folded in the middle
        d.frame(2, 2, right, bottom)
        if wide:
            d.dashes(w // 2, 3, w // 2, bottom - 1)
        else:
            d.dashes(3, h // 2, right - 1, h // 2)
    elif 23858 <= n <= 23889 or 26181 <= n <= 26276:  # a page of the booklet
        d.page(4, 4, right - 1, bottom - 1)
    elif 23990 <= n <= 24021:  # a poster: one large picture cut into tiles
        k = n - 23990
        tiles = (1, 2, 2, 3, 3, 4, 4, 4)[((k // 2) % 4) * 2:((k // 2) % 4) * 2 + 2]
        d.frame(2, 2, right, bottom)
        d.photo(4, 4, right - 2, bottom - 2, colour=k >= 16)
        for c in range(1, tiles[0] + 1 if wide else tiles[0]):
            d.dashes(2 + (right - 2) * c // (tiles[0] + (1 if wide else 0)), 3, 2 + (right - 2) * c // (tiles[0] + (1 if wide else 0)), bottom - 1, INK)
        for r in range(1, tiles[1]):
            d.dashes(3, 2 + (bottom - 2) * r // tiles[1], right - 1, 2 + (bottom - 2) * r // tiles[1], INK)
    elif 24022 <= n <= 24025:  # a poster in strips
        strips = 4 if (n - 24022) % 2 else 3
        d.frame(2, 2, right, bottom)
        d.photo(4, 4, right - 2, bottom - 2)
        for r in range(1, strips):
            d.dashes(3, 2 + (bottom - 2) * r // strips, right - 1, 2 + (bottom - 2) * r // strips, INK)
    elif 24026 <= n <= 24033:  # crop marks at both ends
        d.fill(6, 2, 9, 3, INK)
        d.fill(right - 3, 2, right, 3, INK)
        d.dashes(12, 3, right - 6, 3, TEXT, 2, 3)
    elif 24157 <= n <= 24164:  # orientation and rotation
        k = n - 24157
        x0, y0, x1, y1 = (9, 4, 22, 27) if k < 4 else (4, 9, 27, 22)
        d.sheet(x0, y0, x1, y1)
        d.text(x0 + 2, y0 + 6, x1 - 2, y1 - 3)
        if k % 4:  # turned: the heading at the foot
            d.fill(x0 + 2, y1 - 3, x1 - 2, y1 - 2, BLUE)
        else:
            d.fill(x0 + 2, y0 + 2, x1 - 2, y0 + 3, BLUE)
    elif 24165 <= n <= 24166:  # collating: two sets, or one page after the other
        if n == 24166:
            for i, o in enumerate((0, 4, 8)):
                d.sheet(4 + o, 4 + o, 17 + o, 21 + o)
                d.fill(6 + o, 6 + o, 8 + o + i, 7 + o, BLUE)
        else:
            for o in (0, 3):
                d.sheet(4 + o, 4 + o, 13 + o, 17 + o)
                d.sheet(16 + o, 8 + o, 25 + o, 21 + o)
    elif 24167 <= n <= 24237:  # covers and separators: the job between its covers
        d.sheet(4, 4, 19, 23)
        d.sheet(8, 7, 23, 26)
        d.sheet(12, 10, 27, 29)
        d.fill(13, 11, 26, 13, BLUE)
    elif 24238 <= n <= 24244:  # watermark, overlay, header and footer
        k = n - 24238 + 1
        d.sheet(7, 3, 24, 28)
        d.text(9, 8, 22, 24, 3)
        if k & 2:
            for t in range(14):
                d.put(10 + t, 24 - t, BLUE)
                d.put(11 + t, 24 - t, BLUE)
        if k & 1:
            d.frame(9, 17, 16, 24, BLUE)
        if k & 4:
            d.fill(9, 5, 22, 5, BLUE)
            d.fill(9, 26, 22, 26, BLUE)
    elif 24245 <= n <= 24246 or 27200 <= n <= 27265 or 55800 <= n <= 56569:  # mixed paper sizes
        m = 4 if w < 100 else 14  # the dialog's pictures stand clear of their box's edge
        big = (m, m, w * 9 // 16, bottom - m + 3)
        small = (w * 9 // 16 + 3, bottom - m + 3 - (bottom - m - 1) * 2 // 3, right - m + 3, bottom - m + 3)
        if 55800 <= n <= 56569 or 27200 <= n <= 27265:
            k = n - (55800 if n >= 55800 else 27200)
            if k % 2:
                big = (m, m + (bottom - m - 1) // 3, w * 7 // 16, bottom - m + 3)
                small = (w * 7 // 16 + 3, m, right - m + 3, bottom - m + 3)
        d.page(*big)
        d.page(*small)
    elif 24247 <= n <= 24255:  # folding: the sheet and its folds
        f = (n - 24247) // 2
        d.sheet(4, 6, 27, 25)
        folds = (2, 2, 2, 1, 1)[f] if f < 5 else 1
        for i in range(1, folds + 1):
            d.dashes(4 + 23 * i // (folds + 1), 7, 4 + 23 * i // (folds + 1), 24, BLUE)
    else:  # the parts of the mixed-size previews: a page
        d.page(4, 4, right - 1, bottom - 1)
    if d.px[3][3] != PAPER:
        raise ValueError("picture %d: its identifying pixel is drawn over" % n)


def part_picture(n):
    w, h = size_of(n)
    d = Drawing(w, h)
    draw_part(n, d)
    palette = [MAGENTA, tint_of(n)] + INKS
    return dib(w, h, 4, palette, lambda x, y: d.px[y][x])


def pattern_picture():
    palette = [(200, 200, 200), (240, 240, 240)]
    return dib(8, 8, 4, palette, lambda x, y: (x // 2 + y // 2) % 2)


def image_settings_palette():
    palette = [(0, 0, 0), (255, 255, 255)]
    palette += [(60 + i, 120 + i, 200 - i) for i in range(96)]  # photographs, 2-97
    palette += [(10 * i, 8 * i, 40 + 5 * i) for i in range(16)]  # text, 98-113
    palette += [(230 - 10 * i, 40 + 12 * i, 30) for i in range(14)]  # graphics, 114-127
    palette += [(i, i, 255 - i) for i in range(128)]  # never changed, 128-255
    return palette


def image_settings_pixel(width):
    third = width // 3

    def pixel(x, y):
        if y == 0 or x == 0 or x == width - 1:
            return 0
        if y >= 44:
            return 128 + (x % 128)
        if x < third:
            return 2 + (x + y) % 96
        if x < 2 * third:
            return 98 + y % 16 if y % 4 else 1
        return 114 + x % 14

    return pixel


def pictures():
    out = {n: part_picture(n) for n in part_numbers()}
    out[24257] = pattern_picture()
    palette = image_settings_palette()
    # The image-settings preview, a scale and the pictures of the fallbacks:
    # a 12-byte header, a 124-byte header, and a resource cut short.
    out[5200] = dib(96, 48, 8, palette, image_settings_pixel(96))
    scale = [(16 * i, 16 * i, 255 - 16 * i) for i in range(16)]
    out[5201] = dib(100, 8, 4, scale, lambda x, y: (x * 16) // 100)
    out[5202] = dib(16, 16, 8, palette, lambda x, y: 2 + x + y, header_size=12)
    out[5203] = dib(96, 48, 8, palette, image_settings_pixel(96), header_size=124)
    # The single picture the finishing preview's benchmark compares with.
    out[5205] = dib(203, 132, 4, [MAGENTA, colour_of(5205)],
                    lambda x, y: 0 if x < 2 or y < 2 or x >= 201 or y >= 130 else 1)
    whole = dib(96, 48, 8, palette, image_settings_pixel(96))
    out[5204] = whole[:len(whole) - 96 * 24]
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = os.path.abspath(sys.argv[1])
    os.makedirs(folder, exist_ok=True)
    lines = ['# Made by tools/make_preview_pictures.py: do not edit.']
    changed = False
    for n, data in sorted(pictures().items()):
        path = os.path.join(folder, 'p%d.bmp' % n)
        old = None
        if os.path.exists(path):
            with open(path, 'rb') as f:
                old = f.read()
        if old != data:
            changed = True
            with open(path, 'wb') as f:
                f.write(data)
        lines.append('bitmap %d "%s"' % (n, path))
    text = '\n'.join(lines) + '\n'
    rc = os.path.join(folder, 'pictures.rc')
    # The source is written again when any picture changed, so the library
    # that names them is compiled again in the same build.
    if changed or not os.path.exists(rc) or open(rc).read() != text:
        with open(rc, 'w') as f:
            f.write(text)


if __name__ == '__main__':
    main()
