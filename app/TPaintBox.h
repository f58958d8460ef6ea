#pragma once
// A plain drawing surface whose paint and mouse-press events go to handlers its owner sets, so
// the window keeps the chart's drawing and mouse rules in its own handlers. Owned by its parent;
// window thread.

#include <QWidget>
#include <functional>

class TPaintBox : public QWidget {
 public:
  using TPaintEvent = std::function<void(QPaintEvent* Event)>;
  using TMouseEvent = std::function<void(QMouseEvent* Event)>;

  explicit TPaintBox(QWidget* parent = nullptr) : QWidget(parent) {}

  TPaintEvent OnPaint;
  TMouseEvent OnMouseDown;

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (OnPaint) OnPaint(event);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (OnMouseDown) OnMouseDown(event);
  }
};
