#!/usr/bin/env bash
# make-mpeg-fixtures.sh - regenerates the MPEG audio fixtures of this folder (mpeg*.mp1/.mp2/.mp3).
# Needs sox, lame, ffmpeg and python3. Run from anywhere; writes beside this script.
# Each file is a tone of a fraction of a second, so it stays a few KB; the one long file (10.5 s
# at 32 kbit/s) is needed for ranges of ten seconds at 44100 Hz.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

tone() {  # tone OUT RATE CHANNELS SECONDS
  sox -D -n -r "$2" -c "$3" -b 16 "$1" synth "$4" sine 440 sine 660 vol 0.5  # no dither: repeatable
}

tone "$tmp/t44s.wav" 44100 2 0.5
tone "$tmp/t44m.wav" 44100 1 0.5
tone "$tmp/t44m10.wav" 44100 1 10.5
tone "$tmp/t22m.wav" 22050 1 0.6
tone "$tmp/t24s.wav" 24000 2 0.6
tone "$tmp/t8m.wav" 8000 1 1.0
tone "$tmp/t11s.wav" 11025 2 0.8
tone "$tmp/t44m03.wav" 44100 1 0.3

L="lame --quiet --noreplaygain"
# MPEG 1 Layer III, CBR with the Info frame lame writes into constant-bitrate files.
$L --resample 44.1 -b 64 --cbr -m j "$tmp/t44s.wav" "$here/mpeg1_l3_stereo_44k_info.mp3"
# The same sound without the Info frame (-t).
$L --resample 44.1 -b 64 --cbr -m j -t "$tmp/t44s.wav" "$here/mpeg1_l3_stereo_44k_noinfo.mp3"
# MPEG 1 Layer III mono VBR: its Xing frame holds the tag at byte 21.
$L --resample 44.1 -V 5 -m m "$tmp/t44m.wav" "$here/mpeg1_l3_mono_vbr_xing.mp3"
# Long enough for the 10-second ranges: 32 kbit/s mono, no Info frame.
$L --resample 44.1 -b 32 --cbr -m m -t "$tmp/t44m10.wav" "$here/mpeg1_l3_mono_44k_10s.mp3"
# MPEG 2 and MPEG 2.5 Layer III, CBR with Info frames (tag at byte 13 for mono, 21 for stereo).
$L --resample 22.05 -b 64 --cbr -m m "$tmp/t22m.wav" "$here/mpeg2_l3_22k_mono.mp3"
$L --resample 24 -b 64 --cbr -m j "$tmp/t24s.wav" "$here/mpeg2_l3_24k_stereo.mp3"
$L --resample 8 -b 24 --cbr -m m "$tmp/t8m.wav" "$here/mpeg25_l3_8k_mono.mp3"
$L --resample 11.025 -b 32 --cbr -m j "$tmp/t11s.wav" "$here/mpeg25_l3_11k_stereo.mp3"
# ID3v1 tag at the end (128 bytes from "TAG").
$L --resample 44.1 -b 64 --cbr -m j -t --id3v1-only --tt "Tone" --ta "Brevanto" "$tmp/t44s.wav" "$here/mpeg1_l3_id3v1.mp3"
# Free format: bitrate index 0 in every header, 40 kbit/s that only the frames' spacing tells.
$L --resample 44.1 --freeformat -b 40 -m m -t "$tmp/t44m03.wav" "$here/mpeg1_l3_freeformat.mp3"

# Layer II through ffmpeg's own encoder, raw frames without any tag.
FF="ffmpeg -v error -y -fflags +bitexact -flags:a +bitexact"
$FF -i "$tmp/t44s.wav" -c:a mp2 -b:a 128k -f mp2 "$here/mpeg1_l2_stereo.mp2"
$FF -i "$tmp/t24s.wav" -ac 1 -c:a mp2 -b:a 48k -f mp2 "$here/mpeg2_l2_24k_mono.mp2"

# Layer I (no common encoder): frames written directly, with a 200 Hz tone carried by subband 0
# (a sine sampled at the subband rate, 6 bits a sample) and silence in the other 31 subbands.
python3 - "$here" <<'PY'
import sys, os, math
here = sys.argv[1]

def layer1_code(v, nb):
    # Inverse of the Layer I requantisation: s = 2^nb / (2^nb - 1) * (f + 2^(1 - nb)), where f is
    # the code read as a two's-complement fraction after its top bit is inverted.
    f = v * ((1 << nb) - 1) / (1 << nb) - 2.0 ** (1 - nb)
    q = max(-(1 << (nb - 1)), min((1 << (nb - 1)) - 1, round(f * (1 << (nb - 1)))))
    code = (q & ((1 << nb) - 1)) ^ (1 << (nb - 1))
    return min(code, (1 << nb) - 2)   # the all-ones code is forbidden

class Bits:
    def __init__(self): self.v, self.n = 0, 0
    def put(self, value, bits): self.v = (self.v << bits) | (value & ((1 << bits) - 1)); self.n += bits
    def bytes(self, length):
        pad = length * 8 - self.n
        assert pad >= 0
        return (self.v << pad).to_bytes(length, "big")

