// The program body: the application object, the main window, the message loop until it closes.
#include <QTimer>

#include "TApplication.h"
#include "TfrmMain.h"

int main(int argc, char** argv) {
  TApplication app(argc, argv);
  TfrmMain frmMain;
  frmMain.show();
  // Only for scripts/screenshot: a file opened as if it had been chosen in the Open dialog.
  if (const QByteArray file = qgetenv("BREVANTO_SCREENSHOT_OPEN"); !file.isEmpty())
    QTimer::singleShot(0, &frmMain, [&frmMain, file] { frmMain.OpenFile(file.toStdString()); });
  return app.exec();
}
