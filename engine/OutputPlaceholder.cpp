// Placeholder until the sound server output lands: no output.
#include "AudioChannel.h"
namespace AudioLib::detail {
std::shared_ptr<AudioChannel> CreatePlaybackChannel(std::unique_ptr<AudioDecoder>) { return nullptr; }
bool OutputInit() { return false; }
void OutputStopAll() {}
void OutputFree() {}
}  // namespace AudioLib::detail
