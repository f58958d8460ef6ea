// Placeholder until the decoders land: nothing decodes.
#include "AudioChannel.h"
namespace AudioLib::detail {
std::unique_ptr<AudioDecoder> OpenMp3Decoder(const void*, std::size_t) { return nullptr; }
std::unique_ptr<AudioDecoder> OpenModuleDecoder(const void*, std::size_t) { return nullptr; }
std::shared_ptr<AudioChannel> CreateDecodeChannel(std::unique_ptr<AudioDecoder>) { return nullptr; }
}  // namespace AudioLib::detail
