#!/usr/bin/env python3
"""Writes the seeds of the escapes target that real callers make: an
application's JPEG transfer (the extended interface switched on by 4209, then
the image escape 4210 with real JPEG data from libjpeg-turbo's cjpeg, whole,
in pieces, grey, turned and clipped), and an outside program's session of
the device-data interface 0x1200 (open, begin, sizes, reads, a write back,
commit).  make_escape_seeds.py DIR

An input is a list of escapes, each a code index byte (into the target's
table), a 16-bit output size, a 16-bit input size and the input."""
import os
import struct
import subprocess
import sys
import tempfile

CODE_INDEX = {0x1200: 71}
# The application interface 4209-4230 follows the four public codes.
CODE_INDEX.update({code: 4 + code - 4209 for code in range(4209, 4231)})


def escape(code, data, out_size=0):
    return struct.pack("<BHH", CODE_INDEX[code], out_size, len(data)) + data


def interface_on():
    return escape(4209, struct.pack("<IHH", 8, 1, 0))


def jpeg(width, height, grey):
    """A picture of `width` x `height` as cjpeg makes it from a PPM/PGM."""
    if grey:
        header = b"P5 %d %d 255\n" % (width, height)
        pixels = bytes((x * 5 + y * 3) & 0xFF for y in range(height) for x in range(width))
    else:
        header = b"P6 %d %d 255\n" % (width, height)
        pixels = bytes(v for y in range(height) for x in range(width)
                       for v in ((x * 8) & 0xFF, (y * 8) & 0xFF, ((x + y) * 4) & 0xFF))
    with tempfile.NamedTemporaryFile(suffix=".pnm") as f:
        f.write(header + pixels)
        f.flush()
        return subprocess.run(["cjpeg", "-quality", "75", f.name], check=True,
                              stdout=subprocess.PIPE).stdout


def piece(data, width, height, offset, length, transfer, rotation=0, clip=None):
    """The image escape's block: header, image record, bitmap header, clip,
    this piece of the JPEG data."""
    record_at, bitmap_at = 28, 60
    clip_at = 80 if clip else 0
    jpeg_at = 96 if clip else 80
    size = jpeg_at + length
    out = struct.pack("<IIIIIHHI", size, record_at, clip_at, offset, len(data), length, rotation, transfer)
    out += struct.pack("<hhhhHHIIII", 600, 600, 1200, 1200, 0, 0, width, height, jpeg_at, bitmap_at)
    out += b"\xCC" + b"\0" * 3
    out += struct.pack("<IIIII", 0, width, height, 0, 4)
    if clip:
        out += struct.pack("<iiii", *clip)
    return out + data[offset:offset + length]


def ddm(request_class, code, param=0, size=0, payload=b""):
    """A request block of the device-data interface: result, class, code,
    parameter, payload size, payload (room for what a read returns)."""
    block = struct.pack("<iHHII", 0, request_class, code, param, size)
    return escape(0x1200, block + (payload or b"\0" * size))


def ddm_session(*requests):
    return ddm(0, 1000) + ddm(0, 1001) + b"".join(requests) + ddm(0, 1002)


def main():
    folder = sys.argv[1]
    colour = jpeg(32, 24, False)
    grey = jpeg(24, 16, True)
    seeds = {
        "jpeg-whole": interface_on() + escape(4210, piece(colour, 32, 24, 0, len(colour), 0)),
        "jpeg-grey": interface_on() + escape(4210, piece(grey, 24, 16, 0, len(grey), 0)),
        "jpeg-turned": interface_on() + escape(4210, piece(colour, 32, 24, 0, len(colour), 0, rotation=90)),
        "jpeg-clipped": interface_on() + escape(4210, piece(grey, 24, 16, 0, len(grey), 0,
                                                            clip=(500, 500, 1500, 1500))),
    }
    # Three pieces of one transfer: the first opens it (transfer 0), the
    # next carry the id a fresh printer context gives its first transfer.
    third = len(colour) // 3
    parts = [(0, third, 0), (third, third, 1), (2 * third, len(colour) - 2 * third, 1)]
    seeds["jpeg-pieces"] = interface_on() + b"".join(
        escape(4210, piece(colour, 32, 24, at, n, t)) for at, n, t in parts)
    # A session is at most eight escapes: open, begin, five requests, commit.
    seeds["ddm-sizes"] = ddm(0, 1000) + ddm(0, 1001) + b"".join(
        ddm(1, code) for code in (1, 2, 3, 4, 5, 9))
    seeds["ddm-read-items"] = ddm_session(ddm(1, 1), ddm(2, 1, 0, 2048), ddm(1, 14), ddm(2, 14, 0, 1024))
    seeds["ddm-read-devmode"] = ddm_session(ddm(1, 2), ddm(2, 2, 0, 4096), ddm(2, 2, 2, 4096))
    seeds["ddm-read-lists"] = ddm_session(ddm(2, 3, 0, 2048), ddm(2, 5, 0, 2048), ddm(2, 9, 0, 1024),
                                          ddm(2, 13, 1, 64))
    seeds["ddm-write"] = ddm_session(ddm(3, 1, 0, 12, struct.pack("<HHIHH", 1, 8, 9, 0, 0)),
                                     ddm(3, 4, 0, 8, b"QVSG\0\0\0\0"), ddm(3, 11, 0, 4, b"\1\0\0\0"))
    # The application interface's job control, job settings, block and
    # account texts, each after the switch that turns the interface on.
    word = lambda *v: struct.pack("<" + "H" * len(v), *v)
    setting = lambda item, value=0: struct.pack("<IHH", 8, item, value)
    seeds["app-job-control"] = interface_on() + escape(4211, word(4609)) + escape(4211, word(4611)) + \
        escape(4211, word(4613)) + escape(4211, word(4610))
    seeds["app-job-settings"] = interface_on() + escape(4212, setting(4865), 2) + escape(4212, setting(4866, 4882)) + \
        escape(4212, setting(4867), 2) + escape(4212, setting(4868, 2)) + escape(4212, setting(4868, 0)) + \
        escape(4212, setting(4866, 4884))
    seeds["app-block"] = interface_on() + escape(4216, struct.pack("<I", 8) + bytes(range(8))) + \
        escape(4216, struct.pack("<I", 8) + bytes(range(8, 16))) + escape(4216, struct.pack("<I", 0))
    seeds["app-account"] = interface_on() + b"".join(
        escape(code, text) for code, text in ((4224, b"anna\0"), (4225, b"sales\0"), (4226, b"owner-secret\0"),
                                              (4227, b"12345678\0"), (4228, b"pass\0"), (4229, b"Anna Example\0"),
                                              (4230, b"Sales Team\0")))
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
