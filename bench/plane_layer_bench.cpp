// Plane sheet layers: the 1:500 square grid of a 20 km x 20 km city in
// EPSG:4527 (6,400 sheets) as a GeoPackage, and the cover of a district's
// boundary in it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "layers/plane_layer.h"

namespace {

namespace fs = std::filesystem;

fs::path Scratch(const char* name) {
  return fs::temp_directory_path() / (std::string("velmorin-plane-bench-") + std::to_string(::getpid()) + "-" + name);
}

void BM_PlaneGridGeoPackage(benchmark::State& state) {
  const frame::PlaneDivision division{};
  // x 4,400-4,420 km, y 39,500-39,520 km.
  const frame::PlaneSheetGrid grid(division, 500, 4'400'000'000, 4'420'000'000, 39'500'000'000, 39'520'000'000);
  const frame::PlaneNumberer numberer{division, 500, frame::PlaneNumbering::Coordinates, {}, ""};
  const fs::path target = Scratch("city.gpkg");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(target);
    state.ResumeTiming();
    if (!layers::SavePlaneGridLayer(grid, numberer, 4527, target)) state.SkipWithError("not written");
  }
  fs::remove(target);
  state.counters["sheets"] = static_cast<double>(grid.Count());
}
BENCHMARK(BM_PlaneGridGeoPackage)->Unit(benchmark::kMillisecond);

// A 60-vertex star-shaped district over the same city, covered at 1:500.
void BM_PlaneCover(benchmark::State& state) {
  std::string wkt = "POLYGON ((";
  for (int i = 0; i <= 60; ++i) {
    const double a = 2 * 3.14159265358979 * (i % 60) / 60;
    const double r = (i % 2 == 0 ? 9500.0 : 6000.0);
    if (i > 0) wkt += ", ";
    wkt += std::to_string(39510000 + r * std::cos(a)) + " " + std::to_string(4410000 + r * std::sin(a));
  }
  wkt += "))";
  auto boundary = std::make_shared<const layers::PlaneBoundary>(layers::PlaneBoundary::FromWkt(wkt));
  std::int64_t count = 0;
  for (auto _ : state) {
    layers::PlaneCoverCursor cursor(boundary, frame::PlaneDivision{}, 500, false);
    count = 0;
    while (cursor.Next()) ++count;
    benchmark::DoNotOptimize(count);
  }
  state.counters["sheets"] = static_cast<double>(count);
}
BENCHMARK(BM_PlaneCover)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
