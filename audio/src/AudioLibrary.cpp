// The handle table and the calls of the layer. A call looks its channel up under the table's lock
// and works on it after releasing the lock, holding a shared_ptr, so a slow decode on one thread
// never blocks calls on other handles.

#include "AudioLibrary.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "AudioChannel.h"

namespace AudioLib {
namespace {

using detail::AudioChannel;

// Maps numeric handles to channels and passes the calls of the layer on to them. An opened source
// travels as a decoder through CreateChannel and AddChannel into the table, and a null pointer at
// either step comes out as handle 0. Later calls fetch the channel with Find and give a failure
// value of their own when the handle is unknown. StreamFree takes the entry out, after which the
// number finds nothing. One mutex guards both the map and the counter that numbers the handles.
class Registry {
 public:
  Handle Add(std::shared_ptr<AudioChannel> channel) {
    std::lock_guard lock(mutex_);
    // Counting up from 0 makes the first handle 1, and a freed number does not come back until the
    // counter has gone round. After 0xFFFFFFFF it wraps to 0, which is skipped because 0 means
    // failure, as are numbers still in use.
    do {
      ++next_;
    } while (next_ == 0 || channels_.count(next_) != 0);
    channels_.emplace(next_, std::move(channel));
    return next_;
  }
  std::shared_ptr<AudioChannel> Find(Handle handle) {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(handle);
    return it == channels_.end() ? nullptr : it->second;
  }
  // Hands the table's reference to the caller, so if it is the last one the channel is destroyed
  // after this lock is released, not under it.
  std::shared_ptr<AudioChannel> Remove(Handle handle) {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(handle);
    if (it == channels_.end()) return nullptr;
    auto channel = std::move(it->second);
    channels_.erase(it);
    return channel;
  }
  std::size_t Count() {
    std::lock_guard lock(mutex_);
    return channels_.size();
  }

