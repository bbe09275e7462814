#!/usr/bin/env python3
"""Writes the seed tables of the font_tables_fuzz target into corpus/font_tables_fuzz/:
a cmap of format 4 and one of format 2, a GSUB with a vertical feature, a mort
and a name table."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "font_tables_fuzz")


def u16(*values):
    return b"".join(struct.pack(">H", v & 0xFFFF) for v in values)


def cmap(subtable):
    return u16(0, 1, 3, 1) + struct.pack(">I", 12) + subtable


format4 = u16(4, 44, 0, 6, 4, 1, 2, 0x43, 0x62, 0xFFFF, 0, 0x41, 0x61, 0xFFFF, 10 - 0x41, 5, 1, 0, 4, 0, 20, 0)
keys = [8 if k == 0x81 else 0 for k in range(256)]
format2 = u16(2, 0, 0, *keys) + u16(0, 256, 0, 10) + u16(0x40, 2, 0, 514)
format2 += u16(*[7 if k == 0x41 else 0 for k in range(256)]) + u16(30, 31)

coverage = u16(1, 2, 5, 9)
vert = u16(1, 0, 1, 8) + u16(2, 10, 2, 50, 90) + coverage
lookups = u16(1, 4) + vert
features = u16(1) + b"vert" + u16(8) + u16(0, 1, 0)
gsub = struct.pack(">I", 0x10000) + u16(0, 10, 10 + len(features)) + features + lookups

mort = bytearray(80)
struct.pack_into(">H", mort, 34, 1)
struct.pack_into(">HH", mort, 76, 3, 33)

ps = "Plain-Bold-".encode("utf-16-be")
name = u16(0, 2, 6 + 24) + u16(1, 0, 0, 6, 5, 0) + u16(3, 1, 0x409, 6, len(ps), 5) + b"Plain" + ps

os.makedirs(out, exist_ok=True)
for file, data in {"cmap4.bin": cmap(format4), "cmap2.bin": cmap(format2), "gsub.bin": gsub,
                   "mort.bin": bytes(mort), "name.bin": name}.items():
    with open(os.path.join(out, file), "wb") as f:
        f.write(data)
