#pragma once
// Gives every row of a list the same height in pixels, whatever its font: the piece list's rows
// are 19 pixels high. Owned by the list it draws; window thread.

#include <QStyledItemDelegate>

class FixedHeightItemDelegate : public QStyledItemDelegate {
 public:
  FixedHeightItemDelegate(int itemHeight, QObject* parent);

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  int itemHeight_;
};
