#!/usr/bin/env python3
"""Writes the seeds of the job_table fuzz target (fuzz/job_table.cpp): the
replies of a device's job table as the monitor's walk meets them. The walk
of the identifier column comes first (one GETNEXT answer a row), then a GET
of the state of each row whose identifier is a tracked job's; the target's
jobs are "AAAAAAAAAAAA0001", "BBBBBBBBBBBB0002" and "CCCCCCCCCCCC0003".
An input is a list of replies, each a 16-bit length and the datagram (the
target puts each request's identifier in).

usage: make_job_table_seeds.py OUT_DIR
"""
import os
import struct
import sys

ROW = "1.3.6.1.4.1.32473.8.59.6.1.1."
IDS = ["AAAAAAAAAAAA0001", "BBBBBBBBBBBB0002", "CCCCCCCCCCCC0003"]


def tlv(tag, body):
    n = len(body)
    if n < 0x80:
        head = bytes([tag, n])
    elif n < 0x100:
        head = bytes([tag, 0x81, n])
    else:
        head = bytes([tag, 0x82, n >> 8, n & 0xFF])
    return head + body


def integer(v, tag=0x02):
    raw = v.to_bytes(max(1, (v.bit_length() + 8) // 8), "big", signed=True)
    return tlv(tag, raw)


def oid(text):
    arcs = [int(a) for a in text.split(".")]
    out = bytes([arcs[0] * 40 + arcs[1]])
    for a in arcs[2:]:
        chunk = [a & 0x7F]
        a >>= 7
        while a:
            chunk.insert(0, 0x80 | (a & 0x7F))
            a >>= 7
        out += bytes(chunk)
    return tlv(0x06, out)


def text(s):
    return tlv(0x04, s.encode() if isinstance(s, str) else s)


def response(bindings, status=0, index=0, version=1):
    binds = b"".join(tlv(0x30, oid(o) + v) for o, v in bindings)
    pdu = integer(1) + integer(status) + integer(index) + tlv(0x30, binds)
    return tlv(0x30, integer(version) + text("public") + tlv(0xA2, pdu))


def row(column, index, value):
    return response([(ROW + "%d.%d" % (column, index), value)])


def seed(*replies):
    return b"".join(struct.pack("<H", len(r)) + r for r in replies)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    state = lambda i, v: row(9, i, integer(v))
    # The walk ends at the first row past the identifier column.
    end = row(4, 1, text(""))
    seeds = {
        "started": seed(row(3, 1, text(IDS[0])), end, state(1, 3)),
        "ended-in-order": seed(row(3, 1, text(IDS[0])), row(3, 2, text(IDS[1])), row(3, 3, text(IDS[2])), end,
                               state(1, 17), state(2, 14), state(3, 5)),
        "second-first": seed(row(3, 1, text(IDS[1])), row(3, 2, text(IDS[0])), end, state(1, 17), state(2, 17)),
        "started-then-ended": seed(row(3, 1, text(IDS[0])), end, state(1, 3), row(3, 1, text(IDS[0])), end,
                                   state(1, 17)),
        "unknown-and-short": seed(row(3, 1, text("ZZZZZZZZZZZZ9999")), row(3, 2, text("SHORT")),
                                  row(3, 3, text("")), row(3, 4, text(IDS[2])), end, state(4, 17)),
        "integer-identifiers": seed(row(3, 1, integer(17)), end, state(1, 17)),
        "text-state": seed(row(3, 1, text(IDS[0])), end, row(9, 1, text("17"))),
        "state-refused": seed(row(3, 1, text(IDS[0])), end, response([(ROW + "9.1", tlv(0x05, b""))], status=2, index=1)),
        "next-column": seed(row(3, 1, text(IDS[0])), row(4, 1, text(IDS[1])), state(1, 14)),
        "no-column-arc": seed(response([("1.3.6.1.4.1.32473.8.59.6.1.1", text(IDS[0]))])),
        "end-of-view": seed(row(3, 1, text(IDS[0])), response([(ROW + "3.2", tlv(0x82, b""))], version=1),
                            state(1, 17)),
        "long-identifier": seed(row(3, 1, text(IDS[0] + "X" * 300)), row(3, 2, text(IDS[1])), end, state(2, 17)),
        "two-bindings": seed(response([(ROW + "3.1", text(IDS[0])), (ROW + "3.2", text(IDS[1]))]), end, state(1, 17)),
        "backwards": seed(row(3, 5, text(IDS[0])), row(3, 2, text(IDS[1])), state(5, 17)),
        "v1-error": seed(response([(ROW + "3", tlv(0x05, b""))], status=2, index=1, version=0)),
        "wide-row": seed(response([(ROW + "3.4294967295.1.2.3", text(IDS[0]))]), end,
                         response([(ROW + "9.4294967295.1.2.3", integer(14))])),
    }
    for n, data in seeds.items():
        with open(os.path.join(out, n), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
