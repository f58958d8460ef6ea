#include "TfrmSetup.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "DesignFonts.h"
#include "TUpdownEdit.h"

namespace {

const char* const kFamily = "宋体";
constexpr int kFontPixels = 19;

}  // namespace

TfrmSetup::TfrmSetup(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  RegisterFontSubstitutes();
  setObjectName("frmSetup");
  setWindowTitle(tr("设置"));
  setFont(DesignFont(kFamily, kFontPixels));
  move(462, 287);  // placed where designed, not centred on the owner

  // Created in tab order: the group box with the spin edit, then OK, then Cancel.
  GroupBox1 = new QGroupBox(tr("像数毫秒数"), this);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setGeometry(16, 16, 265, 89);

  Label1 = new QLabel(tr("像素毫秒数："), GroupBox1);
  Label1->setObjectName("Label1");
  Label1->setGeometry(16, 40, 114, 19);

  UpdownEdit1 = new TUpdownEdit(GroupBox1);
  UpdownEdit1->setObjectName("UpdownEdit1");
  UpdownEdit1->setGeometry(128, 40, 121, 25);
  UpdownEdit1->SetText(QStringLiteral("50"));
  UpdownEdit1->SetFont(DesignFont(kFamily, kFontPixels));
  UpdownEdit1->SetMin(20);
  UpdownEdit1->SetMax(1000);
  UpdownEdit1->SetPosition(50);
  UpdownEdit1->SetIncrement(10);
  // A caption wider than its place beside the field (the English one) goes on a line of its own
  // above the field, rather than under it.
  if (QFontMetrics(Label1->font()).horizontalAdvance(Label1->text()) > Label1->width()) {
    Label1->setGeometry(16, 26, GroupBox1->width() - 32, 19);
    UpdownEdit1->move(16, 50);
  }

  btnConfirm = new QPushButton(tr("确定"), this);
  btnConfirm->setObjectName("btnConfirm");
  btnConfirm->setGeometry(128, 128, 75, 25);
  btnConfirm->setDefault(true);
  connect(btnConfirm, &QPushButton::clicked, this, &QDialog::accept);

  btnCancel = new QPushButton(tr("取消"), this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(203, 128, 75, 25);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  // Below the buttons and after them in tab order, so that the designed rows keep their places;
  // the dialog grows to hold it.
  cbPlayerReady = new QCheckBox(tr("制作可直接播放的片段（修复开头、准确时长、保留标签）"), this);
  cbPlayerReady->setObjectName("cbPlayerReady");
  const int checkWidth = cbPlayerReady->sizeHint().width();
  cbPlayerReady->setGeometry(16, 166, checkWidth, 25);

  // The learner's repeat, a row each under the check box.
  const auto repeatRow = [&](const char* name, const QString& caption, int y, std::int16_t max,
                             std::int16_t step, std::int16_t value, QLabel*& label) {
    label = new QLabel(caption, this);
    label->setObjectName(QString::fromLatin1(name) + "Label");
    auto* edit = new TUpdownEdit(this);
    edit->setObjectName(name);
    edit->SetText(QString::number(value));
    edit->SetFont(DesignFont(kFamily, kFontPixels));
    edit->SetMin(0);
    edit->SetMax(max);
    edit->SetPosition(value);
    edit->SetIncrement(step);
    const int labelWidth = std::max(200, QFontMetrics(label->font()).horizontalAdvance(caption) + 4);
    label->setGeometry(16, y + 3, labelWidth, 19);
    edit->setGeometry(16 + labelWidth + 8, y, 121, 25);
    return edit;
  };
  edtRepeatCount = repeatRow("edtRepeatCount", tr("重复次数（0为不停）："), 199, 10, 1, 3, lblRepeatCount);
  edtRepeatPause =
      repeatRow("edtRepeatPause", tr("每遍后停顿（句长的%）："), 232, 300, 10, 0, lblRepeatPause);
  const int rowsWidth = std::max(edtRepeatCount->geometry().right(), edtRepeatPause->geometry().right()) + 16;
  setFixedSize(std::max({296, 16 + checkWidth + 16, rowsWidth}), 170 + 33 + 66);
}

void TfrmSetup::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  UpdownEdit1->Edit->setFocus(Qt::OtherFocusReason);
  UpdownEdit1->Edit->selectAll();
}
