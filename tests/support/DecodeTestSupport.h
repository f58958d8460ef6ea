#pragma once
// Shared by the decoding tests: fixture bytes, an owned decoding handle, and the PCM that the
// mpg123 program itself decodes from a file, as the independent reference.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AudioHandle.h"
#include "AudioLibrary.h"
#include "TMemoryStream.h"
#include "TestSupport.h"

namespace decodetest {

using testsupport::DataPath;
using testsupport::ReadFixture;

// A memory stream holding a fixture's bytes, as the chart and the export read a file.
std::unique_ptr<TMemoryStream> Fixture(const std::string& name);

// A decoding stream over bytes it keeps alive for the handle's life; freed at the end of the scope.
class DecodeStream {
 public:
  explicit DecodeStream(std::vector<unsigned char> bytes);
  DecodeStream(const DecodeStream&) = delete;
  DecodeStream& operator=(const DecodeStream&) = delete;
  AudioLib::Handle handle() const { return handle_.Get(); }

 private:
  std::vector<unsigned char> bytes_;  // declared first, so it outlives the handle
  TAudioHandle handle_;
};

// Everything a decoding handle gives, read as the WAV export reads it: 10000 bytes at a time
// until the handle is no longer active.
std::vector<std::int16_t> DecodeAll(AudioLib::Handle handle);

// Runs the companion with a command line tail split at blanks (no argument holds one).
testsupport::CliResult RunCli(const std::string& words);

// The samples `mpg123 --no-gapless -s` writes for a fixture (native rate and channels, info frame
// skipped); empty when the program is missing.
std::vector<std::int16_t> ReferencePcm(const std::string& name);

}  // namespace decodetest
