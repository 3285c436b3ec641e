"""The sample printer's exports of favourites named in Greek, Japanese and
with an emoji, read as another tool would: the bytes as UTF-16LE after the
byte-order mark, the sections through the standard library's INI reader,
and the special-pages value decoded and walked record by record."""
import configparser
import os
import sys

CASES = {
    "greek": ("\u03a9 \u03c6\u03cd\u03bb\u03bb\u03b1",
              ["\u0394\u03cd\u03bf \u03cc\u03c8\u03b5\u03b9\u03c2",
               "\u03ba\u03b1\u03b9 \u03b5\u03be\u03ce\u03c6\u03c5\u03bb\u03bb\u03bf"]),
    "japanese": ("\u4e21\u9762\u5370\u5237 A5",
                 ["\u65e5\u672c\u8a9e\u306e\u30b3\u30e1\u30f3\u30c8"]),
    "emoji": ("Post \U0001F4EC", ["\U0001F642 covers", "", "last line"]),
}
SIZES = {1: 14, 2: 14, 3: 17, 4: 16}


def walk_special_pages(hex_text):
    data = bytes.fromhex(hex_text)
    assert len(data) == 8283, len(data)
    count = int.from_bytes(data[:4], "little")
    at, kinds = 4, []
    while data[at] != 0:
        kind, length = data[at], data[at + 1]
        assert SIZES.get(kind) == length, (at, kind, length)
        kinds.append(kind)
        at += length
    assert count == len(kinds) == 502, (count, len(kinds))
    assert kinds == [1, 2] + [3] * 250 + [4] * 250
    # The last exception covers pages 1498 and 1499.
    last = data[at - 16:at]
    assert int.from_bytes(last[8:10], "little") == 1498 and int.from_bytes(last[10:12], "little") == 1499


def main(folder):
    for case, (name, comment) in CASES.items():
        with open(os.path.join(folder, "favorite_unicode_%s.zqr" % case), "rb") as f:
            raw = f.read()
        assert raw.startswith(b"\xff\xfe"), (case, raw[:4])
        text = raw[2:].decode("utf-16-le")
        parser = configparser.ConfigParser(interpolation=None, strict=True)
        parser.optionxform = str
        parser.read_string(text)
        header = parser["Header"]
        assert header["Model Name"] == "QV Sample Driver", header["Model Name"]
        assert header["Sel Name"] == name, (case, header["Sel Name"])
        lines = parser["Sel Comment"]
        assert [lines["String%d" % (i + 1)] for i in range(len(lines))] == comment, (case, dict(lines))
        assert parser["PaperSize"]["Keyword"] == "A5"
        walk_special_pages(parser["SpecialPagesSummary"]["Keyword"])
        print("unicode favourite ok:", case, len(parser.sections()), "sections")


if __name__ == "__main__":
    main(sys.argv[1])
