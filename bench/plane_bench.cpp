// The plane sheet toolkit: a point to its sheet's number at 1:500 and 1:5000
// (the writer for many points of one scale, from millimetres and from
// doubles in metres through the coordinate rule), and the strict reading of
// a number. Inputs are tables of varied points in a zone with its number
// (x 2,000-6,000 km, y 39,300-39,700 km), walked in turn.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "frame/plane_sheet.h"

namespace {

constexpr std::size_t kInputs = 4096;  // a power of two: the index wraps with a mask

struct Point {
  double x, y;             // metres
  std::int64_t x_mm, y_mm;  // the same by the rule
};

std::vector<Point> MakePoints(unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> x(2e6, 6e6), y(39.3e6, 39.7e6);
  std::vector<Point> points(kInputs);
  for (Point& p : points) {
    p.x = x(rng);
    p.y = y(rng);
    frame::MetresToMillimetres(p.x, p.x_mm);
    frame::MetresToMillimetres(p.y, p.y_mm);
  }
  return points;
}

void BM_PlaneNumberFromMillimetres(benchmark::State& state) {
  const auto scale = static_cast<std::int32_t>(state.range(0));
  const frame::PlaneNumberWriter writer(frame::PlaneDivision{}, scale);
  const std::vector<Point> points = MakePoints(1);
  char out[frame::kMaxPlaneNumberLength];
  std::size_t i = 0;
  for (auto _ : state) {
    const Point& p = points[i++ & (kInputs - 1)];
    benchmark::DoNotOptimize(writer.Write(out, p.x_mm, p.y_mm));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlaneNumberFromMillimetres)->Arg(500)->Arg(5000);

void BM_PlaneNumberFromMetres(benchmark::State& state) {
  const auto scale = static_cast<std::int32_t>(state.range(0));
  const frame::PlaneNumberWriter writer(frame::PlaneDivision{}, scale);
  const std::vector<Point> points = MakePoints(2);
  char out[frame::kMaxPlaneNumberLength];
  std::size_t i = 0;
  for (auto _ : state) {
    const Point& p = points[i++ & (kInputs - 1)];
    std::int64_t x = 0, y = 0;
    frame::MetresToMillimetres(p.x, x);
    frame::MetresToMillimetres(p.y, y);
    benchmark::DoNotOptimize(writer.Write(out, x, y));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlaneNumberFromMetres)->Arg(500)->Arg(5000);

// PlaneSheetAt and WritePlaneSheetNumber, the calls a face makes for one point.
void BM_PlaneSheetAtAndNumber(benchmark::State& state) {
  const frame::PlaneDivision division{};
  const std::vector<Point> points = MakePoints(3);
  char out[frame::kMaxPlaneNumberLength];
  std::size_t i = 0;
  for (auto _ : state) {
    const Point& p = points[i++ & (kInputs - 1)];
    const std::optional<frame::PlaneSheet> sheet = frame::PlaneSheetAt(division, 500, p.x_mm, p.y_mm);
    benchmark::DoNotOptimize(frame::WritePlaneSheetNumber(out, division, *sheet));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlaneSheetAtAndNumber);

void BM_ParsePlaneSheet(benchmark::State& state) {
  const frame::PlaneDivision division{};
  const std::vector<Point> points = MakePoints(4);
  std::vector<std::string> numbers;
  for (const Point& p : points) {
    numbers.push_back(frame::PlaneSheetNumber(division, *frame::PlaneSheetAt(division, 500, p.x_mm, p.y_mm)));
  }
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(frame::ParsePlaneSheet(division, 500, numbers[i++ & (kInputs - 1)]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParsePlaneSheet);

}  // namespace

BENCHMARK_MAIN();
