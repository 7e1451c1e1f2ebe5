// The plane sheet page "平面分幅": the sub-tab bar without scroll arrows, the
// textbook sheets typed as numbers, basic numbers and points (edges, the
// rule's tolerance, the zone number before the easting), the refusals in
// Chinese, the neighbour and parent links, and the cover of small fixture
// boundaries in a Gauss-Krueger zone: its count and its GeoPackage against
// the layers' own, the text list and CSV in every numbering, the question
// before a file is replaced, cancelled saves, and a result out of date.
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QRegularExpression>
#include <QTabBar>
#include <QTextDocument>
#include <QtTest>
#include <functional>

#include "layers/plane_layer.h"
#include "qt_test_support.h"
#include "tests/layers/shape_fixtures.h"
#include "window/main_window.h"
#include "window/plane_page.h"
#include "window/sheet_help.h"

using namespace qt_test;
namespace fs = std::filesystem;

namespace {

// Owns a shown main window opened at the plane page. Showing it matters: isVisible() is false for
// a child of a window that was never shown, so the checks of the message and number labels need
// it. The window closes when the Main object leaves the test function, so no typed state reaches
// the next test.
class Main {
 public:
  Main() : form_(std::make_unique<MainWindow>()) {
    form_->show();
    // Throws because QVERIFY would return from this constructor alone and let the test go on with
    // a window that is not up.
    if (!QTest::qWaitForWindowExposed(form_.get())) throw std::runtime_error("window not exposed");
    form_->OpenPlane();
  }
  MainWindow& operator*() { return *form_; }
  MainWindow* operator->() { return form_.get(); }

 private:
  std::unique_ptr<MainWindow> form_;
};

// Types `text` as a user does; text an input method gives (full-width
// forms) is put in whole, as the method puts it.
void Enter(QWidget& root, const char* name, const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() > 0x7e) {
      Find<QLineEdit>(root, name)->setText(text);
      return;
    }
  }
  Type(root, name, text);
}

// Picks an item by its data, such as the scale 500 or an EPSG code, so the tests depend neither on
// the order nor on the wording of the items.
void Choose(QWidget& root, const char* name, const QVariant& data) {
  auto* box = Find<QComboBox>(root, name);
  const int at = box->findData(data);
  // findData gives -1 for missing data, and setCurrentIndex(-1) would quietly clear the box and
  // test another division than the one asked for.
  if (at < 0) throw std::runtime_error(std::string("no such item in ") + name);
  box->setCurrentIndex(at);
}

// The division: square or rectangular sheets, the scale, the CRS (0: a local
// grid) and the origin as typed.
void SetDivision(QWidget& root, bool rectangle, int scale, int epsg, const QString& x = {}, const QString& y = {}) {
  Find<QComboBox>(root, "ComboPlane_Shape")->setCurrentIndex(rectangle ? 1 : 0);
  Choose(root, "ComboPlane_Scale", scale);
  Choose(root, "ComboPlane_Crs", epsg);
  Type(root, "EditPlane_OriginX", x);
  Type(root, "EditPlane_OriginY", y);
}

// Gives the text as set, markup included. Labels that hold links are compared through Plain
// instead.
QString Label(QWidget& root, const char* name) { return Find<QLabel>(root, name)->text(); }

// A label's text without its markup.
QString Plain(QWidget& root, const char* name) {
  QTextDocument document;
  document.setHtml(Label(root, name));
  return document.toPlainText();
}

// The first link of a label.
QString FirstLink(QWidget& root, const char* name) {
  static const QRegularExpression kHref(QStringLiteral("href=\"([^\"]*)\""));
  return kHref.match(Label(root, name)).captured(1);
}

// Chooses `file` through the open dialog and clicks 计算.
void Calc(MainWindow& form, const fs::path& file) {
  ModalScript script;
  script.ChooseFile(QStringLiteral("PlaneOpenDialog"), file);
  Click(form, "ButtonPlane_Open");
  QVERIFY_SCRIPT(script);
  Click(form, "ButtonPlane_Calc");
}

// Saves through the save dialog as the type `filter`, typing `file`.
void Save(MainWindow& form, const QString& filter, const fs::path& file) {
  ModalScript script;
  // The lambda runs later, inside the nested event loop of the dialog, and so it holds copies of
  // the filter and the path.
  script.Then(QStringLiteral("PlaneSaveDialog"), [filter, file](QWidget* w) {
    auto* dialog = static_cast<QFileDialog*>(w);
    dialog->selectNameFilter(filter);
    // "fileNameEdit" is the name Qt gives the input line of its own file dialog. A native dialog
    // has no such child, and findChild would return null.
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QString::fromStdString(file.string()));
    // QFileDialog::accept is protected while QDialog::accept is public. The call is virtual, so
    // the file dialog's own version still runs with its checks of the name.
    static_cast<QDialog*>(dialog)->accept();
  });
  Click(form, "ButtonPlane_Save");
  QVERIFY_SCRIPT(script);
}

// The sheets of zone 39 (EPSG:4527) that a polygon meets, as the layers
// find them, and the same shape as a layer file.
const std::string kZoneArea =
    "POLYGON((39512100 4410100,39514100 4410300,39513800 4412300,39512300 4411900,39512100 4410100))";
// Exactly the four 1:500 sheets 4410.00 to 4410.50 km north, 39512.00 to
// 39512.50 km east.
const std::string kFourSheets =
    "POLYGON((39512000 4410000,39512500 4410000,39512500 4410500,39512000 4410500,39512000 4410000))";

}  // namespace

