"""The sample printer's favourite as another tool sees it: the export file
through the standard library's INI reader, and the registry subkey name as
the name's UTF-16 (big-endian) code units in hexadecimal."""
import configparser
import sys


def main(export, subkey):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    with open(export, "rb") as f:
        raw = f.read()
    assert raw.startswith(b"\xff\xfe"), "UTF-16LE with its byte-order mark"
    parser.read_string(raw[2:].decode("utf-16-le"))
    header = parser["Header"]
    assert header["Model Name"] == "QV Sample Driver", header["Model Name"]
    assert header["Sel Name"] == "Duplex A5 mine", header["Sel Name"]
    assert parser["Sel Comment"]["String1"] == "made here"
    settings = {s: parser[s]["Keyword"] for s in parser.sections()[2:]}
    assert settings.get("PaperSize") == "A5", settings
    assert settings.get("Duplex") == "DuplexLongEdge", settings
    assert "Order" not in settings and "Comment" not in settings, settings
    with open(subkey, encoding="utf-8") as f:
        name, hexname = f.read().split("\n")[:2]
    assert hexname == name.encode("utf-16-be").hex(), (name, hexname)
    print("sample favourite ok:", sorted(settings), hexname)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
