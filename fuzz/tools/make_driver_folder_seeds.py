#!/usr/bin/env python3
"""Writes the seeds of the driver_folder fuzz target (fuzz/driver_folder.cpp):
the sample's driver folder as its archive encoding, and damaged folders as
`qvhost install --driver` meets them (a manifest without its entries or
naming a bad or missing file, a description, device data or core
description cut short or not text, a plug-in list naming a missing plug-in,
a module that is not one or is for another machine).

usage: make_driver_folder_seeds.py OUT_DIR
"""
import os
import struct
import sys

# The target's kSample table.
SAMPLE = ["driver.ini", "qvsample.gpd", "qvsample.dxd", "qvsample.dxdt", "qvsample.dxds", "qvsample.dxi",
          "qvsample.cfg", "qvsample.ini", "qvsample.ddd", "qvsample.cdd", "QVCORE.DLL", "QVSDDD.DLL"]
MODULES_AS_BLOB = ["QVCORE.DLL", "QVCOREUI.DLL", "QVSRES.DLL", "QVUIKIT.DLL", "QVRENDKIT.DLL"]


def name(n):
    b = n.encode()
    return bytes([len(b)]) + b


def inline(n, content):
    return bytes([0]) + name(n) + struct.pack("<H", len(content)) + content


def sample(n, file=None):
    return bytes([1]) + name(n) + bytes([SAMPLE.index(file or n)])


def cut(n, keep, file=None):
    return bytes([2]) + name(n) + bytes([SAMPLE.index(file or n)]) + struct.pack("<I", keep)


def patch(n, offset, data, file=None):
    return bytes([3]) + name(n) + bytes([SAMPLE.index(file or n)]) + struct.pack("<IB", offset, len(data)) + data


def folder(replace=None, drop=()):
    """The sample folder, modules as the small core blob; `replace` maps a
    file name to its entry."""
    replace = replace or {}
    entries = []
    names = [f for f in SAMPLE if f != "QVCORE.DLL"] + MODULES_AS_BLOB
    for n in names:
        if n in drop:
            continue
        if n in replace:
            entries.append(replace[n])
        elif n in MODULES_AS_BLOB:
            entries.append(sample(n, "QVCORE.DLL"))
        else:
            entries.append(sample(n))
    return b"".join(entries)


MANIFEST = (b"[Driver]\nName=QV Sample Driver\nDriver=QVCORE.DLL\nConfigFile=QVCOREUI.DLL\nDataFile=qvsample.gpd\n"
            b"DependentFiles=qvsample.dxd, qvsample.dxdt, qvsample.dxds, qvsample.dxi, qvsample.cfg, QVSRES.DLL, "
            b"qvsample.ini, QVUIKIT.DLL, QVRENDKIT.DLL, qvsample.ddd, qvsample.cdd, QVSDDD.DLL\nDefaultDataType=RAW\n")

# A folder of small files: the same checks in a few hundred bytes.
SMALL_DXD = (b"*INCLUDE: small.dxi\n*DXDSpecVersion: \"1.2\"\n*Feature: Duplex\n{\n    *Option: None\n    {\n"
             b"        *Name: QVS_NAME\n    }\n}\n")
SMALL_DXDT = b"*LayoutHierarchy: DOCPROP\n{\n    *Tab: TAB_Setup\n    {\n        *Feature: Duplex\n    }\n}\n"
SMALL_DXI = b"#DEFINE QVS_NAME \"None\"\n"
SMALL_INI = b"[OEMFiles]\nOEMConfigFile1=ui.dll\nOEMDriverFile1=gr.dll\n"
SMALL_MANIFEST = (b"[Driver]\nName=QV Small\nDriver=core.dll\nConfigFile=ui.dll\nDataFile=qvsample.gpd\n"
                  b"DependentFiles=small.dxd, small.dxdt, small.dxi, small.ini, gr.dll, small.ddd, small.cdd\n")


def small(replace=None):
    replace = replace or {}
    entries = {
        "driver.ini": inline("driver.ini", SMALL_MANIFEST),
        "qvsample.gpd": sample("qvsample.gpd"),
        "small.dxd": inline("small.dxd", SMALL_DXD),
        "small.dxdt": inline("small.dxdt", SMALL_DXDT),
        "small.dxi": inline("small.dxi", SMALL_DXI),
        "small.ini": inline("small.ini", SMALL_INI),
        "small.ddd": sample("small.ddd", "qvsample.ddd"),
        "small.cdd": sample("small.cdd", "qvsample.cdd"),
        "core.dll": sample("core.dll", "QVSDDD.DLL"),
        "ui.dll": sample("ui.dll", "QVSDDD.DLL"),
        "gr.dll": sample("gr.dll", "QVSDDD.DLL"),
    }
    entries.update(replace)
    return b"".join(v for v in entries.values() if v)