// Qt Test runs each private slot as a test, and a slot X with an X_data beside it once per row of
// that table. Each test builds its own window, and those that need files their own scratch folder,
// so the order of the tests does not matter. The class is declared in a .cpp file, which is why
// the moc output is included at the end.
class PlaneTest : public QObject {
  Q_OBJECT

 private slots:
  // Three sub-tabs in the 418 pixels of the tab, none behind scroll arrows.
  void sub_tabs_show_whole() {
    Main window;
    auto* tabs = Find<QTabWidget>(*window, "PageControl1");
    // The sheet tabs are nested in page 5 of the main tabs. qobject_cast gives null if another
    // kind of widget stands there, and the next check then stops the test before the pointer is
    // used.
    auto* sheet_tabs = qobject_cast<QTabWidget*>(tabs->widget(5));
    QVERIFY(sheet_tabs != nullptr);
    QCOMPARE(sheet_tabs->count(), 3);
    QCOMPARE(sheet_tabs->tabText(2), QStringLiteral("平面分幅"));
    QCOMPARE(sheet_tabs->widget(2), static_cast<QWidget*>(&window->Plane()));
    QVERIFY(!sheet_tabs->tabToolTip(2).isEmpty());
    for (int i = 0; i < sheet_tabs->count(); ++i) {
      // right() is the last pixel column of the tab, not the one after it, so it has to stay below
      // the width. A 100 pixel tab at 0 has right() = 99.
      QVERIFY(sheet_tabs->tabBar()->tabRect(i).right() < sheet_tabs->width());
    }
    QVERIFY(sheet_tabs->tabBar()->sizeHint().width() <= sheet_tabs->width());
    // Every control of the page lies within it.
    for (QWidget* w : window->Plane().findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // A child that is a window of its own has its geometry in screen coordinates, which say
      // nothing about the page.
      if (w->isWindow()) continue;
      QVERIFY2(window->Plane().rect().contains(w->geometry()), qPrintable(w->objectName()));
    }
  }

