#include "TFileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
const char* const kNotRegular = "Not a regular file";
// A read short of the size the file had at open: it shrank, or it states more than it holds.
const char* const kEndedEarly = "The file ended before its size";
}  // namespace

TFileStream::TFileStream(const std::string& FileName, TMode Mode, std::size_t BufferSize,
                         unsigned ReadAheadWorkers)
    : fileName_(FileName),
      mode_(Mode),
      bufferSize_(BufferSize != 0      ? std::max<std::size_t>(BufferSize, 4096)
                  : Mode == fmOpenRead ? kDefaultReadBlockSize
                                       : kDefaultBufferSize) {
  if (Mode == fmOpenRead) {
    // Not blocking, so that a FIFO is refused rather than waited on until a writer comes.
    fd_ = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) throw EFOpenError(FileName, std::strerror(errno));
    struct stat st {};
    const int error = ::fstat(fd_, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (error != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd_);
      throw EFOpenError(FileName, error != 0 ? std::strerror(error) : kNotRegular);
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    size_ = st.st_size;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    // Threads only pay off when there is a next block to read while the first is used.
    readAheadWorkers_ = size_ > static_cast<std::int64_t>(bufferSize_) ? ReadAheadWorkers : 0;
  } else {
    fd_ = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) throw EFCreateError(FileName, std::strerror(errno));
    buffer_.resize(bufferSize_);
  }
}

TFileStream::TFileStream(int Fd, const std::string& FileName, bool Synced)
    : fileName_(FileName), mode_(fmCreate), fd_(Fd), bufferSize_(kDefaultBufferSize), synced_(Synced) {
  struct stat st {};
  if (::fstat(fd_, &st) == 0) {
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
  buffer_.resize(bufferSize_);
}

void TFileStream::FailRead(int Error) const {
  throw EReadError(fileName_, Error != 0 ? std::strerror(Error) : kEndedEarly);
}

void TFileStream::FailWrite(int Error) const { throw EWriteError(fileName_, std::strerror(Error)); }

TFileStream::~TFileStream() {
  try {
    Close();
  } catch (const EStreamError&) {
    // Nothing to report to from a destructor; callers that care have called Close.
  }
}

void TFileStream::Close() {
  if (fd_ < 0) return;
  readAhead_.reset();  // its workers read from fd_
  quiet_.reset();
  view_ = nullptr;
  viewLength_ = 0;
  try {
    Flush();
  } catch (...) {
    ::close(fd_);
    fd_ = -1;
    throw;
  }
  const int result = ::close(fd_);
  const int error = errno;
  fd_ = -1;
  if (result != 0 && mode_ == fmCreate) FailWrite(error);
}

void TFileStream::Sync() {
  if (mode_ != fmCreate || fd_ < 0) throw EWriteError(fileName_, std::strerror(EBADF));
  Flush();
  // The data and what is needed to read it back (the size); the times may follow later.
  if (::fdatasync(fd_) != 0) FailWrite(errno);
}

void TFileStream::StartSync() {
  if (mode_ != fmCreate || fd_ < 0) throw EWriteError(fileName_, std::strerror(EBADF));
  Flush();
  static_cast<void>(::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE));  // 0, 0: the whole file
  unsyncedBytes_ = 0;
}

std::int64_t TFileStream::Size() const { return size_; }

bool TFileStream::FillAt(std::int64_t Offset) {
  TReadAhead::TBlock block;
  if (readAheadWorkers_ > 0 && Offset < kQuietBytes) {
    if (!quiet_) {
      quiet_ = std::make_unique<TReadAhead>(*this, std::min(size_, kQuietBytes),
                                            std::min(bufferSize_, kQuietBlockSize), kReadAheadBlocks, 0);
    }
    block = quiet_->BlockAt(Offset);
  } else {
    if (!readAhead_) {
      readAhead_ =
          std::make_unique<TReadAhead>(*this, size_, bufferSize_, kReadAheadBlocks, readAheadWorkers_);
    }
    block = readAhead_->BlockAt(Offset);
  }
  view_ = block.Data;
  viewStart_ = block.Start;
  viewLength_ = block.Length;
  return InView(Offset);
}

