#pragma once
// Byte stream with the operations the frame walker needs: read, write, a position moved to a
// place or by an offset, size and copying a count of bytes from another stream.
// Implemented by TFileStream (buffered, on disk) and TMemoryStream. One thread per stream.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "StreamErrors.h"

extern const char* const kCopyCutShort;  // the reason of a copy that its source cut short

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
  std::int64_t Seek(std::int64_t Offset) {
    if (Offset < -position_) throw EStreamError("Seek before the start of the stream");
    if (Offset > kMaxPosition - position_) throw EStreamError("Seek beyond the largest position");
    position_ += Offset;
    return position_;
  }
  // Moves the position to Position, as Seek does. \throws EStreamError when it is negative
  void SetPosition(std::int64_t Position) {
    if (Position < 0) throw EStreamError("Seek before the start of the stream");
    position_ = Position;
  }
  std::int64_t Position() const { return position_; }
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
  // The file's name for errors; empty for a stream in memory.
  virtual std::string Name() const { return {}; }
  // Whether the stream reads or writes the file with this device and inode number, so that a
  // writer can refuse to replace the file it reads.
  virtual bool IsFile(std::uint64_t /*Device*/, std::uint64_t /*Inode*/) const { return false; }
  // Copies Count bytes from Source's position to this stream's position.
  // \throws EReadError when Source ends first (what was read is written before).
  // Its reason is kCopyCutShort.
  virtual void CopyFrom(TStream& Source, std::int64_t Count);

 protected:
  static constexpr std::int64_t kMaxPosition = std::numeric_limits<std::int64_t>::max();
  // Only the position moves on a seek; each stream finds its bytes there at the next read or write.
  std::int64_t position_ = 0;
};
