#!/usr/bin/env python3
"""Writes the finishing preview's part table (ui/finishing/FinishingPartTable.cpp).

    make_finishing_table.py > ui/finishing/FinishingPartTable.cpp

The table goes with the sample's part pictures (make_preview_pictures.py):
each section of the table takes its pictures from its own run of numbers and
places them where that part belongs on the 203 x 132 picture. Entries whose
number the preview's fixed rows name keep those rows.
"""

COUNT = 1265


def entries():
    t = [(0, 0, 0, 0)] * COUNT

    def put(first, last, picture, place, layer):
        for i in range(first, last + 1):
            x, y = place(i)
            t[i] = (picture(i), x, y, layer)

    def page_place(i, base):
        return (104, 24) if ((i - base) // 2) % 2 == 0 else (96, 36)

    put(0, 155, lambda i: 23303 + i, lambda i: page_place(i, 0), 2)
    put(156, 207, lambda i: 23459 + i - 156, lambda i: tuple(a + b for a, b in zip(page_place(i, 156), (16, 30))), 2)
    put(208, 239, lambda i: 23511 + i - 208, lambda i: (115, 40), 2)
    put(240, 559, lambda i: 23543 + (i - 240) % 124, lambda i: (170, 30), 3)
    put(560, 879, lambda i: 23667 + (i - 560) % 124, lambda i: (176, 30), 3)
    put(880, 887, lambda i: 23796 + i - 880, lambda i: (90, 30), 3)
    put(888, 913, lambda i: 23804 + (i - 888) % 14, lambda i: (97 + 3 * ((i - 888) // 2), 35 + 4 * ((i - 888) % 2)), 3)
    put(914, 937, lambda i: 23818 + i - 914, lambda i: (99, 50 + 2 * ((i - 914) % 12)), 3)
    put(938, 941, lambda i: 23842 + i - 938, lambda i: (100, 40), 1)
    put(942, 945, lambda i: 23846 + i - 942, lambda i: (130, 45), 3)
    put(946, 953, lambda i: 23850 + i - 946, lambda i: (95, 30), 1)
    put(954, 985, lambda i: 23858 + i - 954, lambda i: (100, 35), 2)
    put(986, 1065, lambda i: 26181 + i - 986, lambda i: (110, 45), 2)
    put(1066, 1097, lambda i: 23890 + i - 1066, lambda i: (107, 47), 2)
    put(1098, 1101, lambda i: 23922 + i - 1098, lambda i: (128, 50), 3)
    put(1102, 1133, lambda i: 23990 + i - 1102, lambda i: (93, 14), 2)
    put(1134, 1137, lambda i: 24022 + i - 1134, lambda i: (140, 30), 2)
    put(1138, 1145, lambda i: 24026 + i - 1138, lambda i: (90, 8), 3)
    put(1146, 1153, lambda i: 24157 + i - 1146, lambda i: (2, 0), 2)
    put(1154, 1155, lambda i: 24165 + i - 1154, lambda i: (2, 32), 2)
    put(1175, 1245, lambda i: 24167 + i - 1175, lambda i: (2, 64), 2)
    put(1247, 1253, lambda i: 24238 + i - 1247, lambda i: (2, 96), 2)
    put(1254, 1255, lambda i: 24245 + i - 1254, lambda i: (36, 0), 2)
    put(1256, 1264, lambda i: 24247 + i - 1256, lambda i: (36, 32), 2)
    return t


def main():
    t = entries()
    fixed = {0: (23303, 104, 24, 2), 2: (23305, 96, 36, 2), 888: (23804, 97, 35, 3), 1102: (23990, 93, 14, 2),
             1146: (24157, 2, 0, 2), 1154: (24165, 2, 32, 2), 1155: (24166, 2, 32, 2), 1174: (0, 0, 0, 0),
             1246: (0, 0, 0, 0), 1254: (24245, 36, 0, 2), 1255: (24246, 36, 0, 2)}
    for i, e in fixed.items():
        assert t[i] == e, (i, t[i], e)
    print('// Made by tools/make_finishing_table.py: the part table of the finishing')
    print('// preview, with the part pictures of the sample\'s resource library.')
    print('#include "FinishingPreview.h"')
    print()
    print('namespace Qvpf {')
    print()
    print('const std::array<FinishingPartEntry, kFinishingPartCount> kFinishingPartTable = {{')
    for i, (n, x, y, layer) in enumerate(t):
        print('    {%d, %d, %d, %d},  // %d' % (n, x, y, layer, i))
    print('}};')
    print()
    print('}  // namespace Qvpf')


if __name__ == '__main__':
    main()
