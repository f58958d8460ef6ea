#include "TUpdownEdit.h"

#include <QKeyEvent>
#include <QResizeEvent>
#include <QToolButton>
#include <algorithm>
#include <limits>
#include <optional>

namespace {

constexpr int kEditWidth = 121;  // the toolkit's default width of a new edit
constexpr int kEditHeight = 25;
constexpr int kEditMaxLength = 6;
constexpr int kUpDownWidth = 17;
constexpr int kPageStep = 10;

// An optional leading minus, then decimal digits, within the signed 32-bit range; surrounding
// spaces are ignored.
std::optional<std::int32_t> WholeNumber(const QString& text) {
  const QString t = text.trimmed();
  int i = 0;
  const bool negative = t.startsWith(QLatin1Char('-'));
  if (negative) ++i;
  if (i == t.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < t.size(); ++i) {
    const QChar c = t[i];
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    value = value * 10 + (c.unicode() - '0');
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

QToolButton* ArrowButton(QWidget* parent, Qt::ArrowType arrow) {
  auto* button = new QToolButton(parent);
  button->setArrowType(arrow);
  button->setAutoRepeat(true);  // held down, it goes on stepping
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

}  // namespace

TUpDown::TUpDown(QWidget* parent, QLineEdit* associate)
    : QWidget(parent),
      associate_(associate),
      up_(ArrowButton(this, Qt::UpArrow)),
      down_(ArrowButton(this, Qt::DownArrow)) {
  connect(up_, &QToolButton::clicked, this, [this] { Step(TUDBtnType::btNext); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(TUDBtnType::btPrev); });
  resize(kUpDownWidth, kEditHeight);
}

// The position is kept within the range, but the edit's text stays as it is until the position
// changes.
void TUpDown::SetMin(std::int16_t value) {
  min_ = value;
  position_ = Clamped(position_);
}

void TUpDown::SetMax(std::int16_t value) {
  max_ = value;
  position_ = Clamped(position_);
}

std::int16_t TUpDown::Position() {
  if (const auto shown = WholeNumber(associate_->text()); shown && Clamped(*shown) == *shown)
    position_ = static_cast<std::int16_t>(*shown);
  return position_;
}

void TUpDown::SetPosition(std::int32_t value) {
  position_ = Clamped(value);
  ShowPosition();
}

void TUpDown::Step(TUDBtnType button) {
  const std::int64_t delta = button == TUDBtnType::btNext ? increment_ : -std::int64_t{increment_};
  position_ = Clamped(Position() + delta);
  ShowPosition();
  if (OnClick) OnClick(button);
}

void TUpDown::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int upHeight = height() / 2;
  up_->setGeometry(0, 0, width(), upHeight);
  down_->setGeometry(0, upHeight, width(), height() - upHeight);
}

std::int16_t TUpDown::Clamped(std::int64_t value) const {
  const std::int64_t low = std::min(min_, max_), high = std::max(min_, max_);
  return static_cast<std::int16_t>(std::clamp(value, low, high));
}

// Written only when it differs, so that an unchanged number keeps the caret where it is.
void TUpDown::ShowPosition() {
  const QString text = QString::number(position_);
  if (associate_->text() != text) associate_->setText(text);
}

TUpdownEdit::TUpdownEdit(QWidget* parent) : QWidget(parent) {
  Edit = new QLineEdit(this);
  Edit->resize(kEditWidth, kEditHeight);
  Edit->setMaxLength(kEditMaxLength);
  // Composed input would pass by the key filter; a number needs none.
  Edit->setAttribute(Qt::WA_InputMethodEnabled, false);
  Edit->installEventFilter(this);
  UpDown = new TUpDown(this, Edit);
  UpDown->move(Edit->width(), 0);
  UpDown->resize(UpDown->width(), Edit->height());
  UpDown->OnClick = [this](TUDBtnType button) {
    if (OnUpDownClick) OnUpDownClick(this, button);
  };
  UpDown->SetPosition(0);
  resize(Edit->width() + UpDown->width(), Edit->height());
}

TUpdownEdit::~TUpdownEdit() {
  delete UpDown;
  delete Edit;
}

QString TUpdownEdit::Text() const { return Edit->text(); }
void TUpdownEdit::SetText(const QString& text) { Edit->setText(text); }
QFont TUpdownEdit::Font() const { return Edit->font(); }
void TUpdownEdit::SetFont(const QFont& font) { Edit->setFont(font); }
std::int16_t TUpdownEdit::Min() const { return UpDown->Min(); }
void TUpdownEdit::SetMin(std::int16_t value) { UpDown->SetMin(value); }
std::int16_t TUpdownEdit::Max() const { return UpDown->Max(); }
void TUpdownEdit::SetMax(std::int16_t value) { UpDown->SetMax(value); }
std::int16_t TUpdownEdit::Position() const { return UpDown->Position(); }
std::int32_t TUpdownEdit::Increment() const { return UpDown->Increment(); }
void TUpdownEdit::SetIncrement(std::int32_t value) { UpDown->SetIncrement(value); }

void TUpdownEdit::SetPosition(std::int16_t value) {
  UpDown->SetPosition(value);
  if (UpDown->Position() == 0) Edit->setText(QStringLiteral("0"));
  if (Edit->text() == QLatin1String("-") || Edit->text().isEmpty())
    Edit->setText(QString::number(UpDown->Position()));
}

bool TUpdownEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched != Edit) return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
      UpDown->Step(key->key() == Qt::Key_Up ? TUDBtnType::btNext : TUDBtnType::btPrev);
      return true;
    }
    EditKeyDown(key);
    // Only typed characters are filtered: editing keys, Enter, Esc and shortcuts go on.
    const QString text = key->text();
    if (text == QLatin1String("\b")) return false;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    if (!text.isEmpty() && std::any_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); }))
      return text.size() != 1 || !EditKeyPress(text[0]);
    return false;
  }
  if (event->type() == QEvent::KeyRelease) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (!key->isAutoRepeat()) EditKeyUp(key);
  }
  return false;
}

