// brevanto-cli split: cuts an MP3 file into consecutive pieces in one walk, each piece the frames
// that cut gives for its range, written as cut writes one.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AtomicFile.h"
#include "CliCommand.h"
#include "LRCHandle.h"
#include "Mp3Split.h"
#include "TFileStream.h"

namespace {

// The message names the point at fault, shortened: the list itself may be very long.
std::vector<std::int32_t> ParsePoints(const std::string& text) {
  std::vector<std::int32_t> points;
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = text.find(',', from);
    const std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    const std::string message = "--at-ms needs rising whole numbers of milliseconds above 0, not '" +
                                (item.size() > 40 ? item.substr(0, 40) + "..." : item) + "' (point " +
                                std::to_string(points.size() + 1) + ")";
    const auto value = static_cast<std::int32_t>(
        cli::ParseIntegerOption(item, 1, std::numeric_limits<std::int32_t>::max(), message));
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

// The destination folder is made when it does not exist yet, with the missing folders above it,
// as mkdir -p makes them.
void MakeFolder(const std::string& dir) {
  struct stat st {};
  if (dir.empty() || ::stat(dir.c_str(), &st) == 0 || errno != ENOENT)
    return;  // anything else shows on the first piece
  const std::size_t end = dir.find_last_not_of('/');
  const std::size_t slash = end == std::string::npos ? std::string::npos : dir.rfind('/', end);
  if (slash != std::string::npos && slash > 0) MakeFolder(dir.substr(0, slash));
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) throw EFCreateError(dir, std::strerror(errno));
}

// A name of a split's numbering, of any width: 001.mp3, 0042.mp3. A folder of such a name is no
// piece (writing over it fails as it always did).
bool IsNumberedName(const std::string& name) {
  const std::size_t digits = name.size() - std::min<std::size_t>(name.size(), 4);
  return digits >= 3 && name.compare(digits, 4, ".mp3") == 0 &&
         std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(digits),
                     [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> NumberedNames(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(std::filesystem::path(dir.empty() ? "." : dir), error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code typeError;
    if (IsNumberedName(name) && it->symlink_status(typeError).type() != std::filesystem::file_type::directory)
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A few names for a message: all of up to three, else the first and the last.
std::string NamesText(const std::vector<std::string>& names) {
  if (names.size() > 3) return names.front() + ", ..., " + names.back();
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// Held for the whole split, so that a second split into the folder is refused rather than mixing
// its pieces with this one's. A folder that cannot be locked (some network file systems) is
// written unlocked.
class TFolderLock {
 public:
  explicit TFolderLock(const std::string& dir)
      : fd_(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(fd_);
      throw std::runtime_error(dir + ": another split is writing into this folder");
    }
  }
  ~TFolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

 private:
  int fd_;
};

// Beyond this many, the pieces without a frame are told in one line.
constexpr std::int64_t kSkipsToldOneByOne = 10;

struct TSplitOptions {
  bool Overwrite = false;  // replace the pieces of an earlier split
  bool Clean = false;      // and remove those of its pieces that this split does not write
};

// A piece without a frame is told on standard error and passed over; the split fails only when
// no piece has one, or when a piece cannot be written. A folder that already holds numbered pieces
// is refused unless they are to be overwritten; those this split does not write then stay and are
// told, or are removed once every piece is written.
void WritePieces(TFileStream& source, const TSplitLayout& layout, const std::string& dir,
                 const TSplitOptions& options) {
  const std::vector<TMp3Piece> pieces = FindMp3Pieces(source, layout, TWalkOptions::InBlocks());
  if (pieces.empty()) throw std::runtime_error("no audio frame starts in any piece's range");
  const std::int64_t count = layout.Count(pieces.back().Index);
  MakeFolder(dir);
  const TFolderLock lock(dir);
  // Left by a split that was killed (a file system without unnamed files): no one writes them now.
  RemoveStaleTempFiles(dir.empty() ? "." : dir, IsNumberedName);

  std::vector<std::string> earlier = NumberedNames(dir);
  if (!earlier.empty() && !options.Overwrite)
    throw std::runtime_error(dir + " already holds pieces of a split (" + NamesText(earlier) +
                             "): give --overwrite to replace them");
  std::vector<std::string> written;
  for (const TMp3Piece& piece : pieces) written.push_back(PieceName(piece.Index, count));
  std::vector<std::string> others;
  std::set_difference(earlier.begin(), earlier.end(), written.begin(), written.end(),
                      std::back_inserter(others));

  const std::string folder = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  const std::int64_t skipped = count - static_cast<std::int64_t>(pieces.size());
  WriteMp3Pieces(
      source, pieces, count, [&](std::int64_t i) { return folder + PieceName(i, count); },
      [&](std::int64_t i) {
        if (skipped > kSkipsToldOneByOne) return;
        std::cerr << "brevanto-cli split: " << PieceName(i, count) << " skipped: no audio frame starts in ["
                  << layout.StartMs(i) << ", "
                  << (layout.IsLast(i) ? std::string("the end")
                                       : std::to_string(layout.StartMs(i) + layout.LengthMs(i)))
                  << ") ms\n";
      });
  if (skipped > kSkipsToldOneByOne)
    std::cerr << "brevanto-cli split: " << skipped
              << " pieces skipped: no audio frame starts in their range\n";
  if (others.empty()) return;
  if (options.Clean) {
    for (const std::string& name : others)
      if (::unlink((folder + name).c_str()) != 0 && errno != ENOENT)
        throw EFCreateError(folder + name, std::strerror(errno));
    std::cerr << "brevanto-cli split: " << others.size() << " pieces of an earlier split removed ("
              << NamesText(others) << ")\n";
  } else {
    std::cerr << "brevanto-cli split: " << others.size() << " pieces of an earlier split kept ("
              << NamesText(others) << "): --clean removes them\n";
  }
}

int RunSplit(const cli::Args& args) {
  std::string mode, value;
  TSplitOptions options;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--every-ms" || a == "--at-ms" || a == "--lrc") {
      if (!mode.empty()) throw cli::UsageError("give one of --every-ms, --at-ms and --lrc");
      if (i + 1 >= args.size()) throw cli::UsageError(a + " needs a value");
      mode = a;
      value = args[++i];
    } else if (a == "--overwrite") {
      options.Overwrite = true;
    } else if (a == "--clean") {
      options.Clean = true;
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
  if (options.Clean && !options.Overwrite) throw cli::UsageError("--clean goes with --overwrite");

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
  WritePieces(source, *layout, files[1], options);
  return 0;
}

}  // namespace

BREVANTO_CLI_COMMAND(
    "split", "split SRC DESTDIR (--every-ms N | --at-ms T1,T2,... | --lrc FILE.lrc) [--overwrite [--clean]]",
    "cut SRC in one pass into DESTDIR/001.mp3, 002.mp3, ...: pieces of N ms, pieces between "
    "the points T (from 0 to T1, ..., the last to the end) or one per lyric line (to the next "
    "line's start); each piece is what cut gives for its range; a piece in which no frame "
    "starts is skipped with a note on standard error; a symbolic link named as a piece is "
    "replaced, not followed; a DESTDIR that already holds numbered pieces is refused unless "
    "--overwrite is given, and the earlier pieces this split does not write are then kept and "
    "told on standard error, or removed with --clean; a second split into DESTDIR while one "
    "runs is refused; exit 1 when no piece has a frame or a piece cannot be written (the "
    "pieces written before it stay)",
    RunSplit, {"--every-ms", "--at-ms", "--lrc"});
