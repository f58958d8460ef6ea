#pragma once
// Sentence times as an LRC file for a person to fill in: what the level scan found, or the lines
// a track already has, one line each, so that the texts can be typed in with any text editor.

#include <cstdint>
#include <string>
#include <vector>

#include "LRCHandle.h"

// One line per item in time order, "[tag]" + its text + CR LF, no header. Every line stands
// alone even where texts repeat (the store's own writer stacks the tags of equal texts, all the
// scan's empty ones on one line). Tags are mm:ss.xx, h:mm:ss.xx from an hour on: the common form
// that other players read too, and that the reader reads back to the same hundredths.
std::string SentenceLrcText(std::vector<TLyricItem> Items);

// Items of empty text at the starts.
std::vector<TLyricItem> SentenceItems(const std::vector<std::int32_t>& StartsMs);

// Creates FileName with Text, whole or not at all, but never in place of a file that is there:
// false, with nothing written, when the name is taken (by anything, a dangling link too).
// \throws EFCreateError when it cannot be created, EWriteError when it cannot be written
bool CreateNewLrcFile(const std::string& FileName, const std::string& Text);
