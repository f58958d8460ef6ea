#pragma once
// The application object. It is the one place that catches what an event handler or an engine
// timer tick throws: the error's message is shown in a box and the program runs on, so a failed
// command (a file that cannot be read, a settings file that cannot be written) never ends the
// program. It also gives every window the program's icon and makes the texts Qt draws itself
// (standard buttons, the file dialog, context menus) Chinese like the captions. Window thread.

#include <QApplication>
#include <QString>

class QTranslator;

class TApplication : public QApplication {
  Q_OBJECT

 public:
  // Without a display to show windows on, prints NoDisplayMessage() to standard error and ends
  // the process with exit status 1 instead of Qt's own advice.
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  bool notify(QObject* receiver, QEvent* event) override;

  // Shows an error that a handler raised: the error icon, the program's name as the title.
  static void ShowException(const QString& message);

  // The one line printed when no display can be reached.
  static QString NoDisplayMessage();

 private:
  QTranslator* qtTranslator_ = nullptr;
};
