#pragma once
// The application object. It is the one place that catches what an event handler or an engine
// timer tick throws: the error's message is shown in a box and the program runs on, so a failed
// command (a file that cannot be read, a settings file that cannot be written) never ends the
// program. Handlers of signals (a button's click) are connected through Guarded, which does the
// same inside the handler. It also gives every window the program's icon and chooses the language:
// English captions on an English desktop, otherwise the Chinese ones, with the texts Qt draws
// itself (standard buttons, the file dialog, context menus) Chinese too. Window thread.

#include <QApplication>
#include <QLocale>
#include <QString>
#include <functional>
#include <type_traits>
#include <utility>

class QTranslator;

class TApplication : public QApplication {
  Q_OBJECT

 public:
  // Without a display to show windows on, prints NoDisplayMessage() to standard error and ends
  // the process with exit status 1 instead of Qt's own advice.
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  bool notify(QObject* receiver, QEvent* event) override;

  // English for English, the Chinese captions (and Qt's Chinese texts) for every other language,
  // with the system's reasons of failures in that language where the C library has it. Windows
  // made afterwards show it; the start takes the desktop's language.
  void UseLanguage(QLocale::Language language);
  // Whether the captions are the English ones: false without a TApplication.
  static bool English();
  static TApplication* Instance() { return qobject_cast<TApplication*>(QCoreApplication::instance()); }

  // Shows an error that a handler raised: the error icon, the program's name as the title.
  static void ShowException(const QString& message);

  // The one line printed when no display can be reached.
  static QString NoDisplayMessage();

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

 private:
  QTranslator* qtTranslator_ = nullptr;
  QTranslator* englishTranslator_ = nullptr;
  bool english_ = false;
};
