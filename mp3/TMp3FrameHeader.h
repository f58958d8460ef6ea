#pragma once
// The four-byte header of an MPEG audio frame (ISO/IEC 11172-3, ISO/IEC 13818-3 and the MPEG 2.5
// extension) and what follows from it: bitrate, sample rate, samples, length and where an info
// tag would sit. Used by the frame walker and by the skip over frames on several threads, which
// must read every header alike. Plain value; any thread.

#include <cstddef>
#include <cstdint>

struct TMp3FrameHeader {
  double Version = 0;  // 1, 2 or 2.5
  int Layer = 0;       // 1..3
  int BitrateKbps = 0;
  int SampleRateHz = 0;
  int Samples = 0;    // samples per channel in the frame
  int Padding = 0;    // 0 or 1
  bool Mono = false;  // channel mode 3
  std::int64_t LengthBytes = 0;

  // Decodes b[0..3]. False when the eleven sync bits are not all set or a field holds a reserved
  // or unhandled value (version 1, layer 0, bitrate index 0 or 15, sample-rate index 3); such
  // bytes are no frame.
  static bool Decode(const std::uint8_t b[4], TMp3FrameHeader& Header);

  double DurationMs() const { return Samples * 1000.0 / SampleRateHz; }

  // Byte of the frame where an encoder puts "Xing" or "Info": behind the side information,
  // which depends on version and channel mode (36, 21 or 13). "VBRI" is always at 36.
  int InfoTagOffset() const;
  static constexpr int kVbriTagOffset = 36;
  // The bytes an info test needs from the frame's start.
  static constexpr std::size_t kInfoProbeBytes = 40;

  // True when the frame is an info frame (Xing, Info or VBRI) rather than audio. Frame holds the
  // frame's first Available bytes (fewer than the frame when it is long or the data ends early);
  // a tag that would lie past them is not looked for.
  bool IsInfoFrame(const std::uint8_t* Frame, std::size_t Available) const;
};
