#!/usr/bin/env python3
"""Writes the seed ".fif" files of the job_info target in the layout the
render-data container's writer (CRenderSendData) and the job-information
block's serialiser (JobInfo_Serialize) produce.  make_job_info.py DIR"""
import os
import struct
import sys


def container(blocks):
    area = sum(8 + (len(b) + 3) // 4 * 4 for _, b in blocks)
    out = struct.pack("<iIIII", -2, 12, 0x10000, len(blocks), area)
    for ident, b in blocks:
        out += struct.pack("<II", ident, len(b)) + b + b"\0" * ((4 - len(b) % 4) % 4)
    return out + struct.pack("<II", 0xFFFFFFFF, 0)


def block(fields):
    body = b""
    for field, kind, data in fields:
        body += struct.pack("<III", field, kind, len(data)) + data
    return b"IJvQ" + struct.pack("<III", 2, len(fields), len(body)) + body


def s(text):
    return text.encode("latin-1") + b"\0"


account = bytearray(536)
account[0] = 3
account[4:14] = "alice".encode("utf-16-le")
account[70:80] = "12345".encode("utf-16-le")
fields = [
    (2, 4, s("Quarterly report.docx")), (3, 4, s("alice")), (4, 4, s("QV Sample")), (5, 4, s("WORKSTATION")),
    (7, 4, s("USB001")), (8, 1, struct.pack("<H", 4)), (12, 4, s("alice")), (16, 3, bytes(account)),
    (17, 1, struct.pack("<H", 2)), (18, 4, s("1234")), (26, 2, struct.pack("<I", 0x7F)),
    (32, 4, s("alice")), (33, 4, s("report")),
]
pairs = b"Duplex\0LongEdge\0PaperSize\0A4\0Collate\0On\0"
# Settings of the sample printer's description: choices, texts, one the
# description does not know and one option it does not have.
sample_pairs = (b"Duplex\0DuplexShortEdge\0PaperSize\0LEGAL\0OutputColor\0Color\0JobType\0SecurePrint\0"
                b"SecurePassword\x001234\0JobOwnerName\0alice\0StampName\0Draft\0MultipleUp\x004Up\0"
                b"PageLayout\0Booklet\0Resolution\0dpi1200\0NoSuchFeature\0X\0MediaType\0Vellum\0")
folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
seeds = {
    "block-only.fif": container([(0x1002, block(fields))]),
    "all-records.fif": container([(0x1002, block(fields)), (0x2001, pairs), (0x2003, b"side-0"),
                                  (0x2005, b"side-2"), (0x2006, b"side-3"), (0x2007, struct.pack("<II", 1, 2)),
                                  (0x2008, b"delayed-data")]),
    "settings-escapes.fif": container([(0x2001, pairs), (0x2004, b"accounting-0007."), (0x2009, b"annotate")]),
    "settings-sample.fif": container([(0x2001, sample_pairs)]),
    "minimal-fields.fif": container([(0x1002, block([(1, 2, struct.pack("<I", 7)), (2, 4, s("doc"))]))]),
}
for name, data in seeds.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
