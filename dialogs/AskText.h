#pragma once
// AskText, the modal one-line text question (the Cut command asks the piece's name with it), and
// TMyEdit, its edit box, which refuses the two quotation marks. Window thread only.

#include <QChar>
#include <QFont>
#include <QLineEdit>
#include <QString>
#include <cstdint>
#include <functional>

// A one-line edit that drops the apostrophe and the double quotation mark, typed (key filter)
// or arriving any other way, pasted or set in code (change filter). Assigning OnKeyPress or
// OnChange replaces that filter.
class TMyEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TMyEdit(QWidget* owner);

  // Sets key to the null character to refuse it.
  std::function<void(TMyEdit* sender, QChar& key)> OnKeyPress;
  std::function<void(TMyEdit* sender)> OnChange;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void KeyPressFilter(QChar& key);
  void ChangeFilter();
};

// The dialog's font, X and Y, the units its layout is measured in, and MulDiv.
struct TDialogUnits {
  int X;  // average character width: the width of "A..Za..z" divided by 52, truncated
  int Y;  // character height: the height of that same text
};
QFont AskTextFont();
TDialogUnits MeasureDialogUnits(const QFont& font);
// a × b ÷ c to the nearest integer, halves away from zero.
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c);

// Shows Caption, Prompt and an edit holding Value (wholly selected, at most MaxLength
// characters; 0 or less for no limit). True with Value replaced by the edit's text on OK or
// Enter; false with Value unchanged on Cancel, Esc or the close box.
bool AskText(const QString& Caption, const QString& Prompt, QString& Value, std::int32_t MaxLength);
