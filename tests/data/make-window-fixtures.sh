#!/usr/bin/env bash
# make-window-fixtures.sh - regenerates the main window's long fixtures (window_*.mp3). Needs sox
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

# Three minutes at 11025 Hz, where a 20 ms scan step is 220 samples (19.955 ms): a 2 s tone every
# 6 s from 0.5 s, so the scan starts a sentence at each of the 30 tones.
sox -D -n -r 11025 -c 1 -b 16 "$tmp/lead.wav" trim 0 0.5
sox -D -n -r 11025 -c 1 -b 16 "$tmp/tone.wav" synth 2 sine 440 vol 0.5
sox -D -n -r 11025 -c 1 -b 16 "$tmp/rest.wav" trim 0 4
cycles=()
for i in $(seq 1 30); do cycles+=("$tmp/tone.wav" "$tmp/rest.wav"); done
sox -D "$tmp/lead.wav" "${cycles[@]}" "$tmp/bursts.wav"
lame --quiet --noreplaygain -t --resample 11.025 -b 8 --cbr -m m "$tmp/bursts.wav" "$here/window_bursts_11k_3min.mp3"
ls -l "$here"/window_*.mp3
