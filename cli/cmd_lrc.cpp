// brevanto-cli lrc: reads an LRC file as the program does and prints what it made of it, for
// checks from outside and for tidying LRC files.

#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "CliCommand.h"
#include "LRCHandle.h"
#include "TFileStream.h"

namespace {

struct LrcArgs {
  enum class Mode { Text, Items, Extract } mode = Mode::Text;
  int layout = 0;
  std::int32_t rangeStart = 0;
  std::int32_t rangeEnd = 0;
  std::string file;
};

std::int32_t ParseInt32(const std::string& value, const std::string& what) {
  return static_cast<std::int32_t>(cli::ParseIntegerOption(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
      what + " must be a 32-bit integer, not '" + value + "'"));
}

LrcArgs ParseLrcArgs(const cli::Args& args) {
  LrcArgs out;
  std::optional<std::string> file;
  bool modeGiven = false;
  const auto setMode = [&](LrcArgs::Mode mode) {
    if (modeGiven) throw cli::UsageError("give one of --layout, --items and --extract");
    out.mode = mode;
    modeGiven = true;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--layout") {
      if (i + 1 >= args.size()) throw cli::UsageError("--layout needs a value");
      setMode(LrcArgs::Mode::Text);
      const std::string& value = args[++i];
      out.layout = static_cast<int>(
          cli::ParseIntegerOption(value, 0, 3, "--layout must be 0, 1, 2 or 3, not '" + value + "'"));
    } else if (a == "--items") {
      setMode(LrcArgs::Mode::Items);
    } else if (a == "--extract") {
      if (i + 2 >= args.size()) throw cli::UsageError("--extract needs START and END");
      setMode(LrcArgs::Mode::Extract);
      out.rangeStart = ParseInt32(args[++i], "START");
      out.rangeEnd = ParseInt32(args[++i], "END");
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      throw cli::UsageError("unknown option '" + a + "'");
    } else if (file) {
      throw cli::UsageError("one FILE only");
    } else {
      file = a;
    }
  }
  if (!file) throw cli::UsageError("FILE is required");
  out.file = *file;
  return out;
}

// Through a file stream, which takes regular files only: /dev/zero or a FIFO would be read until
// memory runs out, or for ever.
TLyricHandle LoadLrcFile(const std::string& fileName) {
  TFileStream in(fileName, TFileStream::fmOpenRead);
  TLyricHandle store;
  store.LoadFromStream(in);
  return store;
}

std::string ItemLines(const TLyricHandle& store) {
  std::string out;
  for (int i = 0; i < store.Count(); ++i) {
    const TLyricItem item = store.GetItem(i);
    out.append(std::to_string(item.StartMs)).append("\t").append(std::to_string(item.EndMs)).append("\t");
    out.append(std::to_string(item.Mark)).append("\t").append(item.TimeText).append("\t");
    out.append(item.Text).append("\n");
  }
  return out;
}

// stdio, not iostreams: the bytes go out exactly as they are, and a full disk or closed pipe is a
// failure rather than a silent short write.
void WriteStdout(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  cli::FlushStandardOutput();
}

}  // namespace

BREVANTO_CLI_COMMAND("lrc", "lrc [--layout N | --items | --extract START END] FILE",
                     "read an LRC file and print it written anew in layout N (0 grouped, 1 a line per time, "
                     "2 text only, 3 whole seconds), its items, or the piece START..END ms",
                     [](const cli::Args& args) -> int {
                       const LrcArgs parsed = ParseLrcArgs(args);
                       const TLyricHandle store = LoadLrcFile(parsed.file);
                       switch (parsed.mode) {
                         case LrcArgs::Mode::Text: WriteStdout(store.BuildText(parsed.layout)); break;
                         case LrcArgs::Mode::Items: WriteStdout(ItemLines(store)); break;
                         case LrcArgs::Mode::Extract:
                           WriteStdout(store.ExtractSegment(parsed.rangeStart, parsed.rangeEnd, store.Info));
                           break;
                       }
                       return 0;
                     },
                     {"--layout", "--extract"});
