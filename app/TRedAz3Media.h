#pragma once
// A loaded track: one MP3 file made ready for the window. Its bytes and lyrics held in an audio
// object that plays them, the waveform chart of the whole file in a bitmap, the start and end
// marks set on the chart, and the numbers that map chart pixels to byte positions. Built in one
// step from a file name; afterwards only the marks and the lines drawn over the chart change.
// Owned by one of the window's track slots; window thread.

#include <QImage>
#include <QRegion>
#include <cstdint>
#include <memory>
#include <string>

#include "TAudioMedia.h"

class TRedAz3Media {
 public:
  // Reads FileName whole, and the LRC file of the same name when there is one; opens the audio
  // object and draws the chart, ChartPixels × Height, never narrower than MinWidth.
  // \throws EFOpenError or EReadError when a file that is there cannot be read; no track is made
  TRedAz3Media(const std::string& FileName, std::int32_t MilliSecondsPerPixel, std::int32_t MinWidth,
               std::int32_t Height);
  // Frees the audio object (which stops its playback and its scan), then both bitmaps.
  ~TRedAz3Media();
  TRedAz3Media(const TRedAz3Media&) = delete;
  TRedAz3Media& operator=(const TRedAz3Media&) = delete;

  std::int32_t APoint = -1;  // start mark, chart pixels; -1 unset
  std::int32_t BPoint = -1;  // end mark, chart pixels; -1 unset
  std::string FileName;
  std::unique_ptr<TAudioMedia> Media;
  QImage ChartBitmap;  // the chart as shown: the waveform with the last tick's lines over it
  QImage WaveBitmap;   // the waveform alone, never drawn on
  std::int32_t ChartPixels = 0;
  std::int32_t BytesPerPixel = 1;
  // The last pixel that still lies in the audio: a short file's chart is wider than its audio,
  // and a mark past it would stand past the end.
  std::int32_t AudioPixels = 0;

  // Where the last tick drew over the waveform. Restoring these rectangles from WaveBitmap gives
  // the same pixels as copying the whole bitmap, at the cost of a few columns.
  QRegion DrawnRegion;
  // The band between the marks as the chart holds it, outside DrawnRegion: it stays over ticks
  // and goes only when the marks move. Empty when there is none.
  QRect BandRect;
  // Puts the waveform back where the last tick drew and returns that region.
  QRegion RestoreChart();
  // Copies the whole waveform over the chart, as when nothing is known of the last tick.
  void RestoreWholeChart();

  // The lyric file beside an MP3 file: its name with the last extension replaced by ".lrc".
  static std::string LyricFileName(const std::string& FileName);
  // A file's name without its last extension, folder kept: /music/my.song.mp3 gives /music/my.song.
  static std::string WithoutExtension(const std::string& FileName);
};
