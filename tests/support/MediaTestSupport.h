#pragma once
// Shared by the media object's tests: the Qt application they need for timers and queued calls
// (MediaTestMain.cpp), fixture bytes, a media object over them, and waiting with the event loop
// running.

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
using testsupport::ReadFixture;

// A media object over a fixture and, unless empty, an LRC text; not opened.
std::unique_ptr<TAudioMedia> MakeMedia(const std::string& fixture, const std::string& lrc = {});

// Runs the event loop until done() or timeoutMs; returns done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

// Runs the event loop for ms.
void RunEvents(int ms);

}  // namespace mediatest
