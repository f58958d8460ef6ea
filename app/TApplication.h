#pragma once
// The application object. It catches what an event handler throws: the error's message is shown
// in a box and the program runs on, so a failed command (a file that cannot be read, a settings
// file that cannot be written) never ends the program. Handlers of signals (a button's click) are
// connected through Guarded, which does the same inside the handler. Window thread.

#include <QApplication>
#include <functional>
#include <type_traits>
#include <utility>

class TApplication : public QApplication {
  Q_OBJECT

 public:
  TApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // Shows an error that a handler raised: the error icon, the program's name as the title.
  static void ShowException(const QString& message);

  // Runs Handler and shows what it throws as notify does.
  static void RunGuarded(const std::function<void()>& Handler);
  // A slot that runs Handler so. An error must not travel from a slot through Qt's signal and
  // event code, which is built without unwinding cleanups: what it holds on the way leaks.
  // A handler without parameters takes none of the signal's, as Qt would connect it.
  template <class F>
  static auto Guarded(F Handler) {
    if constexpr (std::is_invocable_v<F&>) {
      return [Handler = std::move(Handler)]() mutable { RunGuarded([&] { Handler(); }); };
    } else {
      return
          [Handler = std::move(Handler)](auto&&... args) mutable { RunGuarded([&] { Handler(args...); }); };
    }
  }
};
