#pragma once
// frmSetup, the settings dialog: one spin edit for the chart scale in milliseconds per pixel
// (20..1000, step 10), with OK and Cancel; in rows of their own at the bottom, the check box for
// player-ready pieces and the learner's repeat: its count (0..10, 0 endless) and the pause after
// each play (0..300 % of what is repeated). Its user sets the positions and cbPlayerReady, shows
// it modally (exec) and, on Accepted, reads them back. Made for one show by the window that shows it.
// Window thread only.

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class TUpdownEdit;

class TfrmSetup : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmSetup(QWidget* owner);

  QGroupBox* GroupBox1;
  QLabel* Label1;
  TUpdownEdit* UpdownEdit1;
  QPushButton* btnConfirm;   // Enter; Accepted
  QPushButton* btnCancel;    // Esc and the close box too; Rejected
  QCheckBox* cbPlayerReady;  // the pieces Cut makes: player-ready, or whole frames as they are
  QLabel* lblRepeatCount;
  TUpdownEdit* edtRepeatCount;
  QLabel* lblRepeatPause;
  TUpdownEdit* edtRepeatPause;

 protected:
  // Each show starts in the spin edit with its text selected, so that typing replaces the value.
  void showEvent(QShowEvent* event) override;
};
