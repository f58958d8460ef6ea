// brevanto-cli split: cuts an MP3 file into consecutive pieces in one walk, each piece the frames
// that cut gives for its range, written as cut writes one.

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "LRCHandle.h"
#include "Mp3Split.h"
#include "TFileStream.h"

namespace {

std::vector<std::int32_t> ParsePoints(const std::string& text) {
  const std::string message =
      "--at-ms needs rising whole numbers of milliseconds above 0, not '" + text + "'";
  std::vector<std::int32_t> points;
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = text.find(',', from);
    const auto value = static_cast<std::int32_t>(cli::ParseIntegerOption(
        text.substr(from, comma == std::string::npos ? std::string::npos : comma - from), 1,
        std::numeric_limits<std::int32_t>::max(), message));
    if (!points.empty() && value <= points.back()) throw cli::UsageError(message);
    points.push_back(value);
    if (comma == std::string::npos) return points;
    from = comma + 1;
  }
}

// A piece from each lyric line's start to the next line's start, the last to the file's end.
std::vector<std::int32_t> LyricStarts(const std::string& fileName) {
  TFileStream in(fileName, TFileStream::fmOpenRead, 0, 0);
  TLyricHandle store;
  store.LoadFromStream(in);
  store.SortByStart();
  std::vector<std::int32_t> starts;
  for (int i = 0; i < store.Count(); ++i) starts.push_back(store.GetItem(i).StartMs);
  if (starts.empty()) throw std::runtime_error("no timed lyric line in " + fileName);
  return starts;
}

std::string PieceName(std::int64_t Index, std::int64_t Count) {
  const std::size_t width = std::max<std::size_t>(3, std::to_string(Count).size());
  std::string number = std::to_string(Index + 1);
  return std::string(width - number.size(), '0') + number + ".mp3";
}

// The destination folder is made when it does not exist yet; its parent must.
void MakeFolder(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0 || errno != ENOENT) return;  // anything else shows on the first piece
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) throw EFCreateError(dir, std::strerror(errno));
}

// A piece without a frame is told on standard error and passed over; the split fails only when
// no piece has one, or when a piece cannot be written.
void WritePieces(TFileStream& source, const TSplitLayout& layout, const std::string& dir) {
  const std::vector<TMp3Piece> pieces = FindMp3Pieces(source, layout, TWalkOptions::InBlocks());
  if (pieces.empty()) throw std::runtime_error("no audio frame starts in any piece's range");
  const std::int64_t count = layout.Count(pieces.back().Index);
  MakeFolder(dir);
  const std::string folder = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  WriteMp3Pieces(
      source, pieces, count, [&](std::int64_t i) { return folder + PieceName(i, count); },
      [&](std::int64_t i) {
        std::cerr << "brevanto-cli split: " << PieceName(i, count) << " skipped: no audio frame starts in ["
                  << layout.StartMs(i) << ", "
                  << (layout.IsLast(i) ? std::string("the end")
                                       : std::to_string(layout.StartMs(i) + layout.LengthMs(i)))
                  << ") ms\n";
      });
}

int RunSplit(const cli::Args& args) {
  std::string mode, value;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--every-ms" || a == "--at-ms" || a == "--lrc") {
      if (!mode.empty()) throw cli::UsageError("give one of --every-ms, --at-ms and --lrc");
      if (i + 1 >= args.size()) throw cli::UsageError(a + " needs a value");
      mode = a;
      value = args[++i];
    } else if (a.size() > 1 && a[0] == '-' && a != "--") {
      throw cli::UsageError("unknown option '" + a + "'");
    } else if (a == "--") {
      files.insert(files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else {
      files.push_back(a);
    }
  }
  if (mode.empty()) throw cli::UsageError("give one of --every-ms, --at-ms and --lrc");
  if (files.size() != 2) throw cli::UsageError("expected SRC and DESTDIR");

  std::optional<TSplitLayout> layout;
  if (mode == "--every-ms") {
    layout = TSplitLayout::Every(static_cast<std::int32_t>(cli::ParseIntegerOption(
        value, 1, std::numeric_limits<std::int32_t>::max(),
        "--every-ms needs a whole number of milliseconds above 0, not '" + value + "'")));
  } else if (mode == "--at-ms") {
    std::vector<std::int32_t> starts = ParsePoints(value);
    starts.insert(starts.begin(), 0);
    layout = TSplitLayout::FromStarts(std::move(starts));
  }
  TFileStream source(files[0], TFileStream::fmOpenRead);
  if (!layout) layout = TSplitLayout::FromStarts(LyricStarts(value));
  WritePieces(source, *layout, files[1]);
  return 0;
}

}  // namespace

BREVANTO_CLI_COMMAND(
    "split", "split SRC DESTDIR (--every-ms N | --at-ms T1,T2,... | --lrc FILE.lrc)",
    "cut SRC in one pass into DESTDIR/001.mp3, 002.mp3, ...: pieces of N ms, pieces between "
    "the points T (from 0 to T1, ..., the last to the end) or one per lyric line (to the next "
    "line's start); each piece is what cut gives for its range; a piece in which no frame "
    "starts is skipped with a note on standard error; exit 1 when no piece has a frame or a "
    "piece cannot be written (the pieces written before it stay)",
    RunSplit, {"--every-ms", "--at-ms", "--lrc"});
