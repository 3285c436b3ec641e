"""The 24-bit BMP writer the sample's picture scripts share."""
import struct


def bmp24(w, h, pixel):
    """A bottom-up 24-bit BMP of w x h pixels; pixel(x, y) gives (r, g, b)."""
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
