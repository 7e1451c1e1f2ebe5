// The picture window: opened from the count page's list; its paint of a
// known box compared with the sheets it must show (the codes written, the
// outlines drawn, sample pixels); sheets too small to outline shown as the
// tinted area; wheel zoom, drag pan and the keys; the status line; PNG and SVG export
// through the real file dialog.
#include <QAbstractScrollArea>
#include <QFileDialog>
#include <QMenu>
#include <QWheelEvent>
#include <QtTest>
#include <algorithm>
#include <cmath>

#include "qt_test_support.h"
#include "window/frame_list_model.h"
#include "window/main_window.h"
#include "window/sheet_picture.h"

using namespace qt_test;

namespace {

constexpr QSize kCanvas(400, 300);

// The pointer moved over `widget` to `at`, no button down.
void MovePointer(QWidget& widget, QPoint at) {
  QMouseEvent move(QEvent::MouseMove, at, widget.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&widget, &move);
}

bool IsWhite(QRgb pixel) { return qRed(pixel) == 255 && qGreen(pixel) == 255 && qBlue(pixel) == 255; }

// The picture of a box typed into the count page, opened from its list's
// context menu.
SheetPicture* OpenFromList(MainWindow& form, const CountBox& box) {
  ComputeCount(form, box);
  auto* list = Find<QAbstractScrollArea>(form, "ListBox_Count");
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    poll.stop();
    if (auto* item = menu->findChild<QAction*>(QStringLiteral("ActionPicture"))) item->trigger();
    menu->close();
  });
  poll.start(10);
  QWidget* viewport = list->viewport();
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), viewport->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(viewport, &event);
  return form.findChild<SheetPicture*>();
}

// One 1:5000 sheet, K49H192097 (111 E, 40 N), 900 x 600 units.
constexpr double kSheetWidth = 900, kSheetHeight = 600;
const QPointF kSheetMiddle(111 * 28800 + kSheetWidth / 2, 40 * 28800 + kSheetHeight / 2);

}  // namespace

class PictureTest : public QObject {
  Q_OBJECT

 private slots:
  // The four-frame box fitted: its four codes, four outlines, each sheet's
  // middle tinted and the canvas's corner white.
  void four_sheets_from_the_count_page() {
    MainWindow form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    SheetPicture* picture = OpenFromList(form, kFourFrameBox);
    QVERIFY(picture != nullptr);
    QVERIFY(picture->isVisible());
    QVERIFY(!(picture->windowFlags() & Qt::MSWindowsFixedSizeDialogHint));
    SheetCanvas& canvas = picture->Canvas();
    canvas.FitToView(kCanvas);
    const QImage image = canvas.Render(kCanvas);
    std::vector<std::string> codes = canvas.LastPaint().codes;
    std::sort(codes.begin(), codes.end());
    QCOMPARE(codes, (std::vector<std::string>{"K50H191065", "K50H191066", "K50H192065", "K50H192066"}));
    QCOMPARE(canvas.LastPaint().outlined, 4);
    QVERIFY(!canvas.LastPaint().tinted_only);
    // The middle of each sheet is tinted (and not the code's text there:
    // a quarter in from the sheet's corner).
    for (double column : {0.25, 1.25}) {
      for (double row : {0.25, 1.25}) {
        const QPointF units(116 * 28800 + column * kSheetWidth, 40 * 28800 + row * kSheetHeight);
        const QPoint pixel = canvas.ToPixel(units, kCanvas).toPoint();
        QVERIFY2(!IsWhite(image.pixel(pixel)), qPrintable(QStringLiteral("pixel %1,%2").arg(pixel.x()).arg(pixel.y())));
      }
    }
    QVERIFY(IsWhite(image.pixel(2, 2)));
    QVERIFY(IsWhite(image.pixel(kCanvas.width() - 3, kCanvas.height() - 3)));
    picture->close();
  }

  // A count-page box wholly outside the series has frames but no sheet to
  // draw: the error box says so.
  void box_outside_the_series() {
    MainWindow form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ModalScript script;
    script.ErrorBox();
    SheetPicture* picture =
        OpenFromList(form, CountBox{"1000000", "-20", "-10", "10", "20", true, true});
    QCOMPARE(form.FrameList().Lines(), 9);
    QVERIFY_SCRIPT(script);
    QVERIFY(picture == nullptr);
    QVERIFY(script.boxes[0].text.startsWith(QStringLiteral("该范围内没有图幅系列")));
  }

