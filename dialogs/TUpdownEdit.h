#pragma once
// TUpdownEdit, a spin edit for whole numbers: a one-line edit box and a pair of arrow buttons
// (TUpDown) bound to it, whose position keeps within Min..Max. Typing is filtered to what can
// form a number; a typed value above Max becomes Max, one below Min leaves the position alone.
// Window thread only.

#include <QFont>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

class QKeyEvent;
class QToolButton;

// Which arrow of the pair was pressed.
enum class TUDBtnType { btNext, btPrev };

// The pair of arrow buttons bound to an edit (its Associate). The position always lies within
// Min..Max, every change of it is shown in the edit as a plain decimal number, and reading it
// takes the edit's number when that is a whole number within the range. The arrows, and the up
// and down arrow keys in the edit, move it by Increment without wrapping around.
class TUpDown : public QWidget {
  Q_OBJECT

 public:
  TUpDown(QWidget* parent, QLineEdit* associate);

  std::int16_t Min() const { return min_; }
  void SetMin(std::int16_t value);
  std::int16_t Max() const { return max_; }
  void SetMax(std::int16_t value);
  std::int16_t Position();
  void SetPosition(std::int32_t value);
  std::int32_t Increment() const { return increment_; }
  void SetIncrement(std::int32_t value) { increment_ = value; }

  // One step up (btNext) or down (btPrev), as a click on that arrow does; raises OnClick.
  void Step(TUDBtnType button);

  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

  std::function<void(TUDBtnType button)> OnClick;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::int16_t Clamped(std::int64_t value) const;
  void ShowPosition();

  QLineEdit* associate_;
  QToolButton* up_;
  QToolButton* down_;
  std::int16_t min_ = 0;
  std::int16_t max_ = 100;
  std::int16_t position_ = 0;
  std::int32_t increment_ = 1;
};

class TUpdownEdit : public QWidget {
  Q_OBJECT

 public:
  using TUDClickEvent = std::function<void(TUpdownEdit* sender, TUDBtnType button)>;
  using TKeyEvent = std::function<void(TUpdownEdit* sender, int& key, Qt::KeyboardModifiers shift)>;

  explicit TUpdownEdit(QWidget* parent = nullptr);
  ~TUpdownEdit() override;

  QString Text() const;
  void SetText(const QString& text);
  QFont Font() const;
  void SetFont(const QFont& font);
  std::int16_t Min() const;
  void SetMin(std::int16_t value);
  std::int16_t Max() const;
  void SetMax(std::int16_t value);
  std::int16_t Position() const;
  void SetPosition(std::int16_t value);
  std::int32_t Increment() const;
  void SetIncrement(std::int32_t value);

  // Raised after a click on an arrow, with the arrow pressed.
  TUDClickEvent OnUpDownClick;
  // Raised after every key release in Edit, with this spin edit as the sender.
  TKeyEvent OnKeyUp;

  QLineEdit* Edit;
  TUpDown* UpDown;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void EditKeyDown(QKeyEvent* event);
  bool EditKeyPress(QChar key) const;
  void EditKeyUp(QKeyEvent* event);
};
