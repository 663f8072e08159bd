#!/usr/bin/env python3
"""Checks the sixteen bitmaps of an install run, read with nothing but the file format:
each strip is 501 x 101 with four shade copies of tile 0 and an untouched column 500 and row 100,
the background is 320 x 240 with rows going from red to blue.  usage: check_bitmaps.py GRAPHICS"""
import struct
import sys
from pathlib import Path


def read_bmp(path):
    data = path.read_bytes()
    if data[:2] != b"BM":
        raise SystemExit(f"{path}: not a bitmap")
    offset = struct.unpack_from("<I", data, 10)[0]
    _, width, height, _, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    if bits != 24 or compression != 0:
        raise SystemExit(f"{path}: {bits} bits, compression {compression}; want 24, none")
    stride = (width * 3 + 3) // 4 * 4
    if len(data) < offset + stride * abs(height):
        raise SystemExit(f"{path}: truncated")
    rows = []
    for y in range(abs(height)):
        stored = abs(height) - 1 - y if height > 0 else y
        start = offset + stored * stride
        row = data[start:start + width * 3]
        rows.append([(row[i + 2], row[i + 1], row[i]) for i in range(0, width * 3, 3)])
    return width, abs(height), rows


def shade(value, tenths):
    return (20 * value + tenths) // (2 * tenths)  # round(value / (tenths / 10))


def check_strip(path):
    width, height, rows = read_bmp(path)
    if (width, height) != (501, 101):
        raise SystemExit(f"{path}: {width} x {height}, want 501 x 101")
    for copy, tenths in enumerate((13, 21, 29, 37), start=1):
        for y in range(100):
            for x in range(100):
                want = tuple(shade(c, tenths) for c in rows[y][x])
                got = rows[y][copy * 100 + x]
                if got != want:
                    raise SystemExit(f"{path}: pixel {copy * 100 + x},{y} is {got}, want {want}")
    edge = rows[0][500]
    if any(rows[y][500] != edge for y in range(101)) or any(p != edge for p in rows[100]):
        raise SystemExit(f"{path}: column 500 or row 100 is not the background colour")
    if len({p for row in rows[:100] for p in row[:100]}) < 2:
        raise SystemExit(f"{path}: tile 0 is flat; the texture is missing")


def check_background(path):
    width, height, rows = read_bmp(path)
    if (width, height) != (320, 240):
        raise SystemExit(f"{path}: {width} x {height}, want 320 x 240")
    for y, row in enumerate(rows):
        if any(p != (255 - y, 0, y) for p in row):
            raise SystemExit(f"{path}: row {y} is not ({255 - y}, 0, {y})")


def main():
    graphics = Path(sys.argv[1])
    strips = [graphics / "X.bmp"]
    for i in range(1, 8):
        strips += [graphics / "Real" / f"{i}.bmp", graphics / "Wierd" / f"{i}.bmp"]
    for strip in strips:
        check_strip(strip)
    check_background(graphics / "Background.bmp")
    print(f"{len(strips) + 1} bitmaps correct")


if __name__ == "__main__":
    main()
