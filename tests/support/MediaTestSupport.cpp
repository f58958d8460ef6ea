/*
 * Builds media objects from bytes in memory and lets tests wait while Qt events are still
 * delivered.
 */
#include "MediaTestSupport.h"

namespace mediatest {

std::unique_ptr<TAudioMedia> MakeMedia(const std::string& fixture, const std::string& lrc) {
  auto audio = std::make_unique<TMemoryStream>(ReadFixture(fixture));
  std::unique_ptr<TMemoryStream> lyrics;
  // Without a text the lyrics pointer stays null, which differs from passing an empty stream.
  if (!lrc.empty()) lyrics = std::make_unique<TMemoryStream>(lrc.data(), lrc.size());
  return std::make_unique<TAudioMedia>(std::move(audio), std::move(lyrics));
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
  return true;
}

void RunEvents(int ms) {
  // The condition never holds, so the wait ends by its timeout.
  WaitUntil([] { return false; }, ms);
}

}  // namespace mediatest
