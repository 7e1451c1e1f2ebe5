// The picture window and the boundary page at scale.
//
// Picture: the 24,330,240-frame box (1:5000, new standard, 0-180 E, 0-88 N)
// painted offscreen into a 1024 x 768 image: the first paint (canvas made,
// sheets set, fitted, painted) and one zoom step or one pan followed by its
// paint, at five zoom levels from the whole series to sheets 120 pixels
// wide with their codes, against the same paints of a four-frame box; and
// how much the process grows over all of it.
//
// A picture of a boundary of a million vertices: a paint after a pan, fitted
// and with four sheets in view, and a repaint.
//
// Boundary page: a click on 计算 for a 10,000-vertex polygon (some 6 x 5
// degrees near Beijing, a GeoPackage in CGCS2000) at 1:5000, to the count
// shown, against the same click for its 5-vertex bounding rectangle.
#include <benchmark/benchmark.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "bench/resident_memory.h"
#include "window/boundary_page.h"
#include "window/main_window.h"
#include "window/sheet_picture.h"

namespace {

constexpr QSize kSize(1024, 768);

using resident_memory::ResidentKilobytes;

std::shared_ptr<const PictureSheets> WholeSeries() {
  return std::make_shared<BoxSheets>(
      frame::SheetGrid(5000, frame::Standard::New, 0, frame::kSeriesEast, 0, frame::kSeriesNorth));
}
std::shared_ptr<const PictureSheets> FourSheets() {
  return std::make_shared<BoxSheets>(
      frame::SheetGrid(5000, frame::Standard::New, 116 * 28800, 116 * 28800 + 1800, 40 * 28800, 40 * 28800 + 1200));
}

// The zoom levels, as the width of one 1:5000 sheet (900 units) in pixels
// (0: fitted).
constexpr double kSheetPixels[] = {0, 0.25, 2, 10, 120};

long rss_start = 0;
double first_paint_big = 0, first_paint_small = 0;

void BM_Picture_FirstPaint(benchmark::State& state) {
  const bool big = state.range(0) == 1;
  if (rss_start == 0) rss_start = ResidentKilobytes();
  double total = 0;
  long n = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    SheetCanvas canvas;
    canvas.resize(kSize);
    canvas.SetSheets(big ? WholeSeries() : FourSheets());
    canvas.FitToView(kSize);
    QImage image = canvas.Render(kSize);
    benchmark::DoNotOptimize(image.constBits());
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++n;
  }
  (big ? first_paint_big : first_paint_small) = total / static_cast<double>(n);
  state.SetLabel(big ? "24,330,240 frames" : "4 frames");
}
BENCHMARK(BM_Picture_FirstPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One step at a zoom level: zoom in and out by turns (so the level stays),
// or pan by (37, 23) pixels and back; each followed by a full paint.
void Step(benchmark::State& state, bool pan) {
  const double sheet_pixels = kSheetPixels[state.range(0)];
  SheetCanvas canvas;
  canvas.resize(kSize);
  canvas.SetSheets(WholeSeries());
  canvas.FitToView(kSize);
  if (sheet_pixels > 0) canvas.SetView(QPointF(116.4 * 28800, 39.9 * 28800), sheet_pixels / 900.0);
  QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
  const QPointF anchor(kSize.width() * 0.4, kSize.height() * 0.6);
  bool forth = true;
  std::int64_t outlined = 0, codes = 0;
  for (auto _ : state) {
    if (pan) canvas.PanBy(forth ? QPointF(37, 23) : QPointF(-37, -23));
    else canvas.ZoomAbout(anchor, forth ? 1.25 : 0.8);
    forth = !forth;
    QPainter painter(&image);
    canvas.Paint(painter, kSize);
    outlined = canvas.LastPaint().outlined;
    codes = static_cast<std::int64_t>(canvas.LastPaint().codes.size());
  }
  state.counters["sheet_px"] = sheet_pixels;
  state.counters["outlined"] = static_cast<double>(outlined);
  state.counters["codes"] = static_cast<double>(codes);
}
void BM_Picture_ZoomStep(benchmark::State& state) { Step(state, false); }
void BM_Picture_Pan(benchmark::State& state) { Step(state, true); }
BENCHMARK(BM_Picture_ZoomStep)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Picture_Pan)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_Picture_MemoryGrowth(benchmark::State& state) {
  for (auto _ : state) {
  }
  state.counters["rss_growth_MB"] = static_cast<double>(ResidentKilobytes() - rss_start) / 1024.0;
  state.counters["first_paint_ratio_to_four"] = first_paint_small > 0 ? first_paint_big / first_paint_small : 0;
}
BENCHMARK(BM_Picture_MemoryGrowth)->Iterations(1);

// ---- a boundary of a million vertices ----

