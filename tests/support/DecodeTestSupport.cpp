/*
 * Gives the decoding tests two sets of 16-bit samples to compare: those an AudioLib handle
 * delivers and those an mpg123 process writes to a pipe. DecodeAll drains a handle from where it
 * stands, such as the one a DecodeStream owns.
 */
#include "DecodeTestSupport.h"

#include <cstdio>
#include <sstream>

namespace decodetest {

std::unique_ptr<TMemoryStream> Fixture(const std::string& name) {
  const auto bytes = ReadFixture(name);
  return std::make_unique<TMemoryStream>(bytes.data(), bytes.size());
}

// The handle takes its pointer and length from bytes_, as the parameter has already been moved
// from.
DecodeStream::DecodeStream(std::vector<unsigned char> bytes)
    : bytes_(std::move(bytes)),
      handle_(AudioLib::StreamCreateFile(true, bytes_.data(), 0, bytes_.size(), AudioLib::kStreamDecode)) {}

std::vector<std::int16_t> DecodeAll(AudioLib::Handle handle) {
  std::vector<std::int16_t> pcm;
  std::vector<std::int16_t> block(5000);
  while (AudioLib::ChannelIsActive(handle) == AudioLib::kActivePlaying) {
    const std::uint32_t got = AudioLib::ChannelGetData(handle, block.data(), 10000);
    if (got == AudioLib::kDataError) break;
    // got counts bytes, so a full block of 10000 adds 5000 samples.
    pcm.insert(pcm.end(), block.begin(), block.begin() + got / 2);
  }
  return pcm;
}

testsupport::CliResult RunCli(const std::string& words) {
  std::vector<std::string> args;
  std::istringstream in(words);
  for (std::string word; in >> word;) args.push_back(word);
  return testsupport::RunCli(args);
}

std::vector<std::int16_t> ReferencePcm(const std::string& name) {
  const std::string command = "mpg123 -q --no-gapless -s '" + DataPath(name) + "' 2>/dev/null";
  std::vector<std::int16_t> pcm;
  FILE* pipe = popen(command.c_str(), "r");
  // popen starts a shell, so a missing mpg123 still gives a pipe; the first fread then returns 0.
  if (pipe == nullptr) return pcm;
  std::int16_t block[4096];
  std::size_t got;
  while ((got = std::fread(block, sizeof(std::int16_t), 4096, pipe)) > 0)
    pcm.insert(pcm.end(), block, block + got);
  pclose(pipe);
  return pcm;
}

}  // namespace decodetest
