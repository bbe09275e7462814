#!/usr/bin/env python3
"""Writes the seed corpora of the results-reply and profile-decoding fuzz
targets into corpus/results_reply_fuzz/ and corpus/decode_profile_fuzz/ beside
this script. The seeds are checked in; run this only to change them."""
import math
import os
import random
import struct

here = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(here, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(bytes(data))


def results_reply(command, date=(24, 3, 14, 9, 26, 53), n=1302, m=5):
    b = bytearray(332)
    b[0:4] = b"\x24\x16\xCC\xEE"
    struct.pack_into("<H", b, 4, len(b))
    b[6] = command
    b[14:20] = bytes(date)
    # Ra Rz Rq Rt Rp Rv R3z R3y RzJIS (nm), Sk Rku (thousandths), Sm S (um)
    values = [812, 5204, 1033, 7311, 2600, 2604, 3977, 4410, 4987, -212, 3140, 61, 18]
    for i, v in enumerate(values):
        struct.pack_into("<i", b, 22 + 4 * i, v)
    for i in range(100):
        struct.pack_into("<H", b, 74 + 2 * i, min(1000, round(1000 * (i / 99) ** 1.5)))
    if command == 0xA2:
        b[276:280] = bytes([1, 4, 1, 2])
    struct.pack_into("<HH", b, 280, m, n)
    # Rpc (tenths), Rk Rpk Rvk (nm), mr1 mr2 (tenths), RyJIS Rmax (nm)
    for i, v in enumerate([163, 2441, 712, 1090, 83, 874, 5204, 6120]):
        struct.pack_into("<i", b, 298 + 4 * i, v)
    return b


write("results_reply_fuzz", "measured", results_reply(0xA0))
write("results_reply_fuzz", "stored", results_reply(0xA2))
write("results_reply_fuzz", "stored-30-february", results_reply(0xA2, date=(24, 2, 30, 9, 0, 13)))
write("results_reply_fuzz", "huge-geometry", results_reply(0xA0, n=65535, m=0))
write("results_reply_fuzz", "cut-short", results_reply(0xA0)[:41])


def profile_input(count, n, m, unit, seed=5):
    rng = random.Random(seed)
    samples = []
    for i in range(4096):  # traced: tilt, waviness, roughness, a few deep valleys
        v = 0.4 * i - 800 + 300 * math.sin(i / 350) + rng.gauss(0, 60)
        if rng.random() < 0.02:
            v -= rng.uniform(0, 700)
        samples.append(int(max(-32768, min(32767, round(v)))))
    for i in range(4096):  # the tester's roughness profile
        samples.append(int(round(rng.gauss(0, 60))))
    head = struct.pack("<iii", count, n, m) + bytes([unit])
    return head + b"".join(struct.pack("<h", s) for s in samples)


write("decode_profile_fuzz", "complete", profile_input(16384, 1302, 5, 0))
write("decode_profile_fuzz", "block-lost-english", profile_input(15360, 1302, 0, 1))
write("decode_profile_fuzz", "most-evaluated", profile_input(16384, 3277, 5, 0)[:2061])
write("decode_profile_fuzz", "huge-n", profile_input(16384, 65535, 5, 0)[:13])
write("decode_profile_fuzz", "negative-count", struct.pack("<iii", -4, 1302, 2) + b"\x00")
