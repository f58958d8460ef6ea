#pragma once
// The level scan for the commands that need sentence starts: only brevanto-cli-engine holds the
// decoder, so brevanto-cli hands such a command line over to it before it does anything.

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// The sentence starts that the level scan finds in the file at Path, as the media object's scan
// finds them; none for bytes that do not decode. brevanto-cli-engine only.
// \throws what loading the file throws
std::vector<std::int32_t> ScanSentenceStarts(const std::string& Path);

// Runs brevanto-cli-engine in this process's place with the same command line. brevanto-cli
// only; returns only when the engine cannot be run.
int HandOverToEngine();

}  // namespace cli
