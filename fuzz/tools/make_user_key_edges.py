#!/usr/bin/env python3
"""Writes the edge seeds of the per-user-key targets (user_settings,
favorite_registry, watermark_registry) and of header_footer beside the
ones the targets make from the product's own saves (QV_FUZZ_MAKE_SEEDS).

A per-user-key input is a list of values: u8 length + subkey path (UTF-8),
u8 length + value name, u8 type, u16 little-endian length + data
(fuzz/user_key.h)."""
import os
import struct
import sys

REG_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ = 1, 3, 4, 7


def value(path, name, kind, data):
    p, n = path.encode(), name.encode()
    return bytes([len(p)]) + p + bytes([len(n)]) + n + bytes([kind]) + struct.pack('<H', len(data)) + data


def sz(text, terminated=True):
    return text.encode('utf-16-le') + (b'\0\0' if terminated else b'')


def dword(n):
    return struct.pack('<i', n)


def hexname(name):
    return ''.join('%04x' % ord(c) for c in name)


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def main(root):
    us = os.path.join(root, 'user_settings')
    fav = 'Favorite\\' + hexname('Fuzz')
    write(us, 'edge-stamps', b''.join([
        # A stamp longer than a SYSTEMTIME, one shorter, and one of the future.
        value('DriverSettings\\DeviceOptions', 'UpdateTime', REG_BINARY, b'\x07' * 40),
        value('DriverSettings\\DeviceCommunication', 'UpdateTime', REG_BINARY, b'\xe9\x07\x0c'),
        value('DriverSettings\\DeviceOptions', 'MailboxTray', REG_SZ, sz('True')),
        value('DriverSettings\\DeviceCommunication', 'UpdateTime', REG_BINARY,
              struct.pack('<8H', 9999, 12, 5, 31, 23, 59, 59, 999)),
    ]))
    write(us, 'edge-types', b''.join([
        # Texts stored as other types, unterminated, odd-sized and long.
        value('UserInfo', 'JobOwnerName_User', REG_DWORD, dword(-1)),
        value('UserInfo', 'UserName', REG_SZ, sz('abc', terminated=False) + b'd'),
        value('UserInfo', 'DepartmentCode', REG_MULTI_SZ, sz('1') + sz('2') + b'\0\0'),
        value('UserInfo', 'MailAddress', REG_SZ, sz('x' * 4000)),
        value('NonDev', 'WarningDisplaying', REG_BINARY, b'\xff\xfe\x00'),
        value(fav, 'SecurePassword', REG_SZ, sz('QvP1:not-sealed')),
        value(fav, 'Copies', REG_SZ, sz('99999999999999999999')),
    ]))

    fr = os.path.join(root, 'favorite_registry')
    base = value('Favorite', 'DriverVersion', REG_SZ, sz('6.4.3.1'))
    write(fr, 'edge-orders', base + b''.join([
        # Places taken twice, outside the list, not numbers; names that do
        # not decode.
        value('Favorite\\' + hexname('A'), 'Order', REG_SZ, sz('0')),
        value('Favorite\\' + hexname('B'), 'Order', REG_SZ, sz('0')),
        value('Favorite\\' + hexname('C'), 'Order', REG_SZ, sz('4294967296')),
        value('Favorite\\' + hexname('D'), 'Order', REG_DWORD, dword(1)),
        value('Favorite\\' + hexname('D'), 'Comment', REG_SZ, sz('x' * 3000)),
        value('Favorite\\zz12', 'Order', REG_SZ, sz('1')),
        value('Favorite\\00410', 'Order', REG_SZ, sz('2')),
        value('Favorite\\' + hexname('A'), 'PaperSize', REG_SZ, sz('NoSuchPaper')),
        value('Favorite\\' + hexname('A'), 'SecurePassword', REG_SZ, sz('QvP1:AAAA')),
    ]))
    write(fr, 'edge-old-version', b''.join([
        # A key of an earlier layout: the upgrade keeps commented ones.
        value('Favorite', 'DriverVersion', REG_SZ, sz('5.0')),
        value('Favorite\\' + hexname('Kept'), 'Order', REG_SZ, sz('3')),
        value('Favorite\\' + hexname('Kept'), 'Comment', REG_SZ, sz('mine')),
        value('Favorite\\' + hexname('Kept'), 'Duplex', REG_SZ, sz('LongEdge')),
        value('Favorite\\' + hexname('Dropped'), 'Order', REG_SZ, sz('0')),
    ]))

    wm = os.path.join(root, 'watermark_registry')
    key = 'WaterMark\\' + hexname('Edge')
    write(wm, 'edge-values', b''.join([
        value(key, 'Order', REG_DWORD, dword(-3)),
        value(key, 'wmType', REG_SZ, sz('Text')),
        value(key, 'wmText', REG_SZ, sz('W' * 200, terminated=False)),
        value(key, 'wmLogfont', REG_BINARY, b'\x10' * 91),
        value(key, 'wmAngle', REG_DWORD, dword(-2147483648)),
        value(key, 'wmScale', REG_DWORD, dword(100000)),
        value(key, 'wmDensity', REG_DWORD, dword(-5)),
        value(key, 'wmHorizontal', REG_DWORD, dword(2147483647)),
        value(key, 'wmPosition', REG_SZ, sz('Nowhere')),
        value(key, 'wmRepeatOnWholePage', REG_SZ, sz('On')),
        value('WaterMark\\' + hexname('Two'), 'Order', REG_DWORD, dword(0)),
        value('WaterMark\\' + hexname('Two'), 'wmType', REG_SZ, sz('Bitmap')),
        value('WaterMark\\' + hexname('Two'), 'wmBitmap', REG_SZ, sz('C:\\no\\such.bmp')),
    ]))

    hf = os.path.join(root, 'header_footer')
    # enabled, six positions, the texts: unterminated fields, positions
    # outside the nine anchors, every item at one position.
    record = struct.pack('<i6h', 1, 9, -2, 32767, 0, -32768, 8)
    record += ('U' * 64 + 'I' * 33 + 'D' * 261).encode('utf-16-le') + struct.pack('<h', -1)
    record += ('1' * 11 + '2' * 6).encode('utf-16-le')
    assert len(record) == 768
    write(hf, 'edge-unterminated', record)
    same = struct.pack('<i6h', 1, 4, 4, 4, 4, 4, 4) + record[16:]
    write(hf, 'edge-one-position', same)
    write(hf, 'edge-short', record[:767])


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