  void sheets_data() {
    QTest::addColumn<bool>("rectangle");
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("epsg");
    QTest::addColumn<QString>("origin_x");
    QTest::addColumn<QString>("origin_y");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("number");  // scale, coordinate number, basic number
    QTest::addColumn<QString>("edges");
    const QString kTextbookEdges = QStringLiteral("南 6230000　北 6230500　西 10000　东 10500（米）");
    QTest::newRow("1:1000 number") << false << 1000 << 0 << "" << "" << "6230.0-10.0"
                                   << "1:1000　坐标编号：6230.0-10.0　基本图号：6230-10-III-III" << kTextbookEdges;
    QTest::newRow("its south-west corner") << false << 1000 << 0 << "" << "" << "6230000, 10000"
                                           << "1:1000　坐标编号：6230.0-10.0　基本图号：6230-10-III-III"
                                           << kTextbookEdges;
    // This row and the next hold the tolerance from both sides: 0.00001 m short of an edge counts
    // as on it, while 0.001 m short falls into the sheet to the south.
    QTest::newRow("1e-5 m below the south edge is on it")
        << false << 1000 << 0 << "" << "" << "6229999.99999 10000"
        << "1:1000　坐标编号：6230.0-10.0　基本图号：6230-10-III-III" << kTextbookEdges;
    QTest::newRow("1 mm below it is the sheet south")
        << false << 1000 << 0 << "" << "" << "6229999.999，10000"
        << "1:1000　坐标编号：6229.5-10.0　基本图号：6228-10-I-I"
        << QStringLiteral("南 6229500　北 6230000　西 10000　东 10500（米）");
    QTest::newRow("1:5000 20-60") << false << 5000 << 0 << "" << "" << "20-60"
                                  << "1:5000　坐标编号：20-60　基本图号：20-60"
                                  << QStringLiteral("南 20000　北 22000　西 60000　东 62000（米）");
    // The chooser stands at 1:500, yet the result is 1:2000: the count of numerals after the
    // 1:5000 number sets the scale, one for 1:2000, two for 1:1000, three for 1:500. IV is the
    // south-east kilometre of 20-60, so north 20 to 21 and east 61 to 62.
    QTest::newRow("1:2000 by its basic number") << false << 500 << 0 << "" << "" << "20-60-IV"
                                                << "1:2000　坐标编号：20.0-61.0　基本图号：20-60-IV"
                                                << QStringLiteral("南 20000　北 21000　西 61000　东 62000（米）");
    QTest::newRow("1:1000 by its basic number") << false << 500 << 0 << "" << "" << "20-60-IV-III"
                                                << "1:1000　坐标编号：20.0-61.0　基本图号：20-60-IV-III"
                                                << QStringLiteral("南 20000　北 20500　西 61000　东 61500（米）");
    // Three halvings: IV gives north 20 to 21, east 61 to 62. III gives 20 to 20.5 and 61 to 61.5.
    // II, the north-east quarter, gives 20.25 to 20.5 and 61.25 to 61.5.
    QTest::newRow("1:500 by its basic number") << false << 5000 << 0 << "" << "" << "20-60-IV-III-II"
                                               << "1:500　坐标编号：20.25-61.25　基本图号：20-60-IV-III-II"
                                               << QStringLiteral("南 20250　北 20500　西 61250　东 61500（米）");
    QTest::newRow("zone 39 with its number") << false << 1000 << 4527 << "" << "" << "3456123 39512500"
                                             << "1:1000　坐标编号：3456.0-39512.5　基本图号：3456-39512-III-IV"
                                             << QStringLiteral("南 3456000　北 3456500　西 39512500　东 39513000（米）");
    // The same place as the row above in a CRS without the zone number: 39512500 becomes 512500,
    // and the sheet numbers lose the 39 with it.
    QTest::newRow("zone 39 without its number") << false << 1000 << 4548 << "" << "" << "3456123, 512500"
                                                << "1:1000　坐标编号：3456.0-512.5　基本图号：3456-512-III-IV"
                                                << QStringLiteral("南 3456000　北 3456500　西 512500　东 513000（米）");
    // Rectangular sheets are 400 m north by 500 m east at 1:1000, and they have no basic number,
    // so the label ends after the coordinate number.
    QTest::newRow("rectangular 1:1000") << true << 1000 << 0 << "" << "" << "6230000，10000"
                                        << "1:1000　坐标编号：6230.0-10.0"
                                        << QStringLiteral("南 6230000　北 6230400　西 10000　东 10500（米）");
    // At 1:5000 the rectangle is 2000 m by 2500 m. 63000 / 2500 = 25.2, so the west edge is 25 *
    // 2500 = 62500, which needs a decimal in km although this scale otherwise writes whole ones.
    QTest::newRow("rectangular 1:5000, y with a decimal") << true << 5000 << 0 << "" << "" << "21000 63000"
                                                          << "1:5000　坐标编号：20-62.5"
                                                          << QStringLiteral("南 20000　北 22000　西 62500　东 65000（米）");
    // The edges are counted from the origin: (4410123.4 - 0.001) / 250 gives 17640 whole sheets,
    // so the south edge is 4410000 + 0.001. In km that takes six decimals, and the label drops the
    // words 坐标编号 to stay within its width.
    QTest::newRow("origin off the whole 10 m: the number alone")
        << false << 500 << 4527 << "0.001" << "0.001" << "4410123.4, 39512876.5"
        << "1:500　4410.000001-39512.750001"
        << QStringLiteral("南 4410000.001　北 4410250.001　西 39512750.001　东 39513000.001（米）");
    // (6230000 - 100) / 500 = 12459.8, so the south edge is 12459 * 500 + 100 = 6229600. The west
    // edge is 19 * 500 + 50.0004 = 9550.0004, shown as 9550. The empty number means that sheets()
    // does not compare it.
    QTest::newRow("an origin moves the edges") << false << 1000 << 0 << "100" << "50.0004" << "6230000, 10000"
                                               << "" << QStringLiteral("南 6229600　北 6230100　西 9550　东 10050（米）");
  }
  void sheets() {
    QFETCH(bool, rectangle);
    QFETCH(int, scale);
    QFETCH(int, epsg);
    QFETCH(QString, origin_x);
    QFETCH(QString, origin_y);
    QFETCH(QString, typed);
    QFETCH(QString, number);
    QFETCH(QString, edges);
    Main window;
    // The division comes before the sheet text, so the text is read with the row's scale, CRS and
    // origin already in place.
    SetDivision(*window, rectangle, scale, epsg, origin_x, origin_y);
    Enter(*window, "EditPlane_Sheet", typed);
    QVERIFY2(!Find<QLabel>(*window, "LabelPlane_Message")->isVisible(), qPrintable(Label(*window, "LabelPlane_Message")));
    if (!number.isEmpty()) QCOMPARE(Label(*window, "LabelPlane_Number"), number);
    QCOMPARE(Label(*window, "LabelPlane_Edges"), edges);
    QCOMPARE(Plain(*window, "LabelPlane_C"), Label(*window, "LabelPlane_Number").remove(QStringLiteral("坐标编号：")).section(u'　', 1, 1));
    // Every number fits its cell.
    for (const char* cell : {"LabelPlane_NW", "LabelPlane_C", "LabelPlane_SE"}) {
      auto* c = Find<QLabel>(*window, cell);
      QVERIFY2(c->fontMetrics().horizontalAdvance(Plain(*window, cell)) < c->width(), cell);
    }
    auto* label = Find<QLabel>(*window, "LabelPlane_Number");
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
    // The tooltip keeps the full wording even where the label had to leave it out.
    QVERIFY(label->toolTip().startsWith(QStringLiteral("%1　坐标编号：").arg(label->text().section(u'　', 0, 0))));
  }

