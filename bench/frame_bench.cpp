// Frame arithmetic: each encoder and decoder, both angle parsers, and the
// enumeration of a 1:5000 box of more than a million frames.
//
// Inputs are tables of varied, realistic values (random points of the covered
// area, random scales, the codes of those points, typed angle texts), walked
// in turn so that no single input stays hot in the branch predictor.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "frame/angles.h"
#include "frame/enumeration.h"
#include "frame/new_standard.h"
#include "frame/old_standard.h"

namespace {

constexpr std::size_t kInputs = 4096;  // a power of two: the index wraps with a mask
constexpr std::int32_t kNewScales[] = {1000000, 500000, 250000, 100000, 50000, 25000, 10000, 5000};
constexpr std::int32_t kOldScales[] = {1000000, 500000, 250000, 100000, 50000, 25000, 10000};

struct Point {
  std::int32_t scale;
  std::int32_t longitude, latitude;
};

// Points from 73 E to 135 E and 18 N to 53 N (the mainland), in `unit` parts
// of a second, with scales drawn from `scales`.
template <std::size_t N>
std::vector<Point> MakePoints(const std::int32_t (&scales)[N], std::int32_t unit, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::int32_t> x(73 * 3600 * unit, 135 * 3600 * unit);
  std::uniform_int_distribution<std::int32_t> y(18 * 3600 * unit, 53 * 3600 * unit);
  std::uniform_int_distribution<std::size_t> s(0, N - 1);
  std::vector<Point> points(kInputs);
  for (Point& p : points) p = {scales[s(rng)], x(rng), y(rng)};
  return points;
}

void BM_NewFrameCode(benchmark::State& state) {
  const auto points = MakePoints(kNewScales, 1, 1);
  std::size_t i = 0;
  for (auto _ : state) {
    const Point& p = points[i++ & (kInputs - 1)];
    benchmark::DoNotOptimize(frame::NewFrameCode(p.scale, p.longitude, p.latitude));
  }
}
BENCHMARK(BM_NewFrameCode);

void BM_NewFrameCodeTenths(benchmark::State& state) {
  const auto points = MakePoints(kNewScales, 10, 2);
  std::size_t i = 0;
  for (auto _ : state) {
    const Point& p = points[i++ & (kInputs - 1)];
    benchmark::DoNotOptimize(frame::NewFrameCodeTenths(p.scale, p.longitude, p.latitude));
  }
}
BENCHMARK(BM_NewFrameCodeTenths);

void BM_WriteNewFrameCode(benchmark::State& state) {
  const auto points = MakePoints(kNewScales, 1, 3);
  char buf[frame::kMaxNewCodeLength];
  std::size_t i = 0;
  for (auto _ : state) {
    const Point& p = points[i++ & (kInputs - 1)];
    benchmark::DoNotOptimize(frame::WriteNewFrameCode(buf, p.scale, p.longitude, p.latitude));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WriteNewFrameCode);

void BM_OldFrameCode(benchmark::State& state) {
  const auto points = MakePoints(kOldScales, 1, 4);
  std::size_t i = 0;
  for (auto _ : state) {
    const Point& p = points[i++ & (kInputs - 1)];
    benchmark::DoNotOptimize(frame::OldFrameCode(p.scale, p.longitude, p.latitude));
  }
}
BENCHMARK(BM_OldFrameCode);

void BM_WriteOldFrameCode(benchmark::State& state) {
  const auto points = MakePoints(kOldScales, 1, 5);
  char buf[frame::kMaxOldCodeLength];
  std::size_t i = 0;
  for (auto _ : state) {
    const Point& p = points[i++ & (kInputs - 1)];
    benchmark::DoNotOptimize(frame::WriteOldFrameCode(buf, p.scale, p.longitude, p.latitude));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WriteOldFrameCode);

void BM_ParseNewFrameCode(benchmark::State& state) {
  std::vector<std::string> codes;
  for (const Point& p : MakePoints(kNewScales, 1, 6)) codes.push_back(frame::NewFrameCode(p.scale, p.longitude, p.latitude));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame::ParseNewFrameCode(codes[i++ & (kInputs - 1)]));
  }
}
BENCHMARK(BM_ParseNewFrameCode);

void BM_ParseOldFrameCode(benchmark::State& state) {
  std::vector<std::string> codes;
  for (const Point& p : MakePoints(kOldScales, 1, 7)) codes.push_back(frame::OldFrameCode(p.scale, p.longitude, p.latitude));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame::ParseOldFrameCode(codes[i++ & (kInputs - 1)]));
  }
}
BENCHMARK(BM_ParseOldFrameCode);

// The same codes as typed with blanks around each "-" ("J - 50 - 24 - (1)"):
// no longer in the encoder's form, they go through the general token rules.
void BM_ParseOldFrameCodeSpaced(benchmark::State& state) {
  std::vector<std::string> codes;
  for (const Point& p : MakePoints(kOldScales, 1, 7)) {
    std::string spaced;
    for (char c : frame::OldFrameCode(p.scale, p.longitude, p.latitude)) {
      if (c == '-') {
        spaced += " - ";
      } else {
        spaced += c;
      }
    }
    codes.push_back(spaced);
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame::ParseOldFrameCode(codes[i++ & (kInputs - 1)]));
  }
}
BENCHMARK(BM_ParseOldFrameCodeSpaced);

