// The window on a file longer than 2^31 bytes of decoded audio (3 h 22 min 54 s of 44.1 kHz
// stereo), where byte positions no longer fit 32 bits: the position line and its label, automatic
// scrolling, a seek by click, the marks set by keys and by mouse, and Cut, on both sides of that
// point. The file, just over four hours, is made at run time by repeating a 3-second fixture and
// removed at the end.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Mp3TestSupport.h"
#include "QtTestSupport.h"
#include "TApplication.h"
#include "TIni.h"
#include "TPaintBox.h"
#include "TestSupport.h"
#include "TfrmMain.h"
#include "WindowTestSupport.h"

using testsupport::ReadAll;
using testsupport::ScratchDir;
using windowtest::kAqua;
using windowtest::kWhite;
using windowtest::kYellow;

namespace {

// 3030 ms of 44.1 kHz joint stereo at 32 kbit/s, 12 121 bytes; 4800 copies play 4 h 2 min in 58 MB.
constexpr const char* kFixture = "export_stereo_44k_3s.mp3";
constexpr int kCopies = 4800;
constexpr std::int64_t kBytesPerSecond = 44100 * 2 * 2;
constexpr std::int64_t kWrapBytes = std::int64_t{1} << 31;

constexpr std::int32_t Hms(int h, int m, int s) { return ((h * 60 + m) * 60 + s) * 1000; }

}  // namespace

class TfrmMainLongFileTest : public windowtest::WindowTest {
  Q_OBJECT

 private slots:
  void initTestCase() {
    BREVANTO_SKIP_WITHOUT_SOUND_SERVER();
    TApplication::Instance()->UseLanguage(QLocale::Chinese);
    bookDir_ = std::make_unique<ScratchDir>();
    const std::vector<std::uint8_t> piece = testsupport::ReadFixture(kFixture);
    std::vector<std::uint8_t> book;
    book.reserve(piece.size() * kCopies);
    for (int i = 0; i < kCopies; ++i) book.insert(book.end(), piece.begin(), piece.end());
    book_ = bookDir_->Path("book.mp3");
    testsupport::WriteAll(book_, book);
  }
  void cleanupTestCase() { bookDir_.reset(); }

  void init() {
    QVERIFY(StartWindow());
    QVERIFY(windowtest::OpenThroughDialog(*window_, book_));
    QVERIFY(QTest::qWaitFor(
        [&] { return window_->CurrentMedia != nullptr && window_->CurrentMedia->FileName == book_; }, 60000));
    TRedAz3Media& track = *window_->CurrentMedia;
    QVERIFY(track.Media->GetLengthMs() > Hms(4, 0, 0));
    QCOMPARE(track.BytesPerPixel, 8820);  // 50 ms a pixel
    QTest::mouseClick(window_->btnPause, Qt::LeftButton);
    QCOMPARE(track.Media->GetPlayState(), 1);
  }
  void cleanup() { EndWindow(); }

  // The conversions between chart pixels, bytes and times, below and past 2^31 and 2^32 bytes.
  void chartCoordinates() {
    const TRedAz3Media& track = *window_->CurrentMedia;
    struct Row {
      std::int32_t pixel;
      std::int64_t bytes;
      std::int32_t ms;
    };
    for (const Row row : {Row{0, 0, 0}, Row{243480, 2147493600, 12174000}, Row{243481, 2147502420, 12174050},
                          Row{500000, 4410000000, 25000000}}) {
      QCOMPARE(track.PixelToBytes(row.pixel), row.bytes);
      QCOMPARE(track.PixelToMs(row.pixel), row.ms);
      QCOMPARE(track.BytesToPixel(row.bytes), row.pixel);
      QCOMPARE(track.BytesToPixel(row.bytes + track.BytesPerPixel - 1), row.pixel);  // truncated
    }
    QCOMPARE(track.BytesToPixel(-1), 0);  // the position without a channel
  }

