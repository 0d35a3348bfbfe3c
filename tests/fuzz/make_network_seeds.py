"""Writes a few valid messages and structure images as seeds for the network
reader fuzz target (plain; the target also tries each seed as substituted
and deflated frame bodies)."""
import os
import struct
import sys
import zlib


def item(kind, data):
    return struct.pack("<BI", kind, len(data)) + data


def message(items, mtype=8):
    return struct.pack("<iBqiHH", 1, mtype, 0, -1, 1, len(items)) + b"".join(items)


def record(class_id, fallback, ident, owner, children, data):
    return struct.pack("<IhhhhH", 14 + len(data), class_id, fallback, ident, owner, children) + data


def image(body, compress=False):
    head = b"QUBstm" + bytes([1, 0]) + struct.pack("<I", len(body)) + bytes([1 if compress else 0]) + bytes(56)
    return head + (zlib.compress(body, 9) if compress else body)


out = sys.argv[1]
os.makedirs(out, exist_ok=True)
seeds = {
    "empty": message([]),
    "login": message([item(17, b"title"), item(17, b""), item(17, b"user"), item(34, "пароль".encode("utf-16-le"))]),
    "values": message([item(5, struct.pack("<h", 2)), item(24, struct.pack("<Hi", 3, 7)),
                       item(24, struct.pack("<H", 256) + b"text"), item(24, struct.pack("<H", 8) + "w".encode("utf-16-le"))]),
    "buffer": message([item(16, b"\x01"), item(25, b"abcdef"), item(23, b"az"), item(20, bytes(16))]),
    "structure": image(record(4, 2, -1, -1, 1, b"\x00") + record(1, 2, 3, -1, 0, b"\x00\x06\x01\x00\x01")),
    "structure_z": image(record(4, 2, -1, -1, 1, b"\x00") + record(1, 2, 3, -1, 0, b"\x00\x07\x03\x00abc"), True),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
