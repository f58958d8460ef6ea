#include "TRedAz3Media.h"

#include <QCoreApplication>
#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "AudioHandle.h"
#include "ChannelTimes.h"
#include "TMemoryStream.h"

namespace {

bool FileExists(const std::string& name) {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::path(name), error);
}

// What a refused chart says, in the window's language.
QString ChartTooLargeText(std::int32_t Width, std::int32_t Height) {
  return QCoreApplication::translate(
             "TfrmMain", "波形图太大（%1 × %2像素），无法显示：请在设置中选用更大的每像素毫秒数。")
      .arg(Width)
      .arg(Height);
}

// Each track holds two bitmaps of the chart. A bitmap past what Qt makes (2 GiB), or two that the
// memory cannot hold, are refused before anything is allocated, rather than drawn as an empty chart.
void RequireRoomForChart(std::int32_t Width, std::int32_t Height) {
  const std::uint64_t bitmapBytes =
      std::uint64_t(std::max(Width, 1)) * std::uint64_t(std::max(Height, 1)) * 4;
  const auto available = AvailableMemoryBytes();
  if (bitmapBytes > std::uint64_t{INT_MAX} || (available && 2 * bitmapBytes > *available))
    throw std::runtime_error(ChartTooLargeText(Width, Height).toStdString());
}

}  // namespace

std::string TRedAz3Media::WithoutExtension(const std::string& FileName) {
  const std::size_t slash = FileName.rfind('/');
  const std::size_t dot = FileName.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return FileName;
  return FileName.substr(0, dot);
}

std::string TRedAz3Media::LyricFileName(const std::string& FileName) {
  return WithoutExtension(FileName) + ".lrc";
}

TTrackParts TTrackParts::Load(const std::string& FileName, std::int32_t MilliSecondsPerPixel,
                              std::int32_t MinWidth, std::int32_t Height, TWaveProgress* Progress) {
  TTrackParts parts;
  parts.Lyrics = std::make_unique<TMemoryStream>();
  const std::string lyricName = TRedAz3Media::LyricFileName(FileName);
  if (FileExists(lyricName)) parts.Lyrics->LoadFromFile(lyricName);
  parts.Mp3 = std::make_unique<TMemoryStream>();
  // Held once: the renderer, the media object and its scan all read these bytes.
  parts.Mp3->LoadFromFile(FileName);
  if (Progress != nullptr && Progress->Stop.load()) throw ELoadCancelled{};

  // One decoding channel over the bytes the media object takes over: it measures the length, as the
  // media object will (a decoding channel reckons its times from the same decoded format as the
  // playback stream), and the chart is read from it; the renderer only reads the bytes, so it needs
  // no copy of its own.
  const auto& bytes = parts.Mp3->Bytes();
  // A file that does not decode has no channel: its length counts as 0 and its chart is black.
  parts.Decoding.Reset(
      AudioLib::StreamCreateFile(true, bytes.data(), 0, bytes.size(), AudioLib::kStreamDecode));
  const TAudioHandle& decoding = parts.Decoding;
  const std::int32_t lengthMs = decoding ? std::max(AudioLib::ChannelLengthMs(decoding.Get()), 0) : 0;
  parts.ChartPixels = std::max(lengthMs / MilliSecondsPerPixel, MinWidth);
  RequireRoomForChart(parts.ChartPixels, Height);
  // Both bitmaps are made before either is drawn and get every pixel in one pass: the waveform
  // bitmap is a bitmap of its own, so the first tick does not pay for a detach.
  parts.ChartBitmap = QImage(parts.ChartPixels, Height, QImage::Format_RGB32);
  parts.WaveBitmap = QImage(parts.ChartPixels, Height, QImage::Format_RGB32);
  if (parts.ChartBitmap.isNull() || parts.WaveBitmap.isNull())
    throw std::runtime_error(ChartTooLargeText(parts.ChartPixels, Height).toStdString());
  try {
    TAudioMedia::DrawWaveform(decoding.Get(), *parts.Mp3, parts.ChartBitmap.width(), parts.BytesPerPixel,
                              parts.ChartBitmap, &parts.WaveBitmap, Progress);
  } catch (const EWaveStopped&) {
    throw ELoadCancelled{};
  }
  if (parts.BytesPerPixel == 0) parts.BytesPerPixel = 1;
  return parts;
}

TRedAz3Media::TRedAz3Media(const std::string& FileName, std::int32_t MilliSecondsPerPixel,
                           std::int32_t MinWidth, std::int32_t Height)
    : TRedAz3Media(FileName, TTrackParts::Load(FileName, MilliSecondsPerPixel, MinWidth, Height)) {}

TRedAz3Media::TRedAz3Media(const std::string& FileName, TTrackParts Parts)
    : FileName(FileName),
      ChartBitmap(std::move(Parts.ChartBitmap)),
      WaveBitmap(std::move(Parts.WaveBitmap)),
      ChartPixels(Parts.ChartPixels),
      BytesPerPixel(Parts.BytesPerPixel) {
  Media = std::make_unique<TAudioMedia>(std::move(Parts.Mp3), std::move(Parts.Lyrics));
  Media->SetDecodingChannel(std::move(Parts.Decoding));
  Media->Open();
  // The time of a pixel rises with it: the last one not past the audio's length.
  const std::int32_t lengthMs = Media->GetLengthMs();
  std::int32_t low = 0, high = ChartPixels;
  while (low < high) {
    const std::int32_t mid = low + (high - low + 1) / 2;
    if (PixelToMs(mid) <= lengthMs)
      low = mid;
    else
      high = mid - 1;
  }
  AudioPixels = low;
}

std::int32_t TRedAz3Media::BytesToPixel(std::int64_t Bytes) const {
  const std::int64_t pixel = Bytes / std::max(BytesPerPixel, 1);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(pixel, INT32_MIN, INT32_MAX));
}

std::int32_t TRedAz3Media::MarkMs(bool End) const {
  const std::int32_t pixel = End ? BPoint : APoint;
  const std::int32_t fine = End ? BMarkMs : AMarkMs;
  // A fine time stands only while the mark is still at its pixel.
  if (fine >= 0 && BytesToPixel(Media->MsToBytes(fine)) == pixel) return fine;
  return PixelToMs(pixel);
}

void TRedAz3Media::SetMarkMs(bool End, std::int32_t Ms) {
  (End ? BPoint : APoint) = BytesToPixel(Media->MsToBytes(Ms));
  (End ? BMarkMs : AMarkMs) = Ms;
}

TRedAz3Media::~TRedAz3Media() {
  Media.reset();
  ChartBitmap = QImage();
  WaveBitmap = QImage();
}

QRegion TRedAz3Media::RestoreChart() {
  const QRegion restored = DrawnRegion;
  for (const QRect& rect : restored) {
    const QRect r = rect & ChartBitmap.rect();
    if (r.isEmpty()) continue;
    const std::size_t offset = static_cast<std::size_t>(r.x()) * 4;
    const std::size_t count = static_cast<std::size_t>(r.width()) * 4;
    for (int y = r.top(); y <= r.bottom(); ++y)
      std::memcpy(ChartBitmap.scanLine(y) + offset, WaveBitmap.constScanLine(y) + offset, count);
  }
  DrawnRegion = QRegion();
  return restored;
}

void TRedAz3Media::RestoreWholeChart() {
  std::memcpy(ChartBitmap.bits(), WaveBitmap.constBits(),
              static_cast<std::size_t>(ChartBitmap.sizeInBytes()));
  DrawnRegion = QRegion();
  BandRect = QRect();
}
