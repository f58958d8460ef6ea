#pragma once
// Byte stream with the operations the frame walker needs: read, write, seek relative to the
// current position, position, size and copying a count of bytes from another stream.
// Implemented by TFileStream (buffered, on disk) and TMemoryStream. One thread per stream.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

// Errors of the streams. The messages are fixed English texts that a caller may show as they are.
struct EStreamError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct EReadError : EStreamError {
  EReadError() : EStreamError("Stream read error") {}
};
struct EWriteError : EStreamError {
  EWriteError() : EStreamError("Stream write error") {}
};
struct EFOpenError : EStreamError {  // "Cannot open file "<name>". <reason>"
  EFOpenError(const std::string& fileName, const std::string& reason);
};
struct EFCreateError : EStreamError {  // "Cannot create file "<name>". <reason>"
  EFCreateError(const std::string& fileName, const std::string& reason);
};

class TStream {
 public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Reads up to Count bytes at the position and moves behind them; fewer at the end of the data
  // (none when the position lies at or beyond the end). Returns the number read.
  virtual std::size_t Read(void* Buffer, std::size_t Count) = 0;
  // Writes Count bytes at the position and moves behind them. \throws EWriteError
  virtual void Write(const void* Buffer, std::size_t Count) = 0;
  // Moves the position by Offset bytes and returns the new position. A position beyond the end is
  // allowed (reads there give nothing); one before the start is an error. \throws EStreamError
  virtual std::int64_t Seek(std::int64_t Offset) = 0;
  virtual std::int64_t Position() const = 0;
  virtual std::int64_t Size() const = 0;

  // Reads exactly Count bytes. \throws EReadError when the data ends first.
  void ReadBuffer(void* Buffer, std::size_t Count);
  // The bytes at the position that the stream holds together in memory, and in Available how many
  // they are; null when it holds none. The position does not move. Valid until the next call on
  // the stream. Lets a walker look at headers without a read and a seek back per item.
  // \throws EReadError where Read would
  virtual const std::uint8_t* View(std::size_t& Available) {
    Available = 0;
    return nullptr;
  }
  // The Count bytes at the position when the stream holds them together in memory, else null.
  const std::uint8_t* Peek(std::size_t Count) {
    std::size_t available = 0;
    const std::uint8_t* p = View(available);
    return p != nullptr && Count <= available ? p : nullptr;
  }
  // Whether ReadAt works. Streams that say so let a reader use several threads on them.
  virtual bool CanReadAt() const { return false; }
  // Reads up to Count bytes at Offset without moving the position; fewer at the end of the data.
  // Safe from several threads at once while the stream is not written. Returns the number read.
  // \throws EReadError on a failed read, and always where CanReadAt is false
  virtual std::size_t ReadAt(void* Buffer, std::size_t Count, std::int64_t Offset) const;
  // Copies Count bytes from Source's position to this stream's position.
  // \throws EReadError when Source ends first (what was read is written before).
  virtual void CopyFrom(TStream& Source, std::int64_t Count);
};
