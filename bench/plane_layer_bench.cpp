// Plane sheet layers: the 1:500 square grid of a 20 km x 20 km city in
// EPSG:4527 (6,400 sheets) as a GeoPackage, the cover of a district's
// boundary in it, and the cover of a province (a boundary of 6,000 vertices
// about 300 km across, with a lake) at 1:500 and 1:2000, by the cursor and,
// as the baseline, by testing every sheet of the box with Meets. The
// counter peak_heap_MB is the most the heap held above its level before the
// cover (operator new, which the cursor, GEOS and OGR's geometries use),
// boundary_heap_MB what the boundary itself holds (its geometry, GEOS's
// prepared geometry and the edges).
#include <benchmark/benchmark.h>

#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <unistd.h>

#include "layers/plane_layer.h"

namespace {

// Bytes held by operator new now and at the most since the last Reset.
std::atomic<std::int64_t> heap_now{0}, heap_peak{0};

}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size + 16);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = size;
  const std::int64_t now = heap_now += static_cast<std::int64_t>(size);
  std::int64_t peak = heap_peak.load();
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(p) + 16;
}
// The block came from malloc in operator new above.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  void* start = static_cast<char*>(p) - 16;
  heap_now -= static_cast<std::int64_t>(*static_cast<std::size_t*>(start));
  std::free(start);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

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

std::int64_t boundary_bytes = 0;  // the heap the province's boundary holds

// The province: a ring of 6,000 vertices at radius 130-150 km with a
// wandering coast, and a lake of 600 vertices, in EPSG:4527 metres.
std::shared_ptr<const layers::PlaneBoundary> Province() {
  static const std::shared_ptr<const layers::PlaneBoundary> province = [] {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> wobble(0, 1);
    const auto ring = [&](int n, double radius, double spread, double cx, double cy) {
      std::string text = "(";
      double r = radius;
      for (int i = 0; i <= n; ++i) {
        const double a = 2 * 3.14159265358979 * (i % n) / n;
        if (i % n != 0) r = std::clamp(r + (wobble(random) - 0.5) * spread * 0.1, radius - spread, radius);
        else r = radius;
        if (i > 0) text += ", ";
        text += std::to_string(cx + r * std::cos(a)) + " " + std::to_string(cy + r * std::sin(a));
      }
      return text + ")";
    };
    const std::string wkt = "POLYGON (" + ring(6000, 150000, 20000, 39500000, 3500000) + ", " +
                            ring(600, 20000, 5000, 39520000, 3490000) + ")";
    const std::int64_t before = heap_now.load();
    auto boundary = std::make_shared<const layers::PlaneBoundary>(layers::PlaneBoundary::FromWkt(wkt));
    boundary_bytes = heap_now.load() - before;
    return boundary;
  }();
  return province;
}

void BM_PlaneCoverProvince(benchmark::State& state) {
  const auto scale = static_cast<std::int32_t>(state.range(0));
  const bool every_sheet = state.range(1) != 0;
  const auto boundary = Province();
  std::int64_t count = 0, candidates = 0;
  for (auto _ : state) {
    heap_peak = heap_now.load();
    const std::int64_t before = heap_now.load();
    layers::PlaneCoverCursor cursor(boundary, frame::PlaneDivision{}, scale, false);
    count = 0;
    candidates = cursor.Candidates();
    if (every_sheet) {
      for (std::int64_t n = 1; n <= cursor.Grid().Count(); ++n) {
        if (boundary->Meets(cursor.Grid().At(n), false)) ++count;
      }
    } else {
      while (cursor.Next()) ++count;
    }
    benchmark::DoNotOptimize(count);
    state.counters["peak_heap_MB"] = static_cast<double>(heap_peak.load() - before) / (1 << 20);
  }
  state.counters["sheets"] = static_cast<double>(count);
  state.counters["candidates"] = static_cast<double>(candidates);
  state.counters["boundary_heap_MB"] = static_cast<double>(boundary_bytes) / (1 << 20);
}
// Arguments: the scale, and 1 for the baseline (every sheet by Meets).
BENCHMARK(BM_PlaneCoverProvince)
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->Args({500, 0})
    ->Args({500, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
