// The media object's tests need a Qt application on the main thread: its timer and the scan's
// hand-over of items run through the event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "TestSupport.h"

int main(int argc, char** argv) {
  testsupport::PlayIntoTheQuietSink();  // nothing here records what it plays
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
