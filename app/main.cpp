// The program body: the application object, the main window, the message loop until it closes.
#include <QTimer>
#include <string>
#include <vector>

#include "TApplication.h"
#include "TfrmMain.h"

int main(int argc, char** argv) {
  TApplication app(argc, argv);  // takes Qt's own options out of argv
  TfrmMain frmMain;
  frmMain.show();
  // Files named on the command line (the launcher's %f), as bytes: a name need not be UTF-8.
  const std::vector<std::string> files(argv + 1, argv + argc);
  if (!files.empty()) QTimer::singleShot(0, &frmMain, [&frmMain, files] { frmMain.OpenHandedFiles(files); });
  return app.exec();
}
