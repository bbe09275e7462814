#!/usr/bin/env python3
"""Writes the seed settings records of the devmode_fuzz target into corpus/devmode_fuzz/."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "devmode_fuzz")


def utf16(s):
    return s.encode("utf-16-le") + b"\0\0"


def public(size=220, extra=4332, fields=0x14E13, paper=9, quality=600, scale=100, orientation=1):
    b = bytearray(size)
    name = "Scrivex".encode("utf-16-le")
    b[0:len(name)] = name
    struct.pack_into("<HHHHI", b, 64, {188: 0x320, 212: 0x400}.get(size, 0x401), 0x400, size, extra, fields)
    struct.pack_into("<hhhhhhhhhhhhh", b, 76, orientation, paper, 0, 0, scale, 1, 15, quality, 2, 1, 0, 3, 0)
    form = "Auto".encode("utf-16-le")
    b[102:102 + len(form)] = form
    return b


def private(title=""):
    p = bytearray(4332)
    struct.pack_into("<iii", p, 0, 1, 63, 1)
    for at, opts in ((12, (3, 300, 450, 2, 80)), (28, (3, 300, 450, 2, 80)), (44, (3, 1200, 1800, 2, 0))):
        struct.pack_into("<iiiBB", p, at, *opts)
    struct.pack_into("<iii", p, 60, 0, 1, 1)
    struct.pack_into("<i", p, 72, 100)
    p[84] = 1
    p[85] = 3
    struct.pack_into("<i", p, 96 + 84, 1)  # accessibility
    pool = bytearray(4096)
    at = 2
    offsets = []
    never = ["Arial", "Arial Narrow", "Arial Unicode MS", "Century Gothic", "Courier New", "Georgia", "Impact",
             "Lucida Console", "Tahoma", "Times New Roman", "Trebuchet MS", "Verdana"]
    entries = [b"\0\0\0\0", b"".join(utf16(n) for n in never) + b"\0\0", b"sRGB IEC61966-2.1\0",
               b"U.S. Web Coated (SWOP) v2\0", utf16(""), utf16(""), utf16(""), utf16(title)]
    entries += [utf16("")] * 6 + [b"\0\0\0\0"]
    for e in entries:
        offsets.append(at)
        pool[at:at + len(e)] = e
        at += len(e)
    order = [76, 80, 88, 92, 188, 192, 200, 204, 208, 212, 216, 220, 224, 228, 232]
    for field, off in zip(order, offsets):
        struct.pack_into("<I", p, field, off)
    p[236:] = pool
    return p


os.makedirs(out, exist_ok=True)
seeds = {
    "default.bin": public() + private(),
    "titled.bin": public() + private("Report 7"),
    "public_only.bin": public(extra=0),
    "old_188.bin": public(size=188, extra=0),
    "custom_paper.bin": public(fields=0x1F, paper=256, quality=-3),
    "zero_resolution_scale.bin": public(fields=0x410, quality=0, scale=0),
    "position.bin": public(fields=0x20, orientation=-300),
    "truncated.bin": (public() + private())[:1000],
}
bad_pool = bytearray(public() + private())
struct.pack_into("<I", bad_pool, 424, 9000)
seeds["bad_pool_offset.bin"] = bytes(bad_pool)
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
