#include "TTessaroTimer.h"

#include <QTimerEvent>
#include <climits>
#include <exception>

#include "ApplicationException.h"

TTessaroTimer::TTessaroTimer() = default;

TTessaroTimer::~TTessaroTimer() {
  Enabled = false;
  UpdateTimer();
}

void TTessaroTimer::SetEnabled(bool Value) {
  if (Value == Enabled) return;
  Enabled = Value;
  UpdateTimer();
}

void TTessaroTimer::SetInterval(std::uint32_t Value) {
  if (Value == Interval) return;
  Interval = Value;
  UpdateTimer();
}

void TTessaroTimer::SetOnTimer(TTimerEvent Value) {
  OnTimer = std::move(Value);
  UpdateTimer();
}

void TTessaroTimer::UpdateTimer() {
  if (timerId_ != 0) {
    killTimer(timerId_);
    timerId_ = 0;
  }
  if (Interval != 0 && Enabled && OnTimer) {
    // Qt takes the period as an int; a longer one ticks at the longest it can.
    const int period = Interval > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(Interval);
    // A refused timer gives 0 and simply never ticks.
    timerId_ = startTimer(period, Qt::PreciseTimer);
  }
}

void TTessaroTimer::timerEvent(QTimerEvent* /*Event*/) {
  try {
    DoTimer();
  } catch (...) {
    HandleApplicationException(this, std::current_exception());
  }
}

void TTessaroTimer::DoTimer() {
  if (!OnTimer) return;
  const TTimerEvent handler = OnTimer;  // the event may replace itself while it runs
  handler(this);
}
