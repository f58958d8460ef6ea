#pragma once
// Texts read from files are kept as the bytes that were read; these turn them into what the
// window shows, never back. Free of state; any thread.

#include <QString>
#include <string>

// The most of a lyric line's bytes that the window shows; the store keeps them all.
inline constexpr int kLyricLineShownBytes = 1024;

// A lyric line: UTF-8 when the bytes are valid UTF-8 (a leading byte order mark dropped);
// otherwise GB18030, the encoding Chinese LRC files are most often saved in, where the bytes read
// as Chinese text; else Latin-1, as the rest of Western European files are. Of a longer line, its
// first kLyricLineShownBytes bytes (to the character before).
QString LyricLineForDisplay(const std::string& Bytes);

// A path as the file system gave it, each name decoded as a lyric line is (without its bound),
// so that a GBK name from a Windows archive shows as Chinese rather than as "�". Only for
// showing: file operations keep the bytes.
QString PathForDisplay(const std::string& Path);