def elf_header(cls, machine):
    return b"\x7fELF" + bytes([cls, 1, 1]) + bytes(9) + struct.pack("<HH", 3, machine) + bytes(44)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {
        "sample": folder(),
        "sample-manifest-inline": folder({"driver.ini": inline("driver.ini", MANIFEST)}),
        "small": small(),
        "small-no-layout": small({"small.dxdt": inline("small.dxdt", b"*LayoutHierarchy: DOCPROP\n{\n}\n")}),
        "small-shows-undefined": small({"small.dxdt": inline("small.dxdt", SMALL_DXDT.replace(b"Duplex", b"Staple"))}),
        "small-open-block": small({"small.dxd": inline("small.dxd", SMALL_DXD[:-2])}),
        "small-not-text": small({"small.dxi": inline("small.dxi", SMALL_DXI.replace(b" ", b"\x01", 1))}),
        "small-no-newline": small({"small.dxi": inline("small.dxi", SMALL_DXI[:-1])}),
        "small-empty-include": small({"small.dxi": inline("small.dxi", b"")}),
        "small-ini-no-plugin": small({"small.ini": inline("small.ini", b"[OEMFiles]\n")}),
        "small-ini-missing-plugin": small({"small.ini": inline("small.ini", SMALL_INI.replace(b"gr.dll", b"xx.dll"))}),
        "small-gpd-cut": small({"qvsample.gpd": cut("qvsample.gpd", 1500)}),
        "small-ddd-cut": small({"small.ddd": cut("small.ddd", 200, "qvsample.ddd")}),
        "small-cdd-cut": small({"small.cdd": cut("small.cdd", 300, "qvsample.cdd")}),
        "small-ddd-header": small({"small.ddd": patch("small.ddd", 4, b"\xff\xff\xff\xff", "qvsample.ddd")}),
        "small-module-not-one": small({"gr.dll": inline("gr.dll", b"x")}),
        "small-module-other-arch": small({"gr.dll": inline("gr.dll", elf_header(1, 40))}),
        "small-module-elf-cut": small({"gr.dll": inline("gr.dll", elf_header(2, 62)[:24])}),
        "small-module-blob-cut": small({"gr.dll": cut("gr.dll", 40, "QVCORE.DLL")}),
        "manifest-missing": folder(drop=("driver.ini",)),
        "manifest-no-config": folder({"driver.ini": inline("driver.ini", MANIFEST.replace(b"ConfigFile=QVCOREUI.DLL\n", b""))}),
        "manifest-bad-name": folder({"driver.ini": inline("driver.ini", MANIFEST.replace(b"QVSDDD.DLL\n", b"../QVSDDD.DLL\n"))}),
        "manifest-bom-comments": folder({"driver.ini": inline(
            "driver.ini", b"\xef\xbb\xbf; comment\n# comment\n[ Other ]\nName=x\n" + MANIFEST.replace(b"Name=", b"NAME = "))}),
        "file-missing": folder(drop=("qvsample.cdd",)),
        "dxd-cut": folder({"qvsample.dxd": cut("qvsample.dxd", 60000)}),
        "dxdt-cut": folder({"qvsample.dxdt": cut("qvsample.dxdt", 30000)}),
        "dxds-binary": folder({"qvsample.dxds": patch("qvsample.dxds", 100, b"\x00\x02")}),
        "cfg-empty": folder({"qvsample.cfg": cut("qvsample.cfg", 0)}),
        "ddd-cut": folder({"qvsample.ddd": cut("qvsample.ddd", 1000)}),
        "cdd-cut": folder({"qvsample.cdd": cut("qvsample.cdd", 500)}),
        "gpd-patched": folder({"qvsample.gpd": patch("qvsample.gpd", 200, b"*Feature: {{{{\n")}),
        "uikit-not-module": folder({"QVUIKIT.DLL": inline("QVUIKIT.DLL", b"not a module\n")}),
    }
    for n, data in seeds.items():
        with open(os.path.join(out, n), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
