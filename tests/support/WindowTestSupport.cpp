#include "WindowTestSupport.h"

#include <QTest>

#include "TAudioMedia.h"
#include "TRedAz3Media.h"
#include "TfrmMain.h"

BoxRecorder::BoxRecorder() {
  MessageBoxes::SetHook([this](const MessageBoxes::Request& request) {
    boxes.append(request);
    if (answer != QMessageBox::NoButton) return answer;
    return request.defaultButton == QMessageBox::NoButton ? QMessageBox::Ok : request.defaultButton;
  });
}

BoxRecorder::~BoxRecorder() { MessageBoxes::SetHook({}); }

int BoxRecorder::Count(const QString& text) const {
  int n = 0;
  for (const auto& box : boxes) n += box.text == text ? 1 : 0;
  return n;
}

namespace windowtest {

QStringList Items(const QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

QStringList SortedItems(const QListWidget* list) {
  QStringList items = Items(list);
  items.sort();
  return items;
}

QString Selected(const QListWidget* list) {
  const auto selected = list->selectedItems();
  return selected.size() == 1 ? selected.first()->text() : QString();
}

bool Playing(const TfrmMain& window) {
  TAudioMedia& media = *window.CurrentMedia->Media;
  if (media.GetPlayState() != 0) return false;
  const std::int64_t before = media.GetBytePosition();
  return QTest::qWaitFor([&] { return media.GetBytePosition() > before; }, 3000);
}

}  // namespace windowtest
