// The spin edit's key rules, driven by keys and clicks, and the settings dialog as its user sees
// it: layout and texts, and the value put in and read back after OK or Cancel.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <vector>

#include "QtTestSupport.h"
#include "TUpdownEdit.h"
#include "TfrmSetup.h"

namespace {

// Runs a script of space-separated steps on a spin edit: "^A" selects all with Ctrl+A, "clear"
// empties the field with Ctrl+A and Backspace, named keys ("PgUp", "PgDn", "Up", "Down", "BS",
// "Home", "End", "Space"), "ClickUp" and "ClickDown" click an arrow, anything else is typed
// character by character.
void RunScript(TUpdownEdit& spin, const QString& script) {
  QLineEdit* edit = spin.Edit;
  const struct {
    const char* name;
    Qt::Key key;
  } keys[] = {{"PgUp", Qt::Key_PageUp}, {"PgDn", Qt::Key_PageDown}, {"Up", Qt::Key_Up},
              {"Down", Qt::Key_Down},   {"BS", Qt::Key_Backspace},  {"Home", Qt::Key_Home},
              {"End", Qt::Key_End},     {"Space", Qt::Key_Space}};
  for (const QString& step : script.split(' ', Qt::SkipEmptyParts)) {
    if (step == "^A" || step == "clear") {
      QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
      if (step == "clear") QTest::keyClick(edit, Qt::Key_Backspace);
    } else if (step == "ClickUp" || step == "ClickDown") {
      QToolButton* arrow = step == "ClickUp" ? spin.UpDown->UpButton() : spin.UpDown->DownButton();
      QTest::mouseClick(arrow, Qt::LeftButton);
    } else if (auto it =
                   std::find_if(std::begin(keys), std::end(keys), [&](auto& k) { return step == k.name; });
               it != std::end(keys)) {
      QTest::keyClick(edit, it->key);
    } else {
      QTest::keyClicks(edit, step);
    }
  }
}

}  // namespace

class TfrmSetupTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }

  // Each row starts from a spin edit with the range, step and position given, its text showing
  // the position and the caret at its end, then runs the script (see RunScript).
  void keyRules_data() {
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("increment");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("caretAtEnd");
    auto row = [](const char* name, int min, int max, int increment, int start, const char* script,
                  const char* text, int position, bool caretAtEnd = true) {
      QTest::newRow(name) << min << max << increment << start << QString(script) << QString(text) << position
                          << caretAtEnd;
    };
    // Typing digits: a value below the minimum stays in the field, the position does not move.
    row("digit into emptied field", 20, 1000, 10, 80, "clear 5", "5", 80);
    row("second digit reaches range", 20, 1000, 10, 80, "clear 5 0", "50", 50);
    row("fourth digit above max", 20, 1000, 10, 500, "0", "1000", 1000);
    row("digit tried at end, typed at caret", 20, 1000, 10, 50, "Home 1", "150", 150, false);
    row("selected text replaced", 20, 1000, 10, 50, "^A 7", "7", 50);
    row("backspace below min keeps position", 20, 1000, 10, 100, "BS", "10", 100);
    row("backspace on empty field", 20, 1000, 10, 50, "clear BS", "", 50);
    // The minus sign only leads; letters, spaces and punctuation never pass.
    row("minus into empty field", 20, 1000, 10, 50, "clear -", "-", 50);
    row("minus after digit refused", 20, 1000, 10, 50, "-", "50", 50);
    row("double minus refused", 20, 1000, 10, 50, "clear - -", "-", 50);
    row("letters space punctuation refused", 20, 1000, 10, 50, "a Z Space . , + $ '", "50", 50);
    // An emptied field in a range holding 0 reads 0 and shows it, so no minus can lead there.
    row("emptied field in range with 0", -100, 100, 1, 50, "clear -", "0", 0);
    row("negative by arrows", -100, 100, 30, 0, "Down Down", "-60", -60);
    // Page keys step by 10 whatever Increment is; the bounds hold.
    row("PgUp at 995", 20, 1000, 10, 995, "PgUp", "1000", 1000);
    row("PgDn at 25", 20, 1000, 10, 25, "PgDn", "20", 20);
    row("PgUp ignores Increment", 20, 1000, 1, 50, "PgUp PgUp", "70", 70);
    row("PgUp reads the typed number", 20, 1000, 10, 50, "clear 3 0 0 PgUp", "310", 310);
    // Arrows, clicked or as keys, step by Increment without wrapping around.
    row("up arrow key", 20, 1000, 10, 50, "Up", "60", 60);
    row("down arrow key at min", 20, 1000, 10, 20, "Down", "20", 20);
    row("up click at max", 20, 1000, 10, 1000, "ClickUp", "1000", 1000);
    row("clicks up and down", 20, 1000, 10, 50, "ClickUp ClickUp ClickDown", "60", 60);
    row("arrow from a text below min", 20, 1000, 10, 80, "clear 5 ClickUp", "90", 90);
    row("increment 7 to max", 20, 1000, 7, 995, "Up", "1000", 1000);
    // At most six characters; the position is 16 bits, and a step past 32767 does not wrap.
    row("six characters at most", 20, 1000, 10, 70, "clear - 1 2 3 4 5 6", "-12345", 70);
    row("above 16 bits becomes max", -32768, 32767, 1, 100, "clear 4 0 0 0 0", "32767", 32767);
    row("PgUp at 32767", -32768, 32767, 1, 32767, "PgUp", "32767", 32767);
    row("PgDn at -32768", -32768, 32767, 1, -32768, "PgDn", "-32768", -32768);
    row("up with increment past 16 bits", -32768, 32767, 100000, 0, "Up", "32767", 32767);
  }
  void keyRules() {
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, increment);
    QFETCH(int, start);
    QFETCH(QString, script);
    QFETCH(QString, text);
    QFETCH(int, position);
    QFETCH(bool, caretAtEnd);

    TUpdownEdit spin;
    spin.SetMin(static_cast<std::int16_t>(min));
    spin.SetMax(static_cast<std::int16_t>(max));
    spin.SetIncrement(increment);
    spin.SetPosition(static_cast<std::int16_t>(start));
    spin.show();
    QVERIFY(QTest::qWaitForWindowExposed(&spin));
    spin.Edit->setFocus();
    spin.Edit->end(false);

    RunScript(spin, script);
    QCOMPARE(spin.Text(), text);
    QCOMPARE(int{spin.Position()}, position);
    if (caretAtEnd) QCOMPARE(spin.Edit->cursorPosition(), spin.Text().size());
  }

  void setPositionRule_data() {
    QTest::addColumn<int>("min");
    QTest::addColumn<QString>("textBefore");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    QTest::newRow("below min") << 20 << "50" << 10 << "20" << 20;
    QTest::newRow("above max") << 20 << "50" << 5000 << "1000" << 1000;
    QTest::newRow("zero shown as 0") << 0 << "" << 0 << "0" << 0;
    QTest::newRow("minus replaced") << 0 << "-" << 0 << "0" << 0;
    QTest::newRow("empty shows position") << 20 << "" << 300 << "300" << 300;
  }
  void setPositionRule() {
    QFETCH(int, min);
    QFETCH(QString, textBefore);
    QFETCH(int, value);
    QFETCH(QString, text);
    QFETCH(int, position);
    TUpdownEdit spin;
    spin.SetMin(static_cast<std::int16_t>(min));
    spin.SetMax(1000);
    spin.SetPosition(400);
    spin.SetText(textBefore);
    spin.SetPosition(static_cast<std::int16_t>(value));
    QCOMPARE(spin.Text(), text);
    QCOMPARE(int{spin.Position()}, position);
  }

  // A text that is no number in the range leaves the position as it was.
  void positionReadsOnlyValidText() {
    TUpdownEdit spin;
    spin.SetMin(20);
    spin.SetMax(1000);
    spin.SetPosition(70);
    for (const char* text : {"abc", "5", "2000", "-", "", "1e3"}) {
      spin.SetText(text);
      QCOMPARE(int{spin.Position()}, 70);
    }
    spin.SetText("300");
    QCOMPARE(int{spin.Position()}, 300);
  }

  void events() {
    TUpdownEdit spin;
    spin.SetMin(20);
    spin.SetMax(1000);
    spin.SetIncrement(10);
    spin.SetPosition(50);
    std::vector<std::pair<TUpdownEdit*, TUDBtnType>> clicks;
    std::vector<std::pair<int, Qt::KeyboardModifiers>> releases;
    spin.OnUpDownClick = [&](TUpdownEdit* sender, TUDBtnType button) { clicks.emplace_back(sender, button); };
    spin.OnKeyUp = [&](TUpdownEdit* sender, int& key, Qt::KeyboardModifiers shift) {
      QCOMPARE(sender, &spin);
      QCOMPARE(int{sender->Position()}, 70);  // the key-up rule has run first
      releases.emplace_back(key, shift);
    };
    spin.show();
    QVERIFY(QTest::qWaitForWindowExposed(&spin));

    QTest::mouseClick(spin.UpDown->UpButton(), Qt::LeftButton);
    QCOMPARE(spin.Position(), 60);
    QTest::mouseClick(spin.UpDown->DownButton(), Qt::LeftButton);
    QTest::mouseClick(spin.UpDown->UpButton(), Qt::LeftButton);
    QCOMPARE(clicks.size(), 3u);
    QCOMPARE(clicks[0], std::make_pair(&spin, TUDBtnType::btNext));
    QCOMPARE(clicks[1], std::make_pair(&spin, TUDBtnType::btPrev));
    QVERIFY(releases.empty());

    spin.Edit->end(false);
    QTest::keyClick(spin.Edit, Qt::Key_PageUp, Qt::ShiftModifier);
    QCOMPARE(releases.size(), 2u);  // Page Up, then Shift
    QCOMPARE(releases[0], std::make_pair(int{Qt::Key_PageUp}, Qt::KeyboardModifiers(Qt::ShiftModifier)));
  }

  // The parts fill the spin edit: the arrows keep their width at the right, the edit takes the rest.
  void partsFollowSize() {
    TUpdownEdit spin;
    QCOMPARE(spin.size(), QSize(spin.Edit->width() + spin.UpDown->width(), 25));
    spin.setGeometry(0, 0, 150, 40);
    spin.show();
    QVERIFY(QTest::qWaitForWindowExposed(&spin));
    const int arrows = spin.UpDown->width();
    QCOMPARE(spin.Edit->geometry(), QRect(0, 0, 150 - arrows, 40));
    QCOMPARE(spin.UpDown->geometry(), QRect(150 - arrows, 0, arrows, 40));
  }

  void dialogLayout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::newRow("GroupBox1") << "GroupBox1"
                               << "frmSetup" << QRect(16, 16, 265, 89) << QStringLiteral("像数毫秒数");
    QTest::newRow("Label1") << "Label1"
                            << "GroupBox1" << QRect(16, 40, 114, 19) << QStringLiteral("像素毫秒数：");
    QTest::newRow("UpdownEdit1") << "UpdownEdit1"
                                 << "GroupBox1" << QRect(128, 40, 121, 25) << "50";
    QTest::newRow("btnConfirm") << "btnConfirm"
                                << "frmSetup" << QRect(128, 128, 75, 25) << QStringLiteral("确定");
    QTest::newRow("btnCancel") << "btnCancel"
                               << "frmSetup" << QRect(203, 128, 75, 25) << QStringLiteral("取消");
  }
  void dialogLayout() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QWidget owner;
    auto* form = new TfrmSetup(&owner);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QCOMPARE(form->windowTitle(), QStringLiteral("设置"));
    // The designed 296 x 170, and a row below for the player-ready check box, as wide as its text.
    auto* check = form->findChild<QCheckBox*>("cbPlayerReady");
    QVERIFY(check);
    QCOMPARE(check->text(), QStringLiteral("制作可直接播放的片段（修复开头、准确时长、保留标签）"));
    QCOMPARE(check->geometry(), QRect(16, 166, check->sizeHint().width(), 25));
    QVERIFY(!check->isChecked());
    // Two rows more for the learner's repeat: count 0..10 (3), pause 0..300 % (0) in steps of 10.
    auto* count = form->findChild<TUpdownEdit*>("edtRepeatCount");
    auto* pause = form->findChild<TUpdownEdit*>("edtRepeatPause");
    QVERIFY(count && pause);
    QCOMPARE(QList<int>({count->Min(), count->Max(), count->Position(), count->Increment()}),
             QList<int>({0, 10, 3, 1}));
    QCOMPARE(QList<int>({pause->Min(), pause->Max(), pause->Position(), pause->Increment()}),
             QList<int>({0, 300, 0, 10}));
    QCOMPARE(count->geometry().top(), 199);
    QCOMPARE(pause->geometry().top(), 232);
    const int right =
        std::max({check->geometry().right(), count->geometry().right(), pause->geometry().right()});
    QCOMPARE(form->size(), QSize(std::max(296, right + 1 + 16), 170 + 33 + 66));
    QCOMPARE(form->minimumSize(), form->maximumSize());
    QCOMPARE(form->pos(), QPoint(462, 287));
    QCOMPARE(form->parent(), &owner);

    auto* widget = form->findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(widget->font().family(), QStringLiteral("宋体"));
    QCOMPARE(widget->font().pixelSize(), 19);
    QVERIFY2(DrawnAsDesigned(widget->font()), qPrintable(QFontInfo(widget->font()).family()));
    if (auto* box = qobject_cast<QGroupBox*>(widget)) QCOMPARE(box->title(), text);
    if (auto* label = qobject_cast<QLabel*>(widget)) QCOMPARE(label->text(), text);
    if (auto* button = qobject_cast<QPushButton*>(widget)) QCOMPARE(button->text(), text);
    if (auto* spin = qobject_cast<TUpdownEdit*>(widget)) {
      QCOMPARE(spin->Text(), text);
      QCOMPARE(spin->Font().pixelSize(), 19);
      QCOMPARE(int{spin->Min()}, 20);
      QCOMPARE(int{spin->Max()}, 1000);
      QCOMPARE(int{spin->Position()}, 50);
      QCOMPARE(spin->Increment(), 10);
      QCOMPARE(spin->Edit->maxLength(), 6);
      QCOMPARE(spin->Edit->width() + spin->UpDown->width(), 121);
    }
    // Tab order: the spin edit first, then OK, then Cancel.
    QCOMPARE(form->focusWidget(), form->UpdownEdit1->Edit);
    QTest::keyClick(form->focusWidget(), Qt::Key_Tab);
    QCOMPARE(form->focusWidget(), form->btnConfirm);
    QTest::keyClick(form->focusWidget(), Qt::Key_Tab);
    QCOMPARE(form->focusWidget(), form->btnCancel);
  }

  // The value put in before the dialog shows, the user's answer, and what its user reads after.
  void valueInValueOut_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("finish");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("position");
    const int ok = QDialog::Accepted, cancel = QDialog::Rejected;
    QTest::newRow("OK unchanged") << 50 << ""
                                  << "ClickOK" << ok << 50;
    QTest::newRow("stored 10 shows 20") << 10 << ""
                                        << "ClickOK" << ok << 20;
    QTest::newRow("stored 15 shows 20") << 15 << ""
                                        << "Enter" << ok << 20;
    QTest::newRow("typed then Enter") << 50 << "clear 3 0 0"
                                      << "Enter" << ok << 300;
    QTest::newRow("typed above max") << 50 << "clear 5 0 0 0"
                                     << "ClickOK" << ok << 1000;
    QTest::newRow("typed below min") << 250 << "clear 5"
                                     << "Enter" << ok << 250;
    QTest::newRow("arrows then OK") << 100 << "ClickUp PgUp"
                                    << "ClickOK" << ok << 120;
    QTest::newRow("Enter on OK button") << 70 << ""
                                        << "TabEnter" << ok << 70;
    QTest::newRow("Cancel button") << 50 << "clear 8 0"
                                   << "ClickCancel" << cancel << 80;
    QTest::newRow("Esc") << 50 << "Up"
                         << "Esc" << cancel << 60;
    QTest::newRow("close box") << 50 << ""
                               << "Close" << cancel << 50;
  }
  void valueInValueOut() {
    QFETCH(int, stored);
    QFETCH(QString, script);
    QFETCH(QString, finish);
    QFETCH(int, result);
    QFETCH(int, position);
    QWidget owner;
    auto* form = new TfrmSetup(&owner);
    form->UpdownEdit1->SetPosition(static_cast<std::int16_t>(stored));
    bool answered = false;
    QWidget* focusAfterTab = nullptr;
    // No checks in here: a failed one would leave the dialog open.
    AnswerNextModal([&](QDialog* dialog) {
      answered = dialog == form;
      form->UpdownEdit1->Edit->end(false);
      RunScript(*form->UpdownEdit1, script);
      if (finish == "ClickOK") QTest::mouseClick(form->btnConfirm, Qt::LeftButton);
      if (finish == "ClickCancel") QTest::mouseClick(form->btnCancel, Qt::LeftButton);
      if (finish == "Enter") QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
      if (finish == "Esc") QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
      if (finish == "Close") dialog->close();
      if (finish == "TabEnter") {
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
        focusAfterTab = dialog->focusWidget();
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
      }
    });
    QCOMPARE(form->exec(), result);
    QVERIFY(answered);
    if (finish == "TabEnter") QCOMPARE(focusAfterTab, form->btnConfirm);
    QCOMPARE(int{form->UpdownEdit1->Position()}, position);
  }
};

BREVANTO_QTEST_MAIN(QApplication, TfrmSetupTest)

#include "TfrmSetupTest.moc"
