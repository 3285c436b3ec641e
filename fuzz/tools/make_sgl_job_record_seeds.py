#!/usr/bin/env python3
"""Writes the seed inputs of the sgl_job_records target: the 8 bytes of
escape 0x5030 (the marking flag, the count of outputs announced), then a
block of per-output job records as escape 0x502F hands it to the render side
(a 4-byte head, the count; then 68 bytes an output: its number and the
64-byte job record the product takes with it).  Blocks that hold every
output, one byte short, fewer entries than the count, a count whose bound
wraps in 32 bits, and no block.  make_sgl_job_record_seeds.py DIR"""
import os
import struct
import sys


def announce(count, marked=1):
    return struct.pack("<II", marked, count)


def block(entries, head=None):
    out = struct.pack("<I", entries if head is None else head)
    for n in range(1, entries + 1):
        record = ("job %d of %d: client.job" % (n, entries)).encode("ascii")
        out += struct.pack("<I", n) + record.ljust(64, b"\0")
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    seeds = {
        "one_output": announce(1) + block(1),
        "three_outputs": announce(3) + block(3),
        "two_outputs_short": announce(2) + block(2)[:-1],
        "count_above_entries": announce(4) + block(2),
        "count_wraps": announce(0x40000000) + block(2),
        "no_block": announce(2),
        "unmarked": announce(2, 0) + block(2),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
