/*
 * Opening fixes the song's length in frames from the duration libopenmpt reports, and that count
 * bounds every later seek and read. The position is counted here in frames rather than asked of
 * the library, so SeekBytes and Read each update it along with the module.
 */
#include "ModuleDecoder.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>

namespace AudioLib::detail {

void ModuleDecoder::ModuleDeleter::operator()(openmpt_module* module) const noexcept {
  openmpt_module_destroy(module);
}

ModuleDecoder::ModuleDecoder(ModulePtr module, std::uint64_t lengthFrames)
    : module_(std::move(module)), lengthFrames_(lengthFrames) {}

ModuleDecoder::~ModuleDecoder() = default;

std::unique_ptr<ModuleDecoder> ModuleDecoder::Open(const void* data, std::size_t size) {
  if (data == nullptr || size == 0) return nullptr;
  int error = 0;
  ModulePtr module(openmpt_module_create_from_memory2(data, size, openmpt_log_func_silent, nullptr,
                                                      openmpt_error_func_ignore, nullptr, &error, nullptr,
                                                      nullptr));
  if (!module) return nullptr;
  openmpt_module_set_repeat_count(module.get(), 0);
  const double seconds = openmpt_module_get_duration_seconds(module.get());
  // A NaN or infinite duration must not reach the integer cast below, which would be undefined.
  if (!std::isfinite(seconds) || seconds <= 0) return nullptr;
  // Rounded down, but a product a hair below a whole frame (7.68 s x 44100) counts as that frame.
  const auto frames = static_cast<std::uint64_t>(std::floor(seconds * kRate + 1e-6));
  if (frames == 0) return nullptr;
  return std::unique_ptr<ModuleDecoder>(new ModuleDecoder(std::move(module), frames));
}

bool ModuleDecoder::SeekBytes(std::uint64_t pos) {
  // Rounds down to a whole frame and stops at the end: with 4 bytes a frame, byte 10 gives frame
  // 2.
  const std::uint64_t target = std::min(pos / FrameBytes(), lengthFrames_);
  openmpt_module_set_position_seconds(module_.get(), static_cast<double>(target) / kRate);
  positionFrames_ = target;
  return true;
}

std::size_t ModuleDecoder::Read(void* dst, std::size_t bytes) {
  const std::uint64_t left = lengthFrames_ - positionFrames_;
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(bytes / FrameBytes(), left));
  auto* out = static_cast<std::int16_t*>(dst);
  std::size_t done = 0;
  // One call may render fewer frames than asked, so it is repeated; 0 ends the loop early and the
  // caller gets a short count. done counts frames, hence two samples each in the offset.
  while (done < want) {
    const std::size_t got =
        openmpt_module_read_interleaved_stereo(module_.get(), kRate, want - done, out + done * 2);
    if (got == 0) break;
    done += got;
  }
  positionFrames_ += done;
  return done * FrameBytes();
}

std::unique_ptr<AudioDecoder> OpenModuleDecoder(const void* data, std::size_t size) {
  return ModuleDecoder::Open(data, size);
}

}  // namespace AudioLib::detail
