#include "SentenceLrc.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "AtomicFile.h"
#include "StreamErrors.h"

namespace {

constexpr std::int32_t kMinuteMs = 60000;

std::string TimeTag(std::int32_t Ms) {
  // The canonical text leaves the minutes out below one minute, which some players do not read.
  return Ms >= 0 && Ms < kMinuteMs ? "00:" + MsToTimeText(Ms) : MsToTimeText(Ms);
}

}  // namespace

std::string SentenceLrcText(std::vector<TLyricItem> Items) {
  std::stable_sort(Items.begin(), Items.end(),
                   [](const TLyricItem& a, const TLyricItem& b) { return a.StartMs < b.StartMs; });
  std::string text;
  for (const TLyricItem& item : Items) text += "[" + TimeTag(item.StartMs) + "]" + item.Text + "\r\n";
  return text;
}

std::vector<TLyricItem> SentenceItems(const std::vector<std::int32_t>& StartsMs) {
  std::vector<TLyricItem> items(StartsMs.size());
  for (std::size_t i = 0; i < StartsMs.size(); ++i) items[i].StartMs = StartsMs[i];
  return items;
}

bool CreateNewLrcFile(const std::string& FileName, const std::string& Text) {
  // The name is claimed first, empty, so that no other file can be replaced; the text then takes
  // its place whole. An empty LRC file reads as no lyrics, should anyone look in between.
  const int fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    throw EFCreateError(FileName, std::strerror(errno));
  }
  ::close(fd);
  try {
    WriteFileAtomically(
        FileName, [&](TStream& out) { out.Write(Text.data(), Text.size()); }, nullptr, TLinks::Replace);
  } catch (...) {
    ::unlink(FileName.c_str());
    throw;
  }
  return true;
}
