"""Reads a favourites export file with the standard library's INI reader and
checks what another tool would see in it."""
import configparser
import sys


def main(path):
    with open(path, "rb") as f:
        raw = f.read()
    assert raw.startswith(b"\xff\xfe"), "UTF-16LE with its byte-order mark"
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    parser.read_string(raw[2:].decode("utf-16-le"))
    sections = parser.sections()
    assert sections[:2] == ["Header", "Sel Comment"], sections
    header = parser["Header"]
    assert header["Model Name"] == "QV Favorite Driver", header["Model Name"]
    assert header["Sel Name"] == "Duplex A5", header["Sel Name"]
    assert "CustomizeID" not in header
    int(header["DRVVersion"])
    int(header["Lang"])
    comment = parser["Sel Comment"]
    assert [comment["String1"], comment["String2"]] == ["two", "lines"], dict(comment)
    settings = {s: parser[s]["Keyword"] for s in sections[2:]}
    assert settings == {"Duplex": "LongEdge", "PaperSize": "A5"}, settings
    print("favourite export ok:", sorted(settings))


if __name__ == "__main__":
    main(sys.argv[1])
