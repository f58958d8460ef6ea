#!/usr/bin/env bash
# make-level-fixtures.sh - regenerates the level fixtures of this folder (levels_*.mp3): a
# full-scale square, digital silence and a tone on the left channel only. Needs sox and lame.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

L="lame --quiet --noreplaygain -t"
# Full scale (normalised to 0 dBFS): the encoded square overshoots and the decoder clips it to -32768 and 32767.
sox -D -n -r 44100 -c 2 -b 16 "$tmp/square.wav" synth 0.3 square 441 gain -n 0 2>/dev/null
$L -b 320 --cbr -m s "$tmp/square.wav" "$here/levels_square_fullscale.mp3"
# Digital silence decodes to exact zeros.
sox -D -n -r 44100 -c 2 -b 16 "$tmp/silence.wav" trim 0 0.25
$L --resample 44.1 -b 32 --cbr -m s "$tmp/silence.wav" "$here/levels_silence.mp3"
# A tone on the left channel, the right one silent; plain stereo (-m s) keeps the channels apart.
sox -D -n -r 44100 -c 2 -b 16 "$tmp/left.wav" synth 0.3 sine 1000 vol 0.5 remix 1 0
$L -b 128 --cbr -m s "$tmp/left.wav" "$here/levels_left_tone.mp3"
ls -l "$here"/levels_*
