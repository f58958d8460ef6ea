// Cuts arbitrary bytes as an MP3 file on disk: written to a temporary file, read through the file
// stream with its read-ahead on worker threads, stepped over by the skip on threads, and cut into
// a file of its own; the piece, its failure and the skip's stop must be those of the same bytes
// in memory. The input's
// first bytes choose the range, the worker counts and the block sizes.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Mp3Walk.h"
#include "TFileStream.h"
#include "TMemoryStream.h"
#include "UnitMp3DataUtil.h"

namespace {

// One file for the whole run, rewritten for each input, and the piece the file-to-file cut
// writes beside it. Their names live in plain arrays, not in strings, since the exit handler that
// removes the files runs after static strings are destroyed.
char g_file[PATH_MAX];
char g_piece[PATH_MAX + 16];

void RemoveFiles() {
  ::unlink(g_piece);
  ::unlink(g_file);
}

const std::string& FilePath() {
  static const std::string path = [] {
    // In $TMPDIR, where the test run looks for what a fuzzer leaves behind.
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || *folder == '\0') folder = "/tmp";
    if (std::snprintf(g_file, sizeof g_file, "%s/brevanto-fuzz-XXXXXX", folder) >=
        static_cast<int>(sizeof g_file))
      std::abort();
    const int fd = ::mkstemp(g_file);
    if (fd < 0) std::abort();
    ::close(fd);
    std::snprintf(g_piece, sizeof g_piece, "%s.piece.mp3", g_file);
    std::atexit(RemoveFiles);
    return std::string(g_file);
  }();
  return path;
}

const std::string& PiecePath() {
  static const std::string path = FilePath() + ".piece.mp3";
  return path;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  std::uint8_t buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  ::close(fd);
  return bytes;
}

void WriteFile(const std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(FilePath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) std::abort();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

struct TCut {
  bool failed = false;
  std::vector<std::uint8_t> piece;
};

TCut Cut(std::int32_t LengthMs, std::int32_t StartMs, TStream& Source, const TWalkOptions& Options = {}) {
  TCut result;
  TMemoryStream piece;
  try {
    RedAz3SegmentToStream(LengthMs, StartMs, Source, piece, Options);
  } catch (const EReadError&) {
    result.failed = true;
  }
  result.piece = piece.Bytes();
  return result;
}

bool FreeFormat(const std::vector<std::uint8_t>& bytes) {
  TMemoryStream source(bytes);
  try {
    RefuseFreeFormatMp3(source);
  } catch (const EFreeFormatError&) {
    return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 12) return 0;
  std::int32_t start = 0, length = 0;
  std::memcpy(&start, data, 4);
  std::memcpy(&length, data + 4, 4);
  start = static_cast<std::int32_t>(static_cast<std::uint32_t>(start) % 4000u);
  length %= 4000;
  const unsigned readWorkers = data[8] % 4;
  const std::size_t readBlock = 4096u << (data[9] % 3);  // the file stream's smallest block and up
  TWalkOptions skip = TWalkOptions::OnThreads(data[10] % 4);
  skip.BlockBytes = 1 + static_cast<std::size_t>(data[11]) * 37;
  skip.QuietBytes = static_cast<std::size_t>(data[11] % 5) * 999;

  // The input repeated, so that small inputs still span several blocks of the file stream.
  std::vector<std::uint8_t> bytes;
  const unsigned copies = 1 + data[9] % 5;
  for (unsigned i = 0; i < copies; ++i) bytes.insert(bytes.end(), data + 12, data + size);
  WriteFile(bytes);

  TMemoryStream memory(bytes);
  const TCut expected = Cut(length, start, memory);
  {
    TFileStream file(FilePath(), TFileStream::fmOpenRead, readBlock, readWorkers);
    const TCut got = Cut(length, start, file, skip);
    if (got.failed != expected.failed || got.piece != expected.piece) std::abort();
  }
  {
    // File to file, as the companion and the window cut: the frames are found first and copied
    // by the kernel.
    TFileStream file(FilePath(), TFileStream::fmOpenRead, readBlock, readWorkers);
    bool failed = false, refused = false;
    try {
      RedAz3Segment(length, start, file, PiecePath(), TEmptyRange::WriteEmptyPiece, skip);
    } catch (const EReadError&) {
      failed = true;
    } catch (const EFreeFormatError&) {
      refused = true;
    }
    if (refused != FreeFormat(bytes)) std::abort();  // refused by the bytes alone, however read
    if (!refused && (failed != expected.failed || (!failed && ReadFile(PiecePath()) != expected.piece)))
      std::abort();
  }

  const double stopMs = std::min<double>(start, static_cast<double>(std::int64_t{start} + length));
  TWalkOptions alone = skip;
  alone.Workers = 0;
  TSkipJob wantSkip(stopMs), gotSkip(stopMs);
  const TWalkPoint want = WalkMp3At(memory, {0, 0}, wantSkip, alone);
  TFileStream file(FilePath(), TFileStream::fmOpenRead, readBlock, readWorkers);
  const TWalkPoint got = WalkMp3At(file, {0, 0}, gotSkip, skip);
  if (got.Offset != want.Offset || got.ElapsedMs != want.ElapsedMs) std::abort();
  return 0;
}
