#!/usr/bin/env bash
# make-player-ready-sources.sh DIR - makes, at test time, the sources of the player-ready piece
# tests in DIR: the same 8.4 s of espeak-ng speech (with a plucked chord beside it in the stereo
# ones) in the formats a learner meets. Needs espeak-ng, sox and lame; nothing is committed.
set -euo pipefail
out=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
espeak-ng -v en -s 160 -w "$tmp/s.wav" \
  "The quick brown fox jumps over the lazy dog. She sells sea shells by the sea shore. Peter Piper picked a peck of pickled peppers."
sox "$tmp/s.wav" -r 22050 -c 1 "$tmp/s22.wav"
sox "$tmp/s.wav" -r 44100 -c 1 "$tmp/s44.wav"
sox "$tmp/s.wav" -r 8000 -c 1 "$tmp/s8.wav"
sox -n -r 44100 -c 1 "$tmp/pluck.wav" synth "$(soxi -D "$tmp/s44.wav")" pluck C3 pluck E4 pluck G4 tremolo 3 60 vol 0.4
sox -M "$tmp/s44.wav" "$tmp/pluck.wav" "$tmp/st44.wav"
L="lame --quiet --noreplaygain"
$L -b 32 --cbr -m m "$tmp/s22.wav" "$out/speech_mpeg2_32k_mono.mp3"    # MPEG 2, 22050 Hz
$L -b 64 --cbr -m m "$tmp/s44.wav" "$out/mpeg1_64k_mono.mp3"
$L -b 128 --cbr -m j "$tmp/st44.wav" "$out/cbr128_stereo.mp3"
$L -V2 -m j "$tmp/st44.wav" "$out/vbr_v2_stereo.mp3"
$L -b 16 --cbr -m m "$tmp/s8.wav" "$out/mpeg25_8k_mono.mp3"            # MPEG 2.5
$L -t -b 96 --cbr -m j "$tmp/st44.wav" "$out/nolame_96k_stereo.mp3"    # no Info frame (32000 Hz)
