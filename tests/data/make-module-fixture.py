#!/usr/bin/env python3
"""make-module-fixture.py - writes module_square.mod beside this script: a 4-channel ProTracker
module (M.K.) with one looped 64-byte square sample, one pattern of 64 rows and a note on row 0,
so it plays 64 rows x 6 ticks x 20 ms = 7.68 s at the default speed and tempo."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
sample = bytes([0x60] * 32 + [0xA0] * 32)  # signed 8-bit square, +96 / -96

out = bytearray(b"brevanto square".ljust(20, b"\0"))
for i in range(31):
    if i == 0:
        # name, length in words, finetune, volume, loop start and loop length in words
        out += b"square".ljust(22, b"\0") + struct.pack(">HBBHH", len(sample) // 2, 0, 64, 0, len(sample) // 2)
    else:
        out += bytes(22) + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
out += bytes([1, 127]) + bytes(128) + b"M.K."
pattern = bytearray(64 * 4 * 4)
period = 428  # C-2
pattern[0:4] = bytes([(1 & 0xF0) | (period >> 8), period & 0xFF, (1 & 0x0F) << 4, 0])
out += pattern + sample
with open(os.path.join(here, "module_square.mod"), "wb") as f:
    f.write(out)