  // 24,330,240 sheets fitted: too small to outline, the area tinted; zoomed
  // to K49H192097, the 5 x 5 sheets in view with their codes.
  void whole_series_then_zoomed() {
    const frame::SheetGrid grid(5000, frame::Standard::New, 0, frame::kSeriesEast, 0, frame::kSeriesNorth);
    QCOMPARE(grid.Count(), 24'330'240);
    SheetPicture picture(std::make_shared<BoxSheets>(grid), QStringLiteral("test"));
    SheetCanvas& canvas = picture.Canvas();
    canvas.FitToView(kCanvas);
    QImage image = canvas.Render(kCanvas);
    QVERIFY(canvas.LastPaint().tinted_only);
    QCOMPARE(canvas.LastPaint().outlined, 0);
    QVERIFY(canvas.LastPaint().codes.empty());
    QVERIFY(!IsWhite(image.pixel(kCanvas.width() / 2, kCanvas.height() / 2)));

    // A sheet 120 pixels wide and 80 high, its middle at the canvas's.
    canvas.SetView(kSheetMiddle, 120 / kSheetWidth);
    image = canvas.Render(kCanvas);
    QCOMPARE(canvas.LastPaint().outlined, 25);
    const std::vector<std::string>& codes = canvas.LastPaint().codes;
    QCOMPARE(codes.size(), std::size_t{25});
    for (const char* code : {"K49H192097", "K49H191096", "K49H191097", "K49H191098", "K49H192096", "K49H192098",
                             "J49H001096", "J49H001097", "J49H001098", "K49H190095", "J49H002099"}) {
      QVERIFY2(std::find(codes.begin(), codes.end(), code) != codes.end(), code);
    }
    QVERIFY(std::find(codes.begin(), codes.end(), "K49H192100") == codes.end());
  }

