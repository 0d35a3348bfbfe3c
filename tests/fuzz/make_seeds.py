"""Writes a few valid book images as seeds for the book reader fuzz target."""
import os
import struct
import sys


def cell(type_code, payload=b""):
    return struct.pack("<BH", type_code, len(payload)) + payload


EMPTY = cell(0)


def sheet(kind, name, header, rows):
    cols = max([len(r) for r in rows] + [0])
    out = struct.pack("<Bii", kind, len(rows), cols)
    out += cell(16, name) if name is not None else EMPTY
    out += struct.pack("<i", len(header)) + b"".join(header)
    for r in rows:
        for c in range(cols):
            out += r[c] if c < len(r) else EMPTY
    return out


def book(kind, sheets):
    return struct.pack("<Bh", kind, len(sheets)) + b"".join(sheets)


out = sys.argv[1]
os.makedirs(out, exist_ok=True)
seeds = {
    "empty": book(0, []),
    "common": book(0, [sheet(0, b"Common", [cell(16, b"VER"), EMPTY],
                             [[cell(16, b"2.5.0"), cell(13, struct.pack("<q", 415000))],
                              [cell(6, struct.pack("<i", -7)), cell(8, struct.pack("<d", 45000.5))]])]),
    "wide": book(1, [sheet(1, None, [], [[cell(20, "Ж".encode("utf-16-le")), cell(15, b"\x01")]]),
                     sheet(0, b"Kit", [EMPTY] * 3, [[cell(22, bytes(range(16))), cell(12, bytes(10)),
                                                    cell(10, bytes([129, 0, 0, 0, 0, 0]))]])]),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