std::size_t TFileStream::ReadAt(void* Buffer, std::size_t Count, std::int64_t Offset) const {
  if (!CanReadAt()) FailRead(EBADF);
  char* out = static_cast<char*>(Buffer);
  std::size_t done = 0;
  while (done < Count) {
    const ssize_t got = ::pread(fd_, out + done, Count - done, Offset + static_cast<std::int64_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) FailRead(errno);
    if (got == 0) break;  // the end, or the file shrank since it was opened
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::size_t TFileStream::Read(void* Buffer, std::size_t Count) {
  if (mode_ != fmOpenRead || fd_ < 0) FailRead(EBADF);
  if (Count == 0) return 0;  // an empty file's bytes may be read into no buffer at all
  // The walk's small reads nearly always lie inside the view.
  if (position_ >= viewStart_ &&
      position_ + static_cast<std::int64_t>(Count) <= viewStart_ + static_cast<std::int64_t>(viewLength_)) {
    std::memcpy(Buffer, view_ + (position_ - viewStart_), Count);
    position_ += static_cast<std::int64_t>(Count);
    return Count;
  }
  char* out = static_cast<char*>(Buffer);
  std::size_t done = 0;
  while (done < Count && position_ < size_) {
    if (!InView(position_)) {
      // A large read goes straight into the caller's memory; anything else takes a block.
      if (Count - done >= bufferSize_) {
        const ssize_t got = ::pread(fd_, out + done, Count - done, position_);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) FailRead(errno);
        if (got == 0) FailRead(0);
        done += static_cast<std::size_t>(got);
        position_ += got;
        continue;
      }
      // Within the size the file had at open, fewer bytes than that are an error, never an end:
      // a walk would otherwise step by nothing for ever.
      if (!FillAt(position_)) FailRead(0);
    }
    const std::size_t offset = static_cast<std::size_t>(position_ - viewStart_);
    const std::size_t n = std::min(Count - done, viewLength_ - offset);
    std::memcpy(out + done, view_ + offset, n);
    done += n;
    position_ += static_cast<std::int64_t>(n);
  }
  return done;
}

const std::uint8_t* TFileStream::View(std::size_t& Available) {
  Available = 0;
  if (mode_ != fmOpenRead || fd_ < 0 || position_ >= size_) return nullptr;
  if (!InView(position_) && !FillAt(position_)) return nullptr;
  Available = viewLength_ - static_cast<std::size_t>(position_ - viewStart_);  // up to the block's end
  return reinterpret_cast<const std::uint8_t*>(view_) + (position_ - viewStart_);
}

void TFileStream::Flush() {
  if (mode_ != fmCreate) return;
  std::size_t written = 0;
  while (written < bufferLength_) {
    const ssize_t n = ::pwrite(fd_, buffer_.data() + written, bufferLength_ - written,
                               bufferStart_ + static_cast<std::int64_t>(written));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailWrite(errno);
    if (n == 0) FailWrite(ENOSPC);
    written += static_cast<std::size_t>(n);
  }
  if (bufferLength_ > 0) StartWriteBack(bufferStart_, static_cast<std::int64_t>(bufferLength_));
  bufferLength_ = 0;
  bufferStart_ = position_;
}

void TFileStream::StartWriteBack(std::int64_t Offset, std::int64_t Count) {
  // A file that will be synced has its bytes start on their way to the disk once a good stretch
  // of them is written, beside the writer's work, so that the sync at the end waits for little
  // more than the last stretch. Not every block: the call can wait for the disk's queue, which
  // costs a small file more than its whole sync.
  if (!synced_) return;
  unsyncedFrom_ = unsyncedBytes_ == 0 ? Offset : std::min(unsyncedFrom_, Offset);
  unsyncedTo_ = unsyncedBytes_ == 0 ? Offset + Count : std::max(unsyncedTo_, Offset + Count);
  unsyncedBytes_ += Count;
  if (unsyncedBytes_ < kWriteBackBytes) return;
  static_cast<void>(
      ::sync_file_range(fd_, unsyncedFrom_, unsyncedTo_ - unsyncedFrom_, SYNC_FILE_RANGE_WRITE));
  unsyncedBytes_ = 0;
}

void TFileStream::Write(const void* Buffer, std::size_t Count) {
  if (mode_ != fmCreate || fd_ < 0) FailWrite(EBADF);
  const char* in = static_cast<const char*>(Buffer);
  while (Count > 0) {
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
    size_ = std::max(size_, position_);
  }
}

void TFileStream::CopyFrom(TStream& Source, std::int64_t Count) {
  // Straight from the source into the write buffer, without a second bounce through the stack.
  if (mode_ != fmCreate || fd_ < 0) FailWrite(EBADF);
  while (Count > 0) {
    if (bufferLength_ == buffer_.size() ||
        position_ != bufferStart_ + static_cast<std::int64_t>(bufferLength_)) {
      Flush();
    }
    if (bufferLength_ == 0) bufferStart_ = position_;
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::int64_t>(Count, static_cast<std::int64_t>(buffer_.size() - bufferLength_)));
    const std::size_t got = Source.Read(buffer_.data() + bufferLength_, want);
    bufferLength_ += got;
    position_ += static_cast<std::int64_t>(got);
    size_ = std::max(size_, position_);
    Count -= static_cast<std::int64_t>(got);
    if (got != want) throw EReadError(Source.Name(), kCopyCutShort);
  }
}

void TFileStream::CopyRangeFrom(const TFileStream& Source, std::int64_t Offset, std::int64_t Count) {
  if (mode_ != fmCreate || fd_ < 0) FailWrite(EBADF);
  Flush();
  while (Count > 0 && Source.CanReadAt()) {
    loff_t from = Offset;
    loff_t to = position_;
    const ssize_t n = ::copy_file_range(Source.Handle(), &from, fd_, &to,
                                        static_cast<std::size_t>(std::min<std::int64_t>(Count, 1 << 30)), 0);
    if (n < 0 && errno == EINTR) continue;
    // Not between these files (other file systems, an old kernel), or an error that the plain
    // reads and writes below report for what it is.
    if (n < 0) break;
    if (n == 0) throw EReadError(Source.Name(), kCopyCutShort);
    StartWriteBack(position_, n);
    Offset += n;
    Count -= n;
    position_ += n;
    size_ = std::max(size_, position_);
    bufferStart_ = position_;
  }
  std::vector<char> chunk(static_cast<std::size_t>(std::min<std::int64_t>(Count, kDefaultReadBlockSize)));
  while (Count > 0) {
    const auto want =
        static_cast<std::size_t>(std::min<std::int64_t>(Count, static_cast<std::int64_t>(chunk.size())));
    const std::size_t got = Source.ReadAt(chunk.data(), want, Offset);
    Write(chunk.data(), got);
    if (got != want) throw EReadError(Source.Name(), kCopyCutShort);
    Offset += static_cast<std::int64_t>(got);
    Count -= static_cast<std::int64_t>(got);
  }
}
