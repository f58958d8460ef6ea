#!/usr/bin/env bash
# make-speech-fixtures.sh - regenerates the speech fixtures of this folder (speech_*.mp3): sentences
# spoken by espeak-ng, cut to their first and last loud sample, laid out with pauses of known
# length. Needs espeak-ng, sox and lame.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# say NAME TEXT - the sentence without espeak's own silence before and after it.
say() {
  espeak-ng -v en -s 150 -w "$tmp/$1.raw.wav" "$2"
  sox "$tmp/$1.raw.wav" "$tmp/$1.wav" silence 1 0.01 1% reverse silence 1 0.01 1% reverse
}
# slot NAME SECONDS - the sentence followed by silence up to SECONDS in all.
slot() {
  local d
  d=$(soxi -D "$tmp/$1.wav")
  sox "$tmp/$1.wav" "$tmp/$1.slot.wav" pad 0 "$(echo "$2 - $d" | bc -l)"
}
# gap NAME SECONDS OUT - the sentence followed by SECONDS of silence.
gap() { sox "$tmp/$1.wav" "$tmp/$3.wav" pad 0 "$2"; }
L="lame --quiet --noreplaygain -b 32 --cbr -m m"

say a "The quick brown fox jumps over the lazy dog."
say b "She sells sea shells by the sea shore."
say c "Peter Piper picked a peck of pickled peppers."
sox -n -r 22050 -c 1 -b 16 "$tmp/lead.wav" trim 0 0.5

# Three sentences starting at 0.5 s, 6.5 s and 12.5 s: slots of 6 s, each pause longer than 1.5 s.
for s in a b c; do slot "$s" 6; done
sox "$tmp/lead.wav" "$tmp/a.slot.wav" "$tmp/b.slot.wav" "$tmp/c.slot.wav" "$tmp/long.wav"
$L "$tmp/long.wav" "$here/speech_long_pauses.mp3"

# Eight sentences (a b c a b c a b) with pauses of 0.3 s, except 0.44 s after the fourth: no
# pause reaches 500 ms. With the lengths printed below the onsets are at 0.5, 3.646, 6.162, 9.034,
# 12.320, 14.836, 17.708 and 20.854 s; the file is 23.07 s long.
gap a 0.3 a3; gap b 0.3 b3; gap c 0.3 c3; gap a 0.44 a4
sox "$tmp/lead.wav" "$tmp/a3.wav" "$tmp/b3.wav" "$tmp/c3.wav" "$tmp/a4.wav" \
    "$tmp/b3.wav" "$tmp/c3.wav" "$tmp/a3.wav" "$tmp/b.wav" "$tmp/short.wav"
$L "$tmp/short.wav" "$here/speech_short_pauses.mp3"

# Five sentences (a b c a b) in slots of 6 s: speech starts at 0.5, 6.5, 12.5, 18.5 and 24.5 s.
sox "$tmp/lead.wav" "$tmp/a.slot.wav" "$tmp/b.slot.wav" "$tmp/c.slot.wav" "$tmp/a.slot.wav" \
    "$tmp/b.slot.wav" "$tmp/five.wav"
$L "$tmp/five.wav" "$here/speech_five_sentences.mp3"

for s in a b c; do echo "$s: $(soxi -D "$tmp/$s.wav") s"; done
ls -l "$here"/speech_*
