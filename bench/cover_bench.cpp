// Cover and tag figures, each beside its baseline in the same run:
//   - the cover of a 10,000-vertex polygon spanning about 10 x 8 degrees at
//     1:5000 (about 120,000 candidate sheets) and at 1:500 (about 17 M),
//     each sheet's code written to a buffer, against a baseline that writes
//     the code of every sheet of the polygon's bounding box (SheetGrid);
//     the 1:500 cover also reports the process's peak memory growth, which
//     must not depend on the count;
//   - the tag of points GeoPackage -> GeoPackage against ogr2ogr (gdal-bin)
//     copying the same layer to the same format.
// The tag uses 100,000 points by default and 1,000,000 with
// VELMORIN_BENCH_FULL=1 (the figure's size).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include "frame/sheet.h"
#include "layers/cover.h"
#include "layers/tag.h"

namespace {

namespace fs = std::filesystem;

bool FullSize() {
  const char* v = std::getenv("VELMORIN_BENCH_FULL");
  return v != nullptr && std::string(v) == "1";
}

// A closed wobbly ring of `n` vertices around (105 E, 35 N), 10 x 8 degrees
// across: a boundary as a survey of a region gives it.
std::unique_ptr<OGRPolygon> TestPolygon(int n) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  auto ring = std::make_unique<OGRLinearRing>();
  double wobble = 0;
  for (int i = 0; i < n; ++i) {
    const double angle = 2 * M_PI * i / n;
    wobble = 0.9 * wobble + 0.1 * noise(random);
    const double r = 1.0 + 0.15 * std::sin(7 * angle) + 0.3 * wobble;
    ring->addPoint(105 + 5 * r * std::cos(angle) / 1.22, 35 + 4 * r * std::sin(angle) / 1.22);
  }
  ring->closeRings();
  auto polygon = std::make_unique<OGRPolygon>();
  polygon->addRingDirectly(ring.release());
  return polygon;
}

std::shared_ptr<const layers::Boundary> TestBoundary() {
  static const std::shared_ptr<const layers::Boundary> boundary =
      std::make_shared<const layers::Boundary>(layers::Boundary::FromGeometry(*TestPolygon(10000)));
  return boundary;
}

long PeakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The codes of the cover, written to a buffer.
void BM_Cover(benchmark::State& state) {
  const auto scale = static_cast<std::int32_t>(state.range(0));
  const auto boundary = TestBoundary();
  const long before = PeakKb();
  std::int64_t sheets = 0, candidates = 0;
  char code[frame::kMaxSheetCodeLength];
  for (auto _ : state) {
    layers::CoverCursor cursor(boundary, layers::CoverOptions{scale, frame::Standard::New, false});
    candidates = cursor.Candidates();
    sheets = 0;
    layers::SheetRun run;
    std::size_t bytes = 0;
    while (cursor.NextRun(run)) {
      for (std::int32_t row = run.first_row; row <= run.last_row; ++row) {
        bytes += static_cast<std::size_t>(
            frame::WriteSheetCode(code, frame::Sheet{frame::Standard::New, scale, run.column, row}) - code);
        benchmark::DoNotOptimize(code);
      }
      sheets += run.Count();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["sheets"] = static_cast<double>(sheets);
  state.counters["candidates"] = static_cast<double>(candidates);
  state.counters["sheets/s"] = benchmark::Counter(static_cast<double>(sheets), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_growth_MB"] = static_cast<double>(PeakKb() - before) / 1024.0;
}

// Baseline: the code of every sheet of the bounding box.
void BM_BoxBaseline(benchmark::State& state) {
  const auto scale = static_cast<std::int32_t>(state.range(0));
  const auto boundary = TestBoundary();
  const auto units = [](double degrees) { return static_cast<std::int32_t>(degrees * frame::kUnitsPerDegree); };
  const frame::SheetGrid grid(scale, frame::Standard::New, units(boundary->West()), units(boundary->East()),
                              units(boundary->South()), units(boundary->North()));
  char code[frame::kMaxSheetCodeLength];
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (std::int64_t n = 1; n <= grid.Count(); ++n) {
      bytes += static_cast<std::size_t>(frame::WriteSheetCode(code, grid.At(n)) - code);
      benchmark::DoNotOptimize(code);
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["sheets"] = static_cast<double>(grid.Count());
}

BENCHMARK(BM_Cover)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BoxBaseline)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cover)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_BoxBaseline)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// ---- tag ----

struct TagFiles {
  fs::path folder, input;
  std::int64_t points = 0;
};

// A GeoPackage of random points over 100-110 E, 30-40 N with two fields,
// made once per run.
const TagFiles& Points() {
  static const TagFiles files = [] {
    TagFiles f;
    f.points = FullSize() ? 1000000 : 100000;
    const char* base = std::getenv("VELMORIN_BENCH_DIR");
    f.folder = fs::path(base != nullptr ? base : fs::temp_directory_path().string()) /
               ("velmorin-cover-bench-" + std::to_string(::getpid()));
    fs::create_directories(f.folder);
    f.input = f.folder / "points.gpkg";
    GDALAllRegister();
    GDALDataset* dataset = GetGDALDriverManager()->GetDriverByName("GPKG")->Create(f.input.string().c_str(), 0, 0, 0,
                                                                                  GDT_Unknown, nullptr);
    OGRSpatialReference crs;
    crs.importFromEPSG(4490);
    crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRLayer* layer = dataset->CreateLayer("points", &crs, wkbPoint, nullptr);
    OGRFieldDefn name("name", OFTString);
    layer->CreateField(&name);
    OGRFieldDefn depth("depth", OFTReal);
    layer->CreateField(&depth);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> x(100, 110), y(30, 40);
    dataset->StartTransaction();
    OGRFeature feature(layer->GetLayerDefn());
    for (std::int64_t i = 0; i < f.points; ++i) {
      feature.SetFID(OGRNullFID);
      feature.SetField(0, ("well " + std::to_string(i)).c_str());
      feature.SetField(1, static_cast<double>(i % 1000) / 10);
      OGRPoint point(x(random), y(random));
      feature.SetGeometry(&point);
      if (layer->CreateFeature(&feature) != OGRERR_NONE) std::abort();
    }
    dataset->CommitTransaction();
    GDALClose(dataset);
    return f;
  }();
  return files;
}

void BM_TagPoints(benchmark::State& state) {
  const TagFiles& files = Points();
  const fs::path output = files.folder / "tagged.gpkg";
  layers::TagOptions options;
  options.cover = layers::CoverOptions{5000, frame::Standard::New, false};
  for (auto _ : state) {
    fs::remove(output);
    benchmark::DoNotOptimize(layers::TagLayer(files.input, output, options));
  }
  state.counters["points"] = static_cast<double>(files.points);
  state.counters["points/s"] =
      benchmark::Counter(static_cast<double>(files.points), benchmark::Counter::kIsIterationInvariantRate);
}

// Baseline: ogr2ogr copying the same layer to a GeoPackage.
void BM_Ogr2ogrCopy(benchmark::State& state) {
  const TagFiles& files = Points();
  const fs::path output = files.folder / "copied.gpkg";
  const std::string command = "ogr2ogr -f GPKG '" + output.string() + "' '" + files.input.string() + "'";
  for (auto _ : state) {
    fs::remove(output);
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("ogr2ogr failed (is gdal-bin installed?)");
      return;
    }
  }
  state.counters["points"] = static_cast<double>(files.points);
}

BENCHMARK(BM_TagPoints)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Ogr2ogrCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(fs::temp_directory_path() / ("velmorin-cover-bench-" + std::to_string(::getpid())), ignored);
  if (const char* base = std::getenv("VELMORIN_BENCH_DIR")) {
    fs::remove_all(fs::path(base) / ("velmorin-cover-bench-" + std::to_string(::getpid())), ignored);
  }
  return 0;
}
