// Screenshots of the sixth tab for the README and for looking at: run under
// a display (xvfb-run -a), with the folder to write them to as argument. The
// sheet page with a 1:500 code and with a full-width refusal, the layer
// chooser, a Chinese error box, the picture with its legend, and the plane
// sheet page with a sheet and with the count of a boundary in a
// Gauss-Krueger zone, and the tab's help.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QMessageBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "tests/layers/shape_fixtures.h"
#include "window/boundary_page.h"
#include "window/main_window.h"
#include "window/plane_page.h"
#include "window/sheet_page.h"
#include "window/sheet_picture.h"
#include "window/translation.h"

namespace {

QString folder;

void Save(QWidget* widget, const char* name) {
  QTest::qWait(150);
  const QString file = folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
  if (!widget->grab().save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
  else std::printf("%s\n", qPrintable(file));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc < 2) {
    std::fputs("usage: screenshots FOLDER\n", stderr);
    return 2;
  }
  folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);
  InstallChineseTranslation(application);
  const std::filesystem::path data = std::filesystem::path(argv[1]) / "data";
  std::filesystem::create_directories(data);
  const std::string area =
      "POLYGON((116.913 39.207,117.161 39.219,117.204 39.402,117.02 39.47,116.9 39.381,116.913 39.207),"
      "(117.01 39.3,117.05 39.3,117.05 39.33,117.01 39.3))";
  shape_fixtures::WriteLayer(data / "survey.gpkg", "GPKG", 4490, {area, "POLYGON((117.3 39.5,117.4 39.5,117.4 39.56,117.3 39.5))"});
  {
    // A second layer in the same file.
    GDALDataset* dataset = static_cast<GDALDataset*>(
        GDALOpenEx((data / "survey.gpkg").c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr));
    OGRSpatialReference crs;
    crs.importFromEPSG(4490);
    OGRLayer* roads = dataset->CreateLayer("道路", &crs, wkbLineString, nullptr);
    OGRFeature feature(roads->GetLayerDefn());
    feature.SetGeometry(shape_fixtures::GeometryFromWkt("LINESTRING(116.9 39.2,117.3 39.5)").get());
    if (roads->CreateFeature(&feature) != OGRERR_NONE) std::fputs("cannot write the road\n", stderr);
    GDALClose(dataset);
  }
  shape_fixtures::WriteLayer(data / "nocrs.shp", "ESRI Shapefile", 0, {area});

  MainWindow window;
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;

  window.OpenSheet(QStringLiteral("J50K03600217"));
  Save(&window, "sheet_1_500");
  window.OpenSheet(QStringLiteral("J－50－24－（65）"));
  Save(&window, "sheet_refusal");

  BoundaryPage& page = window.Boundary();
  window.OpenBoundary();
  page.findChild<QLineEdit*>(QStringLiteral("EditBoundary_File"))->setText(QString::fromStdString((data / "survey.gpkg").string()));
  page.findChild<QLineEdit*>(QStringLiteral("EditBoundary_File"))->editingFinished();
  page.findChild<QLineEdit*>(QStringLiteral("EditBoundary_Scale"))->setText(QStringLiteral("1:1万"));
  page.ButtonBoundary_CalcClick();
  auto* layers = page.findChild<QComboBox*>(QStringLiteral("ComboBoundary_Layer"));
  Save(&window, "boundary_page");
  layers->showPopup();
  QTest::qWait(200);
  // The page with the chooser's list open over it.
  const QPixmap under = window.grab();
  const QPixmap list = layers->view()->window()->grab();
  QPixmap both = under;
  {
    QPainter painter(&both);
    painter.drawPixmap(window.mapFromGlobal(layers->view()->window()->mapToGlobal(QPoint(0, 0))), list);
  }
  both.save(folder + QStringLiteral("/layer_chooser.png"));
  std::printf("%s/layer_chooser.png\n", qPrintable(folder));
  layers->hidePopup();

  // The error box of a layer without a CRS.
  page.findChild<QLineEdit*>(QStringLiteral("EditBoundary_File"))->setText(QString::fromStdString((data / "nocrs.shp").string()));
  page.findChild<QLineEdit*>(QStringLiteral("EditBoundary_File"))->editingFinished();
  QTimer::singleShot(400, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      Save(box, "error_box");
      box->accept();
    }
  });
  page.ButtonBoundary_CalcClick();

  // The plane sheet page: a 1:500 sheet of zone 39, then the count of a
  // boundary in the zone.
  shape_fixtures::WriteLayer(data / "zone39.gpkg", "GPKG", 4527,
                             {"POLYGON((39512100 4410100,39514100 4410300,39513800 4412300,39512300 4411900,"
                              "39512100 4410100))"});
  PlanePage& plane = window.Plane();
  window.OpenPlane();
  auto* zone = plane.findChild<QComboBox*>(QStringLiteral("ComboPlane_Crs"));
  zone->setCurrentIndex(zone->findData(4527));
  auto* scale = plane.findChild<QComboBox*>(QStringLiteral("ComboPlane_Scale"));
  scale->setCurrentIndex(scale->findData(500));
  plane.ShowSheet(QStringLiteral("4410123.4, 39512876.5"));
  Save(&window, "plane_sheet");
  plane.ShowSheet(QStringLiteral("4410123.4, 512876.5"));
  Save(&window, "plane_refusal");
  plane.ShowSheet(QStringLiteral("4410123.4，39512876.5"));
  plane.findChild<QLineEdit*>(QStringLiteral("EditPlane_File"))->setText(QString::fromStdString((data / "zone39.gpkg").string()));
  plane.findChild<QLineEdit*>(QStringLiteral("EditPlane_File"))->editingFinished();
  plane.ButtonPlane_CalcClick();
  Save(&window, "plane_cover");
  // The help of the tab, from its 说明 button.
  QTimer::singleShot(400, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      Save(box, "help");
      box->accept();
    }
  });
  plane.findChild<QPushButton*>(QStringLiteral("ButtonPlane_Help"))->click();

  // The picture of the survey area's sheets.
  page.findChild<QLineEdit*>(QStringLiteral("EditBoundary_File"))->setText(QString::fromStdString((data / "survey.gpkg").string()));
  page.findChild<QLineEdit*>(QStringLiteral("EditBoundary_File"))->editingFinished();
  page.ButtonBoundary_CalcClick();
  SheetPicture* picture = page.OpenPicture();
  picture->resize(760, 560);
  if (!QTest::qWaitForWindowExposed(picture)) return 1;
  picture->Canvas().FitToView();
  QTest::mouseMove(&picture->Canvas(), QPoint(380, 260));
  Save(picture, "picture");
  picture->Canvas().ZoomAbout(QPointF(380, 260), 0.2);
  Save(picture, "picture_zoomed_out");
  return 0;
}
