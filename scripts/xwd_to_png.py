#!/usr/bin/env python3
"""Converts X window dumps (xwd, ZPixmap, 24 or 32 bits per pixel) into a
PNG file: the screenshots of the run command's scripted session, without an
image program beyond the X tools.

  xwd -id W -silent | xwd_to_png.py OUT.png
      one dump from standard input, as it is;
  xwd_to_png.py OUT.png DUMP X Y [DUMP X Y ...]
      several windows' dumps laid over each other at their places on the
      screen, bottom first, cut to the rectangle they cover together;
  xwd_to_png.py --check-drawn SCREEN X Y W H
      fails unless that rectangle of the screen shows a window drawn (more
      than one colour, less than half black);
  xwd_to_png.py OUT.png --screen SCREEN X Y W H
      the rectangle (X, Y, W, H) of a screen's dump: Xvfb's framebuffer
      file (-fbdir), which holds exactly what is on the screen. xwd's dump
      of a window can come back black where the screen shows the window
      drawn (it reads windows of a screen with several visuals on its own),
      so the session takes its pictures from the framebuffer when it has
      one."""
import struct
import sys
import zlib


def read_dump(data):
    """(width, height, rows of RGB bytes) of one dump."""
    if len(data) < 100:
        sys.exit("xwd_to_png: no window dump")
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
    rows = []
    for y in range(height):
        line = data[pixels + y * bytes_per_line: pixels + y * bytes_per_line + width * step]
        row = bytearray()
        for x in range(0, width * step, step):
            v = int.from_bytes(line[x:x + step], order)
            row += bytes(((v & red_mask) >> rs, (v & green_mask) >> gs, (v & blue_mask) >> bs))
        rows.append(row)
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def screen_rectangle(screen, x, y, w, h):
    """(width, height, rows) of the rectangle as far as it lies on the
    screen of the dump file screen."""
    with open(screen, "rb") as f:
        width, height, rows = read_dump(f.read())
    left, top = max(0, x), max(0, y)
    right, bottom = min(width, x + w), min(height, y + h)
    if right <= left or bottom <= top:
        sys.exit("xwd_to_png: the rectangle is off the screen")
    return right - left, bottom - top, [rows[r][3 * left:3 * right] for r in range(top, bottom)]


def check_drawn(width, height, rows):
    """Whether the rectangle shows a window drawn: more than one colour,
    less than half of it black."""
    colours = set()
    black = 0
    for row in rows:
        for i in range(0, 3 * width, 3):
            pixel = bytes(row[i:i + 3])
            colours.add(pixel)
            black += pixel == b"\0\0\0"
    if len(colours) < 2 or 2 * black >= width * height:
        print("xwd_to_png: %dx%d pixels, %d colours, %d black" % (width, height, len(colours), black),
              file=sys.stderr)
        return False
    return True


def main():
    args = sys.argv[1:]
    if args[:1] == ["--check-drawn"]:
        if len(args) != 6:
            sys.exit("usage: xwd_to_png.py --check-drawn SCREEN X Y W H")
        sys.exit(0 if check_drawn(*screen_rectangle(args[1], *(int(a) for a in args[2:6]))) else 1)
    if len(args) == 1:
        width, height, rows = read_dump(sys.stdin.buffer.read())
        write_png(args[0], width, height, rows)
        return
    if len(args) < 4 or (len(args) - 1) % 3:
        sys.exit("usage: xwd -id W -silent | xwd_to_png.py OUT.png\n"
                 "       xwd_to_png.py OUT.png DUMP X Y [DUMP X Y ...]")
    if args[1] == "--screen":
        if len(args) != 7:
            sys.exit("usage: xwd_to_png.py OUT.png --screen SCREEN X Y W H")
        write_png(args[0], *screen_rectangle(args[2], *(int(a) for a in args[3:7])))
        return
    layers = []
    for i in range(1, len(args), 3):
        with open(args[i], "rb") as f:
            width, height, rows = read_dump(f.read())
        layers.append((int(args[i + 1]), int(args[i + 2]), width, height, rows))
    left = min(x for x, _, _, _, _ in layers)
    top = min(y for _, y, _, _, _ in layers)
    right = max(x + w for x, _, w, _, _ in layers)
    bottom = max(y + h for _, y, _, h, _ in layers)
    canvas = [bytearray(3 * (right - left)) for _ in range(bottom - top)]
    for x, y, width, height, rows in layers:
        at = 3 * (x - left)
        for row in range(height):
            canvas[y - top + row][at:at + 3 * width] = rows[row]
    write_png(args[0], right - left, bottom - top, canvas)


main()
