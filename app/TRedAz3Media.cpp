#include "TRedAz3Media.h"

#include <QCoreApplication>
#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <stdexcept>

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

TRedAz3Media::TRedAz3Media(const std::string& FileName, std::int32_t MilliSecondsPerPixel,
                           std::int32_t MinWidth, std::int32_t Height)
    : FileName(FileName) {
  auto lyrics = std::make_unique<TMemoryStream>();
  const std::string lyricName = LyricFileName(FileName);
  if (FileExists(lyricName)) lyrics->LoadFromFile(lyricName);
  auto mp3 = std::make_unique<TMemoryStream>();
  // Held three times at once at most: this load, the renderer's copy and the media object's own
  // (with its scan's copy once this one is gone, until the scan ends); two once the chart is drawn,
  // and one, the media object's, once the scan has ended too.
  mp3->LoadFromFile(FileName, 3);
  auto rendererCopy = std::make_unique<TMemoryStream>(mp3->Bytes());  // one copy at memory speed
  mp3->SetPosition(0);

  Media = std::make_unique<TAudioMedia>(std::move(mp3), std::move(lyrics));
  Media->Open();

  ChartPixels = Media->GetLengthMs() / MilliSecondsPerPixel;
  if (ChartPixels < MinWidth) ChartPixels = MinWidth;
  RequireRoomForChart(ChartPixels, Height);
  ChartBitmap = QImage(ChartPixels, Height, QImage::Format_RGB32);
  if (ChartBitmap.isNull()) throw std::runtime_error(ChartTooLargeText(ChartPixels, Height).toStdString());
  ChartBitmap.fill(Qt::black);
  TAudioMedia::DrawWaveform(std::move(rendererCopy), ChartBitmap.width(), BytesPerPixel, ChartBitmap);
  WaveBitmap = ChartBitmap.copy();  // a copy of its own: the first tick must not pay for the detach
  if (BytesPerPixel == 0) BytesPerPixel = 1;
  // The time of a pixel rises with it: the last one not past the audio's length.
  const std::int32_t lengthMs = Media->GetLengthMs();
  std::int32_t low = 0, high = ChartPixels;
  while (low < high) {
    const std::int32_t mid = low + (high - low + 1) / 2;
    if (Media->BytesToMs(static_cast<std::int32_t>(
            std::min<std::int64_t>(std::int64_t{mid} * BytesPerPixel, INT32_MAX))) <= lengthMs)
      low = mid;
    else
      high = mid - 1;
  }
  AudioPixels = low;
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
}
