#!/usr/bin/env python3
"""Makes the JPEG fixtures of the render tests from small generated images.

Usage: make_jpeg_fixtures.py OUTDIR CJPEG
Writes grey.jpg (baseline, one component), colour.jpg (baseline, three),
progressive.jpg and restart.jpg (restart marker every row of blocks).
"""
import os
import subprocess
import sys


def image(path, colour):
    width, height = 32, 24
    with open(path, "wb") as f:
        f.write(b"P6\n" if colour else b"P5\n")
        f.write(b"%d %d\n255\n" % (width, height))
        for y in range(height):
            for x in range(width):
                # Edges and noise-like values so the entropy data holds 0xFF bytes.
                v = (x * 37 + y * 91 + (x * y) % 13 * 19) & 0xFF
                f.write(bytes([v, 255 - v, (v * 7) & 0xFF]) if colour else bytes([v]))


def main():
    out, cjpeg = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    grey, colour = os.path.join(out, "grey.pgm"), os.path.join(out, "colour.ppm")
    image(grey, False)
    image(colour, True)
    runs = {
        "grey.jpg": ["-baseline", grey],
        "colour.jpg": ["-baseline", colour],
        "progressive.jpg": ["-progressive", colour],
        "restart.jpg": ["-baseline", "-restart", "1B", "-quality", "100", colour],
    }
    for name, args in runs.items():
        with open(os.path.join(out, name), "wb") as f:
            subprocess.run([cjpeg] + args, stdout=f, check=True)
    os.remove(grey)
    os.remove(colour)


if __name__ == "__main__":
    main()
