// brevanto-cli waveform: the chart a loaded track draws for a file, as its column records or as
// the drawn bitmap in a PNG file.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "AtomicFile.h"
#include "CliCommand.h"
#include "TFileStream.h"
#include "TMemoryStream.h"
#include "WaveformRenderer.h"

namespace {

constexpr int kChartHeight = 121;  // the main window's chart
constexpr long kMaxSide = 1 << 20;
// The PNG encoder refuses pictures wider or higher than this (libpng's default user limit).
constexpr int kMaxPngSide = 1000000;

int Side(const std::string& option, const std::string& text) {
  return static_cast<int>(cli::ParseIntegerOption(text, 1, kMaxSide,
                                                  option + " needs a whole number of pixels from 1 to " +
                                                      std::to_string(kMaxSide) + ", not '" + text + "'"));
}

int RunWaveform(const cli::Args& args) {
  bool columnsOnly = false;
  int width = 0;
  int height = kChartHeight;
  bool haveHeight = false;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--columns") {
      columnsOnly = true;
    } else if (a == "--width" || a == "--height") {
      if (i + 1 == args.size()) throw cli::UsageError(a + " needs a value");
      (a == "--width" ? width : height) = Side(a, args[++i]);
      haveHeight = haveHeight || a == "--height";
    } else if (a.size() > 1 && a[0] == '-') {
      throw cli::UsageError("unknown option '" + a + "'");
    } else {
      files.push_back(a);
    }
  }
  if (width == 0) throw cli::UsageError("--width is required");
  if (columnsOnly && (haveHeight || files.size() != 1)) throw cli::UsageError("--columns takes SRC only");
  if (!columnsOnly && files.size() != 2) throw cli::UsageError("expected SRC and OUT.png");
  if (!columnsOnly && (width > kMaxPngSide || height > kMaxPngSide))
    throw cli::UsageError("a PNG chart is at most " + std::to_string(kMaxPngSide) + " pixels wide and high");

  // Kept open, so that an OUT that is SRC itself (however it is named) is refused.
  TFileStream file(files[0], TFileStream::fmOpenRead);
  RequireRoomToLoad(files[0], file.Size());
  auto source = std::make_unique<TMemoryStream>();
  source->CopyFrom(file, file.Size());
  source->SetPosition(0);
  std::int32_t bytesPerPixel = 0;
  if (columnsOnly) {
    const auto columns = ComputeWaveColumns(std::move(source), width, bytesPerPixel);
    std::cout << bytesPerPixel << '\n';
    for (const TSpeakingPeak& c : columns) std::cout << c.LeftLevel << '\t' << c.RightLevel << '\n';
    std::cout.flush();
    if (!std::cout) throw std::runtime_error("cannot write the columns");
    return 0;
  }

  QImage chart(width, height, QImage::Format_RGB32);
  if (chart.isNull())
    throw std::runtime_error("no memory for a chart of " + std::to_string(width) + " x " +
                             std::to_string(height) + " pixels");
  DrawWaveform(std::move(source), width, bytesPerPixel, chart);
  // Undecodable bytes give BytesPerPixel 0: the columns say so themselves, a blank picture would not.
  if (bytesPerPixel == 0) throw std::runtime_error("cannot decode " + files[0]);
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !chart.save(&buffer, "PNG"))
    throw std::runtime_error("cannot encode the chart as PNG");
  WriteFileAtomically(
      files[1], [&](TStream& out) { out.Write(png.constData(), static_cast<std::size_t>(png.size())); },
      &file);
  return 0;
}

}  // namespace

BREVANTO_CLI_COMMAND("waveform",
                     "waveform --width W [--height H] SRC OUT.png | waveform --columns --width W SRC",
                     "the chart of SRC W columns wide as a PNG (121 pixels high unless H), or BytesPerPixel "
                     "and each column's left and right level",
                     RunWaveform, {"--width", "--height"});