  // A click past the point lands where clicked, paused or playing; the line and its label are
  // drawn there at the next tick, and automatic scrolling follows the line instead of going back
  // to the start.
  void seekLineAndScrollingPastTheWrap() {
    TfrmMain& w = *window_;
    TRedAz3Media& track = *w.CurrentMedia;
    QVERIFY2(w.lblTotalTime->text().startsWith("4:02:"), qPrintable(w.lblTotalTime->text()));
    const int x = PixelAt(Hms(3, 30, 0));
    QVERIFY(Bytes(x) > kWrapBytes);
    ShowFrom(x - 400);
    QTest::mouseClick(w.PaintBox1, Qt::LeftButton, {}, QPoint(x, 60));
    QCOMPARE(track.Media->GetPlayState(), 1);
    QCOMPARE(track.Media->GetBytePosition(), Bytes(x));
    QCOMPARE(track.Media->GetPositionMs(), Hms(3, 30, 0));
    Tick();
    const QImage screen = Screen();
    for (int y = 0; y < 121; y += 10) QCOMPARE(QColor(screen.pixel(400, y)), QColor(kWhite));
    QVERIFY(screen.pixel(0, 60) != kWhite);
    // Away from the view's right edge the label stands 2 pixels right of its line.
    QVERIFY(LabelReads(screen, kWhite, 0, 400 + 2, "3:30:00", 400));
    QCOMPARE(w.lblLapseTime->text(), QStringLiteral("3:30:00.00"));

    // Playing: the click seeks and playing goes on.
    QTest::mouseClick(w.btnPause, Qt::LeftButton);
    const int later = PixelAt(Hms(3, 50, 0));
    ShowFrom(later - 400);
    QTest::mouseClick(w.PaintBox1, Qt::LeftButton, {}, QPoint(later, 60));
    QVERIFY(Playing());
    const std::int64_t heard = track.Media->GetBytePosition();
    QVERIFY2(heard >= Bytes(later) && heard < Bytes(later + 100), qPrintable(QString::number(heard)));

    // The view turns to the line when it leaves on the right, and goes back to it, not to the
    // start, when it stands left of the view.
    QTest::mouseClick(w.btnAutoScroll, Qt::LeftButton);
    QVERIFY(w.btnAutoScroll->isChecked());
    QScrollBar* scroll = w.ScrollBox1->horizontalScrollBar();
    for (const int from : {x - 2000, x + 2000}) {
      scroll->setValue(from);
      track.Media->SetBytePosition(Bytes(x));
      Tick();
      QVERIFY2(scroll->value() >= x && scroll->value() < x + 10,
               qPrintable(QString::number(scroll->value())));
    }
  }

  // Marks by F2 and F3 on both sides of the point, and by Shift+right and right click past it:
  // stored where set, drawn there with their times, and cut as the frames of their range.
  void marksAndCutPastTheWrap() {
    TfrmMain& w = *window_;
    TRedAz3Media& track = *w.CurrentMedia;
    const int view = PixelAt(Hms(3, 22, 30));
    ShowFrom(view);
    const int a = PixelAt(Hms(3, 22, 40));
    const int b = PixelAt(Hms(3, 23, 10));
    const int at = PixelAt(Hms(3, 22, 55));
    QVERIFY(Bytes(a) < kWrapBytes && Bytes(at) > kWrapBytes);
    QTest::mouseClick(w.PaintBox1, Qt::LeftButton, {}, QPoint(a, 60));
    QTest::keyClick(w.windowHandle(), Qt::Key_F2);
    QTest::mouseClick(w.PaintBox1, Qt::LeftButton, {}, QPoint(b, 60));
    QTest::keyClick(w.windowHandle(), Qt::Key_F3);
    QCOMPARE(QPoint(track.APoint, track.BPoint), QPoint(a, b));
    QTest::mouseClick(w.PaintBox1, Qt::LeftButton, {}, QPoint(at, 60));
    Tick();
    QImage screen = Screen();
    QCOMPARE(QColor(screen.pixel(a - view, 100)), QColor(kAqua));
    QCOMPARE(QColor(screen.pixel(b - view, 100)), QColor(kYellow));
    QCOMPARE(QColor(screen.pixel(at - view, 100)), QColor(kWhite));
    QVERIFY(LabelReads(screen, kAqua, 12, a - view + 2, "3:22:40", a - view));
    QVERIFY(LabelReads(screen, kYellow, 24, b - view + 2, "3:23:10", b - view));
    QVERIFY(LabelReads(screen, kWhite, 0, at - view + 2, "3:22:55", at - view));
    QVERIFY(CutAs("across"));

    const int late = PixelAt(Hms(3, 40, 0));
    ShowFrom(late - 100);
    const int c = late, d = PixelAt(Hms(3, 40, 30));
    QTest::mouseClick(w.PaintBox1, Qt::RightButton, Qt::ShiftModifier, QPoint(c, 60));
    QTest::mouseClick(w.PaintBox1, Qt::RightButton, {}, QPoint(d, 60));
    QCOMPARE(QPoint(track.APoint, track.BPoint), QPoint(c, d));
    QTest::mouseClick(w.PaintBox1, Qt::LeftButton, {}, QPoint(c + 300, 60));
    Tick();
    screen = Screen();
    QCOMPARE(QColor(screen.pixel(100, 100)), QColor(kAqua));
    QCOMPARE(QColor(screen.pixel(d - c + 100, 100)), QColor(kYellow));
    QVERIFY(LabelReads(screen, kAqua, 12, 100 + 2, "3:40:00", 100));
    QVERIFY(LabelReads(screen, kYellow, 24, d - c + 100 + 2, "3:40:30", d - c + 100));
    QVERIFY(CutAs("late"));
    QCOMPARE(boxes_->boxes.size(), 0);

    // Each piece holds the frames that start in its range: 30 s of the book.
    const std::string folder = bookDir_->Path("book/");
    for (const auto& [name, from, to] : {std::tuple{"across.mp3", a, b}, std::tuple{"late.mp3", c, d}}) {
      const std::vector<std::uint8_t> piece = ReadAll(folder + name);
      QVERIFY(piece.size() > 100000);
      QCOMPARE(piece, PieceOfTheBook(double(Ms(from)), double(Ms(to) - Ms(from))));
    }
  }

