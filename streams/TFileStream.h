#pragma once
// A file on disk as a stream, opened for reading or created for writing. Reads come from blocks
// that a TReadAhead fills beside the reader, so the many small reads and seeks of a frame walk
// cost no system call each and the copying out of the page cache overlaps the walk; writes are
// gathered in one buffer. Owned by its creator; used from one thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TReadAhead.h"
#include "TStream.h"
#include "TWorkerPool.h"

class TFileStream final : public TStream {
 public:
  enum TMode { fmOpenRead, fmCreate };
  static constexpr std::size_t kDefaultBufferSize = 64 * 1024;      // writing
  static constexpr std::size_t kDefaultReadBlockSize = 256 * 1024;  // reading
  // Reading: the blocks the read-ahead ring holds, which bound how far ahead of the position it
  // reads (here 4 MiB).
  static constexpr std::size_t kReadAheadBlocks = 16;
  // The first bytes of a file are read only as they are needed, in small blocks and without
  // threads: a short range near the start (the common cut) reads little more than itself, and
  // starts no thread. The read-ahead begins behind them.
  static constexpr std::int64_t kQuietBytes = 4 << 20;
  static constexpr std::size_t kQuietBlockSize = 64 * 1024;
  // Writing a file that will be synced: the bytes written before its write-back is started.
  static constexpr std::int64_t kWriteBackBytes = 8 << 20;

  // fmOpenRead opens an existing regular file (anything else, such as a device or a FIFO, is
  // refused at once, as neither has a size to walk to); fmCreate creates it or empties an existing
  // one. BufferSize
  // is the size of a read block or of the write buffer (0: the default for the mode, at least
  // 4096). ReadAheadWorkers: threads that read ahead (0: every block is read when it is needed);
  // files of one block use none.
  // \throws EFOpenError or EFCreateError naming the file and the system's reason
  TFileStream(const std::string& FileName, TMode Mode, std::size_t BufferSize = 0,
              unsigned ReadAheadWorkers = TWorkerPool::ReadAheadWorkers());
  // Writing to Fd, a descriptor open for writing at offset 0 that the stream owns from now on;
  // FileName is the name its errors give. Synced: Sync will be called at the end, so the bytes are
  // sent to the disk as they are written.
  TFileStream(int Fd, const std::string& FileName, bool Synced = false);
  ~TFileStream() override;  // closes; a write error at this point is lost, so call Close first

  std::size_t Read(void* Buffer, std::size_t Count) override;
  void Write(const void* Buffer, std::size_t Count) override;
  std::int64_t Size() const override;
  void CopyFrom(TStream& Source, std::int64_t Count) override;
  // Writing: Count bytes of Source from Offset, appended at the position. The kernel copies them
  // from file to file (copy_file_range) where it can, so they never pass through this process;
  // else they go through the buffer. \throws EReadError (kCopyCutShort) when Source ends first,
  // with the bytes before kept; EReadError or EWriteError when a read or write fails
  void CopyRangeFrom(const TFileStream& Source, std::int64_t Offset, std::int64_t Count);
  bool CanReadAt() const override { return mode_ == fmOpenRead && fd_ >= 0; }
  std::size_t ReadAt(void* Buffer, std::size_t Count, std::int64_t Offset) const override;  // pread
  const std::uint8_t* View(std::size_t& Available) override;

  // Writes out what is buffered and closes the file. \throws EWriteError
  void Close();
  // Writes out what is buffered and waits until the file's bytes are on the disk.
  // \throws EWriteError
  void Sync();
  // Writes out what is buffered and starts the file's bytes on their way to the disk without
  // waiting, so that a later Sync, or the syncs of several files at once, wait less.
  // \throws EWriteError
  void StartSync();
  int Handle() const { return fd_; }
  bool IsFile(std::uint64_t Device, std::uint64_t Inode) const override {
    return fd_ >= 0 && Device == device_ && Inode == inode_;
  }
  const std::string& FileName() const { return fileName_; }
  std::string Name() const override { return fileName_; }

 private:
  void Flush();
  void StartWriteBack(std::int64_t Offset, std::int64_t Count);  // of bytes just written
  [[noreturn]] void FailRead(int Error) const;
  [[noreturn]] void FailWrite(int Error) const;
  // Makes view_ the block holding Offset; false when the file has no bytes there any more.
  bool FillAt(std::int64_t Offset);
  bool InView(std::int64_t Offset) const {
    return Offset >= viewStart_ && Offset < viewStart_ + static_cast<std::int64_t>(viewLength_);
  }

  std::string fileName_;
  TMode mode_;
  int fd_ = -1;
  std::int64_t size_ = 0;  // fixed for reading; grows with writes
  std::size_t bufferSize_;
  bool synced_ = false;
  // Written since the last write-back was started, within [unsyncedFrom_, unsyncedTo_).
  std::int64_t unsyncedFrom_ = 0;
  std::int64_t unsyncedTo_ = 0;
  std::int64_t unsyncedBytes_ = 0;
  std::uint64_t device_ = 0;  // of the file opened
  std::uint64_t inode_ = 0;

  // Reading: view_[0, viewLength_) holds the file's bytes from viewStart_, inside a block of
  // quiet_ (the first kQuietBytes, when there are read-ahead workers) or readAhead_, each made at
  // its first read.
  unsigned readAheadWorkers_ = 0;
  std::unique_ptr<TReadAhead> quiet_;
  std::unique_ptr<TReadAhead> readAhead_;
  const char* view_ = nullptr;
  std::int64_t viewStart_ = 0;
  std::size_t viewLength_ = 0;

  // Writing: buffer_[0, bufferLength_) waits to be written at bufferStart_.
  std::vector<char> buffer_;
  std::int64_t bufferStart_ = 0;
  std::size_t bufferLength_ = 0;
};
