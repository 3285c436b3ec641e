#!/usr/bin/env python3
"""Writes preview_tables.txt: every code of the layout preview picture with
its picture number, worked out from the numbering formulas (not from the
nesting the control uses), and the 192 pages-per-side numbers.
Lines: "layout CODE NUMBER", "poster CODE NUMBER", "side INDEX NUMBER".
Reads nothing; run again after a change, the output is the same bytes."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def booklet():
    for c, cl in enumerate("CM"):
        for o, ol in enumerate("PL"):
            for f, fl in enumerate("BH"):
                for b, bl in enumerate("LR"):
                    for d, dl in enumerate("CS"):
                        for s, sl in enumerate("NH"):
                            for r, rl in enumerate("NR"):
                                for line, ll in enumerate(("", "B")):
                                    n = 40028 + 128 * c + 64 * o + 32 * f + 16 * b + 8 * d + 4 * s + 2 * r + line
                                    yield cl + fl + ol + bl + dl + sl + rl + ll, n


def nup():
    offsets = {"1": 0, "2": 4, "4": 20, "6": 52, "8": 84, "9": 116, "A": 148, "C": 180}
    for c, cl in enumerate("CM"):
        for count, offset in offsets.items():
            for o, ol in enumerate("PL"):
                for r, rl in enumerate("NR"):
                    if count == "1":
                        yield cl + count + ol + "NN" + rl, 40300 + 212 * c + offset + 2 * o + r
                        continue
                    orders = "NR" if count == "2" else "NCRQ"
                    for k, kl in enumerate(orders):
                        for line, ll in enumerate("NB"):
                            step = 8 if count == "2" else 16
                            within = step * o + 4 * k + 2 * line + r
                            yield cl + count + ol + kl + ll + rl, 40300 + 212 * c + offset + within


def poster():
    for c, cl in enumerate(("CP", "MB")):
        for o, ol in enumerate("PL"):
            for r, rl in enumerate("NR"):
                for crop, crl in enumerate("NC"):
                    for m, mode in enumerate(("2", "3", "4")):
                        yield cl + ol + mode + crl + rl, 21000 + 40 * c + 20 * o + 4 * m + 2 * crop + r
                    yield cl + ol + "12" + crl + rl, 21000 + 40 * c + 20 * o + 12 + 2 * crop + r
                yield cl + ol + "13N" + rl, 21000 + 40 * c + 20 * o + 16 + r
                yield cl + ol + "14N" + rl, 21000 + 40 * c + 20 * o + 18 + r


def side():
    next_number = 14000
    for i in range(192):
        count, order = i // 48, i // 12 % 4
        if count == 0 and order in (1, 3):
            yield i, 0
        else:
            yield i, next_number
            next_number += 1


def main():
    lines = []
    for code, n in sorted(list(booklet()) + list(nup())):
        lines.append("layout %s %d" % (code, n))
    for code, n in sorted(poster()):
        lines.append("poster %s %d" % (code, n))
    for i, n in side():
        lines.append("side %d %d" % (i, n))
    with open(os.path.join(HERE, "preview_tables.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
