#!/usr/bin/env python3
"""Writes data/plateau.srt: a plateau-honed measurement on the +-40 um range
(metric), the fixture of the Rk 0.5-baseline window tests."""
import math
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def header(count):
    h = bytearray(1049)
    h[0] = 2
    date = b"2025-03-04 05:06:07"
    h[2] = len(date)
    h[3:3 + len(date)] = date
    h[33:41] = bytes([1, 4, 4, 1, 2, 0, 0, 0])  # cutoff, access, Rk series, range, filter, unit, extra, alt
    values = [0.712, 4.65, 6.1, 2.2, 8.3, 5.5, 3.3, 3.4, 3.6, 0.9, 4.9, 0.05, 0.09, -1.2, 3.1,
              3.5, 45.0, 1.6, 0.4, 0.5, 8.5, 88.0]
    h[61:237] = struct.pack("<22d", *values)
    curve = [min(1000, i * i // 10) for i in range(100)]
    h[237:637] = struct.pack("<100i", *curve)
    h[1037:1049] = struct.pack("<3i", count, 1302, 5)
    return bytes(h)


def profile():
    # hundredths of a micrometre: a honed plateau (peaks cut flat with a
    # little texture) with a slow tilt and narrow deep scratches.
    state = 12345
    traced = []
    for i in range(4096):
        state = (state * 1103515245 + 12345) % 2**31
        noise = (state >> 8) % 61 - 30
        z = 500 * math.sin(i / 23.0) + 200 * math.sin(i / 7.3)
        z = min(z, 350) + noise
        if i % 157 < 9:
            z -= 1400 * math.sin(math.pi * (i % 157) / 9)
        traced.append(int(round(z + 0.3 * i)))
    mean = sum(traced) / len(traced)
    roughness = [int(round(t - mean - 0.3 * (i - 2048))) for i, t in enumerate(traced)]
    return struct.pack("<8192h", *(traced + roughness))


os.makedirs(os.path.join(here, "data"), exist_ok=True)
with open(os.path.join(here, "data", "plateau.srt"), "wb") as f:
    f.write(header(16384) + profile())
