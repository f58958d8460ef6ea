// The program body: the application object, the main window, the message loop until it closes.
#include "TApplication.h"
#include "TfrmMain.h"

int main(int argc, char** argv) {
  TApplication app(argc, argv);
  TfrmMain frmMain;
  frmMain.show();
  return app.exec();
}