  // Refused on the page in red, in Chinese first; the table empties.
  void refusals_data() {
    QTest::addColumn<bool>("rectangle");
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("epsg");
    QTest::addColumn<QString>("origin_x");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");  // its start
    // South edges at 1:5000 are multiples of 2 km from the origin, so 21 cannot be one. The
    // Chinese sentence comes first and the detail after it.
    QTest::newRow("not a south edge") << false << 5000 << 0 << "" << "21-60"
                                      << "无效的 1:5000 坐标编号“21-60”。详细信息：x 21 km is not a south edge";
    QTest::newRow("number of another scale") << false << 1000 << 0 << "" << "20-60"
                                             << "无效的 1:1000 坐标编号“20-60”。详细信息：";
    // Three numerals already reach 1:500, so a fourth has no sheet to name.
    QTest::newRow("bad basic numeral") << false << 5000 << 0 << "" << "20-60-IV-III-II-I" << "无效的基本图号“20-60-IV-III-II-I”";
    QTest::newRow("basic number of a rectangular sheet") << true << 5000 << 0 << "" << "20-60-IV"
                                                         << "矩形分幅没有基本图号";
    QTest::newRow("y without the zone number") << false << 1000 << 4527 << "" << "3456123, 512500"
                                               << "无效的坐标：y 512500 米不是 EPSG:4527 的横坐标：第 39 带，横坐标前有带号，"
                                                  "横坐标应在 39000000～40000000 米之间";
    QTest::newRow("y of another zone") << false << 1000 << 4548 << "" << "3456123, 39512500"
                                       << "无效的坐标：y 39512500 米不是 EPSG:4548 的横坐标：中央经线 117°E";
    // The number itself is well formed, but its 60 km are 60000 m, outside the 39000000 to
    // 40000000 m of the zone.
    QTest::newRow("number outside the zone") << false << 5000 << 4527 << "" << "20-60" << "图幅不在所选坐标系内：y 60000 米";
    QTest::newRow("x not a number") << false << 1000 << 0 << "" << "62a0, 10" << "无效的坐标：x“62a0”不是以米为单位的坐标";
    QTest::newRow("three values") << false << 1000 << 0 << "" << "1, 2, 3" << "无效的坐标“1, 2, 3”：请写 x, y";
    // The text has 35 characters. The message quotes the first 24 and an ellipsis, which keeps a
    // refusal of any input within its label.
    QTest::newRow("long text cut") << false << 1000 << 0 << "" << "6230.0-10.0-6230.0-10.0-6230.0-10.0"
                                   << "无效的 1:1000 坐标编号“6230.0-10.0-6230.0-10.0-…”。详细信息：";
    QTest::newRow("point beyond the domain") << false << 1000 << 0 << "" << "2e9, 0" << "无效的坐标：x“2e9”";
    // The second character is the letter O. The sheet number beside it is good, so the refusal can
    // come from the origin alone.
    QTest::newRow("bad origin") << false << 1000 << 0 << "1O0" << "6230.0-10.0" << "原点 x“1O0”不是以米为单位的坐标";
  }
  void refusals() {
    QFETCH(bool, rectangle);
    QFETCH(int, scale);
    QFETCH(int, epsg);
    QFETCH(QString, origin_x);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    Main window;
    // A good sheet first, so that the page has a number and a filled table to clear. On an empty
    // page the checks for an emptied table below would pass without proving anything.
    Type(*window, "EditPlane_Sheet", QStringLiteral("6230.0-10.0"));
    SetDivision(*window, rectangle, scale, epsg, origin_x);
    Enter(*window, "EditPlane_Sheet", typed);
    auto* label = Find<QLabel>(*window, "LabelPlane_Message");
    QVERIFY(label->isVisible());
    // Compared by its start, so the rows need not repeat the detail that follows.
    QVERIFY2(label->text().startsWith(message), qPrintable(label->text()));
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0xb0, 0, 0));
    QVERIFY(!Find<QLabel>(*window, "LabelPlane_Number")->isVisible());
    QVERIFY(Label(*window, "LabelPlane_C").isEmpty());
    QVERIFY(!Find<QLabel>(*window, "LabelPlane_C")->isVisible());
    // The refusal fits its lines.
    QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(label->text()));
  }

  // A neighbour clicked in the table becomes the centre; a larger sheet
  // clicked among the parents is shown at its scale.
  void links() {
    Main window;
    // The chooser starts at 1:5000 although the typed basic number is a 1:500 sheet, so the later
    // check for 500 shows that a click on a neighbour sets the scale as well as the number.
    SetDivision(*window, false, 5000, 0);
    Type(*window, "EditPlane_Sheet", QStringLiteral("20-60-IV-III-II"));
    // The sheet typed is 20.25-61.25, and neighbours lie 0.25 km away: north is 20.50-61.25,
    // south-west 20.00-61.00.
    QCOMPARE(Plain(*window, "LabelPlane_N"), QStringLiteral("20.50-61.25"));
    QCOMPARE(Plain(*window, "LabelPlane_SW"), QStringLiteral("20.00-61.00"));
    auto* north = Find<QLabel>(*window, "LabelPlane_N");
    // A real click, not an emitted signal: it also proves that the link lies under the middle of
    // the cell.
    QTest::mouseClick(north, Qt::LeftButton, {}, north->rect().center());
    QCOMPARE(Text(*window, "EditPlane_Sheet"), QStringLiteral("20.50-61.25"));
    QCOMPARE(Find<QComboBox>(*window, "ComboPlane_Scale")->currentData().toInt(), 500);
    QCOMPARE(Plain(*window, "LabelPlane_C"), QStringLiteral("20.50-61.25"));
    // The old centre is now the southern neighbour, so the whole table has moved and not just its
    // middle.
    QCOMPARE(Plain(*window, "LabelPlane_S"), QStringLiteral("20.25-61.25"));
    QCOMPARE(Plain(*window, "LabelPlane_Parents").simplified(),
             QStringLiteral("所属图幅： 1:5000 20-60 1:2000 20.0-61.0 1:1000 20.5-61.0"));
    // The label holds several links, so the signal is emitted with the first one's target instead
    // of guessing where on the label to click. The first is the 1:5000 sheet.
    emit Find<QLabel>(*window, "LabelPlane_Parents")->linkActivated(FirstLink(*window, "LabelPlane_Parents"));
    QCOMPARE(Find<QComboBox>(*window, "ComboPlane_Scale")->currentData().toInt(), 5000);
    QCOMPARE(Label(*window, "LabelPlane_Number"), QStringLiteral("1:5000　坐标编号：20-60　基本图号：20-60"));
    QCOMPARE(Plain(*window, "LabelPlane_Parents"), QStringLiteral("所属图幅：无（1:5000 为最小比例尺）"));
  }

  // The cover of a boundary in the zone, in CGCS2000 degrees and without a
  // CRS (taken as in the zone, or as local coordinates): the count and the
  // GeoPackage the layers give for the same boundary.
  void cover_data() {
    QTest::addColumn<int>("file_epsg");
    QTest::addColumn<int>("page_epsg");
    QTest::addColumn<bool>("touching");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("saved_epsg");
    QTest::newRow("in the zone") << 4527 << 4527 << false << "area.gpkg" << 4527;
    // Sheets that merely touch the boundary are counted too. The expected count comes from a
    // cursor given the same flag.
    QTest::newRow("in the zone, touching") << 4527 << 4527 << true << "area.gpkg" << 4527;
    QTest::newRow("in degrees") << 4490 << 4527 << false << "area.geojson" << 4527;
    QTest::newRow("no CRS, in the zone") << 0 << 4527 << false << "area.shp" << 4527;
    // With no CRS in the file and none on the page, the saved layer has none either, which reads
    // back as 0.
    QTest::newRow("no CRS, local grid") << 0 << 0 << false << "area.shp" << 0;
    // The page names no CRS, so the one in the file has to reach the saved layer.
    QTest::newRow("own plane CRS kept on the local grid") << 4527 << 0 << false << "area.gpkg" << 4527;
  }
  void cover() {
    QFETCH(int, file_epsg);
    QFETCH(int, page_epsg);
    QFETCH(bool, touching);
    QFETCH(QString, name);
    QFETCH(int, saved_epsg);
    ScratchDir dir;
    const fs::path file = dir / name.toStdString();
    if (file_epsg == 4490) {
      // The zone's polygon in degrees, transformed by OGR.
      auto geometry = shape_fixtures::GeometryFromWkt(kZoneArea);
      OGRSpatialReference zone, degrees;
      zone.importFromEPSG(4527);
      degrees.importFromEPSG(4490);
      // EPSG defines these systems with north or latitude first, while the WKT has the easting
      // first. The traditional order makes OGR take x as east or longitude. It has to be set
      // before the transformation is created, as that takes its own copy of both systems.
      zone.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
      degrees.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
      std::unique_ptr<OGRCoordinateTransformation> to(OGRCreateCoordinateTransformation(&zone, &degrees));
      QCOMPARE(geometry->transform(to.get()), OGRERR_NONE);
      char* wkt = nullptr;
      geometry->exportToWkt(&wkt, wkbVariantIso);
      shape_fixtures::WriteLayer(file, "GeoJSON", 4490, {wkt});
      // exportToWkt allocates the text and leaves it to the caller. It is freed with GDAL's own
      // function, after WriteLayer has used it.
      CPLFree(wkt);
    } else {
      shape_fixtures::WriteLayer(file, name.endsWith(QStringLiteral(".shp")) ? "ESRI Shapefile" : "GPKG", file_epsg,
                                 {kZoneArea});
    }
    // The layers' own cover and layer.
    const frame::PlaneDivision division;
    auto boundary = std::make_shared<const layers::PlaneBoundary>(layers::ReadPlaneBoundary(file, {}, page_epsg));
    layers::PlaneCoverCursor cursor(boundary, division, 500, touching);
    std::int64_t expected = 0;
    while (cursor.Next()) ++expected;
    // Guards against an empty comparison. The polygon covers 3340000 m² and a sheet 62500 m², so
    // at least 54 sheets are needed.
    QVERIFY(expected > 50);
    // Counting has run the first cursor to its end, so the saved layer needs a fresh one. Both
    // share the one boundary.
    layers::PlaneCoverCursor again(boundary, division, 500, touching);
    frame::PlaneNumberer numberer;
    numberer.division = division;
    QVERIFY(layers::SavePlaneCoverLayer(again, numberer, dir / "expected.gpkg"));

    Main window;
    SetDivision(*window, false, 500, page_epsg);
    SetTicked(*window, "CheckBoxPlane_Touching", touching);
    Calc(*window, file);
    QCOMPARE(Text(*window, "EditPlane_Count"), QString::number(expected));
    QCOMPARE(window->Plane().CoverCount(), expected);
    // The name has no ending, and the chosen type has to add .gpkg.
    Save(*window, QStringLiteral("GeoPackage (*.gpkg)"), dir / "sheets");
    QVERIFY(fs::exists(dir / "sheets.gpkg"));
    QCOMPARE(Label(*window, "LabelPlane_Status"), QStringLiteral("已保存 %1 幅到 sheets.gpkg").arg(expected));
    const shape_fixtures::ReadLayer got = shape_fixtures::ReadBack(dir / "sheets.gpkg");
    const shape_fixtures::ReadLayer want = shape_fixtures::ReadBack(dir / "expected.gpkg");
    QCOMPARE(got.fields, (std::vector<std::string>{"code", "scale", "x_min", "y_min", "x_max", "y_max"}));
    // Compared as whole lists, so the order of the sheets has to match as well as their contents.
    QCOMPARE(got.values, want.values);
    QCOMPARE(got.geometries, want.geometries);
    QCOMPARE(got.epsg, saved_epsg);
  }

  // The text list and the CSV table in each numbering, of a boundary that
  // is exactly four 1:500 sheets.
  void text_and_csv_data() {
    QTest::addColumn<int>("numbering");  // index in the chooser
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("numbers");  // NW, NE, SW, SE
    QTest::addColumn<QStringList>("fields");   // the same in the CSV table
    // Sheets run from the north row to the south row and from west to east within a row. The other
    // numberings follow the same order, so entry i names the same sheet in each list.
    const QStringList coordinates{"4410.25-39512.00", "4410.25-39512.25", "4410.00-39512.00", "4410.00-39512.25"};
    const QStringList basic{"4410-39512-III-III-I", "4410-39512-III-III-II", "4410-39512-III-III-III",
                            "4410-39512-III-III-IV"};
    const QStringList running{"XX-1", "XX-2", "XX-3", "XX-4"};
    const QStringList rows{"A-1", "A-2", "B-1", "B-2"};
    QTest::newRow("coordinates") << 0 << "" << coordinates << coordinates;
    QTest::newRow("basic") << 1 << "" << basic << basic;
    QTest::newRow("running") << 2 << "XX" << running << running;
    QTest::newRow("row-column") << 3 << "" << rows << rows;
    // In CSV a field with a comma or a quote is put in quotes and its own quotes are doubled:
    // X,"Y-1 becomes "X,""Y-1". The text list has one number per line and writes it unchanged.
    QTest::newRow("running, a prefix with a comma and a quote")
        << 2 << "X,\"Y" << QStringList{"X,\"Y-1", "X,\"Y-2", "X,\"Y-3", "X,\"Y-4"}
        << QStringList{"\"X,\"\"Y-1\"", "\"X,\"\"Y-2\"", "\"X,\"\"Y-3\"", "\"X,\"\"Y-4\""};
  }
  void text_and_csv() {
    QFETCH(int, numbering);
    QFETCH(QString, prefix);
    QFETCH(QStringList, numbers);
    QFETCH(QStringList, fields);
    ScratchDir dir;
    shape_fixtures::WriteLayer(dir / "four.gpkg", "GPKG", 4527, {kFourSheets});
    Main window;
    SetDivision(*window, false, 500, 4527);
    Calc(*window, dir / "four.gpkg");
    QCOMPARE(Text(*window, "EditPlane_Count"), QStringLiteral("4"));
    // Set after 计算 and saved without computing again: the numbering names the sheets of a cover
    // and does not change which they are, so the result stays valid.
    Find<QComboBox>(*window, "ComboPlane_Numbering")->setCurrentIndex(numbering);
    QCOMPARE(Find<QLineEdit>(*window, "EditPlane_Prefix")->isEnabled(), numbering == 2);
    if (numbering == 2) Type(*window, "EditPlane_Prefix", prefix);
    Save(*window, QStringLiteral("文本文件(*.txt)"), dir / "sheets");
    // The last line ends with CR LF too.
    QCOMPARE(QString::fromStdString(ReadFile(dir / "sheets.txt")), numbers.join(QStringLiteral("\r\n")) + "\r\n");
    // This name already has its ending, which must not be added twice.
    Save(*window, QStringLiteral("CSV 表格(*.csv)"), dir / "sheets.csv");
    // x is north and y is east here as on the page: the north-west sheet has x from 4410250 and y
    // from 39512000. Each piece starts with the comma that follows the number.
    const QStringList edges{",4410250,39512000,4410500,39512250", ",4410250,39512250,4410500,39512500",
                            ",4410000,39512000,4410250,39512250", ",4410000,39512250,4410250,39512500"};
    QString csv = QStringLiteral("number,x_min,y_min,x_max,y_max\r\n");
    for (int i = 0; i < 4; ++i) csv += fields[i] + edges[i] + "\r\n";
    QCOMPARE(QString::fromStdString(ReadFile(dir / "sheets.csv")), csv);
    QCOMPARE(Label(*window, "LabelPlane_Status"), QStringLiteral("已保存 4 幅到 sheets.csv"));
  }

  // An existing file is replaced only when the question is answered yes; a
  // save cancelled in the dialog or refused writes nothing.
  void existing_file_and_cancelled_saves() {
    ScratchDir dir;
    shape_fixtures::WriteLayer(dir / "four.gpkg", "GPKG", 4527, {kFourSheets});
    WriteFile(dir / "sheets.txt", "keep\r\n");
    Main window;
    SetDivision(*window, false, 500, 4527);
    Calc(*window, dir / "four.gpkg");
    {
      ModalScript script;
      // Answering No returns to the save dialog, which is still open. It has to be cancelled as a
      // separate step, or the click on 保存 would not return.
      script.ChooseFile(QStringLiteral("PlaneSaveDialog"), dir / "sheets.txt")
          .AnswerBox(QStringLiteral("QMessageBox"), QMessageBox::No)
          .CancelDialog(QStringLiteral("PlaneSaveDialog"));
      Click(*window, "ButtonPlane_Save");
      QVERIFY_SCRIPT(script);
      QVERIFY(script.boxes[0].text.contains(QStringLiteral("sheets.txt")));
    }
    QCOMPARE(ReadFile(dir / "sheets.txt"), std::string("keep\r\n"));
    // The status still shows the count and no message about a save.
    QCOMPARE(Label(*window, "LabelPlane_Status"), QStringLiteral("共 4 幅 1:500 图幅"));
    {
      ModalScript script;
      script.CancelDialog(QStringLiteral("PlaneSaveDialog"));
      Click(*window, "ButtonPlane_Save");
      QVERIFY_SCRIPT(script);
    }
    // Basic numbers of rectangular sheets: refused before the dialog.
    {
      Find<QComboBox>(*window, "ComboPlane_Shape")->setCurrentIndex(1);
      // The new shape makes the cover out of date, and 保存 would refuse it for that reason.
      // Computing again leaves the basic numbering as the one cause of the refusal.
      Click(*window, "ButtonPlane_Calc");
      Find<QComboBox>(*window, "ComboPlane_Numbering")->setCurrentIndex(1);
      ModalScript script;
      script.ErrorBox();
      Click(*window, "ButtonPlane_Save");
      QVERIFY_SCRIPT(script);
      QVERIFY2(script.boxes[0].text.startsWith(QStringLiteral("矩形分幅没有基本图号")), qPrintable(script.boxes[0].text));
    }
    // The boundary's own file is not written over, even when confirmed.
    {
      // Back to coordinate numbers, which rectangular sheets do have, so that the save gets as far
      // as the file.
      Find<QComboBox>(*window, "ComboPlane_Numbering")->setCurrentIndex(0);
      ModalScript script;
      script.ChooseFile(QStringLiteral("PlaneSaveDialog"), dir / "four.gpkg")
          .AnswerBox(QStringLiteral("QMessageBox"), QMessageBox::Yes)
          .ErrorBox();
      Click(*window, "ButtonPlane_Save");
      QVERIFY_SCRIPT(script);
      // boxes[0] is the question whether to replace the file, boxes[1] the refusal after it was
      // answered yes.
      QVERIFY2(script.boxes[1].text.startsWith(QStringLiteral("不能保存到边界文件本身")), qPrintable(script.boxes[1].text));
    }
    // The complete listing also shows that no partial or temporary file was left behind.
    QCOMPARE(dir.Names(), (std::vector<std::string>{"four.gpkg", "sheets.txt"}));
    // The boundary is one feature. The rectangular cover would have been 3 rows of 200 m by 2
    // columns of 250 m, so 6.
    QCOMPARE(shape_fixtures::ReadBack(dir / "four.gpkg").values.size(), std::size_t{1});
  }

  // A save cancelled in the progress dialog leaves no file and says so.
  void save_cancelled_in_progress() {
    ScratchDir dir;
    // The 4000 x 4000 sheets of 1:500 of a square of zone 39: a layer or a
    // list that takes far longer than the half second before the dialog
    // shows.
    shape_fixtures::WriteLayer(dir / "city.gpkg", "GPKG", 4527,
                               {"POLYGON((39000000 3000000,40000000 3000000,40000000 4000000,39000000 4000000,"
                                "39000000 3000000))"});
    Main window;
    SetDivision(*window, false, 500, 4527);
    Calc(*window, dir / "city.gpkg");
    QCOMPARE(Text(*window, "EditPlane_Count"), QStringLiteral("16000000"));
    // The layer and the list are each cancelled once. The folder is checked after each turn, so a
    // leftover of the first is not put down to the second.
    for (const QString& name : {QStringLiteral("sheets.gpkg"), QStringLiteral("sheets.txt")}) {
      ModalScript script;
      script.ChooseFile(QStringLiteral("PlaneSaveDialog"), dir / name.toStdString()).CancelProgress();
      Click(*window, "ButtonPlane_Save");
      QVERIFY_SCRIPT(script);
      QCOMPARE(Label(*window, "LabelPlane_Status"), QStringLiteral("已取消保存：%1 未写入（原有文件未改变）").arg(name));
      QCOMPARE(dir.Names(), std::vector<std::string>{"city.gpkg"});
    }
  }

  // 计算 cancelled in the progress dialog keeps the previous count.
  void calc_cancelled() {
    ScratchDir dir;
    shape_fixtures::WriteLayer(dir / "four.gpkg", "GPKG", 4527, {kFourSheets});
    // 160,000,000 sheets of 1:500: the band of zone 39 from the equator to
    // 10,000 km north.
    shape_fixtures::WriteLayer(dir / "band.gpkg", "GPKG", 4527,
                               {"POLYGON((39000000 0,40000000 0,40000000 10000000,39000000 10000000,39000000 0))"});
    Main window;
    SetDivision(*window, false, 500, 4527);
    Calc(*window, dir / "four.gpkg");
    QCOMPARE(Text(*window, "EditPlane_Count"), QStringLiteral("4"));
    ModalScript script;
    // One script spans both clicks, because the progress dialog belongs to 计算. Calc() would check
    // its script before that click.
    script.ChooseFile(QStringLiteral("PlaneOpenDialog"), dir / "band.gpkg").CancelProgress();
    Click(*window, "ButtonPlane_Open");
    Click(*window, "ButtonPlane_Calc");
    QVERIFY_SCRIPT(script);
    // The file field already names band.gpkg, yet the count is still that of four.gpkg: a new
    // result takes the place of the old one only when it is complete.
    QCOMPARE(Text(*window, "EditPlane_Count"), QStringLiteral("4"));
    QCOMPARE(window->Plane().CoverCount(), 4);
    QCOMPARE(Label(*window, "LabelPlane_Status"), QStringLiteral("已取消计算，结果未改变"));
  }

  // Any change of what the cover was computed from makes it out of date,
  // and 保存 refuses it until 计算 runs again; a cancelled 计算 keeps it.
  void out_of_date() {
    ScratchDir dir;
    shape_fixtures::WriteLayer(dir / "four.gpkg", "GPKG", 4527, {kFourSheets});
    Main window;
    // One entry for each input of the cover. A new input of the page belongs here too, and in the
    // reset at the top of the loop below. The lambdas refer to `window`, which outlives them.
    const std::vector<std::function<void()>> changes{
        [&] { Find<QComboBox>(*window, "ComboPlane_Shape")->setCurrentIndex(1); },
        [&] { Choose(*window, "ComboPlane_Scale", 1000); },
        [&] { Choose(*window, "ComboPlane_Crs", 4528); },
        [&] { Type(*window, "EditPlane_OriginX", QStringLiteral("5")); },
        [&] { Type(*window, "EditPlane_OriginY", QStringLiteral("5")); },
        [&] { SetTicked(*window, "CheckBoxPlane_Touching", true); },
        [&] { Find<QLineEdit>(*window, "EditPlane_File")->setText(QStringLiteral("/elsewhere.gpkg")); }};
    for (const auto& change : changes) {
      // Undoes the change of the turn before, so that each change is tested alone against a
      // current result. Calc puts back the file.
      SetDivision(*window, false, 500, 4527);
      SetTicked(*window, "CheckBoxPlane_Touching", false);
      Calc(*window, dir / "four.gpkg");
      QCOMPARE(Label(*window, "LabelPlane_Status"), QStringLiteral("共 4 幅 1:500 图幅"));
      change();
      QVERIFY2(Label(*window, "LabelPlane_Status").contains(QStringLiteral("过期")), qPrintable(Label(*window, "LabelPlane_Status")));
      ModalScript script;
      // The error box is the one step expected. No save dialog is scripted, so the refusal has to
      // come before it opens.
      script.ErrorBox();
      Click(*window, "ButtonPlane_Save");
      QVERIFY_SCRIPT(script);
      QVERIFY(script.boxes[0].text.startsWith(QStringLiteral("结果已过期")));
    }
  }

  // 计算's refusals in the error box: no file, a bad origin, a file that is
  // not a layer, a geographic layer on the local grid.
  void calc_refusals_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<int>("epsg");
    QTest::addColumn<QString>("message");
    QTest::newRow("no file") << "" << "" << 4527 << "未选择边界文件";
    // The file is good here, so the refusal can come from the origin alone.
    QTest::newRow("bad origin") << "four.gpkg" << "x" << 4527 << "原点 x“x”不是以米为单位的坐标";
    // The message names the file without its folder. The detail after the line break is not
    // compared.
    QTest::newRow("not a layer") << "notes.txt" << "" << 4527 << "无法使用边界文件“notes.txt”。\n详细信息：";
    QTest::newRow("degrees on a local grid") << "degrees.geojson" << "" << 0 << "无法使用边界文件“degrees.geojson”。\n详细信息：";
  }
  void calc_refusals() {
    QFETCH(QString, file);
    QFETCH(QString, origin);
    QFETCH(int, epsg);
    QFETCH(QString, message);
    ScratchDir dir;
    shape_fixtures::WriteLayer(dir / "four.gpkg", "GPKG", 4527, {kFourSheets});
    shape_fixtures::WriteLayer(dir / "degrees.geojson", "GeoJSON", 4490, {"POLYGON((117 40,117.1 40,117.1 40.1,117 40))"});
    WriteFile(dir / "notes.txt", "not a layer\r\n");
    Main window;
    SetDivision(*window, false, 500, 4527);
    // A good result first, so that the last check can show that a refused 计算 leaves its count of 4
    // in place.
    Calc(*window, dir / "four.gpkg");
    SetDivision(*window, false, 500, epsg, origin);
    // Set directly, since the open dialog cannot choose an empty name.
    Find<QLineEdit>(*window, "EditPlane_File")->setText(file.isEmpty() ? QString() : QString::fromStdString((dir / file.toStdString()).string()));
    ModalScript script;
    script.ErrorBox();
    Click(*window, "ButtonPlane_Calc");
    QVERIFY_SCRIPT(script);
    QVERIFY2(script.boxes[0].text.startsWith(message), qPrintable(script.boxes[0].text));
    QCOMPARE(Text(*window, "EditPlane_Count"), QStringLiteral("4"));
  }

  // Every control has a tooltip; 说明 and F1 show the help with the page.
  void tooltips_and_help() {
    Main window;
    for (QWidget* w : window->Plane().findChildren<QWidget*>()) {
      const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                           qobject_cast<QComboBox*>(w) || w->objectName().startsWith(QStringLiteral("LabelPlane_"));
      // Passed over: children without a name, which are parts inside other widgets, the message
      // and status labels, whose text changes as the page is used, and widgets that live in a
      // window of their own, such as the list of a combo box.
      if (!control || w->objectName().isEmpty() || w->objectName() == QStringLiteral("LabelPlane_Message") ||
          w->objectName() == QStringLiteral("LabelPlane_Status") || w->window() != window->Plane().window()) {
        continue;
      }
      QVERIFY2(!w->toolTip().isEmpty(), qPrintable(w->objectName()));
    }
    ModalScript script;
    // Two answers for two openings of the help, the first by the button and the second by F1.
    script.AnswerBox(QString::fromLatin1(kSheetHelpName), QMessageBox::Ok)
        .AnswerBox(QString::fromLatin1(kSheetHelpName), QMessageBox::Ok);
    Click(*window, "ButtonPlane_Help");
    window->activateWindow();
    // Key focus needs an active window, and activateWindow() is just a request that the platform
    // may not grant, so Qt is told directly before the field takes the focus.
    QApplication::setActiveWindow(&*window);
    Find<QLineEdit>(*window, "EditPlane_Sheet")->setFocus();
    QTest::keyClick(Find<QLineEdit>(*window, "EditPlane_Sheet"), Qt::Key_F1);
    QVERIFY_SCRIPT(script);
    QVERIFY(script.boxes[0].text.contains(QStringLiteral("<b>平面分幅</b>")));
  }
};

// Creates the QApplication that widgets need before the tests run, and gives the number of
// failures as the exit code.
QTEST_MAIN(PlaneTest)
#include "qt_plane_test.moc"