def layer1(path, version_bits, rate_index, rate, bitrate_index, kbps, channels, frames):
    mode = 0 if channels == 2 else 3
    out = bytearray()
    rest = 0
    slots_num = 12 * kbps * 1000
    for i in range(frames):
        # Padding as an encoder sets it: one extra slot whenever the fractions add up to one.
        base = slots_num // rate
        rest += slots_num % rate
        pad = 0
        if rest >= rate:
            rest -= rate
            pad = 1
        length = (base + pad) * 4
        b = Bits()
        b.put(0x7FF, 11); b.put(version_bits, 2); b.put(3, 2); b.put(1, 1)   # sync, version, layer I, no CRC
        b.put(bitrate_index, 4); b.put(rate_index, 2); b.put(pad, 1); b.put(0, 1)
        b.put(mode, 2); b.put(0, 2); b.put(0, 1); b.put(0, 1); b.put(0, 2)
        alloc = 5   # 6 bits per sample in subband 0
        for sb in range(32):
            for ch in range(channels):
                b.put(alloc if sb == 0 else 0, 4)
        for ch in range(channels):
            b.put(6, 6)   # scalefactor index 6: 2 * 2^(-6/3) = 0.5
        for s in range(12):
            m = i * 12 + s   # subband sample number; subband 0 runs at rate / 32
            code = layer1_code(0.8 * math.sin(2 * math.pi * 200 * m * 32 / rate), 6)
            for sb in range(32):
                for ch in range(channels):
                    if sb == 0:
                        b.put(code, 6)
        out += b.bytes(length)
    with open(os.path.join(here, path), "wb") as f:
        f.write(out)

# MPEG 1 Layer I, 44100 Hz stereo, 128 kbit/s: 34 or 35 slots (136 or 140 bytes), 57 frames.
layer1("mpeg1_l1_stereo_44k.mp1", 3, 0, 44100, 4, 128, 2, 57)
# MPEG 2 Layer I, 22050 Hz mono, 64 kbit/s (lower-sampling-frequency table): 34 or 35 slots, 29 frames.
layer1("mpeg2_l1_22k_mono.mp1", 2, 0, 22050, 4, 64, 1, 29)
PY

# ID3v2 tags, trailing garbage and a cut-short frame, built from the no-Info CBR file.
python3 - "$here" <<'PY'
import sys, os
here = sys.argv[1]
src = open(os.path.join(here, "mpeg1_l3_stereo_44k_noinfo.mp3"), "rb").read()

def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])

def id3v2(body_size):
    title = b"\x00Tone"                       # TIT2, ISO-8859-1
    frame = b"TIT2" + len(title).to_bytes(4, "big") + b"\x00\x00" + title
    body = frame + bytes(body_size - len(frame))  # the rest is padding
    return b"ID3\x03\x00\x00" + syncsafe(body_size) + body

def write(name, data):
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)

# A tag of body size 4096: the first frame is at byte 4106.
write("mpeg1_l3_id3v2_4k.mp3", id3v2(4096) + src)

# Frame offsets of the CBR source (64 kbit/s at 44100 Hz: 208 or 209 bytes).
def frames(data):
    pos, out = 0, []
    while pos + 4 <= len(data) and data[pos] == 0xFF:
        pad = (data[pos + 2] >> 1) & 1
        length = int(1152 / 8 * 64 * 1000 / 44100) + pad
        out.append((pos, length))
        pos += length
    return out

fr = frames(src)
assert fr[-1][0] + fr[-1][1] == len(src), "unexpected CBR layout"
# A tag larger than a 64 KiB read buffer (66000 bytes of body) before 6 frames and the 4 header
# bytes of a seventh, which as the file's last 4 bytes never start an item.
write("mpeg1_l3_id3v2_66k.mp3", id3v2(66000) + src[:fr[6][0] + 4])
# Garbage between frames, in groups of four bytes without 0xFF: 8 bytes after frame 2, 20 after
# frame 5, 4 before the first frame.
parts = [b"JUNK"]
for i, (pos, length) in enumerate(fr):
    parts.append(src[pos:pos + length])
    if i == 2:
        parts.append(b"\x00\x01garbag")
    if i == 5:
        parts.append(b"not an mpeg frame!!.")
write("mpeg1_l3_garbage.mp3", b"".join(parts))
# The last frame cut short by 100 bytes.
write("mpeg1_l3_truncated.mp3", src[:-100])

# A VBRI frame (as Fraunhofer encoders write; no common encoder here does) in front of the frames:
# the stream's own header without padding, zero side information, and at byte 36 the tag with
# version 1, delay 0, quality 75, the file's bytes and frames, and a table of each frame's size.
vbri = bytearray(208)
vbri[0:4] = bytes([src[0], src[1], src[2] & ~0x02, src[3]])
table = b"".join(length.to_bytes(2, "big") for _, length in fr)
vbri[36:36 + 26] = (b"VBRI" + (1).to_bytes(2, "big") + (0).to_bytes(2, "big") + (75).to_bytes(2, "big")
                    + (len(vbri) + len(src)).to_bytes(4, "big") + len(fr).to_bytes(4, "big")
                    + len(fr).to_bytes(2, "big") + (1).to_bytes(2, "big") + (2).to_bytes(2, "big")
                    + (1).to_bytes(2, "big"))
vbri[62:62 + len(table)] = table
write("mpeg1_l3_stereo_44k_vbri.mp3", bytes(vbri) + src)
PY

ls -l "$here"/mpeg*
