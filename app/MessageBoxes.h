#pragma once
// Every message box of the program goes through here, so that tests can count and answer the
// boxes without a nested event loop waiting for a user. Owned by nobody (static); window thread.

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

class MessageBoxes {
 public:
  struct Request {
    QWidget* parent = nullptr;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  };
  // Answers a request in place of a real box; returns the button "pressed".
  using Hook = std::function<QMessageBox::StandardButton(const Request&)>;

  // Title of the notices and questions: "提醒" (notice).
  static QString NoticeTitle();

  // The error icon and one OK button.
  static void ShowError(QWidget* parent, const QString& title, const QString& text);
  // A notice: the title "提醒", the information icon and one OK button.
  static void ShowNotice(QWidget* parent, const QString& text);
  // A question under the title "提醒"; the button pressed, or Escape's button when closed.
  static QMessageBox::StandardButton Ask(QWidget* parent, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton);

  static QMessageBox::StandardButton Show(const Request& request);

  // An empty hook restores the real boxes.
  static void SetHook(Hook hook);

 private:
  static Hook& CurrentHook();
};
