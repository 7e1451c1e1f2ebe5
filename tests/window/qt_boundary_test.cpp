// The boundary page "按范围" with fixture layers written by the test and
// chosen through the real open dialog: the count and list of a literal
// case, the same cover from every format and from a Gauss-Kruger layer,
// touching sheets, the refusals in the error box (the page keeping its
// result), the list saved as text and as FlatGeobuf through the save dialog,
// and the picture of the boundary.
#include <QFileDialog>
#include <QComboBox>
#include <QLabel>
#include <cmath>
#include <functional>
#include <QtTest>

#include "layers/cover.h"
#include "qt_test_support.h"
#include "tests/layers/shape_fixtures.h"
#include "window/boundary_page.h"
#include "window/chinese_reasons.h"
#include "window/frame_list_view.h"
#include "window/main_window.h"
#include "window/sheet_page.h"
#include "window/sheet_picture.h"

using namespace qt_test;
namespace fs = std::filesystem;

namespace {

// Four 1:10000 sheets of the new standard: 116.01-116.1 E, 40.01-40.05 N.
const std::string kFourSheets = "POLYGON((116.01 40.01,116.1 40.01,116.1 40.05,116.01 40.05,116.01 40.01))";
const QStringList kFourLines{
    "1: K50G096033, 116/0/0, 116/3/45, 40/0/0, 40/2/30", "2: K50G095033, 116/0/0, 116/3/45, 40/2/30, 40/5/0",
    "3: K50G096034, 116/3/45, 116/7/30, 40/0/0, 40/2/30", "4: K50G095034, 116/3/45, 116/7/30, 40/2/30, 40/5/0"};
// The 1:1,000,000 sheet K50 exactly: one sheet, nine with those it touches.
const std::string kOneMillionSheet = "POLYGON((114 40,120 40,120 44,114 44,114 40))";
// A survey area with a hole (no vertex on a sheet edge).
const std::string kArea =
    "POLYGON((116.913 39.207,117.161 39.219,117.204 39.402,117.02 39.47,116.9 39.381,116.913 39.207),"
    "(117.01 39.3,117.05 39.3,117.05 39.33,117.01 39.3))";

class Main {
 public:
  Main() : form_(std::make_unique<MainWindow>()) {
    form_->show();
    if (!QTest::qWaitForWindowExposed(form_.get())) throw std::runtime_error("window not exposed");
    form_->OpenBoundary();
  }
  MainWindow& operator*() { return *form_; }
  MainWindow* operator->() { return form_.get(); }

 private:
  std::unique_ptr<MainWindow> form_;
};

// Chooses `file` through the open dialog, types the scale, sets the two
// boxes and clicks 计算.
void Count(MainWindow& form, const fs::path& file, const QString& scale, bool new_standard, bool touching) {
  ModalScript script;
  script.ChooseFile(QStringLiteral("BoundaryOpenDialog"), file);
  Click(form, "ButtonBoundary_Open");
  QVERIFY_SCRIPT(script);
  QCOMPARE(Text(form, "EditBoundary_File"), QString::fromStdString(file.string()));
  Type(form, "EditBoundary_Scale", scale);
  SetTicked(form, "CheckBoxBoundary_NewFrame", new_standard);
  SetTicked(form, "CheckBoxBoundary_Touching", touching);
  Click(form, "ButtonBoundary_Calc");
}

QStringList Lines(MainWindow& form) {
  const CoverListModel& list = form.Boundary().List();
  QStringList lines;
  for (int row = 0; row < list.rowCount(); ++row) lines << list.data(list.index(row)).toString();
  return lines;
}

std::vector<std::string> CodesOf(const std::vector<std::string>& wkts, std::int32_t scale) {
  std::vector<std::unique_ptr<OGRGeometry>> owned;
  std::vector<const OGRGeometry*> list;
  for (const std::string& wkt : wkts) {
    owned.push_back(shape_fixtures::GeometryFromWkt(wkt));
    list.push_back(owned.back().get());
  }
  return shape_fixtures::CoverCodes(
      std::make_shared<const layers::Boundary>(layers::Boundary::FromGeometries(list, "fixture")),
      layers::CoverOptions{scale, frame::Standard::New, false});
}

std::vector<std::string> ListCodes(MainWindow& form) {
  std::vector<std::string> codes;
  for (const QString& line : Lines(form)) codes.push_back(line.section(QStringLiteral(": "), 1).section(u',', 0, 0).toStdString());
  return codes;
}

// Answers the save dialog `name` with `answer` once it shows, leaving the
// progress dialog alone (a save that runs long shows it, and it closes by
// itself); false if the dialog never came or a message box came up (it is
// closed, so that the test fails instead of hanging).
bool AnswerDialog(QWidget& form, const char* button, const QString& name, const std::function<void(QFileDialog*)>& answer) {
  bool answered = false, boxed = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      qWarning("unexpected box: %s", qPrintable(box->text()));
      boxed = true;
      QTimer::singleShot(0, box, [box] { box->reject(); });
      return;
    }
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (answered || dialog == nullptr || dialog->objectName() != name || !dialog->isVisible()) return;
    answered = true;
    QTimer::singleShot(0, dialog, [dialog, &answer] { answer(dialog); });
  });
  poll.start(10);
  Click(form, button);
  return answered && !boxed;
}

}  // namespace

