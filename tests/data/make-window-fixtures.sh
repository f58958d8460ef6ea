#!/usr/bin/env bash
# make-window-fixtures.sh - regenerates the main window's long fixture (window_*.mp3). Needs sox
# and lame.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# 80 s of tones that change every 4 s, so the chart has a shape; small at 8000 Hz mono 8 kbit/s.
parts=()
for i in $(seq 0 19); do
  sox -D -n -r 8000 -c 1 -b 16 "$tmp/t$i.wav" synth 4 sine $((200 + 40 * i)) vol 0.$((2 + i % 7))
  parts+=("$tmp/t$i.wav")
done
sox -D "${parts[@]}" "$tmp/tones.wav"
lame --quiet --noreplaygain -t -b 8 --cbr -m m "$tmp/tones.wav" "$here/window_tones_80s.mp3"
ls -l "$here"/window_*.mp3
