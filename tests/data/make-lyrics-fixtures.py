#!/usr/bin/env python3
# Writes the LRC fixtures that are made rather than kept by hand, byte for byte (see README.md).
import os

here = os.path.dirname(os.path.abspath(__file__))

# LF line ends alone, UTF-8 texts, untagged lines between and after tagged ones, and the time tags
# other programs write: one and three digit fractions, minutes past 99.
lf_utf8 = ("[ti:Lecture]\n[ar:Brevanto]\n\n[00:01.5]Welcome\nan untagged line\n"
           "[00:02.50]\u4f60\u597d\n[00:09.010]Nine\n[00:10.500]Ten and a half\n"
           "[120:00.00]Two hours in\ntrailing untagged\n")
with open(os.path.join(here, "lyrics_lf_utf8.lrc"), "wb") as f:
    f.write(lf_utf8.encode("utf-8"))