 private:
  // The chart's pixel of a time and the bytes of a pixel, reckoned here rather than by the track.
  int PixelAt(std::int64_t ms) const {
    return static_cast<int>(ms * kBytesPerSecond / 1000 / window_->CurrentMedia->BytesPerPixel);
  }
  std::int64_t Bytes(int pixel) const { return std::int64_t{pixel} * window_->CurrentMedia->BytesPerPixel; }
  std::int64_t Ms(int pixel) const { return Bytes(pixel) * 1000 / kBytesPerSecond; }

  // What a cut of [StartMs, StartMs + LengthMs) of the book must hold, reckoned as
  // mp3test::PieceWithMpg123 does but from libmpg123's frames of one copy, repeated: its walk of
  // the whole book takes a minute under the sanitizers. The copy is frames alone, so the book's
  // frames are the copy's, copy after copy.
  static std::vector<std::uint8_t> PieceOfTheBook(double StartMs, double LengthMs) {
    const std::vector<mp3test::Mpg123Frame> frames =
        mp3test::FramesWithMpg123(testsupport::DataPath(kFixture));
    const std::vector<std::uint8_t> copy = testsupport::ReadFixture(kFixture);
    std::int64_t framed = 0;
    for (const mp3test::Mpg123Frame& frame : frames) framed += frame.bytes;
    if (frames.empty() || frames.front().offset != 0 || framed != static_cast<std::int64_t>(copy.size())) {
      qWarning("%s is not frames alone", kFixture);
      return {};
    }
    std::vector<std::uint8_t> piece;
    double startMs = 0;
    for (int i = 0; i < kCopies; ++i)
      for (const mp3test::Mpg123Frame& frame : frames) {
        if (startMs >= StartMs && startMs < StartMs + LengthMs)
          piece.insert(piece.end(), copy.begin() + frame.offset, copy.begin() + frame.offset + frame.bytes);
        startMs += frame.samples * 1000.0 / frame.rateHz;
      }
    return piece;
  }

  void ShowFrom(int pixel) {
    QScrollBar* scroll = window_->ScrollBox1->horizontalScrollBar();
    scroll->setValue(pixel);
    QCOMPARE(scroll->value(), pixel);
  }

  void Tick() { window_->CurrentMedia->Media->TimerTick(); }
  bool Playing() const { return windowtest::Playing(*window_); }

  QImage Screen() { return windowtest::ChartOnScreen(*window_); }

  // Whether the pixels of the colour in the label's cell at (x, labelY) of the view are exactly
  // those of the text drawn in the chart's label font, the line's own column left out.
  static bool LabelReads(const QImage& screen, QRgb colour, int labelY, int x, const QString& text,
                         int lineX) {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    font.setBold(true);
    font.setStyleStrategy(QFont::NoAntialias);
    QImage expected(120, 16, QImage::Format_RGB32);
    expected.fill(Qt::black);
    {
      QPainter canvas(&expected);
      canvas.setPen(QColor(kWhite));
      canvas.setFont(font);
      canvas.drawText(QRect(0, 0, 1000, 100), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    }
    int inked = 0;
    for (int py = 0; py < expected.height(); ++py)
      for (int px = 0; px < expected.width(); ++px) {
        const int sx = x + px, sy = labelY + py;
        if (sx == lineX || sx < 0 || sx >= screen.width() || sy >= screen.height()) continue;
        const bool want = expected.pixel(px, py) == kWhite;
        inked += want;
        if (want != (screen.pixel(sx, sy) == colour)) {
          qWarning("label \"%s\" differs at (%d, %d) of the view", qPrintable(text), sx, sy);
          return false;
        }
      }
    return inked > 0;
  }

  // Presses Cut and answers the name dialog with the name typed and OK; false when no dialog came.
  bool CutAs(const QString& name) {
    bool answered = false;
    AnswerNextModal([&](QDialog* dialog) {
      auto* edit = dialog->findChild<QLineEdit*>("Edit");
      if (!edit) return;
      answered = true;
      QTest::keyClicks(edit, name);
      QTest::mouseClick(dialog->findChild<QPushButton*>("OK"), Qt::LeftButton);
    });
    QTest::mouseClick(window_->btnRedAz3, Qt::LeftButton);
    return answered;
  }

  std::unique_ptr<ScratchDir> bookDir_;  // the book is made once for all test functions
  std::string book_;
};

BREVANTO_QTEST_MAIN(TApplication, TfrmMainLongFileTest)

#include "TfrmMainLongFileTest.moc"