 private:
  std::mutex mutex_;
  std::unordered_map<Handle, std::shared_ptr<AudioChannel>> channels_;
  Handle next_ = 0;
};

Registry& Channels() {
  // Built at the first call; the language makes this initialisation safe when several threads
  // arrive at once.
  static Registry registry;
  return registry;
}

std::uint64_t BytesPerSecond(const AudioChannel& channel) {
  // Two bytes per 16-bit sample: 44100 Hz stereo gives 44100 x 2 x 2 = 176400. The rate is widened
  // first so the product is formed in 64 bits.
  return std::uint64_t{channel.SampleRate()} * channel.Channels() * 2;
}

Handle AddChannel(std::shared_ptr<AudioChannel> channel) {
  return channel ? Channels().Add(std::move(channel)) : 0;
}

// Takes over the decoder. Only the decodeFlag bit is looked at: other bits, kSampleLoop among
// them, do not reach the channel and have to be set through ChannelFlags.
Handle CreateChannel(std::unique_ptr<detail::AudioDecoder> decoder, std::uint32_t flags,
                     std::uint32_t decodeFlag) {
  if (!decoder) return 0;
  if (flags & decodeFlag) return AddChannel(detail::CreateDecodeChannel(std::move(decoder)));
  return AddChannel(detail::CreatePlaybackChannel(std::move(decoder)));
}

}  // namespace

bool Init(int /*device*/, std::uint32_t /*freq*/, std::uint32_t /*flags*/, void* /*window*/,
          const void* /*clsid*/) {
  return detail::OutputInit();
}

OutputStatus GetOutputStatus() { return detail::OutputState(); }

bool Stop() {
  detail::OutputStopAll();
  return true;
}

bool Free() {
  detail::OutputFree();
  return true;
}

Handle StreamCreateFile(bool memory, const void* file, std::uint64_t offset, std::uint64_t length,
                        std::uint32_t flags) {
  if (!memory) {
    if (file == nullptr) return 0;
    return CreateChannel(detail::OpenMp3File(static_cast<const char*>(file), offset, length), flags,
                         kStreamDecode);
  }
  // A length of 0 is refused for memory, whereas for a file it means up to the end.
  if (file == nullptr || length == 0) return 0;
  const auto* data = static_cast<const unsigned char*>(file) + offset;
  return CreateChannel(detail::OpenMp3Decoder(data, static_cast<std::size_t>(length)), flags, kStreamDecode);
}

Handle MusicLoad(bool memory, const void* file, std::uint64_t offset, std::uint32_t length,
                 std::uint32_t flags, std::uint32_t /*freq*/) {
  if (!memory || file == nullptr || length == 0) return 0;
  const auto* data = static_cast<const unsigned char*>(file) + offset;
  return CreateChannel(detail::OpenModuleDecoder(data, length), flags, kMusicDecode);
}

Handle ChannelDuplicateDecode(Handle handle) { return ChannelDuplicate(handle, kStreamDecode); }

Handle ChannelDuplicate(Handle handle, std::uint32_t flags) {
  auto channel = Channels().Find(handle);
  if (!channel) return 0;
  // CloneDecoder gives nullptr for a channel that has no copy to offer, and CreateChannel turns
  // that into 0. The local shared_ptr keeps the source alive during the copying even if its handle
  // is freed meanwhile.
  return CreateChannel(channel->CloneDecoder(), flags, kStreamDecode);
}

std::size_t OpenHandleCount() { return Channels().Count(); }

// The entry goes first, so no new call can find the channel while it is being stopped. Stop's
// result is ignored because decoding channels refuse it; false means only that the handle was
// unknown, as on a second free.
bool StreamFree(Handle handle) {
  auto channel = Channels().Remove(handle);
  if (!channel) return false;
  channel->Stop();
  return true;
}

bool ChannelPlay(Handle handle, bool restart) {
  auto channel = Channels().Find(handle);
  return channel && channel->Play(restart);
}

bool ChannelPause(Handle handle) {
  auto channel = Channels().Find(handle);
  return channel && channel->Pause();
}

bool ChannelStop(Handle handle) {
  auto channel = Channels().Find(handle);
  return channel && channel->Stop();
}

std::uint32_t ChannelIsActive(Handle handle) {
  auto channel = Channels().Find(handle);
  // An unknown or freed handle cannot be told from a stopped channel here.
  return channel ? channel->IsActive() : kActiveStopped;
}

std::uint64_t ChannelGetLength(Handle handle, std::uint32_t mode) {
  auto channel = Channels().Find(handle);
  if (!channel || mode != kPosByte) return kLengthError;
  return channel->LengthBytes();
}

std::uint64_t ChannelGetPosition(Handle handle, std::uint32_t mode) {
  auto channel = Channels().Find(handle);
  if (!channel || mode != kPosByte) return kLengthError;
  return channel->PositionBytes();
}

bool ChannelSetPosition(Handle handle, std::uint64_t pos, std::uint32_t mode) {
  auto channel = Channels().Find(handle);
  if (!channel || mode != kPosByte) return false;
  return channel->SetPositionBytes(pos);
}

double ChannelBytes2Seconds(Handle handle, std::uint64_t pos) {
  auto channel = Channels().Find(handle);
  // The zero check keeps the division below defined. kLengthError, with all its bits set, is read
  // there as -1 byte.
  if (!channel || BytesPerSecond(*channel) == 0) return -1.0;
  // Byte counts handed in by callers may be negative 32-bit values widened with sign.
  return static_cast<double>(static_cast<std::int64_t>(pos)) / static_cast<double>(BytesPerSecond(*channel));
}

std::uint64_t ChannelSeconds2Bytes(Handle handle, double seconds) {
  auto channel = Channels().Find(handle);
  if (!channel || channel->SampleRate() == 0 || !std::isfinite(seconds)) return kLengthError;
  // Whole sample frames, rounded down; a negative time gives a negative count. A time of whole
  // milliseconds (0.29 s) lands a hair below its exact frame count in binary, so a product within
  // a millionth of a frame of the next whole frame counts as that frame.
  const double exact = seconds * channel->SampleRate();
  double frames = std::floor(exact);
  // At 48000 Hz, 0.29 s comes out just under 13920, so floor gives 13919 and this step restores
  // 13920; in stereo that is 13920 x 2 x 2 = 55680 bytes. A product of 13919.5 stays at 13919.
  if (exact - frames > 1.0 - 1e-6) frames += 1.0;
  if (std::fabs(frames) > 1e18) return kLengthError;  // beyond any stream; keeps the cast defined
  // With at most 1e18 frames, stereo reaches 4e18 bytes, within the signed 64-bit limit of about
  // 9.2e18. A negative count wraps in the unsigned result, and ChannelBytes2Seconds casts it back.
  const auto bytes = static_cast<std::int64_t>(frames) * std::int64_t{channel->Channels()} * 2;
  return static_cast<std::uint64_t>(bytes);
}

std::uint32_t ChannelGetLevel(Handle handle) {
  auto channel = Channels().Find(handle);
  return channel ? channel->GetLevel() : kLevelError;
}

std::uint32_t ChannelGetData(Handle handle, void* buffer, std::uint32_t length) {
  auto channel = Channels().Find(handle);
  if (!channel || buffer == nullptr) return kDataError;
  return channel->GetData(buffer, length);
}

bool ChannelGetInfo(Handle handle, ChannelInfo* info) {
  auto channel = Channels().Find(handle);
  if (!channel || info == nullptr) return false;
  info->freq = channel->SampleRate();
  info->chans = channel->Channels();
  info->flags = 0;  // output is always 16-bit
  return true;
}

// On false, *value is left as it was.
bool ChannelGetAttribute(Handle handle, std::uint32_t attrib, float* value) {
  auto channel = Channels().Find(handle);
  if (!channel || value == nullptr) return false;
  switch (attrib) {
    case kAttribFreq: *value = channel->Rate(); return true;
    case kAttribTempo: *value = channel->Tempo(); return true;
    default: return false;
  }
}

bool ChannelSlideAttribute(Handle handle, std::uint32_t attrib, float value, std::uint32_t /*timeMs*/) {
  // Only immediate changes are asked for; a slide time is treated as 0.
  auto channel = Channels().Find(handle);
  if (!channel) return false;
  switch (attrib) {
    case kAttribFreq: return channel->SetRate(value);
    case kAttribTempo: return channel->SetTempo(value);
    default: return false;
  }
}

std::uint32_t ChannelFlags(Handle handle, std::uint32_t flags, std::uint32_t mask) {
  auto channel = Channels().Find(handle);
  if (!channel) return kDataError;
  // Mask bits other than kSampleLoop are dropped, so they change nothing. With the base SetFlags,
  // flags 4 and mask 4 turn looping on, flags 0 and mask 4 turn it off, and mask 0 just reads the
  // current flags.
  return channel->SetFlags(flags, mask & kSampleLoop);
}

}  // namespace AudioLib
