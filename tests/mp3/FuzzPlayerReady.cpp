// Player-ready pieces of arbitrary bytes: the bytes as an MP3 file on disk cut player-ready, and
// as an ID3v2 tag retitled; neither may crash or hang, whatever the reservoir pointers, side
// information and tag sizes say. The input's first bytes choose the range.

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "PieceTags.h"
#include "PlayerReady.h"
#include "TFileStream.h"

namespace {

// Names in plain arrays: the exit handler that removes the files runs after static strings die.
char g_file[PATH_MAX];
char g_piece[PATH_MAX + 16];

void RemoveFiles() {
  ::unlink(g_piece);
  ::unlink(g_file);
}

void MakeNames() {
  if (g_file[0] != '\0') return;
  const char* folder = std::getenv("TMPDIR");  // where the test run looks for what is left behind
  if (folder == nullptr || *folder == '\0') folder = "/tmp";
  std::snprintf(g_file, sizeof g_file, "%s/brevanto-fuzz-ready-XXXXXX", folder);
  const int fd = ::mkstemp(g_file);
  if (fd < 0) std::abort();
  ::close(fd);
  std::snprintf(g_piece, sizeof g_piece, "%s.piece.mp3", g_file);
  std::atexit(RemoveFiles);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  MakeNames();
  const std::int32_t startMs = (data[0] << 8 | data[1]) * 4;
  const std::int32_t lengthMs = 1 + (data[2] << 8 | data[3]) * 4;
  const std::string bytes(reinterpret_cast<const char*>(data) + 4, size - 4);

  PieceId3v2(bytes, TPieceTags{"\xE7\x89\x87 piece", 3, 9});

  const int fd = ::open(g_file, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  ::close(fd);
  try {
    TFileStream source(g_file, TFileStream::fmOpenRead);
    RedAz3PlayerReadySegment(lengthMs, startMs, source, g_piece, TPieceTags{"piece"}, TEmptyRange::Refuse,
                             TWalkOptions::InBlocks());
  } catch (const std::exception&) {
    // A refused range, a free-format stream or a file cut short: errors the cut reports.
  }
  return 0;
}
