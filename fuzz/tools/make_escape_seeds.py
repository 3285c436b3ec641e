#!/usr/bin/env python3
"""Writes the seeds of the escapes target that real callers make: an
application's JPEG transfer (the extended interface switched on by 4209, then
the image escape 4210 with real JPEG data from libjpeg-turbo's cjpeg, whole,
in pieces, grey, turned and clipped), and an outside program's session of
the device-data interface 0x1200 (open, begin, sizes, reads, a write back,
commit), and a valid call of every public, application and private code.
make_escape_seeds.py DIR

An input is a list of escapes, each a code index byte (into the target's
table), a 16-bit output size, a 16-bit input size and the input."""
import os
import struct
import subprocess
import sys
import tempfile

# The target's table: the public codes, the application interface
# 4209-4230, the private codes, the job-information codes, 0x1200.
PRIVATE = [0x5001, 0x5002, 0x5003, 0x5004, 0x5005, 0x5006, 0x5007, 0x5008, 0x5009, 0x500A, 0x500B, 0x500C,
           0x500D, 0x5010, 0x5020, 0x5021, 0x5022, 0x5023, 0x5024, 0x5025, 0x5028, 0x5029, 0x502A, 0x502B,
           0x502C, 0x502D, 0x502E, 0x502F, 0x5030, 0x5031, 0x5032, 0x5033, 0x5034, 0x5040, 0x5041, 0x5042,
           0x5043, 0x5044, 0x5100]
TABLE = [8, 17, 19, 20] + list(range(4209, 4231)) + PRIVATE + [0x1200]
CODE_INDEX = {code: n for n, code in enumerate(TABLE) if code != 0x1200}
CODE_INDEX[0x1200] = 71
assert len(TABLE) == 66 and TABLE.index(0x5100) == 64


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


def private_seeds():
    """One valid call of each public and private code, a few related ones a
    seed, as the document-event handler and applications send them."""
    u32 = lambda *v: struct.pack("<" + "I" * len(v), *v)
    u16 = lambda *v: struct.pack("<" + "H" * len(v), *v)
    wide = lambda text: text.encode("utf-16-le") + b"\0\0"
    seeds = {}
    seeds["public"] = escape(8, u16(17)) + escape(17, u32(3), 4) + escape(20, b"\0", 8) + \
        escape(19, u16(5) + b"hello")
    # The application codes without a body of their own answer after the
    # interface's support check.
    seeds["app-other"] = interface_on() + b"".join(escape(code, u32(8, 0)) for code in (4213, 4214, 4215, 4217))
    seeds["app-other-2"] = interface_on() + b"".join(escape(code, u32(8, 0)) for code in range(4218, 4224))
    seeds["app-query"] = interface_on() + escape(4209, struct.pack("<IHH", 8, 3, 4353), 18) + \
        escape(4209, struct.pack("<IHH", 8, 25989, 0), 4) + escape(4209, struct.pack("<IHH", 8, 2, 0))
    # The watermark layer entered, the overlay placed on the page, left;
    # the header and footer layer the same way.
    seeds["overlay"] = escape(0x5001, u32(0), 44) + escape(0x5003, u32(1), 4) + escape(0x5004, u32(120, 240)) + \
        escape(0x5003, u32(0), 4) + escape(0x5008, u32(1), 4) + escape(0x5004, u32(0, 0)) + escape(0x5008, u32(0), 4)
    # The annotation record the header and footer print: user name,
    # identifier, document name, date, time.
    note = bytearray(768)
    for at, text in ((16, "Anna"), (144, "anna01"), (210, "Report.txt"), (734, "2026/12/20"), (756, "10:30")):
        data = wide(text)
        note[at:at + len(data)] = data
    seeds["annotation"] = escape(0x5007, bytes(note)) + escape(0x5006, b"", 768) + escape(0x500D, b"", 4) + \
        escape(0x500A, b"", 4) + escape(0x5023, wide("Quarterly report")) + escape(0x5006, b"", 768)
    # The settings block and the job-data block read, written back, read.
    settings = bytearray(5880)
    settings[693:702] = b"QV Sample"
    seeds["settings-block"] = escape(0x5002, b"", 5880) + escape(0x5005, bytes(settings)) + escape(0x5002, b"", 5880)
    seeds["job-data-block"] = escape(0x500C, b"", 6148) + escape(0x500B, bytes(6148)) + escape(0x500C, b"", 6148) + \
        escape(0x5009, b"", 4) + escape(0x5043, b"", 4)
    # Job options marked and the interface's state written and read; the
    # job data locked and released around a write.
    seeds["job-options"] = escape(0x5020, b"") + escape(0x502A, b"", 4) + escape(0x5029, u32(1, 1) + u16(1, 0)) + \
        escape(0x5028, b"", 12) + escape(0x502B, u32(7)) + escape(0x5030, u32(1, 2))
    seeds["job-data-lock"] = escape(0x5021, u16(0)) + escape(0x5023, wide("locked")) + escape(0x5021, u16(1)) + \
        escape(0x5023, wide("released")) + escape(0x5022, u16(0))
    # The page-layout margins of A4 and the paper region.
    seeds["margins"] = escape(0x5010, u16(9, 50, 50, 60, 60)) + escape(0x5100, b"\1") + escape(0x5100, b"\2")
    # A fax send list of one destination: header "DFAX001", count at 16.
    fax = bytearray(1442 + 742)
    fax[0:16] = wide("DFAX001")
    fax[16:18] = u16(1)
    number = wide("0123456789")
    fax[1442:1442 + len(number)] = number
    seeds["fax-list"] = escape(0x5024, bytes(fax))
    # A table of two page ranges: count, entry size, 12 header bytes, the
    # entries and their 8-byte pairs.
    ranges = u32(2, 4) + bytes(12) + u32(1, 3) + u32(5, 9) + u32(1, 3, 5, 9)
    seeds["page-ranges"] = escape(0x5025, ranges)
    # The document names block and the three data blocks stored and read.
    names = bytearray(2112)
    title = wide("Report.txt")
    names[0:len(title)] = title
    seeds["data-blocks"] = escape(0x502C, bytes(names)) + escape(0x502D, b"block A data") + \
        escape(0x5031, b"block B data") + escape(0x502E, u16(0), 4) + escape(0x502E, u16(1), 12) + \
        escape(0x5041, b"block C") + escape(0x5042, u16(0), 4) + escape(0x5042, u16(1), 7)
    seeds["length-blocks"] = escape(0x5032, u32(4) + b"\1\2\3\4") + escape(0x502F, u32(1) + bytes(64)) + \
        escape(0x5030, u32(1, 1))
    # The account block written and read back; the handler's flags.
    account = bytearray(850)
    account[0:2] = u16(0x1)
    account[2:6] = b"anna"
    seeds["account-record"] = escape(0x5033, bytes(account)) + escape(0x5034, u16(0), 4) + \
        escape(0x5034, u16(1), 850) + escape(0x5040, u32(1), 4) + escape(0x5040, b"", 4) + \
        escape(0x5044, u32(1), 4) + escape(0x5044, u32(0), 4)
    return seeds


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
    seeds.update(private_seeds())
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