// Page Up and Page Down step by 10 whatever Increment is; the range still holds.
void TUpdownEdit::EditKeyDown(QKeyEvent* event) {
  if (event->key() == Qt::Key_PageUp) UpDown->SetPosition(std::int32_t{Position()} + kPageStep);
  if (event->key() == Qt::Key_PageDown) UpDown->SetPosition(std::int32_t{Position()} - kPageStep);
}

// The character is tried at the end of the text, wherever the caret is.
bool TUpdownEdit::EditKeyPress(QChar key) const {
  const bool isDigit = key >= QLatin1Char('0') && key <= QLatin1Char('9');
  if (!isDigit && key != QLatin1Char('-')) return false;
  if (key == QLatin1Char('-') && Edit->text().isEmpty()) return true;
  return WholeNumber(Edit->text() + key).has_value();
}

// A value below Min is left in the field for the user to go on typing; above Max it becomes Max.
void TUpdownEdit::EditKeyUp(QKeyEvent* event) {
  const std::int32_t value = WholeNumber(Edit->text()).value_or(0);
  if (value >= Min() && value <= Max()) {
    SetPosition(static_cast<std::int16_t>(value));
  } else if (value > Max()) {
    SetPosition(Max());
    Edit->setCursorPosition(Edit->text().size());
  } else {
    Edit->setCursorPosition(Edit->text().size());
  }
  if (OnKeyUp) {
    int key = event->key();
    OnKeyUp(this, key, event->modifiers());
  }
}

void TUpdownEdit::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int w = event->size().width(), h = event->size().height();
  Edit->resize(w - UpDown->width(), h);
  UpDown->move(Edit->width(), 0);
  UpDown->resize(UpDown->width(), h);
}
