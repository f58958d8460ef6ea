// The program's language: English captions, hints, messages and guide on an English desktop,
// with Qt's own texts left English; the Chinese ones, Qt's too, for every other language.

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <memory>
#include <string>

#include "AES.h"
#include "AskText.h"
#include "BuildTexts.h"
#include "QtTestSupport.h"
#include "TApplication.h"
#include "TestSupport.h"
#include "TfrmMain.h"
#include "TfrmSetup.h"
#include "WindowTestSupport.h"

namespace {

const QRegularExpression kCjk(QStringLiteral("[\\x{3000}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));

// Every text a user can see on the widget and its children: captions, titles, hints, menu
// entries and file filters, each with the object it belongs to.
QStringList ShownTexts(QWidget* top) {
  QStringList texts;
  auto add = [&](const QObject* owner, const QString& text) {
    if (!text.isEmpty()) texts << owner->objectName() + ": " + text;
  };
  QList<QWidget*> widgets = top->findChildren<QWidget*>();
  widgets.prepend(top);
  for (QWidget* widget : widgets) {
    add(widget, widget->windowTitle());
    add(widget, widget->toolTip());
    if (auto* label = qobject_cast<QLabel*>(widget)) add(widget, label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) add(widget, button->text());
    if (auto* group = qobject_cast<QGroupBox*>(widget)) add(widget, group->title());
    if (auto* dialog = qobject_cast<QFileDialog*>(widget)) add(widget, dialog->nameFilters().join(';'));
    for (const QAction* action : widget->actions()) add(action, action->text());
  }
  return texts;
}

QStringList Chinese(const QStringList& texts) {
  QStringList found;
  for (const QString& text : texts)
    if (text.contains(kCjk)) found << text;
  return found;
}

// Each caption of the widget and its children that does not fit its control, or runs under a
// control beside it: a label's text wider than the label or reaching into a sibling, a button's
// or a group box's caption wider than its face.
QStringList CaptionsThatDoNotFit(QWidget* top) {
  QStringList misfits;
  for (QWidget* widget : top->findChildren<QWidget*>()) {
    const QFontMetrics metrics(widget->font());
    const auto misfit = [&](const QString& text, int textWidth, int room) {
      misfits
          << QString("%1 \"%2\": %3 pixels in %4").arg(widget->objectName(), text).arg(textWidth).arg(room);
    };
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      if (label->text().isEmpty() || label->wordWrap()) continue;
      const int textWidth = metrics.horizontalAdvance(label->text());
      const QRect room = label->contentsRect();
      if (textWidth > room.width()) misfit(label->text(), textWidth, room.width());
      // Where its ink reaches: a full-width colon's right half is blank.
      const int inkWidth = metrics.tightBoundingRect(label->text()).right() + 1;
      const QRect text(label->mapToParent(room.topLeft()), QSize(inkWidth, room.height()));
      for (QObject* child : label->parentWidget()->children()) {
        auto* sibling = qobject_cast<QWidget*>(child);
        if (sibling && sibling != label && sibling->isVisibleTo(top) && sibling->geometry().intersects(text))
          misfits << label->objectName() + " runs under " + sibling->objectName();
      }
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
      const int textWidth = metrics.horizontalAdvance(button->text());
      if (textWidth + 8 > button->width()) misfit(button->text(), textWidth, button->width() - 8);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
      const int textWidth = metrics.horizontalAdvance(group->title());
      if (textWidth + 16 > group->width()) misfit(group->title(), textWidth, group->width() - 16);
    }
  }
  return misfits;
}

QString OkButtonText() {
  QDialogButtonBox buttons(QDialogButtonBox::Ok);
  return buttons.button(QDialogButtonBox::Ok)->text();
}

}  // namespace

class LanguageTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { TApplication::Instance()->UseLanguage(QLocale::Chinese); }

