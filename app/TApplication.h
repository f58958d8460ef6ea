#pragma once
// The application object. It is the one place that catches what an event handler or an engine
// timer tick throws: the error's message is shown in a box and the program runs on, so a failed
// command (a file that cannot be read, a settings file that cannot be written) never ends the
// program. Window thread.

#include <QApplication>

class TApplication : public QApplication {
  Q_OBJECT

 public:
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  bool notify(QObject* receiver, QEvent* event) override;

  // Shows an error that a handler raised: the error icon, the program's name as the title.
  static void ShowException(const QString& message);
};
