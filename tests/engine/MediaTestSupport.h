#pragma once
// Shared by the media object's tests: the Qt application they need for timers and queued calls,
// fixture bytes, a media object over them, and waiting with the event loop running.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "TAudioMedia.h"
#include "TMemoryStream.h"

namespace mediatest {

inline std::string DataPath(const std::string& name) { return std::string(TEST_DATA_DIR) + "/" + name; }

inline std::vector<std::uint8_t> ReadFixture(const std::string& name) {
  std::ifstream in(DataPath(name), std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A media object over a fixture and, unless empty, an LRC text; not opened.
inline std::unique_ptr<TAudioMedia> MakeMedia(const std::string& fixture, const std::string& lrc = {}) {
  auto audio = std::make_unique<TMemoryStream>(ReadFixture(fixture));
  std::unique_ptr<TMemoryStream> lyrics;
  if (!lrc.empty()) lyrics = std::make_unique<TMemoryStream>(lrc.data(), lrc.size());
  return std::make_unique<TAudioMedia>(std::move(audio), std::move(lyrics));
}

// Runs the event loop until done() or timeoutMs; returns done().
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
  return true;
}

// Runs the event loop for ms.
inline void RunEvents(int ms) {
  WaitUntil([] { return false; }, ms);
}

}  // namespace mediatest