  void englishLeavesNoChineseInTheWindow() {
    TApplication::Instance()->UseLanguage(QLocale::English);
    BoxRecorder boxes;  // a missing sound server's box
    TfrmMain window;
    const QStringList texts = ShownTexts(&window);
    QVERIFY2(Chinese(texts).isEmpty(), qPrintable(Chinese(texts).join('\n')));
    QVERIFY(texts.size() > 20);
    QCOMPARE(window.windowTitle(), QStringLiteral("BrevantoMP3 Cutter"));
    QCOMPARE(window.tbtnOpen->toolTip(), QStringLiteral("Open audio file"));
    QCOMPARE(window.mmiDelete->text(), QStringLiteral("Delete"));
    // The guide page: the English guide, deciphered.
    const QString guide = window.memIntroduction->toPlainText();
    QCOMPARE(guide,
             QString::fromUtf8(DecryptString(BuildTexts::kGuideTextEnglishHex, BuildTexts::kGuideKey, 0)));
    QVERIFY(!guide.contains(kCjk));

    TfrmSetup setup(&window);
    const QStringList setupTexts = ShownTexts(&setup);
    QVERIFY2(Chinese(setupTexts).isEmpty(), qPrintable(Chinese(setupTexts).join('\n')));
    QCOMPARE(setup.windowTitle(), QStringLiteral("Settings"));

    // The name dialog's buttons as the guide names them.
    QStringList nameButtons;
    AnswerNextModal([&](QDialog* dialog) {
      for (auto* button : dialog->findChildren<QPushButton*>()) nameButtons << button->text();
      dialog->reject();
    });
    QString name;
    AskText(QStringLiteral("Name"), QStringLiteral("Name:"), name, 255);
    QCOMPARE(nameButtons, QStringList({QStringLiteral("OK"), QStringLiteral("Cancel")}));
    QVERIFY(guide.contains(QStringLiteral("click \"OK\"")));

    // A message and its notice title.
    boxes.boxes.clear();
    window.OpenHandedFiles({"notes.txt"});
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].title, QStringLiteral("Notice"));
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("Only MP3 files can be opened!"));
    // Qt's own texts stay English beside the English captions.
    QCOMPARE(OkButtonText(), QStringLiteral("OK"));
  }

  // Every caption fits its control in English (the help line ended in "F5" with "cuts" cut off,
  // and the number field covered "Milliseconds per pixel:"), as in Chinese.
  void captionsFitTheirControls_data() {
    QTest::addColumn<QLocale::Language>("language");
    QTest::newRow("English") << QLocale::English;
    QTest::newRow("Chinese") << QLocale::Chinese;
  }
  void captionsFitTheirControls() {
    QFETCH(QLocale::Language, language);
    TApplication::Instance()->UseLanguage(language);
    BoxRecorder boxes;
    TfrmMain window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QStringList misfits = CaptionsThatDoNotFit(&window);
    TfrmSetup setup(&window);
    setup.show();
    QVERIFY(QTest::qWaitForWindowExposed(&setup));
    misfits += CaptionsThatDoNotFit(&setup);
    setup.reject();
    AnswerNextModal([&](QDialog* dialog) {
      misfits += CaptionsThatDoNotFit(dialog);
      dialog->reject();
    });
    QString name;
    AskText(TfrmMain::tr("请输入文件名"), TfrmMain::tr("文件名："), name, 255);
    QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join('\n')));
  }

  // A failure's system reason comes in the window's language where the C library has that
  // language's locale: made here, since a test machine may have none but C.
  void systemReasonsInTheWindowsLanguage() {
    testsupport::ScratchDir dir;
    const std::string made = dir.Path("zh_CN.UTF-8");
    const std::string command = "localedef -i zh_CN -f UTF-8 '" + made + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) QSKIP("localedef cannot make the zh_CN.UTF-8 locale here");
    testsupport::ScopedEnv locales("LOCPATH", dir.Path("").c_str());
    const auto reasonOfOpening = [&](const std::string& missing) {
      BoxRecorder boxes;
      TfrmMain window;
      boxes.boxes.clear();  // a missing sound server's box
      window.OpenHandedFiles({missing});
      return boxes.boxes.size() == 1 ? boxes.boxes[0].text : QString();
    };
    const std::string missing = dir.Path("gone.mp3");

    TApplication::Instance()->UseLanguage(QLocale::Chinese);
    const QString chinese = reasonOfOpening(missing);
    QVERIFY2(chinese.contains(QStringLiteral("没有那个文件或目录")), qPrintable(chinese));
    QVERIFY2(chinese.contains(QString::fromStdString(missing)), qPrintable(chinese));

    TApplication::Instance()->UseLanguage(QLocale::English);
    const QString english = reasonOfOpening(missing);
    QVERIFY2(english.contains(QStringLiteral("No such file or directory")), qPrintable(english));
  }

  // Every language but English keeps the Chinese captions and Qt's Chinese texts, also after the
  // language was English.
  void otherLanguagesKeepTheChinese_data() {
    QTest::addColumn<QLocale::Language>("language");
    QTest::newRow("Chinese") << QLocale::Chinese;
    QTest::newRow("German") << QLocale::German;
    QTest::newRow("C") << QLocale::C;
  }
  void otherLanguagesKeepTheChinese() {
    QFETCH(QLocale::Language, language);
    TApplication::Instance()->UseLanguage(QLocale::English);
    TApplication::Instance()->UseLanguage(language);
    BoxRecorder boxes;
    TfrmMain window;
    QCOMPARE(window.windowTitle(), QStringLiteral("BrevantoMP3剪取软件"));
    QCOMPARE(window.tbtnOpen->toolTip(), QStringLiteral("打开音频文件"));
    QVERIFY(window.memIntroduction->toPlainText().contains(QStringLiteral("使用说明")));
    TfrmSetup setup(&window);
    QCOMPARE(setup.btnCancel->text(), QStringLiteral("取消"));
    QCOMPARE(OkButtonText(), QStringLiteral("确定"));
  }
};

BREVANTO_QTEST_MAIN(TApplication, LanguageTest)

#include "LanguageTest.moc"
