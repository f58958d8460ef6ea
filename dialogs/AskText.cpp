#include "AskText.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <cstdlib>

#include "DesignFonts.h"

namespace {

constexpr int kLabelHeight = 17;  // the toolkit's default label height, kept whatever the prompt
constexpr int kEditGap = 5;
constexpr int kButtonGap = 15;
constexpr int kBottomMargin = 13;

const QLatin1String kAlphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");

bool IsQuote(QChar c) { return c == QLatin1Char('\'') || c == QLatin1Char('"'); }

}  // namespace

TMyEdit::TMyEdit(QWidget* owner) : QLineEdit(owner) {
  OnKeyPress = [this](TMyEdit*, QChar& key) { KeyPressFilter(key); };
  OnChange = [this](TMyEdit*) { ChangeFilter(); };
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (OnChange) OnChange(this);
  });
}

void TMyEdit::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  if (text.size() == 1 && OnKeyPress) {
    QChar key = text[0];
    OnKeyPress(this, key);
    if (key.isNull()) return;  // refused: the edit ignores the key
    if (key != text[0]) {
      insert(QString(key));
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
}

void TMyEdit::KeyPressFilter(QChar& key) {
  if (IsQuote(key)) key = QChar();
}

// Both marks go in one write, the caret staying after the same characters; the change event
// that the write raises finds nothing left to remove.
void TMyEdit::ChangeFilter() {
  const QString before = text();
  QString kept;
  int cursor = cursorPosition();
  for (int i = 0; i < before.size(); ++i) {
    if (!IsQuote(before[i]))
      kept += before[i];
    else if (i < cursorPosition())
      --cursor;
  }
  if (kept == before) return;
  setText(kept);
  setCursorPosition(cursor);
}

// A new form's font: the window's "MS Sans Serif" at 11 pixels.
QFont AskTextFont() {
  RegisterFontSubstitutes();
  return DesignFont("MS Sans Serif", 11);
}

TDialogUnits MeasureDialogUnits(const QFont& font) {
  const QSize size = QFontMetrics(font).size(Qt::TextSingleLine, kAlphabet);
  return {size.width() / 52, size.height()};
}

std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (c == 0) return -1;
  const std::int64_t n = std::int64_t{a} * b;
  std::int64_t q = n / c;
  const std::int64_t r = n % c;
  if (2 * std::llabs(r) >= std::llabs(c)) q += ((n < 0) != (c < 0)) ? -1 : 1;
  return static_cast<std::int32_t>(q);
}

bool AskText(const QString& Caption, const QString& Prompt, QString& Value, std::int32_t MaxLength) {
  // On the stack, so the form and its controls go on every path out, an exception's too.
  QDialog form(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                            Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  form.setObjectName("AskText");
  form.setFont(AskTextFont());
  const auto [X, Y] = MeasureDialogUnits(form.font());
  form.setWindowTitle(Caption);
  const int clientWidth = MulDiv(180, X, 4);

  auto* prompt = new QLabel(Prompt, &form);
  prompt->setObjectName("Prompt");
  prompt->setWordWrap(true);
  prompt->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  prompt->setGeometry(MulDiv(8, X, 4), MulDiv(8, Y, 8), MulDiv(164, X, 4), kLabelHeight);
  prompt->setMaximumWidth(MulDiv(164, X, 4));

  auto* edit = new TMyEdit(&form);
  edit->setObjectName("Edit");
  const int editTop = prompt->y() + prompt->height() + kEditGap;
  edit->setGeometry(prompt->x(), editTop, MulDiv(164, X, 4), edit->sizeHint().height());
  if (MaxLength > 0) edit->setMaxLength(MaxLength);
  edit->setText(Value);
  edit->selectAll();

  const int buttonTop = edit->y() + edit->height() + kButtonGap;
  const int buttonWidth = MulDiv(50, X, 4), buttonHeight = MulDiv(14, Y, 8);
  // The program's own captions, as the settings dialog has them and the guide names them; the
  // toolkit's depend on which of its translations the system has.
  auto* ok = new QPushButton(QCoreApplication::translate("AskText", "确定"), &form);
  ok->setObjectName("OK");
  ok->setDefault(true);
  ok->setGeometry(MulDiv(38, X, 4), buttonTop, buttonWidth, buttonHeight);
  QObject::connect(ok, &QPushButton::clicked, &form, &QDialog::accept);
  auto* cancel = new QPushButton(QCoreApplication::translate("AskText", "取消"), &form);
  cancel->setObjectName("Cancel");
  cancel->setGeometry(MulDiv(92, X, 4), buttonTop, buttonWidth, buttonHeight);
  QObject::connect(cancel, &QPushButton::clicked, &form, &QDialog::reject);

  form.setFixedSize(clientWidth, cancel->y() + cancel->height() + kBottomMargin);
  if (QScreen* screen = form.screen()) form.move(screen->availableGeometry().center() - form.rect().center());
  edit->setFocus();

  if (form.exec() != QDialog::Accepted) return false;
  Value = edit->text();
  return true;
}