class BoundaryTest : public QObject {
  Q_OBJECT

 private slots:
  void four_sheets() {
    ScratchDir dir;
    shape_fixtures::WriteLayer(dir / "four.gpkg", "GPKG", 4490, {kFourSheets});
    Main window;
    Count(*window, dir / "four.gpkg", QStringLiteral("10000"), true, false);
    QCOMPARE(Text(*window, "EditBoundary_Count"), QStringLiteral("4"));
    QCOMPARE(Lines(*window), kFourLines);
    // The list copies as the count page's does.
    auto* list = Find<FrameListView>(*window, "ListBoxBoundary");
    list->selectAll();
    QCOMPARE(list->SelectedText(), kFourLines.join(u'\n') + u'\n');
  }

  // Every format, and a layer in Gauss-Kruger metres, give the same sheets.
  void formats_and_crs_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<int>("epsg");
    QTest::newRow("GeoPackage") << "area.gpkg" << "GPKG" << 4490;
    QTest::newRow("GeoJSON") << "area.geojson" << "GeoJSON" << 4490;
    QTest::newRow("KML") << "area.kml" << "KML" << 4326;
    QTest::newRow("FlatGeobuf") << "area.fgb" << "FlatGeobuf" << 4490;
    QTest::newRow("Shapefile") << "area.shp" << "ESRI Shapefile" << 4490;
    QTest::newRow("Gauss-Kruger zone 39") << "gk39.gpkg" << "GPKG" << 4527;
  }
  void formats_and_crs() {
    QFETCH(QString, name);
    QFETCH(QString, driver);
    QFETCH(int, epsg);
    ScratchDir dir;
    const fs::path file = dir / name.toStdString();
    shape_fixtures::WriteLayer(file, driver.toLatin1().constData(), epsg, {kArea}, epsg == 4527);
    Main window;
    Count(*window, file, QStringLiteral("10000"), true, false);
    const std::vector<std::string> expected = CodesOf({kArea}, 10000);
    QVERIFY(expected.size() > 20);
    QCOMPARE(Text(*window, "EditBoundary_Count"), QString::number(expected.size()));
    if (epsg != 4527) QCOMPARE(ListCodes(*window), expected);
    else QVERIFY(shape_fixtures::Difference(ListCodes(*window), expected).empty());
  }

  void touching_sheets() {
    ScratchDir dir;
    shape_fixtures::WriteLayer(dir / "k50.geojson", "GeoJSON", 4490, {kOneMillionSheet});
    Main window;
    Count(*window, dir / "k50.geojson", QStringLiteral("1000000"), true, false);
    QCOMPARE(Text(*window, "EditBoundary_Count"), QStringLiteral("1"));
    QCOMPARE(Lines(*window), QStringList{"1: K50A001001, 114/0/0, 120/0/0, 40/0/0, 44/0/0"});
    SetTicked(*window, "CheckBoxBoundary_Touching", true);
    Click(*window, "ButtonBoundary_Calc");
    QCOMPARE(Text(*window, "EditBoundary_Count"), QStringLiteral("9"));
    // The old standard: the same sheets, old codes.
    SetTicked(*window, "CheckBoxBoundary_NewFrame", false);
    SetTicked(*window, "CheckBoxBoundary_Touching", false);
    Click(*window, "ButtonBoundary_Calc");
    QCOMPARE(Lines(*window), QStringList{"1: K-50, 114/0/0, 120/0/0, 40/0/0, 44/0/0"});
  }

  // Refusals go to the error box; the page keeps its last result.
  void refusals_data() {
    QTest::addColumn<QString>("scale");
    QTest::addColumn<bool>("new_standard");
    QTest::addColumn<bool>("not_a_layer");
    QTest::addColumn<QString>("message");  // the start of the box's text
    QTest::newRow("scale the old standard lacks") << "2000" << false << false
                                                  << "旧分幅标准没有 1:2000 比例尺；它的比例尺为 1:100万、";
    QTest::newRow("scale not a number") << "5000x" << true << false << "比例尺“5000x”无效";
    QTest::newRow("file not a layer") << "10000" << true << true << "无法使用边界文件“notes.txt”。\n详细信息：Cannot open ";
  }
  void refusals() {
    QFETCH(QString, scale);
    QFETCH(bool, new_standard);
    QFETCH(bool, not_a_layer);
    QFETCH(QString, message);
    ScratchDir dir;
    shape_fixtures::WriteLayer(dir / "four.gpkg", "GPKG", 4490, {kFourSheets});
    WriteFile(dir / "notes.txt", "not a layer\r\n");
    Main window;
    Count(*window, dir / "four.gpkg", QStringLiteral("10000"), true, false);
    QCOMPARE(Text(*window, "EditBoundary_Count"), QStringLiteral("4"));
    ModalScript script;
    if (not_a_layer) script.ChooseFile(QStringLiteral("BoundaryOpenDialog"), dir / "notes.txt");
    script.ErrorBox();
    if (not_a_layer) Click(*window, "ButtonBoundary_Open");
    Type(*window, "EditBoundary_Scale", scale);
    SetTicked(*window, "CheckBoxBoundary_NewFrame", new_standard);
    Click(*window, "ButtonBoundary_Calc");
    QVERIFY_SCRIPT(script);
    QCOMPARE(script.boxes.size(), std::size_t{1});
    QVERIFY2(script.boxes[0].text.startsWith(message), qPrintable(script.boxes[0].text));
    QCOMPARE(Text(*window, "EditBoundary_Count"), QStringLiteral("4"));
    QCOMPARE(Lines(*window), kFourLines);
  }

  // Saved through the save dialog: the text list, and a FlatGeobuf layer
  // read back with OGR.
  void save_text_and_flatgeobuf() {
    ScratchDir dir;
    shape_fixtures::WriteLayer(dir / "four.gpkg", "GPKG", 4490, {kFourSheets});
    Main window;
    Count(*window, dir / "four.gpkg", QStringLiteral("10000"), true, false);
    // The text list, typed with its extension.
    QVERIFY(AnswerDialog(*window, "ButtonBoundary_Save", QStringLiteral("BoundarySaveDialog"), [&](QFileDialog* dialog) {
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
          ->setText(QString::fromStdString((dir / "sheets.txt").string()));
      static_cast<QDialog*>(dialog)->accept();
    }));
    QCOMPARE(QString::fromStdString(ReadFile(dir / "sheets.txt")), kFourLines.join(QStringLiteral("\r\n")) + "\r\n");
    // FlatGeobuf chosen as the type, the name typed without an extension.
    QVERIFY(AnswerDialog(*window, "ButtonBoundary_Save", QStringLiteral("BoundarySaveDialog"), [&](QFileDialog* dialog) {
      QVERIFY(dialog->nameFilters().contains(QStringLiteral("GeoPackage (*.gpkg)")));
      dialog->selectNameFilter(QStringLiteral("FlatGeobuf (*.fgb)"));
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
          ->setText(QString::fromStdString((dir / "layer").string()));
      static_cast<QDialog*>(dialog)->accept();
    }));
    GDALDataset* layer = static_cast<GDALDataset*>(GDALOpenEx((dir / "layer.fgb").c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr));
    QVERIFY(layer != nullptr);
    QCOMPARE(layer->GetLayer(0)->GetFeatureCount(), 4);
    std::vector<std::string> codes;
    for (auto& feature : *layer->GetLayer(0)) codes.push_back(feature->GetFieldAsString("code"));
    GDALClose(layer);
    // FlatGeobuf's spatial index orders the features by place.
    std::sort(codes.begin(), codes.end());
    QCOMPARE(codes, (std::vector<std::string>{"K50G095033", "K50G095034", "K50G096033", "K50G096034"}));
  }

  // Cancel is honoured when the cover has fewer columns than it reports
  // after (its only report came at its end, and its answer was dropped): a
  // boundary of many vertices over a few 1:1,000,000 columns, cancelled
  // once the progress dialog shows, keeps the previous result.
  void cancel_with_few_columns() {
    ScratchDir dir;
    shape_fixtures::WriteLayer(dir / "four.gpkg", "GPKG", 4490, {kFourSheets});
    // A comb of 100,000 teeth across 248 columns of 1:50,000 sheets (100 to
    // 162 E): every column meets every tooth, so covering it takes longer
    // than the half second before the dialog shows.
    std::string ring = "POLYGON((99.99 20";
    constexpr int kTeeth = 100'000;
    for (int i = 0; i <= kTeeth; ++i) {
      ring += "," + std::to_string(i % 2 == 0 ? 100.0 : 161.99) + " " + std::to_string(20 + 20.0 * i / kTeeth);
    }
    ring += ",99.99 40.0002,99.99 20))";
    shape_fixtures::WriteLayer(dir / "ring.gpkg", "GPKG", 4490, {ring});
    Main window;
    Count(*window, dir / "four.gpkg", QStringLiteral("10000"), true, false);
    QCOMPARE(Text(*window, "EditBoundary_Count"), QStringLiteral("4"));
    ModalScript script;
    script.ChooseFile(QStringLiteral("BoundaryOpenDialog"), dir / "ring.gpkg").CancelProgress();
    Click(*window, "ButtonBoundary_Open");
    Type(*window, "EditBoundary_Scale", QStringLiteral("50000"));
    Click(*window, "ButtonBoundary_Calc");
    QVERIFY_SCRIPT(script);
    QVERIFY(script.progress_seen);
    QCOMPARE(Text(*window, "EditBoundary_Count"), QStringLiteral("4"));
    QCOMPARE(Lines(*window), kFourLines);
    QVERIFY(Find<QLabel>(*window, "LabelBoundary_Status")->text().startsWith(QStringLiteral("已取消")));
  }

  // A cover longer than the list can hold: the list shows its first
  // 150,000,000 lines and the page says so (the count is the whole).
  void list_cut_is_said() {
    ScratchDir dir;
    shape_fixtures::WriteLayer(dir / "series.geojson", "GeoJSON", 4490,
                               {"POLYGON((0 0,180 0,180 88,0 88,0 0))"});
    Main window;
    Count(*window, dir / "series.geojson", QStringLiteral("500"), true, false);
    QCOMPARE(Text(*window, "EditBoundary_Count"), QStringLiteral("3503554560"));
    QCOMPARE(window->Boundary().List().rowCount(), 150'000'000);
    const QString status = Find<QLabel>(*window, "LabelBoundary_Status")->text();
    QVERIFY2(status.contains(QStringLiteral("150,000,000")) && status.contains(QStringLiteral("3,503,554,560")),
             qPrintable(status));
    // Saving it all, cancelled: no file, and the page says what was given up.
    ModalScript script;
    script.ChooseFile(QStringLiteral("BoundarySaveDialog"), dir / "all.txt").CancelProgress();
    Click(*window, "ButtonBoundary_Save");
    QVERIFY_SCRIPT(script);
    QVERIFY(!fs::exists(dir / "all.txt"));
    const QString cancelled = Find<QLabel>(*window, "LabelBoundary_Status")->text();
    QVERIFY2(cancelled.startsWith(QStringLiteral("已取消保存：已写出的 ")) && cancelled.contains(QStringLiteral("行已丢弃")),
             qPrintable(cancelled));
  }

  // A file of two layers: the chooser lists both after 浏览… (with their
  // feature counts), each gives its own sheets, and the filter picks
  // features as the command line's --where does.
  void layer_chooser_and_filter() {
    ScratchDir dir;
    shape_fixtures::WriteLayer(dir / "two.gpkg", "GPKG", 4490, {kFourSheets, kOneMillionSheet});
    {
      GDALDataset* dataset = static_cast<GDALDataset*>(
          GDALOpenEx((dir / "two.gpkg").c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr));
      QVERIFY(dataset != nullptr);
      OGRSpatialReference crs;
      crs.importFromEPSG(4490);
      crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
      OGRLayer* roads = dataset->CreateLayer("million", &crs, wkbPolygon, nullptr);
      OGRFeature feature(roads->GetLayerDefn());
      feature.SetGeometry(shape_fixtures::GeometryFromWkt(kOneMillionSheet).get());
      QCOMPARE(roads->CreateFeature(&feature), OGRERR_NONE);
      GDALClose(dataset);
    }
    Main window;
    Count(*window, dir / "two.gpkg", QStringLiteral("10000"), true, false);
    auto* layer = Find<QComboBox>(*window, "ComboBoundary_Layer");
    QCOMPARE(layer->count(), 2);
    QCOMPARE(layer->itemText(0), QStringLiteral("area（2 个要素）"));
    QCOMPARE(layer->itemText(1), QStringLiteral("million（1 个要素）"));
    // Layer "area", both features: K50 at 1:10000 holds many sheets.
    const QString both = Text(*window, "EditBoundary_Count");
    QVERIFY(both.toLongLong() > 4);
    // The filter: feature f1 alone.
    Type(*window, "EditBoundary_Where", QStringLiteral("name = 'f1'"));
    Click(*window, "ButtonBoundary_Calc");
    QCOMPARE(Lines(*window), kFourLines);
    // The other layer (the filter cleared): the 1:1,000,000 sheet.
    Type(*window, "EditBoundary_Where", QString());
    layer->setCurrentIndex(1);
    Type(*window, "EditBoundary_Scale", QStringLiteral("1000000"));
    Click(*window, "ButtonBoundary_Calc");
    QCOMPARE(Lines(*window), QStringList{"1: K50A001001, 114/0/0, 120/0/0, 40/0/0, 44/0/0"});
    // A filter OGR refuses: the box, in Chinese first.
    ModalScript script;
    script.ErrorBox();
    Type(*window, "EditBoundary_Where", QStringLiteral("no_such_field = 1"));
    Click(*window, "ButtonBoundary_Calc");
    QVERIFY_SCRIPT(script);
    QVERIFY2(script.boxes[0].text.startsWith(QStringLiteral("无法使用边界文件“two.gpkg”")), qPrintable(script.boxes[0].text));
  }

  // A layer without a CRS (a Shapefile without .prj) is refused with the
  // way out, and gives its sheets once a CRS is chosen.
  void crs_for_a_layer_without_one() {
    ScratchDir dir;
    shape_fixtures::WriteLayer(dir / "area.shp", "ESRI Shapefile", 0, {kFourSheets});
    QVERIFY(!fs::exists(dir / "area.prj"));
    Main window;
    {
      ModalScript script;
      script.ChooseFile(QStringLiteral("BoundaryOpenDialog"), dir / "area.shp").ErrorBox();
      Click(*window, "ButtonBoundary_Open");
      Type(*window, "EditBoundary_Scale", QStringLiteral("10000"));
      Click(*window, "ButtonBoundary_Calc");
      QVERIFY_SCRIPT(script);
      QVERIFY2(script.boxes[0].text.startsWith(QStringLiteral("图层“area”没有坐标系")), qPrintable(script.boxes[0].text));
    }
    auto* crs = Find<QComboBox>(*window, "ComboBoundary_Crs");
    QVERIFY(crs->isEnabled());
    const int cgcs2000 = crs->findData(QStringLiteral("EPSG:4490"));
    QVERIFY(cgcs2000 > 0);
    // The Gauss-Krueger zones: 4491 to 4554.
    QVERIFY(crs->findData(QStringLiteral("EPSG:4491")) > 0 && crs->findData(QStringLiteral("EPSG:4554")) > 0);
    QVERIFY(crs->itemText(crs->findData(QStringLiteral("EPSG:4527"))).contains(QStringLiteral("第 39 带")));
    crs->setCurrentIndex(cgcs2000);
    Click(*window, "ButtonBoundary_Calc");
    QCOMPARE(Lines(*window), kFourLines);
    // A layer with its own CRS: nothing to choose.
    shape_fixtures::WriteLayer(dir / "four.gpkg", "GPKG", 4490, {kFourSheets});
    Count(*window, dir / "four.gpkg", QStringLiteral("10000"), true, false);
    QVERIFY(!crs->isEnabled());
    QVERIFY(crs->currentText().startsWith(QStringLiteral("图层自带：China Geodetic Coordinate System 2000")));
  }

  // The scale as the denominator, as 1:5000 or in 万, full-width too; Enter
  // in a field runs 计算.
  void scale_forms_and_enter_data() {
    QTest::addColumn<QString>("scale");
    QTest::newRow("denominator") << "10000";
    QTest::newRow("1:10000") << "1:10000";
    QTest::newRow("full-width colon") << "1：10000";
    QTest::newRow("in 万") << "1:1万";
    QTest::newRow("万 alone") << "1万";
    QTest::newRow("grouped") << "1:10,000";
  }
  void scale_forms_and_enter() {
    QFETCH(QString, scale);
    ScratchDir dir;
    shape_fixtures::WriteLayer(dir / "four.gpkg", "GPKG", 4490, {kFourSheets});
    Main window;
    ModalScript script;
    script.ChooseFile(QStringLiteral("BoundaryOpenDialog"), dir / "four.gpkg");
    Click(*window, "ButtonBoundary_Open");
    QVERIFY_SCRIPT(script);
    Find<QLineEdit>(*window, "EditBoundary_Scale")->setText(scale);
    QTest::keyClick(Find<QLineEdit>(*window, "EditBoundary_Scale"), Qt::Key_Return);
    QCOMPARE(Lines(*window), kFourLines);
  }
  void scale_2_5_wan() { QCOMPARE(ReadTypedScale(QStringLiteral("1:2.5万")), std::optional<std::int32_t>(25000)); }

  // Changing the file, scale or standard marks the list out of date, and
  // 保存 refuses it until 计算 runs again.
  void old_list_refused() {
    ScratchDir dir;
    shape_fixtures::WriteLayer(dir / "four.gpkg", "GPKG", 4490, {kFourSheets});
    Main window;
    Count(*window, dir / "four.gpkg", QStringLiteral("10000"), true, false);
    auto* status = Find<QLabel>(*window, "LabelBoundary_Status");
    for (const auto& change : std::vector<std::function<void()>>{
             [&] { Type(*window, "EditBoundary_Scale", QStringLiteral("5000")); },
             [&] { SetTicked(*window, "CheckBoxBoundary_NewFrame", false); },
             [&] { Find<QLineEdit>(*window, "EditBoundary_File")->setText(QStringLiteral("/elsewhere.gpkg")); }}) {
      Count(*window, dir / "four.gpkg", QStringLiteral("10000"), true, false);
      QVERIFY(!status->text().contains(QStringLiteral("过期")));
      change();
      QVERIFY2(status->text().contains(QStringLiteral("过期")), qPrintable(status->text()));
      ModalScript script;  // the error box, and no save dialog
      script.ErrorBox();
      Click(*window, "ButtonBoundary_Save");
      QVERIFY_SCRIPT(script);
      QVERIFY(script.boxes[0].text.startsWith(QStringLiteral("列表已过期")));
    }
  }

  // CSV among the save types; a save is confirmed on the page.
  void csv_and_confirmation() {
    ScratchDir dir;
    shape_fixtures::WriteLayer(dir / "four.gpkg", "GPKG", 4490, {kFourSheets});
    Main window;
    Count(*window, dir / "four.gpkg", QStringLiteral("10000"), true, false);
    QVERIFY(AnswerDialog(*window, "ButtonBoundary_Save", QStringLiteral("BoundarySaveDialog"), [&](QFileDialog* dialog) {
      QVERIFY(dialog->nameFilters().contains(QStringLiteral("CSV 表格(*.csv)")));
      QCOMPARE(dialog->nameFilters().front(), QStringLiteral("文本文件(*.txt)"));
      dialog->selectNameFilter(QStringLiteral("CSV 表格(*.csv)"));
      dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
          ->setText(QString::fromStdString((dir / "sheets").string()));
      static_cast<QDialog*>(dialog)->accept();
    }));
    const std::string csv = ReadFile(dir / "sheets.csv");
    QVERIFY2(csv.find("K50G096033") != std::string::npos && csv.find("K50G095034") != std::string::npos,
             csv.c_str());
    QCOMPARE(Find<QLabel>(*window, "LabelBoundary_Status")->text(),
             QStringLiteral("已保存 4 幅到 ") + QString::fromStdString((dir / "sheets.csv").string()));
    // The open dialog offers DXF files.
    QVERIFY(Find<QFileDialog>(*window, "BoundaryOpenDialog")->nameFilters().front().contains(QStringLiteral("*.dxf")));
  }

  // Every control of the sixth tab has a tooltip, the 接合表's cells too;
  // F1 and 说明 show the help.
  void tooltips_and_help() {
    Main window;
    for (const char* page : {"TabSheetSheet", "BoundaryPage"}) {
      QWidget* root = page == std::string("BoundaryPage") ? static_cast<QWidget*>(&window->Boundary())
                                                          : static_cast<QWidget*>(&window->Sheets());
      for (QWidget* w : root->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QComboBox*>(w) || qobject_cast<FrameListView*>(w) ||
                             w->objectName().startsWith(QStringLiteral("LabelSheet_"));
        if (!control || w->objectName().isEmpty() || w->objectName() == QStringLiteral("LabelSheet_Message") ||
            w->window() != root->window()) {
          continue;  // not a control, or one of a file dialog's
        }
        QVERIFY2(!w->toolTip().isEmpty(), qPrintable(w->objectName()));
      }
    }
    for (const char* button : {"ButtonBoundary_Help", "ButtonSheet_Help"}) {
      ModalScript script;
      script.AnswerBox(QStringLiteral("SheetHelpBox"), QMessageBox::Ok);
      if (std::string(button) == "ButtonSheet_Help") window->OpenSheet(QStringLiteral("J50"));
      Click(*window, button);
      QVERIFY_SCRIPT(script);
      QVERIFY(script.boxes[0].text.contains(QStringLiteral("按范围")));
    }
    ModalScript script;
    script.AnswerBox(QStringLiteral("SheetHelpBox"), QMessageBox::Ok);
    window->OpenBoundary();
    window->activateWindow();
    QApplication::setActiveWindow(&*window);
    Find<QLineEdit>(*window, "EditBoundary_Scale")->setFocus();
    QTest::keyClick(Find<QLineEdit>(*window, "EditBoundary_Scale"), Qt::Key_F1);
    QVERIFY_SCRIPT(script);
  }

  // The picture: the boundary's area filled, its sheets outlined.
  void picture() {
    ScratchDir dir;
    shape_fixtures::WriteLayer(dir / "four.gpkg", "GPKG", 4490, {kFourSheets});
    Main window;
    QVERIFY(!Find<QPushButton>(*window, "ButtonBoundary_Picture")->isEnabled());
    Count(*window, dir / "four.gpkg", QStringLiteral("10000"), true, false);
    Click(*window, "ButtonBoundary_Picture");
    auto* picture = window->findChild<SheetPicture*>();
    QVERIFY(picture != nullptr && picture->isVisible());
    SheetCanvas& canvas = picture->Canvas();
    const QSize size(600, 400);
    canvas.FitToView(size);
    const QImage image = canvas.Render(size);
    std::vector<std::string> codes = canvas.LastPaint().codes;
    std::sort(codes.begin(), codes.end());
    QCOMPARE(codes, (std::vector<std::string>{"K50G095033", "K50G095034", "K50G096033", "K50G096034"}));
    QCOMPARE(canvas.LastPaint().outlined, 4);
    // Inside the boundary (filled, over a sheet's tint) and inside a sheet
    // but outside the boundary (the tint alone) differ; outside both, white.
    constexpr double u = 28800;
    const QRgb inside = image.pixel(canvas.ToPixel(QPointF(116.03 * u, 40.03 * u), size).toPoint());
    const QRgb sheet_only = image.pixel(canvas.ToPixel(QPointF(116.005 * u, 40.005 * u), size).toPoint());
    QVERIFY(inside != sheet_only);
    QVERIFY(sheet_only != qRgb(255, 255, 255));
    QCOMPARE(image.pixel(1, 1), qRgb(255, 255, 255));
    picture->close();
  }
};

QTEST_MAIN(BoundaryTest)
#include "qt_boundary_test.moc"
