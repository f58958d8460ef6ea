/*
 * Every kind of box becomes a Request that ends in Show, which gives it to the hook if one is set
 * and otherwise runs a real modal box and returns its button.
 */
#include "MessageBoxes.h"

#include <QCoreApplication>
#include <utility>

QString MessageBoxes::NoticeTitle() { return QCoreApplication::translate("MessageBoxes", "提醒"); }

void MessageBoxes::ShowError(QWidget* parent, const QString& title, const QString& text) {
  Show({parent, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok});
}

void MessageBoxes::ShowNotice(QWidget* parent, const QString& text) {
  Show({parent, QMessageBox::Information, NoticeTitle(), text, QMessageBox::Ok, QMessageBox::Ok});
}

QMessageBox::StandardButton MessageBoxes::Ask(QWidget* parent, const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton) {
  return Show({parent, QMessageBox::Question, NoticeTitle(), text, buttons, defaultButton});
}

QMessageBox::StandardButton MessageBoxes::Show(const Request& request) {
  // Copied, so that a hook may replace itself while it runs.
  if (Hook hook = CurrentHook()) return hook(request);
  QMessageBox box(request.icon, request.title, request.text, request.buttons, request.parent);
  // File names and system texts go into boxes: shown as typed, never read as markup.
  box.setTextFormat(Qt::PlainText);
  // With NoButton, QMessageBox picks the default button itself.
  if (request.defaultButton != QMessageBox::NoButton) box.setDefaultButton(request.defaultButton);
  // Blocks in a nested event loop: timers and queued events still run, so a caller's state may
  // have changed on return.
  const int result = box.exec();
  return static_cast<QMessageBox::StandardButton>(result);
}

void MessageBoxes::SetHook(Hook hook) { CurrentHook() = std::move(hook); }

MessageBoxes::Hook& MessageBoxes::CurrentHook() {
  // Made on the first call, so it is ready however early SetHook runs; it starts empty, which
  // means real boxes.
  static Hook hook;
  return hook;
}
