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

// A load asked to stop before its track was made.
struct ELoadCancelled {};

// What a load does before the window's thread takes over, made on any thread: the file's bytes and
// its lyric file's, the chart drawn and its scale. Progress, when given, tells how far the chart's
// decode has come and takes a request to stop.
struct TTrackParts {
  std::unique_ptr<TMemoryStream> Mp3;
  std::unique_ptr<TMemoryStream> Lyrics;
  // The decoding channel the chart was read from, over Mp3's bytes, for the media object's scan;
  // goes before them.
  TAudioHandle Decoding;
  QImage ChartBitmap;
  QImage WaveBitmap;
  std::int32_t ChartPixels = 0;
  std::int32_t BytesPerPixel = 1;

  // \throws EFOpenError, EReadError, ETooLargeError when a file that is there cannot be read; a
  //         runtime error when the chart is too large to make; ELoadCancelled when stopped
  static TTrackParts Load(const std::string& FileName, std::int32_t MilliSecondsPerPixel,
                          std::int32_t MinWidth, std::int32_t Height, TWaveProgress* Progress = nullptr);
};

class TRedAz3Media {
 public:
  // Reads FileName whole, and the LRC file of the same name when there is one; opens the audio
  // object and draws the chart, ChartPixels × Height, never narrower than MinWidth.
  // \throws EFOpenError or EReadError when a file that is there cannot be read; no track is made
  TRedAz3Media(const std::string& FileName, std::int32_t MilliSecondsPerPixel, std::int32_t MinWidth,
               std::int32_t Height);
  // The rest of the load on the thread that will own the track: the audio object made from the
  // parts' bytes and opened (which may start its scan).
  TRedAz3Media(const std::string& FileName, TTrackParts Parts);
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

  // Chart coordinates. Byte positions are 64-bit: x × BytesPerPixel passes 2^31 at 3 h 23 min of
  // 44.1 kHz stereo.
  std::int64_t PixelToBytes(std::int32_t Pixel) const { return std::int64_t{Pixel} * BytesPerPixel; }
  // The pixel a byte position is drawn at, truncating.
  std::int32_t BytesToPixel(std::int64_t Bytes) const;
  // The time a pixel stands for.
  std::int32_t PixelToMs(std::int32_t Pixel) const { return Media->BytesToMs(PixelToBytes(Pixel)); }

  // A mark moved by the keys finer than a pixel keeps its own time; its line stays at the pixel
  // the time falls in. -1: the mark's time is its pixel's.
  std::int32_t AMarkMs = -1;
  std::int32_t BMarkMs = -1;
  // The length of the file's first audio frame, the step the marks move by; 0 until asked for.
  double FrameMs = 0;
  // The time of the start mark (End false) or the end mark.
  std::int32_t MarkMs(bool End) const;
  // Puts a mark at a time, its pixel from the time.
  void SetMarkMs(bool End, std::int32_t Ms);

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
