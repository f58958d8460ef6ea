/*
 * Builds exact reads and chunked copying on the virtual Read and Write; positioned reads throw
 * unless a stream overrides them.
 */
#include "TStream.h"

#include <algorithm>

const char* const kCopyCutShort = "The data ends before the bytes to copy";

void TStream::ReadBuffer(void* Buffer, std::size_t Count) {
  if (Read(Buffer, Count) != Count) throw EReadError();
}

std::size_t TStream::ReadAt(void*, std::size_t, std::int64_t) const { throw EReadError(); }

void TStream::CopyFrom(TStream& Source, std::int64_t Count) {
  char chunk[16384];
  while (Count > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(Count, sizeof chunk));
    const std::size_t got = Source.Read(chunk, want);
    // Written before the check: copying 20000 bytes when 17000 remain stores 16384, then 616, and
    // throws as 3616 were wanted.
    Write(chunk, got);
    if (got != want) throw EReadError(Source.Name(), kCopyCutShort);
    Count -= static_cast<std::int64_t>(got);
  }
}
