#!/usr/bin/env python3
"""Writes the sample printer's preview pictures and a resource source naming them.

    make_preview_pictures.py <output folder>

Every picture is made from its number alone, so a drawn preview shows which
pictures it holds: a block whose colour encodes the number (green from the low
byte, red from both bytes, blue from green; neighbours differ widely), inside a two-pixel magenta
frame (the transparent colour). Besides the part pictures come the patterned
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
        (27200, 27265, 64, 40),  # mixed-size pictures, second layout
        (55800, 56569, 64, 40),  # mixed-size pictures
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


def part_picture(n):
    w, h = size_of(n)
    palette = [MAGENTA, colour_of(n)]
    return dib(w, h, 4, palette, lambda x, y: 0 if x < 2 or y < 2 or x >= w - 2 or y >= h - 2 else 1)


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
