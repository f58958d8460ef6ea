#pragma once
// Shared by the media object's tests: the Qt application they need for timers and queued calls,
// fixture bytes, a media object over them, and waiting with the event loop running.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TAudioMedia.h"
#include "TMemoryStream.h"
#include "TestSupport.h"

namespace mediatest {

using testsupport::DataPath;

inline std::vector<std::uint8_t> ReadFixture(const std::string& name) {
  return testsupport::ReadAll(DataPath(name));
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
