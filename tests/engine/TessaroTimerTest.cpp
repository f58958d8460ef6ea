// The interval timer: when it runs, which setter calls restart its count, failures raised by its
// event, and destruction. Ticks come through the event loop of the test's main thread.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <stdexcept>
#include <vector>

#include "ApplicationException.h"
#include "MediaTestSupport.h"
#include "TTessaroTimer.h"

namespace {

using mediatest::RunEvents;
using mediatest::WaitUntil;

// Records the times of the ticks since construction.
struct TickLog {
  QElapsedTimer clock;
  std::vector<qint64> ticks;
  TickLog() { clock.start(); }
  // The callback holds a pointer to this log, so the log must stay alive while a timer can still
  // call it. Each call builds a new std::function, even though it does the same work.
  TTessaroTimer::TTimerEvent Event() {
    return [this](TTessaroTimer*) { ticks.push_back(clock.elapsed()); };
  }
};

TEST(TessaroTimer, StartsOnlyWithIntervalEnabledAndEvent) {
  TTessaroTimer timer;
  EXPECT_TRUE(timer.GetEnabled());
  EXPECT_EQ(timer.GetInterval(), 1000u);
  EXPECT_FALSE(timer.IsRunning());  // no event yet

  TickLog log;
  struct Step {
    const char* what;
    std::function<void()> call;
    bool running;
  };
  // The steps share one timer and build on each other, so their order matters: the interval of 20
  // from the first step still holds when "enabled" starts the timer. The last step also drops the
  // callback into the log, which is destroyed before the timer.
  const Step steps[] = {
      {"interval 20 without an event", [&] { timer.SetInterval(20); }, false},
      {"disabled without an event", [&] { timer.SetEnabled(false); }, false},
      {"event while disabled", [&] { timer.SetOnTimer(log.Event()); }, false},
      {"enabled", [&] { timer.SetEnabled(true); }, true},
      {"interval 0", [&] { timer.SetInterval(0); }, false},
      {"interval 20 again", [&] { timer.SetInterval(20); }, true},
      {"empty event", [&] { timer.SetOnTimer({}); }, false},
  };
  for (const Step& step : steps) {
    step.call();
    EXPECT_EQ(timer.IsRunning(), step.running) << step.what;
    // Counted after the call, so just the ticks of the next 120 ms matter. A 20 ms timer has time
    // for about six; asking for at least three leaves room for a slow machine.
    const std::size_t before = log.ticks.size();
    RunEvents(120);
    if (step.running)
      EXPECT_GT(log.ticks.size(), before + 2) << step.what;
    else
      EXPECT_EQ(log.ticks.size(), before) << step.what;
  }
}

// A 300 ms timer touched 150 ms after it started: a call that restarts the count moves the first
// tick to about 450 ms, one that does not leaves it at about 300 ms.
TEST(TessaroTimer, OnlyCallsThatChangeSomethingRestartTheCount) {
  struct Row {
    const char* what;
    std::function<void(TTessaroTimer&, TickLog&)> touch;
    bool restarts;
  };
  // The third row restarts because std::function objects cannot be compared for equality. The last
  // two rows end in the state they began in, so they show that the change in between is what
  // counts.
  const Row rows[] = {
      {"SetEnabled(true) while enabled", [](TTessaroTimer& t, TickLog&) { t.SetEnabled(true); }, false},
      {"SetInterval with the same value", [](TTessaroTimer& t, TickLog&) { t.SetInterval(300); }, false},
      {"SetOnTimer with the same callback", [](TTessaroTimer& t, TickLog& log) { t.SetOnTimer(log.Event()); },
       true},
      {"SetEnabled(false) then true",
       [](TTessaroTimer& t, TickLog&) {
         t.SetEnabled(false);
         t.SetEnabled(true);
       },
       true},
      {"SetInterval to another value and back",
       [](TTessaroTimer& t, TickLog&) {
         t.SetInterval(301);
         t.SetInterval(300);
       },
       true},
  };
  for (const Row& row : rows) {
    // Declared before the timer, so it is destroyed after it, and its clock starts just ahead of
    // the count.
    TickLog log;
    TTessaroTimer timer;
    timer.SetInterval(300);
    // The timer is enabled by default and has its interval, so setting the event starts the count.
    timer.SetOnTimer(log.Event());
    RunEvents(150);
    ASSERT_TRUE(log.ticks.empty()) << row.what;
    row.touch(timer, log);
    ASSERT_TRUE(WaitUntil([&] { return !log.ticks.empty(); }, 1500)) << row.what;
    // 400 lies between the two expected times, 300 and 450 ms.
    if (row.restarts)
      EXPECT_GT(log.ticks[0], 400) << row.what;
    else
      EXPECT_LT(log.ticks[0], 400) << row.what;
  }
}

TEST(TessaroTimer, AFailureInTheEventIsReportedOncePerTickAndTheTimerTicksOn) {
  std::vector<std::string> reported;
  std::vector<QObject*> senders;
  const TExceptionHandler previous =
      SetApplicationExceptionHandler([&](QObject* sender, std::exception_ptr error) {
        senders.push_back(sender);
        reported.push_back(ExceptionMessage(error));
      });
  int ticks = 0;
  {
    // The inner scope destroys the timer before the previous handler is put back.
    TTessaroTimer timer;
    timer.SetInterval(20);
    timer.SetOnTimer([&](TTessaroTimer*) {
      // Counted before the throw, so failing ticks count too.
      ++ticks;
      if (ticks % 2 == 1) throw std::runtime_error("tick failed");
    });
    EXPECT_TRUE(WaitUntil([&] { return ticks >= 6; }, 3000));
    EXPECT_TRUE(timer.IsRunning());
    // Odd ticks throw: 6 ticks give 3 reports, 7 give 4.
    ASSERT_EQ(reported.size(), static_cast<std::size_t>((ticks + 1) / 2));
    EXPECT_EQ(reported[0], "tick failed");
    EXPECT_EQ(senders[0], &timer);
  }
  SetApplicationExceptionHandler(previous);
}

TEST(TessaroTimer, NoTickArrivesAfterDestruction) {
  int ticks = 0;
  auto timer = std::make_unique<TTessaroTimer>();
  timer->SetInterval(5);
  timer->SetOnTimer([&](TTessaroTimer*) { ++ticks; });
  ASSERT_TRUE(WaitUntil([&] { return ticks > 0; }, 2000));
  QThread::msleep(30);  // ticks fall due while no events are handled
  timer.reset();
  // Read after the timer is gone, so a tick still queued from the sleep would show as a higher
  // count once events run.
  const int atDestruction = ticks;
  RunEvents(60);
  EXPECT_EQ(ticks, atDestruction);
}

}  // namespace
