#!/usr/bin/env python3
"""Reads a stored "SpecialPagesSummary" record with nothing but struct and
checks it holds [front cover, insert after page 2, exception 5-7] with the
codes that both the unit tests' description and the sample printer give them.
The second argument, when given, is the units code every page carries (the
unit tests' description stores 0, millimetres; the sample printer on a
non-metric locale 1, inches)."""
import struct
import sys

data = open(sys.argv[1], "rb").read()
units_code = int(sys.argv[2]) if len(sys.argv) > 2 else 0
assert len(data) == 8283, len(data)
(count,) = struct.unpack_from("<I", data, 0)
assert count == 3, count

kind, length, option, size, color, ptype, printing, tray8, units, clen, cwid = struct.unpack_from(
    "<BBBHBBBBBHH", data, 4)
assert (kind, length) == (1, 14), (kind, length)
assert (option, size, color, ptype, printing, tray8, units) == (1, 9, 1, 3, 1, 0, units_code), (
    option, size, color, ptype, printing, tray8, units)

kind, length, option, size, color, ptype, tray8, units, quantity, page, clen, cwid = struct.unpack_from(
    "<BBBHBBBBHHHH", data, 18)
assert (kind, length) == (3, 17), (kind, length)
assert (option, size, color, ptype, units, quantity, page) == (2, 9, 1, 3, units_code, 2, 2), (
    option, size, color, ptype, units, quantity, page)

kind, length, size, color, ptype, duplex, units, first, last, clen, cwid = struct.unpack_from(
    "<BBHBBBBHHHH", data, 35)
assert (kind, length) == (4, 16), (kind, length)
assert (size, color, ptype, duplex, units, first, last) == (9, 2, 3, 1, units_code, 5, 7), (
    size, color, ptype, duplex, units, first, last)

assert data[51] == 0 and not any(data[52:]), "terminator and zero fill"
print("record ok")
