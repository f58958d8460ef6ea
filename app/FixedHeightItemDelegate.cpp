/*
 * Keeps the width that the style works out for an item and replaces only the height with the fixed
 * one.
 */
#include "FixedHeightItemDelegate.h"

FixedHeightItemDelegate::FixedHeightItemDelegate(int itemHeight, QObject* parent)
    : QStyledItemDelegate(parent), itemHeight_(itemHeight) {}

QSize FixedHeightItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  size.setHeight(itemHeight_);
  return size;
}
