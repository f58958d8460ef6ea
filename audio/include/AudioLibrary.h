#pragma once
// The audio library layer: decodes and plays audio files held in the caller's memory or read from disk.
// Every call is safe from any thread: the level scan and the renderer decode on their own
// handles while the window thread plays another. Handles are 32-bit, 0 means failure; byte
// counts and positions are 64-bit and counted in bytes of 16-bit interleaved PCM.

#include <cstddef>
#include <cstdint>

namespace AudioLib {

using Handle = std::uint32_t;

constexpr std::uint32_t kPosByte = 0;              // the only position mode: bytes
constexpr std::uint32_t kStreamDecode = 0x200000;  // a decoding channel, read by the caller, never played
constexpr std::uint32_t kMusicDecode = 0x200000;
constexpr std::uint32_t kSampleLoop = 4;   // channel flag: wrap to the start at the end
constexpr std::uint32_t kSample8Bits = 1;  // info flag: 8-bit samples (never set: output is 16-bit)
constexpr std::uint32_t kAttribFreq = 1;   // attribute: playback rate in Hz
// Attribute of playback channels: the tempo as a ratio to the file's own (kTempoMin..kTempoMax),
// the pitch kept. Positions stay in the file's time line at every tempo.
constexpr std::uint32_t kAttribTempo = 0x10000;
constexpr float kTempoMin = 0.25f;
constexpr float kTempoMax = 4.0f;

// ChannelIsActive results.
constexpr std::uint32_t kActiveStopped = 0;
constexpr std::uint32_t kActivePlaying = 1;  // a decoding channel: still has data
constexpr std::uint32_t kActiveStalled = 2;  // never reported: a channel whose server runs dry is playing
constexpr std::uint32_t kActivePaused = 3;

// Error values.
constexpr std::uint32_t kLevelError = 0xFFFFFFFFu;
constexpr std::uint64_t kLengthError = ~std::uint64_t{0};
constexpr std::uint32_t kDataError = 0xFFFFFFFFu;

struct ChannelInfo {
  std::uint32_t freq = 0;   // sample rate in Hz
  std::uint32_t chans = 0;  // 1 mono, 2 stereo
  std::uint32_t flags = 0;  // kSample8Bits when 8-bit
};

// Connects to the default output (the desktop's sound server); false when there is none.
// device -1 is the default device; freq, flags, window and clsid are accepted and unused.
// Connected already, it does nothing; once the server has gone, it connects anew, and the
// playback channels play on the new server from their next Play or seek. At most about 2 s.
bool Init(int device, std::uint32_t freq, std::uint32_t flags, void* window, const void* clsid);

// The sound server as the output last heard of it: Ready; NotAnswering, connected but it let a
// request go unanswered for 2 s (it is stopped or stuck) and has not answered since; None, not
// connected (no Init yet, no server, or it went away).
enum class OutputStatus { Ready, NotAnswering, None };
OutputStatus GetOutputStatus();
// Stops every playback channel.
bool Stop();
// Releases the output; playback channels still alive then report stopped.
bool Free();

// An MPEG audio stream (MPEG 1, 2, 2.5, Layers I-III) over memory: memory true, file the first byte,
// offset into it, length in bytes. The memory is read, never copied, for the stream's whole life.
// Or over a file: memory false, file its path (a C string), offset into it, length in bytes (0: to
// its end); the file is kept open and read in small pieces as the stream decodes, so the stream
// holds a bounded part of it however long it is. It must not change while the stream lives.
// flags kStreamDecode makes a decoding channel; 0 a playback channel (needs Init). 0 on failure,
// also when the file cannot be opened or read.
Handle StreamCreateFile(bool memory, const void* file, std::uint64_t offset, std::uint64_t length,
                        std::uint32_t flags);
// A tracker module (MOD, XM, S3M, IT, ...) over memory, decoding only (flags kMusicDecode).
Handle MusicLoad(bool memory, const void* file, std::uint64_t offset, std::uint32_t length,
                 std::uint32_t flags, std::uint32_t freq);
bool StreamFree(Handle handle);

bool ChannelPlay(Handle handle, bool restart);
bool ChannelPause(Handle handle);
bool ChannelStop(Handle handle);
std::uint32_t ChannelIsActive(Handle handle);

std::uint64_t ChannelGetLength(Handle handle, std::uint32_t mode);
std::uint64_t ChannelGetPosition(Handle handle, std::uint32_t mode);
bool ChannelSetPosition(Handle handle, std::uint64_t pos, std::uint32_t mode);
double ChannelBytes2Seconds(Handle handle, std::uint64_t pos);
std::uint64_t ChannelSeconds2Bytes(Handle handle, double seconds);

// Decoding channels: the peak levels of the next 20 ms (left low word, right high word, 0..32768),
// moving the position on; kLevelError once no data is left.
std::uint32_t ChannelGetLevel(Handle handle);
// Decoding channels: up to length bytes of PCM into buffer, moving the position on; kDataError on error.
std::uint32_t ChannelGetData(Handle handle, void* buffer, std::uint32_t length);
bool ChannelGetInfo(Handle handle, ChannelInfo* info);
// kAttribFreq of any channel; kAttribTempo of a playback channel (1 for a decoding one).
bool ChannelGetAttribute(Handle handle, std::uint32_t attrib, float* value);
// kAttribFreq, or kAttribTempo of a playback channel (false out of range or on a decoding one).
bool ChannelSlideAttribute(Handle handle, std::uint32_t attrib, float value, std::uint32_t timeMs);
// Sets the flags under mask (kSampleLoop); returns the new flags, or kDataError for a bad handle.
std::uint32_t ChannelFlags(Handle handle, std::uint32_t flags, std::uint32_t mask);

// The engine's own addition, beyond the calls above: another decoding channel at position 0 over
// the same memory (or file) as the decoding channel handle, giving the same length, positions and samples,
// without scanning the file again as opening does. 0 for a bad handle, a playback channel or a
// module. The memory must stay for the new channel's life as for the first one's.
Handle ChannelDuplicateDecode(Handle handle);
// Likewise a stream made with flags as StreamCreateFile takes them (a playback stream unless they
// ask for decoding) over the bytes of the decoding channel handle, without the scan. 0 where
// ChannelDuplicateDecode gives 0, and where StreamCreateFile would (a playback stream without a
// sound server).
Handle ChannelDuplicate(Handle handle, std::uint32_t flags);

// The handles made and not freed yet, of every kind: what a caller that lost one leaves behind.
std::size_t OpenHandleCount();

}  // namespace AudioLib
