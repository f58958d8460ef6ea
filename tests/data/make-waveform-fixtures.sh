#!/usr/bin/env bash
# make-waveform-fixtures.sh - regenerates the fixtures of the WAV export and the waveform chart
# (export_*.mp3, waveform_*.mp3). Needs sox and lame.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

L="lame --quiet --noreplaygain -t --resample 44.1 --cbr"
# Long enough for a 2-second range with room after it: 3 s of stereo at 32 kbit/s.
sox -D -n -r 44100 -c 2 -b 16 "$tmp/stereo3.wav" synth 3 sine 440 sine 660 vol 0.5
$L -b 32 -m j "$tmp/stereo3.wav" "$here/export_stereo_44k_3s.mp3"
# A quiet tone (peaks near 3300 of 32768) whose chart is scaled up.
sox -D -n -r 44100 -c 2 -b 16 "$tmp/quiet.wav" synth 1 sine 500 vol 0.1
$L -b 32 -m j "$tmp/quiet.wav" "$here/waveform_quiet_tone.mp3"
ls -l "$here"/export_*.mp3 "$here"/waveform_*.mp3
