#!/usr/bin/env python3
"""Converts an X window dump (xwd, ZPixmap, 24 or 32 bits per pixel) read
from standard input into a PNG file: the screenshots of the run command's
scripted session, without an image program beyond the X tools."""
import struct
import sys
import zlib


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: xwd -root -silent | xwd_to_png.py OUT.png")
    data = sys.stdin.buffer.read()
    if len(data) < 100:
        sys.exit("xwd_to_png: no window dump on standard input")
    fields = struct.unpack(">25I", data[:100])
    header_size, version, pixmap_format = fields[0], fields[1], fields[2]
    width, height = fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
    ncolors = fields[19]
    if version != 7 or pixmap_format != 2 or bits_per_pixel not in (24, 32):
        sys.exit("xwd_to_png: only 24- and 32-bit ZPixmap dumps are read")
    pixels = header_size + ncolors * 12
    step = bits_per_pixel // 8
    if len(data) < pixels + bytes_per_line * height:
        sys.exit("xwd_to_png: the dump is shorter than its header says")

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)
    order = "little" if byte_order == 0 else "big"
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        line = data[pixels + y * bytes_per_line: pixels + y * bytes_per_line + width * step]
        for x in range(0, width * step, step):
            v = int.from_bytes(line[x:x + step], order)
            rows += bytes(((v & red_mask) >> rs, (v & green_mask) >> gs, (v & blue_mask) >> bs))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b"")
    with open(sys.argv[1], "wb") as out:
        out.write(png)


main()
