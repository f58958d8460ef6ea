// The text question: its layout in units of its font's measured character size, the answers
// OK, Enter, Cancel, Esc and the close box, the length limit and the refused quotation marks.

#include <QClipboard>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include "AskText.h"
#include "QtTestSupport.h"

namespace {

// Opens the real text question and compares what it shows and returns with values worked out
// separately. Expected computes the layout from a character size, and Read copies the dialog's
// state into a Shown. AskText does not return until its dialog is answered, so each test first
// arms AnswerNextModal with a callback that reads, types and closes, and only then calls AskText.
// The checks on the copied state follow once the call is back. The last tests put a TMyEdit in a
// plain widget to check its quote filter and its handlers without the dialog.
const QString kCaption = QStringLiteral("请输入文件名");
const QString kPrompt = QStringLiteral("文件名：");

// Positions and sizes in pixels, relative to the dialog's client area. The label and the edit
// share labelLeft, and the two buttons share their top, width and height.
struct Layout {
  int clientWidth, labelLeft, labelTop, labelWidth, editTop, editWidth;
  int buttonTop, buttonWidth, buttonHeight, okLeft, cancelLeft, clientHeight;
};

// The dialog's layout from its character size X, Y and the height of its edit.
Layout Expected(int X, int Y, int editHeight) {
  Layout l{};
  // Horizontal measures are in quarters of the character width, vertical ones in eighths of its
  // height. With X 6 this is 180 * 6 / 4 = 270.
  l.clientWidth = MulDiv(180, X, 4);
  l.labelLeft = MulDiv(8, X, 4);
  l.labelTop = MulDiv(8, Y, 8);
  l.labelWidth = MulDiv(164, X, 4);
  // The label height 17 and the gap 5 are plain pixels and do not scale with the font. With Y 13
  // the top is 13 + 17 + 5 = 35.
  l.editTop = l.labelTop + 17 + 5;
  l.editWidth = MulDiv(164, X, 4);
  // Everything below the edit moves with its real height: 35 + 21 + 15 = 71 for an edit 21 high.
  l.buttonTop = l.editTop + editHeight + 15;
  l.buttonWidth = MulDiv(50, X, 4);
  // MulDiv rounds to nearest: 14 * 13 / 8 = 22.75 gives 23, where plain integer division would
  // give 22.
  l.buttonHeight = MulDiv(14, Y, 8);
  l.okLeft = MulDiv(38, X, 4);
  l.cancelLeft = MulDiv(92, X, 4);
  l.clientHeight = l.buttonTop + l.buttonHeight + 13;
  return l;
}

// Holds copies and no widget pointers, so the checks can run after the dialog has been answered.
struct Shown {
  QString title;
  QSize clientSize;
  bool fixedSize = false;
  QFont font;
  QRect prompt, edit, ok, cancel;
  QString okText, cancelText, promptText, editText, selected;
  int maxLength = 0;
  bool wordWrap = false;
};

// What the dialog shows, read once it is up.
Shown Read(QDialog* dialog) {
  Shown s;
  s.title = dialog->windowTitle();
  s.clientSize = dialog->size();
  // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
  s.fixedSize = dialog->minimumSize() == dialog->maximumSize();
  s.font = dialog->font();
  auto* prompt = dialog->findChild<QLabel*>("Prompt");
  auto* edit = dialog->findChild<TMyEdit*>("Edit");
  auto* ok = dialog->findChild<QPushButton*>("OK");
  auto* cancel = dialog->findChild<QPushButton*>("Cancel");
  // With a child missing, the rectangles and texts keep their empty defaults, so the layout
  // comparisons fail instead of the callback crashing on a null pointer.
  if (!prompt || !edit || !ok || !cancel) return s;
  s.prompt = prompt->geometry();
  s.promptText = prompt->text();
  s.wordWrap = prompt->wordWrap();
  s.edit = edit->geometry();
  s.editText = edit->text();
  s.selected = edit->selectedText();
  s.maxLength = edit->maxLength();
  s.ok = ok->geometry();
  s.okText = ok->text();
  s.cancel = cancel->geometry();
  s.cancelText = cancel->text();
  return s;
}

TMyEdit* EditOf(QDialog* dialog) { return dialog->findChild<TMyEdit*>("Edit"); }

// Types each character as a key press with that text, Chinese ones included.
void Type(QWidget* widget, const QString& text) {
  // Each QChar is one key event and the text travels in the event itself, so no key code has to
  // exist for the character.
  for (QChar c : text) QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row. The .moc include at the end of the file supplies
// the meta-object code that Q_OBJECT needs here.
class AskTextTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs before each test and each data row, so the machine's own default locale does not decide
  // the result.
  void init() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }

