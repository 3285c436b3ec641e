#!/usr/bin/env python3
"""Writes the BMP fixtures of the GDI raster tests (testdata/gdi/) and the
sample printer's two identifying pictures (testdata/printers/qv-sample/).

Pixels follow formulas the tests repeat:
  indexed depth b: index(x, y) = (x + 3*y) % 2**b, colour table entry i =
    (red (i*37+5) % 256, green (i*91+13) % 256, blue (255 - i*53) % 256)
  24 and 32 bits: red x*20 % 256, green y*30 % 256, blue (x*y*7 + 9) % 256
Each fixture is 5 x 3 pixels (rows need padding).  Run again after a change;
the output is the same bytes every time."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "testdata", "gdi")
SAMPLE = os.path.join(HERE, "..", "testdata", "printers", "qv-sample")
W, H = 5, 3


def table_entry(i):
    return ((i * 37 + 5) % 256, (i * 91 + 13) % 256, (255 - i * 53) % 256)


def colour(x, y):
    return (x * 20 % 256, y * 30 % 256, (x * y * 7 + 9) % 256)


def rows(w, h, bpp, pixel):
    """Rows top to bottom, each padded to 4 bytes."""
    out = []
    stride = (w * bpp + 31) // 32 * 4
    for y in range(h):
        row = bytearray(stride)
        for x in range(w):
            v = pixel(x, y)
            if bpp == 24:
                r, g, b = v
                row[3 * x:3 * x + 3] = bytes((b, g, r))
            elif bpp == 32:
                r, g, b = v
                row[4 * x:4 * x + 4] = bytes((b, g, r, 0))
            elif bpp == 8:
                row[x] = v
            elif bpp == 4:
                row[x // 2] |= v << (0 if x % 2 else 4)
            else:
                row[x // 8] |= v << (7 - x % 8)
        out.append(bytes(row))
    return out


def bmp(w, h, bpp, header, top_down, pixel, table, clr_used=None, size_image=None):
    data_rows = rows(w, h, bpp, pixel)
    if not top_down:
        data_rows.reverse()
    pixels = b"".join(data_rows)
    if header == 12:
        head = struct.pack("<IHHHH", 12, w, h, 1, bpp)
        tab = b"".join(bytes((b, g, r)) for (r, g, b) in table)
    else:
        count = len(table) if clr_used is None else clr_used
        head = struct.pack("<IiiHHIIiiII", header, w, -h if top_down else h, 1, bpp, 0,
                           len(pixels) if size_image is None else size_image, 2835, 2835, count, 0)
        if header >= 108:
            masks = struct.pack("<IIII", 0, 0, 0, 0)
            cs = struct.pack("<I", 0x73524742)  # LCS_sRGB
            head += masks + cs + bytes(36) + bytes(12)
        if header == 124:
            head += struct.pack("<IIII", 4, 0, 0, 0)
        tab = b"".join(bytes((b, g, r, 0)) for (r, g, b) in table)
    offset = 14 + len(head) + len(tab)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return bytearray(file_header + head + tab + pixels)


def fixture(bpp, header, top_down):
    if bpp <= 8:
        table = [table_entry(i) for i in range(2 ** bpp)]
        return bmp(W, H, bpp, header, top_down, lambda x, y: (x + 3 * y) % 2 ** bpp, table)
    return bmp(W, H, bpp, header, top_down, colour, [])


def write(path, data):
    with open(path, "wb") as f:
        f.write(bytes(data))


def main():
    os.makedirs(OUT, exist_ok=True)
    for header in (12, 40, 108, 124):
        for bpp in (1, 4, 8, 24, 32):
            if header == 12 and bpp == 32:
                continue
            for top_down in (False, True):
                if header == 12 and top_down:
                    continue  # the core header has no top-down form
                name = "h%d_b%d_%s.bmp" % (header, bpp, "td" if top_down else "bu")
                write(os.path.join(OUT, name), fixture(bpp, header, top_down))
    good = fixture(8, 40, False)
    write(os.path.join(OUT, "bad_truncated.bmp"), good[:-3])
    past = bytearray(good)
    struct.pack_into("<I", past, 10, len(good) + 10)
    write(os.path.join(OUT, "bad_offset.bmp"), past)
    many = bytearray(good)
    struct.pack_into("<I", many, 14 + 32, 257)  # biClrUsed above 2^8
    write(os.path.join(OUT, "bad_colours.bmp"), many)
    small = bytearray(good)
    struct.pack_into("<I", small, 14 + 20, 4)  # biSizeImage below the rows' size
    write(os.path.join(OUT, "bad_sizeimage.bmp"), small)
    huge = bytearray(good)
    struct.pack_into("<i", huge, 14 + 4, 0x7FFFFFF0)  # rows past any size
    write(os.path.join(OUT, "bad_width.bmp"), huge)
    lie = bytearray(good)
    struct.pack_into("<I", lie, 2, len(good) + 100)  # bfSize beyond the file
    write(os.path.join(OUT, "bad_filesize.bmp"), lie)
    inside = bytearray(good)
    struct.pack_into("<I", inside, 10, 14 + 40)  # pixels inside the colour table
    write(os.path.join(OUT, "bad_inside_table.bmp"), inside)

    # The sample's pictures: an 8-bit one whose index is x + 16*y (its
    # table a grey ramp with red 0x80 at index 0x29 = 41), and a 1-bit one
    # whose rows spell the bits of 0xA5, 0x5A, 0xF0, 0x0F, ...
    grey = [(i, i, i) for i in range(256)]
    grey[41] = (0x80, 0, 0)
    write(os.path.join(SAMPLE, "picture8.bmp"), bmp(16, 12, 8, 40, False, lambda x, y: (x + 16 * y) % 256, grey))
    pattern = [0xA5, 0x5A, 0xF0, 0x0F, 0xCC, 0x33, 0xFF, 0x81]
    write(os.path.join(SAMPLE, "picture1.bmp"),
          bmp(8, 8, 1, 40, False, lambda x, y: (pattern[y] >> (7 - x)) & 1, [(0, 0, 0), (255, 255, 255)]))


if __name__ == "__main__":
    main()
