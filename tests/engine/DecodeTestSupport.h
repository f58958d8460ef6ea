#pragma once
// Shared by the decoding tests: fixture bytes, an owned decoding handle, and the PCM that the
// mpg123 program itself decodes from a file, as the independent reference.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "AudioLibrary.h"
#include "TestSupport.h"

namespace decodetest {

inline std::string DataPath(const std::string& name) { return std::string(TEST_DATA_DIR) + "/" + name; }

inline std::vector<unsigned char> ReadFixture(const std::string& name) {
  std::ifstream in(DataPath(name), std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A decoding stream over bytes the test keeps alive; freed at the end of the scope.
class DecodeStream {
 public:
  explicit DecodeStream(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {
    handle_ = AudioLib::StreamCreateFile(true, bytes_.data(), 0, bytes_.size(), AudioLib::kStreamDecode);
  }
  ~DecodeStream() {
    if (handle_ != 0) AudioLib::StreamFree(handle_);
  }
  DecodeStream(const DecodeStream&) = delete;
  DecodeStream& operator=(const DecodeStream&) = delete;
  AudioLib::Handle handle() const { return handle_; }

 private:
  std::vector<unsigned char> bytes_;
  AudioLib::Handle handle_ = 0;
};

// Everything a decoding handle gives, read as the WAV export reads it: 10000 bytes at a time
// until the handle is no longer active.
inline std::vector<std::int16_t> DecodeAll(AudioLib::Handle handle) {
  std::vector<std::int16_t> pcm;
  std::vector<std::int16_t> block(5000);
  while (AudioLib::ChannelIsActive(handle) == AudioLib::kActivePlaying) {
    const std::uint32_t got = AudioLib::ChannelGetData(handle, block.data(), 10000);
    if (got == AudioLib::kDataError) break;
    pcm.insert(pcm.end(), block.begin(), block.begin() + got / 2);
  }
  return pcm;
}

// Runs the companion with a command line tail split at blanks (no argument holds one).
inline testsupport::CliResult RunCli(const std::string& words) {
  std::vector<std::string> args;
  std::istringstream in(words);
  for (std::string word; in >> word;) args.push_back(word);
  return testsupport::RunCli(args);
}

// The samples `mpg123 --no-gapless -s` writes for a fixture (native rate and channels, info frame
// skipped); empty when the program is missing.
inline std::vector<std::int16_t> ReferencePcm(const std::string& name) {
  const std::string command = "mpg123 -q --no-gapless -s '" + DataPath(name) + "' 2>/dev/null";
  std::vector<std::int16_t> pcm;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return pcm;
  std::int16_t block[4096];
  std::size_t got;
  while ((got = std::fread(block, sizeof(std::int16_t), 4096, pipe)) > 0)
    pcm.insert(pcm.end(), block, block + got);
  pclose(pipe);
  return pcm;
}

}  // namespace decodetest
