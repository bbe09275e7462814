#!/usr/bin/env python3
"""Writes the seed measurement files of the srt_fuzz target into corpus/srt_fuzz/."""
import math
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "srt_fuzz")


def image(count, profile=b"", date=b"2024-05-06 07:08:09"):
    h = bytearray(1049)
    h[0] = 2
    h[2] = len(date)
    h[3:3 + len(date)] = date
    h[33:41] = bytes([1, 4, 4, 1, 2, 0, 0, 0])  # cutoff, access, Rk series, range, filter, unit, extra, alt
    values = [0.512, 0.65, 3.1, 2.2, 2.9, 2.5, 3.3, 3.4, 3.6, 1.7, 1.9, 0.05, 0.09, -0.2, 3.1,
              3.5, 45.0, 1.6, 0.4, 0.5, 8.5, 88.0]
    h[61:237] = struct.pack("<22d", *values)
    curve = [min(1000, i * i // 10) for i in range(100)]
    h[237:637] = struct.pack("<100i", *curve)
    h[1037:1049] = struct.pack("<3i", count, 1302, 5)
    return bytes(h) + profile


def profile():
    samples = [int(800 * math.sin(i / 40.0)) for i in range(4096)]
    samples += [int(300 * math.sin(i / 13.0)) for i in range(4096)]
    return struct.pack("<8192h", *samples)


os.makedirs(out, exist_ok=True)
seeds = {
    "valid.srt": image(16384, profile()),
    "header_only.srt": image(0),
    "truncated.srt": image(16384, profile())[:700],
    "count_too_big.srt": image(20000, profile()[:64]),
    "count_negative.srt": image(-4, profile()[:64]),
    "midnight_date.srt": image(1024, profile()[:1024], b"2024-05-06"),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