// The sheets of a box with an outline of `n` vertices as its area: a
// digitised survey area's boundary, round 116.4 E 39.9 N, radius 2.5 to 3
// degrees, winding in and out at every length (a sum of waves from 3 to
// 30,000 per turn) with its vertices some 2 m apart. (A ring whose every
// vertex jumps a random 0.5 degree from its neighbour's radius stays slow:
// simplifying it for the zoom removes nothing, see the README.)
class StarSheets final : public PictureSheets {
 public:
  explicit StarSheets(int n)
      : grid_(5000, frame::Standard::New, 113 * 28800, 120 * 28800, 37 * 28800, 43 * 28800), box_(grid_) {
    for (int i = 0; i < n; ++i) {
      const double angle = 2 * M_PI * i / n;
      const double r = 2.75 + 0.12 * std::sin(3 * angle) + 0.06 * std::sin(37 * angle + 1) +
                       0.03 * std::sin(300 * angle + 2) + 0.01 * std::sin(3000 * angle) +
                       0.002 * std::sin(30000 * angle);
      const QPointF p((116.4 + r * std::cos(angle)) * 28800, (39.9 + 0.8 * r * std::sin(angle)) * 28800);
      if (i == 0) area_.moveTo(p);
      else area_.lineTo(p);
    }
    area_.closeSubpath();
  }
  std::int32_t Scale() const override { return box_.Scale(); }
  frame::Standard GetStandard() const override { return box_.GetStandard(); }
  std::int64_t Count() const override { return box_.Count(); }
  bool Extent(std::int32_t& c0, std::int32_t& c1, std::int32_t& r0, std::int32_t& r1) const override {
    return box_.Extent(c0, c1, r0, r1);
  }
  void ColumnRuns(std::int32_t column, std::int32_t row0, std::int32_t row1,
                  const std::function<void(std::int32_t, std::int32_t)>& run) const override {
    box_.ColumnRuns(column, row0, row1, run);
  }
  QPainterPath Area() const override { return area_; }

 private:
  frame::SheetGrid grid_;
  BoxSheets box_;
  QPainterPath area_;
};

// One paint of the million-vertex boundary's picture, 1024 x 768: fitted
// (the whole outline in view) and with about four 1:5000 sheets in view;
// each time after a pan of (37, 23) pixels and back, so that the outline is
// clipped and simplified anew for every paint; and a repaint of an unchanged
// view (the outline cached).
void BM_Picture_MillionVertices(benchmark::State& state) {
  static const auto sheets = std::make_shared<const StarSheets>(1'000'000);
  SheetCanvas canvas;
  canvas.resize(kSize);
  canvas.SetSheets(sheets);
  canvas.FitToView(kSize);
  const int view = static_cast<int>(state.range(0));
  // 0: fitted, 1: four sheets in view on the outline (its east end), 2: fitted, unchanged.
  if (view == 1) canvas.SetView(QPointF((116.4 + 2.75) * 28800, 39.9 * 28800), kSize.width() / (2.0 * 900));
  QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
  bool forth = true;
  for (auto _ : state) {
    if (view != 2) canvas.PanBy(forth ? QPointF(37, 23) : QPointF(-37, -23));
    forth = !forth;
    QPainter painter(&image);
    canvas.Paint(painter, kSize);
  }
  state.SetLabel(view == 0 ? "fitted, panned" : view == 1 ? "four sheets, panned" : "fitted, unchanged");
}
BENCHMARK(BM_Picture_MillionVertices)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// ---- the boundary page ----

std::filesystem::path scratch;

// A star-shaped ring of `n` vertices around 116.4 E 39.9 N, radius 2.5 to 3
// degrees, as a GeoPackage layer in CGCS2000.
void WritePolygon(const std::filesystem::path& path, int n) {
  std::mt19937 random(20261222);
  std::uniform_real_distribution<double> radius(2.5, 3.0);
  OGRLinearRing ring;
  if (n == 5) {
    ring.addPoint(113.4, 37.5);
    ring.addPoint(119.4, 37.5);
    ring.addPoint(119.4, 42.3);
    ring.addPoint(113.4, 42.3);
  } else {
    for (int i = 0; i < n; ++i) {
      const double angle = 2 * M_PI * i / n, r = radius(random);
      ring.addPoint(116.4 + r * std::cos(angle), 39.9 + 0.8 * r * std::sin(angle));
    }
  }
  ring.closeRings();
  OGRPolygon polygon;
  polygon.addRing(&ring);
  GDALAllRegister();
  GDALDataset* dataset =
      GetGDALDriverManager()->GetDriverByName("GPKG")->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  OGRSpatialReference crs;
  crs.importFromEPSG(4490);
  crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  OGRLayer* layer = dataset->CreateLayer("area", &crs, wkbPolygon, nullptr);
  OGRFeature feature(layer->GetLayerDefn());
  feature.SetGeometry(&polygon);
  if (layer->CreateFeature(&feature) != OGRERR_NONE) std::fputs("cannot write the polygon\n", stderr);
  GDALClose(dataset);
}

double count_polygon = 0, count_rectangle = 0;

void BM_BoundaryPage_Count(benchmark::State& state) {
  const int vertices = static_cast<int>(state.range(0));
  const std::filesystem::path file = scratch / ("area" + std::to_string(vertices) + ".gpkg");
  WritePolygon(file, vertices);
  MainWindow window;
  window.OpenBoundary();
  window.findChild<QLineEdit*>(QStringLiteral("EditBoundary_File"))->setText(QString::fromStdString(file.string()));
  window.findChild<QLineEdit*>(QStringLiteral("EditBoundary_Scale"))->setText(QStringLiteral("5000"));
  auto* count = window.findChild<QLineEdit*>(QStringLiteral("EditBoundary_Count"));
  double total = 0;
  long n = 0;
  for (auto _ : state) {
    count->clear();
    const auto start = std::chrono::steady_clock::now();
    window.Boundary().ButtonBoundary_CalcClick();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++n;
  }
  (vertices == 5 ? count_rectangle : count_polygon) = total / static_cast<double>(n);
  state.counters["count"] = count->text().toDouble();
  if (vertices != 5 && count_rectangle > 0) state.counters["ratio_to_rectangle"] = count_polygon / count_rectangle;
}
BENCHMARK(BM_BoundaryPage_Count)->Arg(5)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  std::string pattern = (std::filesystem::temp_directory_path() / "velmorin-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  scratch = pattern;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(scratch);
  return 0;
}
