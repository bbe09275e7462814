#!/usr/bin/env python3
"""Writes the seed inputs of the image_file_fuzz target into corpus/image_file_fuzz/.

Tiny image files of every format the readers take, built byte by byte: BMP plain,
top-down and run-length (RLE8, RLE4 with end-of-line and delta), GIF interlaced
with a transparent index and a frame smaller than its screen, an icon with a 1-bit
and a 32-bit bitmap entry (AND masks), an icon with a PNG entry, a cursor, PNG,
a grey baseline JPEG and an uncompressed TIFF.
"""
import os
import struct
import zlib

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "image_file_fuzz")

PALETTE = [(0, 0, 0), (255, 0, 0), (0, 160, 0), (0, 0, 255)]


def dib(w, h, bits, compression, palette, data, stored_height=None):
    info = struct.pack("<IiiHHIIiiII", 40, w, h if stored_height is None else stored_height, 1, bits,
                       compression, len(data), 2835, 2835, len(palette), 0)
    return info + b"".join(bytes([b, g, r, 0]) for r, g, b in palette)


def bmp(w, h, bits, compression, palette, data):
    info = dib(w, h, bits, compression, palette, data)
    return b"BM" + struct.pack("<IHHI", 14 + len(info) + len(data), 0, 0, 14 + len(info)) + info + data


def gif(interlaced):
    # Screen 4x4, frame 3x3 at (1, 0), four colours, index 3 transparent. Codes are
    # 3 bits wide; a clear code after every two pixels keeps them so.
    pixels = [0, 1, 2, 1, 3, 0, 2, 2, 1]
    rows = [pixels[3 * y:3 * y + 3] for y in range(3)]
    order = [0, 2, 1] if interlaced else [0, 1, 2]
    flat = [p for y in order for p in rows[y]]
    codes = []
    for k in range(0, len(flat), 2):
        codes += [4] + flat[k:k + 2]
    codes.append(5)
    bits, n, data = 0, 0, bytearray()
    for c in codes:
        bits |= c << n
        n += 3
        while n >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            n -= 8
    if n:
        data.append(bits & 0xFF)
    g = b"GIF89a" + struct.pack("<HHBBB", 4, 4, 0x81, 0, 0)
    g += b"".join(bytes(c) for c in PALETTE)
    g += b"\x21\xf9\x04\x01\x00\x00\x03\x00"
    g += b"\x2c" + struct.pack("<HHHHB", 1, 0, 3, 3, 0x40 if interlaced else 0)
    g += bytes([2, len(data)]) + bytes(data) + b"\x00\x3b"
    return g


def icon_bitmap(w, h, bits, pixels, mask):
    # Colour rows then AND mask rows, both bottom-up, under a doubled height.
    stride = (w * bits + 31) // 32 * 4
    mstride = (w + 31) // 32 * 4
    body = b""
    for y in reversed(range(h)):
        row = bytearray(stride)
        for x in range(w):
            p = pixels[y][x]
            if bits == 1:
                row[x // 8] |= p << (7 - x % 8)
            else:
                row[4 * x:4 * x + 4] = bytes([p[2], p[1], p[0], p[3]])
        body += bytes(row)
    for y in reversed(range(h)):
        row = bytearray(mstride)
        for x in range(w):
            row[x // 8] |= mask[y][x] << (7 - x % 8)
        body += bytes(row)
    palette = PALETTE[:2] if bits == 1 else []
    return dib(w, h, bits, 0, palette, b"", stored_height=2 * h) + body


def png(w, h, rgba):
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
    raw = b"".join(b"\0" + bytes(v for p in rgba[y] for v in p) for y in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def icon(kind, images):
    head = struct.pack("<HHH", 0, kind, len(images))
    offset = 6 + 16 * len(images)
    entries, body = b"", b""
    for image in images:
        entries += struct.pack("<BBBBHHII", 2, 2, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
        body += image
    return head + entries + body


def jpeg_grey8():
    # One 8x8 grey block: DC difference 0 and end of block, one-code tables.
    soi, eoi = b"\xff\xd8", b"\xff\xd9"
    dqt = b"\xff\xdb" + struct.pack(">HB", 67, 0) + bytes([1] * 64)
    sof = b"\xff\xc0" + struct.pack(">HBHHB", 11, 8, 8, 8, 1) + bytes([1, 0x11, 0])
    counts = bytes([1] + [0] * 15)
    dht = b"\xff\xc4" + struct.pack(">H", 2 + 2 * (17 + 1)) + b"\x00" + counts + b"\x00" + b"\x10" + counts + b"\x00"
    sos = b"\xff\xda" + struct.pack(">HB", 8, 1) + bytes([1, 0x00, 0, 63, 0])
    return soi + dqt + sof + dht + sos + b"\x3f" + eoi


def tiff_rgb2x2():
    pixels = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255])
    entries = [(256, 3, 1, 2), (257, 3, 1, 2), (258, 3, 3, 0), (259, 3, 1, 1), (262, 3, 1, 2),
               (273, 4, 1, 0), (277, 3, 1, 3), (278, 3, 1, 2), (279, 4, 1, len(pixels))]
    ifd_size = 2 + 12 * len(entries) + 4
    bps_at = 8 + ifd_size
    data_at = bps_at + 6
    ifd = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if tag == 258:
            value = bps_at
        if tag == 273:
            value = data_at
        ifd += struct.pack("<HHII", tag, kind, count, value) if kind == 4 or tag == 258 else \
            struct.pack("<HHIHH", tag, kind, count, value, 0)
    return b"II*\0" + struct.pack("<I", 8) + ifd + struct.pack("<I", 0) + struct.pack("<HHH", 8, 8, 8) + pixels


def main():
    os.makedirs(out, exist_ok=True)
    seeds = {}
    seeds["plain24.bmp"] = bmp(2, 2, 24, 0, [], bytes([0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0]))
    seeds["topdown4.bmp"] = bmp(3, -2, 4, 0, PALETTE, bytes([0x01, 0x20, 0, 0, 0x32, 0x10, 0, 0]))
    seeds["rle8.bmp"] = bmp(4, 3, 8, 1, PALETTE, bytes([2, 1, 0, 3, 2, 3, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 0, 1]))
    seeds["rle4.bmp"] = bmp(4, 2, 4, 2, PALETTE, bytes([3, 0x12, 0, 0, 0, 3, 0x31, 0x20, 0, 1]))
    seeds["interlaced.gif"] = gif(True)
    seeds["plain.gif"] = gif(False)
    mono = icon_bitmap(2, 2, 1, [[0, 1], [1, 0]], [[0, 0], [0, 1]])
    rgba = icon_bitmap(2, 2, 32, [[(255, 0, 0, 255), (0, 255, 0, 128)], [(0, 0, 255, 0), (9, 9, 9, 255)]],
                       [[0, 1], [0, 0]])
    seeds["bitmaps.ico"] = icon(1, [mono, rgba])
    pixels = [[(255, 0, 0, 255), (0, 255, 0, 100)], [(0, 0, 255, 0), (50, 60, 70, 255)]]
    seeds["png-entry.ico"] = icon(1, [mono, png(2, 2, pixels)])
    seeds["mono.cur"] = icon(2, [mono])
    seeds["rgba.png"] = png(2, 2, pixels)
    seeds["grey.jpg"] = jpeg_grey8()
    seeds["rgb.tif"] = tiff_rgb2x2()
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
