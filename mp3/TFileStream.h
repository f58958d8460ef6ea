#pragma once
// A file on disk as a stream, opened for reading or created for writing. Reads go through one
// buffer (64 KiB unless told), so the many small reads and seeks of a frame walk cost no system
// call each; writes are gathered in the same way. Owned by its creator; one thread.

#include <cstdint>
#include <string>
#include <vector>

#include "TStream.h"

class TFileStream final : public TStream {
 public:
  enum TMode { fmOpenRead, fmCreate };
  static constexpr std::size_t kDefaultBufferSize = 64 * 1024;

  // fmOpenRead opens an existing file; fmCreate creates it or empties an existing one.
  // \throws EFOpenError or EFCreateError naming the file and the system's reason
  TFileStream(const std::string& FileName, TMode Mode, std::size_t BufferSize = kDefaultBufferSize);
  ~TFileStream() override;  // closes; a write error at this point is lost, so call Close first

  std::size_t Read(void* Buffer, std::size_t Count) override;
  void Write(const void* Buffer, std::size_t Count) override;
  std::int64_t Seek(std::int64_t Offset) override;
  std::int64_t Position() const override { return position_; }
  std::int64_t Size() const override;
  void CopyFrom(TStream& Source, std::int64_t Count) override;

  // Writes out what is buffered and closes the file. \throws EWriteError
  void Close();
  const std::string& FileName() const { return fileName_; }

 private:
  void Flush();
  void FillAt(std::int64_t Offset);

  std::string fileName_;
  TMode mode_;
  int fd_ = -1;
  std::int64_t position_ = 0;
  std::int64_t size_ = 0;  // fixed for reading; grows with writes
  std::vector<char> buffer_;
  // Reading: buffer_[0, bufferLength_) holds the file's bytes from bufferStart_.
  // Writing: buffer_[0, bufferLength_) waits to be written at bufferStart_.
  std::int64_t bufferStart_ = 0;
  std::size_t bufferLength_ = 0;
};
