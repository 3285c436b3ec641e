#!/usr/bin/env python3
"""Writes the seed inputs of the sgl_info target: a document-property file as
CSglInfo::Save writes it (the section of the empty name, the size as hex text
of its decimal digits, the block as a checksummed struct; both names as hex
text), a printer-data block and a user's block, each behind its 4-byte
length as the target reads them.  make_sgl_seeds.py DIR"""
import os
import struct
import sys


def hexname(text):
    return "".join("%04x" % ord(c) for c in text)


def docprop(block, encoding="acp", extra=""):
    text = extra + "[]\r\n"
    text += "%s=%s\r\n" % (hexname("SGLInfoSize"), hexname(str(len(block))))
    text += "%s=%s%02X\r\n" % (hexname("SGLInfo"), block.hex().upper(), sum(block) % 256)
    if encoding == "utf16":
        return b"\xff\xfe" + text.encode("utf-16-le")
    if encoding == "utf8":
        return b"\xef\xbb\xbf" + text.encode("utf-8")
    return text.encode("latin-1")


def seed(ini, printer=b"", user=b""):
    return struct.pack("<I", len(ini)) + ini + struct.pack("<I", len(printer)) + printer + user


marking = bytes(range(32)) + b"SGL\0" + bytes(12)
seeds = {
    "docprop_acp": seed(docprop(marking)),
    "docprop_utf16": seed(docprop(marking, "utf16")),
    "docprop_utf8": seed(docprop(b"\x01\x02\xab", "utf8", "[NonDev]\r\nkey=value\r\n")),
    "docprop_empty_block": seed(docprop(b"")),
    "docprop_bad_checksum": seed(docprop(marking).replace(b"00\r\n", b"01\r\n")),
    "user_only": seed(b"", b"", marking),
    "printer_only": seed(b"", marking),
    "all_three": seed(docprop(b"doc"), b"printer", b"user"),
}
os.makedirs(sys.argv[1], exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(sys.argv[1], name), "wb") as f:
        f.write(data)