  // The status line names the sheet under the pointer and its edges.
  void status_line() {
    const frame::SheetGrid grid(5000, frame::Standard::New, 111 * 28800, 111 * 28800 + 1, 40 * 28800,
                                40 * 28800 + 1);
    SheetPicture picture(std::make_shared<BoxSheets>(grid), QStringLiteral("test"));
    picture.resize(600, 450);
    picture.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picture));
    SheetCanvas& canvas = picture.Canvas();
    canvas.SetView(kSheetMiddle, 120 / kSheetWidth);
    const QPoint middle(canvas.width() / 2, canvas.height() / 2);
    MovePointer(canvas, middle);
    QVERIFY(picture.Status().startsWith(
        QStringLiteral("K49H192097　西 111/0/0　东 111/1/52.5　南 40/0/0　北 40/1/15　|")));
    // One sheet east: not one of the area's.
    MovePointer(canvas, middle + QPoint(120, 0));
    QVERIFY2(picture.Status().startsWith(QStringLiteral("K49H192098　西 111/1/52.5　东 111/3/45　南 40/0/0　北 40/1/15（不在范围内）")),
                 qPrintable(picture.Status()));
  }

  // The status line follows the view, not only the pointer: after an arrow
  // key, Home, the wheel and a drag it names the sheet now under the pointer
  // (it stayed as it was until the pointer moved).
  void status_follows_the_view() {
    const frame::SheetGrid grid(5000, frame::Standard::New, 111 * 28800, 111 * 28800 + 1, 40 * 28800,
                                40 * 28800 + 1);
    SheetPicture picture(std::make_shared<BoxSheets>(grid), QStringLiteral("test"));
    picture.resize(600, 450);
    picture.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picture));
    SheetCanvas& canvas = picture.Canvas();
    canvas.SetView(kSheetMiddle, 120 / kSheetWidth);
    const QPoint middle(canvas.width() / 2, canvas.height() / 2);
    MovePointer(canvas, middle);
    QVERIFY(picture.Status().startsWith(QStringLiteral("K49H192097　")));
    // Right: the picture moves 60 pixels west, half a sheet: the pointer is
    // over the next sheet east.
    QTest::keyClick(&canvas, Qt::Key_Right);
    QVERIFY2(picture.Status().startsWith(QStringLiteral("K49H192098　")), qPrintable(picture.Status()));
    QCOMPARE(picture.Status(), canvas.DescribeAt(middle));
    QTest::keyClick(&canvas, Qt::Key_Up);
    QCOMPARE(picture.Status(), canvas.DescribeAt(middle));
    QTest::keyClick(&canvas, Qt::Key_Home);
    QCOMPARE(picture.Status(), canvas.DescribeAt(middle));
    QTest::keyClick(&canvas, Qt::Key_Minus);
    QCOMPARE(picture.Status(), canvas.DescribeAt(middle));
    // A drag, then the pointer still where the button came up.
    canvas.SetView(kSheetMiddle, 120 / kSheetWidth);
    QTest::mousePress(&canvas, Qt::LeftButton, {}, middle);
    QTest::mouseMove(&canvas, middle + QPoint(30, 0));
    QTest::mouseMove(&canvas, middle + QPoint(70, 0));
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, middle + QPoint(70, 0));
    QCOMPARE(picture.Status(), canvas.DescribeAt(middle + QPoint(70, 0)));
    QVERIFY(picture.Status().startsWith(QStringLiteral("K49H192097　")));
  }

  // The outline clipped to the view keeps the fill inside it: a star whose
  // arms reach far beyond every side of the view (runs of vertices outside,
  // on one side and round corners) is filled exactly where the whole star
  // is, at sample pixels away from its edges.
  void clipped_outline_keeps_the_fill() {
    class Star final : public PictureSheets {
     public:
      Star() {
        const QPointF c(100 * 28800.0, 30 * 28800.0);
        constexpr int kArms = 12;
        for (int arm = 0; arm < kArms; ++arm) {
          const double a = 2 * M_PI * arm / kArms;
          const QPointF inner = c + 0.02 * 28800 * QPointF(std::cos(a), std::sin(a));
          if (arm == 0) path_.moveTo(inner);
          else path_.lineTo(inner);
          // The arm's tip: an arc of five vertices a degree out.
          for (int t = 1; t <= 5; ++t) {
            const double b = a + 2 * M_PI / kArms * (0.3 + 0.08 * t);
            path_.lineTo(c + 28800.0 * QPointF(std::cos(b), std::sin(b)));
          }
        }
        path_.closeSubpath();
      }
      std::int32_t Scale() const override { return 1000000; }
      frame::Standard GetStandard() const override { return frame::Standard::New; }
      std::int64_t Count() const override { return 0; }
      bool Extent(std::int32_t&, std::int32_t&, std::int32_t&, std::int32_t&) const override { return false; }
      void ColumnRuns(std::int32_t, std::int32_t, std::int32_t,
                      const std::function<void(std::int32_t, std::int32_t)>&) const override {}
      QPainterPath Area() const override { return path_; }
      QPainterPath path_;
    };
    const auto star = std::make_shared<Star>();
    SheetCanvas canvas;
    canvas.resize(kCanvas);
    canvas.SetSheets(star);
    // The middle 0.1 degree: the inner ring (0.02 degree) and the arms'
    // roots in view, their tips far beyond.
    canvas.SetView(QPointF(100 * 28800.0 + 150, 30 * 28800.0 - 90), kCanvas.width() / (0.1 * 28800));
    const QImage image = canvas.Render(kCanvas);
    int inside = 0, outside = 0;
    for (int x = 5; x < kCanvas.width(); x += 10) {
      for (int y = 5; y < kCanvas.height(); y += 10) {
        const auto in = [&](QPointF pixel) { return star->path_.contains(canvas.ToUnits(pixel, kCanvas)); };
        const bool here = in(QPointF(x, y));
        // Away from an edge only.
        if (in(QPointF(x - 3, y)) != here || in(QPointF(x + 3, y)) != here || in(QPointF(x, y - 3)) != here ||
            in(QPointF(x, y + 3)) != here) {
          continue;
        }
        (here ? inside : outside) += 1;
        QVERIFY2(IsWhite(image.pixel(x, y)) != here, qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
      }
    }
    QVERIFY(inside > 50 && outside > 50);
  }

  // A click on a sheet (not a drag) opens it on the sheet page; the
  // picture carries a legend and a scale bar.
  void click_opens_the_sheet_and_legend() {
    MainWindow form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    SheetPicture* picture = OpenFromList(form, kFourFrameBox);
    QVERIFY(picture != nullptr);
    SheetCanvas& canvas = picture->Canvas();
    // K50H192066: 116/1/52.5-116/3/45 E, 40/0/0-40/1/15 N; its middle.
    const QPoint at = canvas.ToPixel(QPointF(116 * 28800 + 1350, 40 * 28800 + 300), canvas.size()).toPoint();
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, at);
    QCOMPARE(Find<QTabWidget>(form, "PageControl1")->currentWidget()->objectName(), QStringLiteral("TabSheetSheet"));
    QCOMPARE(Text(form, "EditSheet_Code"), QStringLiteral("K50H192066"));
    // A drag opens nothing.
    Find<QLineEdit>(form, "EditSheet_Code")->clear();
    QTest::mousePress(&canvas, Qt::LeftButton, {}, at);
    QTest::mouseMove(&canvas, at + QPoint(30, 10));
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, at + QPoint(30, 10));
    QVERIFY(Text(form, "EditSheet_Code").isEmpty());
    // The legend and the scale bar: four sheets of 1:5000 (5.3 km across)
    // in 360 pixels: a hundred pixels are some 1.5 km, the bar 1 km.
    canvas.FitToView(kCanvas);
    const QImage image = canvas.Render(kCanvas);
    QVERIFY(QRect(QPoint(0, 0), kCanvas).contains(canvas.LastPaint().legend));
    QCOMPARE(canvas.LastPaint().scale_bar, QStringLiteral("1 千米"));
    picture->close();
  }

  // The wheel zooms about the pointer; a drag moves the picture with it.
  void wheel_and_drag() {
    const frame::SheetGrid grid(5000, frame::Standard::New, 111 * 28800, 112 * 28800, 40 * 28800, 41 * 28800);
    SheetPicture picture(std::make_shared<BoxSheets>(grid), QStringLiteral("test"));
    picture.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picture));
    SheetCanvas& canvas = picture.Canvas();
    canvas.SetView(kSheetMiddle, 0.1);
    const QPointF anchor(canvas.width() / 4.0, canvas.height() / 4.0);
    const QPointF under = canvas.ToUnits(anchor, canvas.size());
    QWheelEvent wheel(anchor, canvas.mapToGlobal(anchor), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&canvas, &wheel);
    QCOMPARE(canvas.PixelsPerUnit(), 0.125);
    const QPointF still = canvas.ToUnits(anchor, canvas.size());
    QVERIFY(std::abs(still.x() - under.x()) < 1e-6 && std::abs(still.y() - under.y()) < 1e-6);

    const QPointF before = canvas.Centre();
    // Eastward a unit is narrower by the cosine of the latitude (40 N).
    const double across = canvas.XPixelsPerUnit() / canvas.PixelsPerUnit();
    QVERIFY(std::abs(across - std::cos(before.y() / 28800 * M_PI / 180)) < 1e-12);
    QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(&canvas, QPoint(150, 80));
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(150, 80));
    // 50 pixels right and 20 up: the centre moves 400 / cos units west and 160 south.
    QCOMPARE(canvas.Centre(), before + QPointF(-400 / across, -160));
    // Fit-to-view shows the whole box again.
    Click(picture, "ButtonPicture_Fit");
    QCOMPARE(canvas.Centre(), QPointF(111.5 * 28800, 40.5 * 28800));
    // The keys: + zooms about the middle, an arrow pans 60 pixels, Home fits.
    const double fitted = canvas.PixelsPerUnit();
    QTest::keyClick(&canvas, Qt::Key_Plus);
    QCOMPARE(canvas.PixelsPerUnit(), fitted * 1.25);
    QTest::keyClick(&canvas, Qt::Key_Left);
    QCOMPARE(canvas.Centre(), QPointF(111.5 * 28800 - 60 / canvas.XPixelsPerUnit(), 40.5 * 28800));
    QTest::keyClick(&canvas, Qt::Key_Home);
    QCOMPARE(canvas.PixelsPerUnit(), fitted);
  }

  // PNG and SVG through the export dialog; a missing folder is refused.
  void export_png_and_svg() {
    ScratchDir dir;
    const frame::SheetGrid grid(5000, frame::Standard::New, 116 * 28800, 116 * 28800 + 1800, 40 * 28800,
                                40 * 28800 + 1200);
    SheetPicture picture(std::make_shared<BoxSheets>(grid), QStringLiteral("test"));
    picture.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picture));
    picture.Canvas().FitToView();
    {
      ModalScript script;
      script.ChooseFile(QStringLiteral("PictureSaveDialog"), dir / "sheets");
      Click(picture, "ButtonPicture_Png");
      QVERIFY_SCRIPT(script);
    }
    QImage png;
    QVERIFY(png.load(QString::fromStdString((dir / "sheets.png").string()), "PNG"));
    QCOMPARE(png.size(), picture.Canvas().size());
    {
      ModalScript script;
      QString folder;
      // The dialog opens in the folder of the last export.
      script.Then(QStringLiteral("PictureSaveDialog"), [&](QWidget* w) {
        folder = static_cast<QFileDialog*>(w)->directory().absolutePath();
        w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
            ->setText(QString::fromStdString((dir / "sheets.svg").string()));
        static_cast<QDialog*>(w)->accept();
      });
      Click(picture, "ButtonPicture_Svg");
      QVERIFY_SCRIPT(script);
      QCOMPARE(folder, QString::fromStdString(dir.path().string()));
    }
    const std::string svg = ReadFile(dir / "sheets.svg");
    QVERIFY(svg.find("<svg") != std::string::npos);
    for (const char* code : {"K50H192065", "K50H192066", "K50H191065", "K50H191066"}) {
      QVERIFY2(svg.find(code) != std::string::npos, code);
    }
    QString why;
    QVERIFY(!picture.Export(QString::fromStdString((dir / "no" / "such.png").string()), &why));
    QVERIFY2(why.contains(QStringLiteral("no/such.png")), qPrintable(why));
  }
};

QTEST_MAIN(PictureTest)
#include "qt_picture_test.moc"
