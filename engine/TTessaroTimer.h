#pragma once
// An interval timer that needs no window: a QObject on the thread that made it, whose Qt timer
// stands for the system timer of a hidden window. Every setter that changes something kills the
// timer and sets it again, so the next tick comes one full Interval after that call. A failure
// raised by the event goes to the program's exception handler and the timer ticks on. Used only
// from the thread that made it.

#include <QObject>
#include <cstdint>
#include <functional>

class TTessaroTimer : public QObject {
  Q_OBJECT

 public:
  using TTimerEvent = std::function<void(TTessaroTimer* Sender)>;

  TTessaroTimer();
  ~TTessaroTimer() override;

  void SetEnabled(bool Value);
  void SetInterval(std::uint32_t Value);
  // Always restarts the count, also for the same callback; an empty one stops the timer.
  void SetOnTimer(TTimerEvent Value);

  bool GetEnabled() const { return Enabled; }
  std::uint32_t GetInterval() const { return Interval; }
  // Whether a timer is set: Interval not 0, Enabled and OnTimer set (and the timer was granted).
  bool IsRunning() const { return timerId_ != 0; }

 protected:
  // Fires OnTimer with this timer as sender.
  virtual void DoTimer();
  void timerEvent(QTimerEvent* Event) override;

 private:
  void UpdateTimer();

  std::uint32_t Interval = 1000;
  TTimerEvent OnTimer;
  bool Enabled = true;
  int timerId_ = 0;  // 0: no timer
};
