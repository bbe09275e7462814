#!/usr/bin/env python3
"""Writes the seed inputs of the font_fuzz target into corpus/font_fuzz/.

Each input is one option byte (see FontFuzz.cpp) followed by a font file: small
TrueType fonts made here with every table an embedded program keeps, simple and
composite glyphs (one of them naming itself), short and long loca, a collection
of two fonts, an OpenType font with a CFF table, and a font cut short.
"""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "font_fuzz")


def simple_glyph(size):
    # One triangle: bbox, end point 2, no instructions, three on-curve points.
    g = struct.pack(">hhhhh", 1, 0, 0, size, size)
    g += struct.pack(">HH", 2, 0)
    g += bytes([0x01, 0x01, 0x01])
    g += struct.pack(">hhh", 0, size, -size // 2)
    g += struct.pack(">hhh", 0, 0, size)
    return g + b"\0" * (len(g) % 2)


def composite_glyph(components):
    g = struct.pack(">hhhhh", -1, 0, 0, 500, 500)
    for k, c in enumerate(components):
        flags = 0x0003 | (0x0020 if k + 1 < len(components) else 0)
        g += struct.pack(">HHhh", flags, c, 10 * k, 0)
    return g


def tables(long_loca):
    glyphs = [simple_glyph(400), b"", simple_glyph(300), simple_glyph(200),
              composite_glyph([2, 3]), composite_glyph([4, 5, 2])]  # glyph 5 names itself
    loca, glyf = b"", b""
    for g in glyphs:
        loca += struct.pack(">I", len(glyf)) if long_loca else struct.pack(">H", len(glyf) // 2)
        glyf += g
    loca += struct.pack(">I", len(glyf)) if long_loca else struct.pack(">H", len(glyf) // 2)
    n = len(glyphs)
    head = struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0, 1000,
                       0, 0, 0, -200, 800, 800, 0, 8, 2, 1 if long_loca else 0, 0)
    hhea = struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, 800, -200, 0, 600, 0, 0, 600, 1, 0, 0,
                       0, 0, 0, 0, 0, n)
    hmtx = b"".join(struct.pack(">Hh", 500 + 10 * k, 0) for k in range(n))
    maxp = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, n, 10, 2, 20, 2, 2, 0, 0, 0, 0, 0, 0, 2, 1)
    # cmap: format 4, 'A'..'F' to glyphs 0..5, then the closing segment.
    seg = struct.pack(">HHHHHHH", 4, 32, 0, 4, 4, 1, 0)
    seg += struct.pack(">HH", 0x46, 0xFFFF) + b"\0\0" + struct.pack(">HH", 0x41, 0xFFFF)
    seg += struct.pack(">hh", -0x41, 1) + struct.pack(">HH", 0, 0)
    seg = seg[:2] + struct.pack(">H", len(seg)) + seg[4:]
    cmap = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + seg
    os2 = struct.pack(">HhHH", 4, 500, 400, 5) + b"\0" * 64 + struct.pack(">hhhHH", 800, -200, 0, 800, 200) + b"\0" * 18
    post = struct.pack(">I", 0x00030000) + b"\0" * 28
    name = struct.pack(">HHH", 0, 0, 6)
    return {"OS/2": os2, "cmap": cmap, "cvt ": b"\0\x10" * 3, "fpgm": b"\xb0\x00", "glyf": glyf,
            "head": head, "hhea": hhea, "hmtx": hmtx, "loca": loca, "maxp": maxp, "name": name,
            "post": post, "prep": b"\xb0\x01", "DSIG": struct.pack(">IHH", 1, 0, 0), "GSUB": b"\0" * 10}


def sfnt(tabs, version=0x00010000, base=0):
    names = sorted(tabs)
    n = len(names)
    data = struct.pack(">IHHHH", version, n, 0, 0, 0)
    offset = base + 12 + 16 * n
    body = b""
    for t in names:
        d = tabs[t]
        data += struct.pack(">4sIII", t.encode("latin-1"), 0, offset + len(body), len(d))
        body += d + b"\0" * (-len(d) % 4)
    return data + body


def collection(fonts_tables):
    header_len = 12 + 4 * len(fonts_tables)
    offsets, blobs, at = [], [], header_len
    for t in fonts_tables:
        blob = sfnt(t, base=at)
        offsets.append(at)
        blobs.append(blob)
        at += len(blob)
    return struct.pack(">4sII", b"ttcf", 0x00010000, len(fonts_tables)) + \
        b"".join(struct.pack(">I", o) for o in offsets) + b"".join(blobs)


def write(name, option, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([option]) + data)


os.makedirs(out, exist_ok=True)
short_font = sfnt(tables(False))
write("simple_subset.bin", 0x01, short_font)
write("composite_subset_long_loca.bin", 0x03, sfnt(tables(True)))
write("collection_face3.bin", 0x33, collection([tables(False), tables(True)]))
cff = dict(tables(False))
for t in ("glyf", "loca", "cvt ", "fpgm", "prep"):
    del cff[t]
cff["CFF "] = bytes([1, 0, 4, 1]) + b"\0" * 12
write("cff_simple.bin", 0x04, sfnt(cff, version=0x4F54544F))
write("truncated.bin", 0x01, short_font[: len(short_font) // 2])