  // Halves round away from zero on both sides: 1 * 3 / 2 = 1.5 gives 2, and -1.5 gives -2. The
  // product 100000 * 100000 needs more than 32 bits before the division brings it back into range,
  // and a zero divisor yields -1.
  void mulDiv_data() {
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("c");
    QTest::addColumn<int>("result");
    QTest::newRow("22.75 up") << 14 << 13 << 8 << 23;
    QTest::newRow("exact") << 180 << 6 << 4 << 270;
    QTest::newRow("half away from zero") << 1 << 3 << 2 << 2;
    QTest::newRow("negative half away from zero") << -1 << 3 << 2 << -2;
    QTest::newRow("negative divisor") << 3 << 1 << -2 << -2;
    QTest::newRow("below half down") << 8 << 13 << 8 << 13;
    QTest::newRow("product past 32 bits") << 100000 << 100000 << 100000 << 100000;
    QTest::newRow("divide by zero") << 5 << 5 << 0 << -1;
  }
  void mulDiv() {
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, c);
    QFETCH(int, result);
    QCOMPARE(MulDiv(a, b, c), result);
  }

  // The worked example: X 6, Y 13 and an edit 21 high.
  void workedExample() {
    // Checks Expected itself against fixed numbers, since layoutFromFontMetrics relies on it. The
    // client height, for example, is 71 + 23 + 13 = 107.
    const Layout l = Expected(6, 13, 21);
    QCOMPARE(l.clientWidth, 270);
    QCOMPARE(QRect(l.labelLeft, l.labelTop, l.labelWidth, 17), QRect(12, 13, 246, 17));
    QCOMPARE(QRect(l.labelLeft, l.editTop, l.editWidth, 21), QRect(12, 35, 246, 21));
    QCOMPARE(QRect(l.okLeft, l.buttonTop, l.buttonWidth, l.buttonHeight), QRect(57, 71, 75, 23));
    QCOMPARE(QRect(l.cancelLeft, l.buttonTop, l.buttonWidth, l.buttonHeight), QRect(138, 71, 75, 23));
    QCOMPARE(l.clientHeight, 107);
  }

  // The shown dialog against the layout from its own font's measured size.
  void layoutFromFontMetrics() {
    QString value = QStringLiteral("原来的");
    Shown shown;
    // The callback only records and closes. A failed check in here would return from the callback
    // before reject and leave the dialog open.
    AnswerNextModal([&](QDialog* dialog) {
      shown = Read(dialog);
      dialog->reject();
    });
    QVERIFY(!AskText(kCaption, kPrompt, value, 255));

    const QFontMetrics metrics(shown.font);
    const QString alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // The average width of the 52 letters, with the fraction dropped: a total of 335 would give 6,
    // not 6.44.
    const int X = metrics.horizontalAdvance(alphabet) / 52, Y = metrics.height();
    // A zero size would collapse the expected layout, so the test stops here with a clear message.
    QVERIFY2(X > 0 && Y > 0, "no font measured");
    QCOMPARE(MeasureDialogUnits(shown.font).X, X);
    QCOMPARE(MeasureDialogUnits(shown.font).Y, Y);
    qInfo("X %d, Y %d, edit height %d", X, Y, shown.edit.height());

    // The edit's height is taken from the dialog, so the lines below check it only for being above
    // zero, while the button row and the client height must agree with it.
    const Layout l = Expected(X, Y, shown.edit.height());
    QCOMPARE(shown.font.family(), QString("MS Sans Serif"));
    QCOMPARE(shown.font.pixelSize(), 11);
    QVERIFY2(DrawnAsDesigned(shown.font), qPrintable(QFontInfo(shown.font).family()));
    QCOMPARE(shown.title, kCaption);
    QVERIFY(shown.fixedSize);
    QCOMPARE(shown.clientSize, QSize(l.clientWidth, l.clientHeight));
    QCOMPARE(shown.prompt, QRect(l.labelLeft, l.labelTop, l.labelWidth, 17));
    QCOMPARE(shown.promptText, kPrompt);
    QVERIFY(shown.wordWrap);
    QCOMPARE(shown.edit.topLeft(), QPoint(l.labelLeft, l.editTop));
    QCOMPARE(shown.edit.width(), l.editWidth);
    QVERIFY(shown.edit.height() > 0);
    QCOMPARE(shown.ok, QRect(l.okLeft, l.buttonTop, l.buttonWidth, l.buttonHeight));
    QCOMPARE(shown.cancel, QRect(l.cancelLeft, l.buttonTop, l.buttonWidth, l.buttonHeight));
    QCOMPARE(shown.okText, QStringLiteral("确定"));  // no translation loaded: the source text
    QCOMPARE(shown.cancelText, QStringLiteral("取消"));
    QCOMPARE(shown.maxLength, 255);
    QCOMPARE(shown.editText, QStringLiteral("原来的"));
    // The old text comes up fully selected, so the first key typed replaces it.
    QCOMPARE(shown.selected, QStringLiteral("原来的"));
    // Rejecting must leave the caller's string as it was.
    QCOMPARE(value, QStringLiteral("原来的"));
  }

  // A prompt wider than the label wraps, but the label keeps its height and the edit its place.
  void longPromptKeepsLayout() {
    QString value;
    Shown shortPrompt, longPrompt;
    AnswerNextModal([&](QDialog* dialog) {
      shortPrompt = Read(dialog);
      dialog->reject();
    });
    AskText(kCaption, kPrompt, value, 255);
    // One AnswerNextModal call answers one dialog, so the second question needs its own.
    AnswerNextModal([&](QDialog* dialog) {
      longPrompt = Read(dialog);
      dialog->reject();
    });
    // 40 copies of the 4-character prompt make 160 characters.
    AskText(kCaption, kPrompt.repeated(40), value, 255);
    QCOMPARE(longPrompt.prompt, shortPrompt.prompt);
    QCOMPARE(longPrompt.edit, shortPrompt.edit);
    QCOMPARE(longPrompt.clientSize, shortPrompt.clientSize);
  }

  // Each way out of the dialog, with what typing did before it.
  void answers_data() {
    // The finish column names the action that ends the dialog; answers compares it by its exact
    // spelling. In the rows expecting false, value repeats initial, because the typed text must be
    // dropped.
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("finish");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("value");
    QTest::newRow("Enter") << "" << QStringLiteral("副歌") << "Enter" << true << QStringLiteral("副歌");
    QTest::newRow("OK click") << ""
                              << "chorus"
                              << "ClickOK" << true << "chorus";
    QTest::newRow("typing replaces the selection") << "old"
                                                   << "new"
                                                   << "Enter" << true << "new";
    // Nothing is typed here, so the whole old text is still selected and a single Backspace
    // empties the field.
    QTest::newRow("empty confirmed") << "old"
                                     << ""
                                     << "ClearEnter" << true << "";
    QTest::newRow("untouched confirmed") << "old"
                                         << ""
                                         << "Enter" << true << "old";
    QTest::newRow("quotes refused") << ""
                                    << "it's \"x\""
                                    << "Enter" << true << "its x";
    QTest::newRow("Cancel click") << "old"
                                  << "new"
                                  << "ClickCancel" << false << "old";
    QTest::newRow("Esc") << "old"
                         << "new"
                         << "Esc" << false << "old";
    QTest::newRow("close box") << "old"
                               << "new"
                               << "Close" << false << "old";
  }
  void answers() {
    QFETCH(QString, initial);
    QFETCH(QString, typed);
    QFETCH(QString, finish);
    QFETCH(bool, result);
    QFETCH(QString, value);
    QString v = initial;
    AnswerNextModal([&](QDialog* dialog) {
      TMyEdit* edit = EditOf(dialog);
      // Without an edit there is nothing to type into, and the dialog still has to be closed or
      // AskText would never return.
      if (!edit) return dialog->reject();
      Type(edit, typed);
      if (finish == "ClearEnter") {
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClick(edit, Qt::Key_Return);
      }
      if (finish == "Enter") QTest::keyClick(edit, Qt::Key_Return);
      if (finish == "Esc") QTest::keyClick(edit, Qt::Key_Escape);
      if (finish == "ClickOK") QTest::mouseClick(dialog->findChild<QPushButton*>("OK"), Qt::LeftButton);
      if (finish == "ClickCancel")
        QTest::mouseClick(dialog->findChild<QPushButton*>("Cancel"), Qt::LeftButton);
      if (finish == "Close") dialog->close();
      if (dialog->isVisible()) dialog->reject();  // an answer that did not close it fails below
    });
    QCOMPARE(AskText(kCaption, kPrompt, v, 255), result);
    QCOMPARE(v, value);
  }

  // No more than 255 characters, typed or pasted; 0 sets no limit.
  void lengthLimit() {
    // 300 characters, 45 more than the limit of 255.
    const QString longText = QString("abcdefghij").repeated(30);
    QString typed, pasted, unlimited;
    AnswerNextModal([&](QDialog* dialog) {
      QTest::keyClicks(EditOf(dialog), longText);
      typed = EditOf(dialog)->text();
      dialog->reject();
    });
    QString v;
    AskText(kCaption, kPrompt, v, 255);
    // Set once and pasted twice, first under the limit and then without one.
    QGuiApplication::clipboard()->setText(longText);
    AnswerNextModal([&](QDialog* dialog) {
      QTest::keyClick(EditOf(dialog), Qt::Key_V, Qt::ControlModifier);
      pasted = EditOf(dialog)->text();
      // Accepting stores the 255 characters in v, which the third question then starts from.
      dialog->accept();
    });
    QVERIFY(AskText(kCaption, kPrompt, v, 255));
    AnswerNextModal([&](QDialog* dialog) {
      QTest::keyClick(EditOf(dialog), Qt::Key_V, Qt::ControlModifier);
      unlimited = EditOf(dialog)->text();
      dialog->reject();
    });
    // The paste replaces the selected 255 characters, so the field ends with 300 and not 555. This
    // dialog is rejected, so v still holds the 255 characters when it is compared below.
    AskText(kCaption, kPrompt, v, 0);
    QCOMPARE(typed, longText.left(255));
    QCOMPARE(pasted, longText.left(255));
    QCOMPARE(v, longText.left(255));
    QCOMPARE(unlimited, longText);
  }

  // Quotation marks arriving other than by typing: pasted, set in code, or typed in the middle.
  void quotesRemoved_data() {
    // caretAfter counts only the characters that stay: a paste of '1"2' at caret 1 keeps two of
    // them, so the caret lands on 3.
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caretAfter");
    QTest::newRow("pasted into empty") << "" << 0 << "a'b\"c''d\"\"e"
                                       << "abcde" << 5;
    QTest::newRow("pasted in the middle") << "xy" << 1 << "'1\"2'"
                                          << "x12y" << 3;
    QTest::newRow("only quotes") << "ab" << 2 << "'\"'\""
                                 << "ab" << 2;
    // Only the straight ' and " are removed. Curly quotes and the backtick stay, all 7 characters.
    QTest::newRow("other marks kept")
        << "" << 0 << QStringLiteral("“引”‘号’`") << QStringLiteral("“引”‘号’`") << 7;
  }
  void quotesRemoved() {
    QFETCH(QString, before);
    QFETCH(int, caret);
    QFETCH(QString, pasted);
    QFETCH(QString, text);
    QFETCH(int, caretAfter);
    // Declared before the edit so that it is destroyed after it. The other way round, the owner
    // would delete a child that lives on the stack.
    QWidget owner;
    TMyEdit edit(&owner);
    owner.show();
    edit.setText(before);
    edit.setCursorPosition(caret);
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit.text(), text);
    QCOMPARE(edit.cursorPosition(), caretAfter);
    // setText goes through the same filter as the keyboard and the clipboard.
    edit.setText("say \"hi\" o'clock");
    QCOMPARE(edit.text(), QString("say hi oclock"));
  }

  // A handler of its own replaces the filter.
  void ownHandlersReplaceFilters() {
    QWidget owner;
    TMyEdit edit(&owner);
    owner.show();
    int changes = 0;
    edit.OnChange = [&](TMyEdit*) { ++changes; };
    // Setting the key to a null QChar refuses it.
    edit.OnKeyPress = [](TMyEdit*, QChar& key) {
      if (key == QLatin1Char('x')) key = QChar();
    };
    // Four keys are sent and x is refused, which leaves three changes. Both quotation marks stay,
    // as the handlers set above have taken the filter's place.
    QTest::keyClicks(&edit, "a'x\"");
    QCOMPARE(edit.text(), QString("a'\""));
    QCOMPARE(changes, 3);
  }
};

BREVANTO_QTEST_MAIN(QApplication, AskTextTest)

#include "AskTextTest.moc"
