/*
 * Serves reads and writes of one file through a single buffer that mirrors one contiguous run of
 * it. Read copies from that run or refills it through FillAt, while Write and CopyFrom append to
 * it and Flush puts it on disk. Disk access uses explicit offsets, so position_ alone says where
 * the stream stands and Seek costs no system call. A stream being written needs Close to learn
 * whether its last buffered bytes reached the file.
 */
#include "TFileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

// The 4096-byte floor also covers a BufferSize of 0, with which the loops of Write and CopyFrom
// would never advance.
TFileStream::TFileStream(const std::string& FileName, TMode Mode, std::size_t BufferSize)
    : fileName_(FileName), mode_(Mode), buffer_(std::max<std::size_t>(BufferSize, 4096)) {
  if (Mode == fmOpenRead) {
    fd_ = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw EFOpenError(FileName, std::strerror(errno));
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
      // A directory opens without error for reading, so it is refused here. The zeroed st is no
      // directory, so a failed fstat yields errno, saved before close can change it.
      const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
      ::close(fd_);
      throw EFOpenError(FileName, std::strerror(error));
    }
    size_ = st.st_size;
  } else {
    fd_ = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) throw EFCreateError(FileName, std::strerror(errno));
  }
}

TFileStream::~TFileStream() {
  try {
    Close();
  } catch (const EStreamError&) {
    // Nothing to report to from a destructor; callers that care have called Close.
  }
}

void TFileStream::Close() {
  // Makes a second Close harmless, including the destructor's after an explicit one.
  if (fd_ < 0) return;
  try {
    Flush();
  } catch (...) {
    ::close(fd_);
    fd_ = -1;
    throw;
  }
  const int result = ::close(fd_);
  // Cleared before the throw, so the destructor does not close the same descriptor number again.
  fd_ = -1;
  if (result != 0 && mode_ == fmCreate) throw EWriteError();
}

std::int64_t TFileStream::Size() const {
  return size_;
}

void TFileStream::FillAt(std::int64_t Offset) {
  bufferStart_ = Offset;
  bufferLength_ = 0;
  while (bufferLength_ < buffer_.size() && Offset + static_cast<std::int64_t>(bufferLength_) < size_) {
    const ssize_t got = ::pread(fd_, buffer_.data() + bufferLength_, buffer_.size() - bufferLength_,
                                Offset + static_cast<std::int64_t>(bufferLength_));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw EReadError();
    // bufferLength_ then stays short, and Read treats an empty fill as the end.
    if (got == 0) break;  // the file shrank under us
    bufferLength_ += static_cast<std::size_t>(got);
  }
}

std::size_t TFileStream::Read(void* Buffer, std::size_t Count) {
  if (mode_ != fmOpenRead || fd_ < 0) throw EReadError();
  // The walk's small reads nearly always lie inside the buffer.
  if (position_ >= bufferStart_ && position_ + static_cast<std::int64_t>(Count) <=
                                       bufferStart_ + static_cast<std::int64_t>(bufferLength_)) {
    // The whole request lies in the buffer, so neither the loop nor size_ is needed.
    std::memcpy(Buffer, buffer_.data() + (position_ - bufferStart_), Count);
    position_ += static_cast<std::int64_t>(Count);
    return Count;
  }
  char* out = static_cast<char*>(Buffer);
  std::size_t done = 0;
  // A request may straddle the buffer's end: with bytes 0 to 65535 buffered in a longer file, 100
  // bytes at 65500 take 36 from the buffer, then 64 after a refill at 65536.
  while (done < Count && position_ < size_) {
    const bool inBuffer =
        position_ >= bufferStart_ && position_ < bufferStart_ + static_cast<std::int64_t>(bufferLength_);
    if (!inBuffer) {
      // A large read bypasses the buffer; anything else refills it from the position.
      if (Count - done >= buffer_.size()) {
        const ssize_t got = ::pread(fd_, out + done, Count - done, position_);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw EReadError();
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
        position_ += got;
        continue;
      }
      FillAt(position_);
      // Without this, a file now shorter than size_ would keep the loop refilling forever.
      if (bufferLength_ == 0) break;
    }
    const std::size_t offset = static_cast<std::size_t>(position_ - bufferStart_);
    const std::size_t n = std::min(Count - done, bufferLength_ - offset);
    std::memcpy(out + done, buffer_.data() + offset, n);
    done += n;
    position_ += static_cast<std::int64_t>(n);
  }
  return done;
}

void TFileStream::Flush() {
  if (mode_ != fmCreate) return;
  std::size_t written = 0;
  while (written < bufferLength_) {
    // pwrite may take only part of the bytes, so each round resumes behind those already written.
    const ssize_t n = ::pwrite(fd_, buffer_.data() + written, bufferLength_ - written,
                               bufferStart_ + static_cast<std::int64_t>(written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EWriteError();
    written += static_cast<std::size_t>(n);
  }
  bufferLength_ = 0;
  bufferStart_ = position_;
}

void TFileStream::Write(const void* Buffer, std::size_t Count) {
  if (mode_ != fmCreate || fd_ < 0) throw EWriteError();
  const char* in = static_cast<const char*>(Buffer);
  while (Count > 0) {
    // The buffer can hold only adjoining bytes. After 10 bytes written at 0 and Seek(-4),
    // position_ is 6 rather than 10, so the 10 go out first and a new run starts at 6.
    if (bufferLength_ == buffer_.size() ||
        position_ != bufferStart_ + static_cast<std::int64_t>(bufferLength_)) {
      Flush();
    }
    if (bufferLength_ == 0) bufferStart_ = position_;
    const std::size_t n = std::min(Count, buffer_.size() - bufferLength_);
    std::memcpy(buffer_.data() + bufferLength_, in, n);
    bufferLength_ += n;
    in += n;
    Count -= n;
    position_ += static_cast<std::int64_t>(n);
    // Overwriting earlier bytes leaves the size as it was.
    size_ = std::max(size_, position_);
  }
}

std::int64_t TFileStream::Seek(std::int64_t Offset) {
  // Only the position moves; the next read finds its bytes in the buffer or refills it there.
  if (Offset < -position_) throw EStreamError("Seek before the start of the stream");
  // Compared by subtraction, since position_ + Offset could itself overflow.
  if (Offset > std::numeric_limits<std::int64_t>::max() - position_)
    throw EStreamError("Seek beyond the largest position");
  position_ += Offset;
  return position_;
}

void TFileStream::CopyFrom(TStream& Source, std::int64_t Count) {
  // Straight from the source into the write buffer, without a second bounce through the stack.
  if (mode_ != fmCreate || fd_ < 0) throw EWriteError();
  while (Count > 0) {
    if (bufferLength_ == buffer_.size() ||
        position_ != bufferStart_ + static_cast<std::int64_t>(bufferLength_)) {
      Flush();
    }
    if (bufferLength_ == 0) bufferStart_ = position_;
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::int64_t>(Count, static_cast<std::int64_t>(buffer_.size() - bufferLength_)));
    const std::size_t got = Source.Read(buffer_.data() + bufferLength_, want);
    // Counted before the short read is reported, so the bytes Source did deliver are still flushed
    // later.
    bufferLength_ += got;
    position_ += static_cast<std::int64_t>(got);
    size_ = std::max(size_, position_);
    Count -= static_cast<std::int64_t>(got);
    if (got != want) throw EReadError();
  }
}