// Typed d/m/s angles: "116/23/45", some with blanks or a fraction.
void BM_DmsTextToSeconds(benchmark::State& state) {
  std::mt19937 rng(8);
  std::uniform_int_distribution<int> d(0, 179), m(0, 59), form(0, 3);
  std::vector<std::string> texts;
  char buf[32];
  for (std::size_t k = 0; k < kInputs; ++k) {
    const int f = form(rng);
    const char* fmt = f == 0 ? "%d/%d/%d" : f == 1 ? "%d %d %d" : f == 2 ? "%d/%d/%d.5" : "%d/%d";
    std::snprintf(buf, sizeof buf, fmt, d(rng), m(rng), m(rng));
    texts.emplace_back(buf);
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame::DmsTextToSeconds(texts[i++ & (kInputs - 1)]));
  }
}
BENCHMARK(BM_DmsTextToSeconds);

// Typed decimal degrees with 2 to 8 decimals: "119.4532", "39.3".
void BM_DegreeTextToSeconds(benchmark::State& state) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> deg(0.0, 180.0);
  std::uniform_int_distribution<int> decimals(2, 8);
  std::vector<std::string> texts;
  char buf[32];
  for (std::size_t k = 0; k < kInputs; ++k) {
    std::snprintf(buf, sizeof buf, "%.*f", decimals(rng), deg(rng));
    texts.emplace_back(buf);
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame::DegreeTextToSeconds(texts[i++ & (kInputs - 1)]));
  }
}
BENCHMARK(BM_DegreeTextToSeconds);

void BM_DegreesToSeconds(benchmark::State& state) {
  std::mt19937 rng(10);
  std::uniform_real_distribution<double> deg(-180.0, 180.0);
  std::vector<double> values(kInputs);
  for (double& v : values) v = deg(rng);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame::DegreesToSeconds(values[i++ & (kInputs - 1)]));
  }
}
BENCHMARK(BM_DegreesToSeconds);

// ---- enumeration ----

// Takes the lines and only counts their bytes.
class ByteCounter final : public frame::FrameReceiver {
 public:
  void Count(std::int32_t count) override { count_ = count; }
  void Line(std::string_view line) override {
    bytes_ += line.size();
    ++lines_;
  }
  std::int32_t count_ = 0;
  std::size_t bytes_ = 0;
  std::int64_t lines_ = 0;
};

// 96 E to 126 E, 20 N to 44 N at 1:5000, new standard: 960 columns x 1152
// rows = 1,105,920 frames.
constexpr std::int32_t kWest = 96 * 3600, kEast = 126 * 3600, kSouth = 20 * 3600, kNorth = 44 * 3600;

void BM_EnumerateFrames(benchmark::State& state) {
  ByteCounter r;
  for (auto _ : state) {
    r.lines_ = 0;
    frame::EnumerateFrames(5000, kWest, kEast, kSouth, kNorth, frame::Standard::New, r);
    benchmark::DoNotOptimize(r.bytes_);
  }
  if (r.lines_ < 1000000 || r.lines_ != r.count_) state.SkipWithError("the box should hold a million frames");
  state.SetItemsProcessed(state.iterations() * r.lines_);
  state.counters["lines"] = static_cast<double>(r.lines_);
}
BENCHMARK(BM_EnumerateFrames)->Unit(benchmark::kMillisecond);

void BM_FrameGridEmitLines(benchmark::State& state) {
  const frame::FrameGrid grid(5000, kWest, kEast, kSouth, kNorth, frame::Standard::New);
  ByteCounter r;
  for (auto _ : state) {
    r.lines_ = 0;
    grid.EmitLines(1, grid.Lines(), r);
    benchmark::DoNotOptimize(r.bytes_);
  }
  if (r.lines_ < 1000000 || r.lines_ != grid.Lines()) state.SkipWithError("the box should hold a million frames");
  state.SetItemsProcessed(state.iterations() * r.lines_);
  state.counters["lines"] = static_cast<double>(r.lines_);
}
BENCHMARK(BM_FrameGridEmitLines)->Unit(benchmark::kMillisecond);

// Single lines by running number, in random order (the list view's access).
void BM_FrameGridWriteLine(benchmark::State& state) {
  const frame::FrameGrid grid(5000, kWest, kEast, kSouth, kNorth, frame::Standard::New);
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<std::int64_t> line(1, grid.Lines());
  std::vector<std::int64_t> numbers(kInputs);
  for (auto& n : numbers) n = line(rng);
  char buf[frame::kMaxFrameLineLength];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(grid.WriteLine(buf, numbers[i++ & (kInputs - 1)]));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FrameGridWriteLine);

}  // namespace

BENCHMARK_MAIN();
