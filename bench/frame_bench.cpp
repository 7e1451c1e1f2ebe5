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

// One call of `call` per iteration, on the inputs in turn.
template <class T, class Call>
void WalkInputs(benchmark::State& state, const std::vector<T>& inputs, Call call) {
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(call(inputs[i++ & (kInputs - 1)]));
}

// The codes that `encode` gives for the points.
template <class Encode>
std::vector<std::string> CodesOf(const std::vector<Point>& points, Encode encode) {
  std::vector<std::string> codes;
  for (const Point& p : points) codes.push_back(encode(p.scale, p.longitude, p.latitude));
  return codes;
}

void BM_NewFrameCode(benchmark::State& state) {
  WalkInputs(state, MakePoints(kNewScales, 1, 1),
             [](const Point& p) { return frame::NewFrameCode(p.scale, p.longitude, p.latitude); });
}
BENCHMARK(BM_NewFrameCode);

void BM_NewFrameCodeTenths(benchmark::State& state) {
  WalkInputs(state, MakePoints(kNewScales, 10, 2),
             [](const Point& p) { return frame::NewFrameCodeTenths(p.scale, p.longitude, p.latitude); });
}
BENCHMARK(BM_NewFrameCodeTenths);

void BM_WriteNewFrameCode(benchmark::State& state) {
  char buf[frame::kMaxNewCodeLength];
  WalkInputs(state, MakePoints(kNewScales, 1, 3), [&buf](const Point& p) {
    char* end = frame::WriteNewFrameCode(buf, p.scale, p.longitude, p.latitude);
    benchmark::ClobberMemory();
    return end;
  });
}
BENCHMARK(BM_WriteNewFrameCode);

void BM_OldFrameCode(benchmark::State& state) {
  WalkInputs(state, MakePoints(kOldScales, 1, 4),
             [](const Point& p) { return frame::OldFrameCode(p.scale, p.longitude, p.latitude); });
}
BENCHMARK(BM_OldFrameCode);

void BM_WriteOldFrameCode(benchmark::State& state) {
  char buf[frame::kMaxOldCodeLength];
  WalkInputs(state, MakePoints(kOldScales, 1, 5), [&buf](const Point& p) {
    char* end = frame::WriteOldFrameCode(buf, p.scale, p.longitude, p.latitude);
    benchmark::ClobberMemory();
    return end;
  });
}
BENCHMARK(BM_WriteOldFrameCode);

void BM_ParseNewFrameCode(benchmark::State& state) {
  WalkInputs(state, CodesOf(MakePoints(kNewScales, 1, 6), frame::NewFrameCode),
             [](const std::string& code) { return frame::ParseNewFrameCode(code); });
}
BENCHMARK(BM_ParseNewFrameCode);

void BM_ParseOldFrameCode(benchmark::State& state) {
  WalkInputs(state, CodesOf(MakePoints(kOldScales, 1, 7), frame::OldFrameCode),
             [](const std::string& code) { return frame::ParseOldFrameCode(code); });
}
BENCHMARK(BM_ParseOldFrameCode);

// The same codes as typed with blanks around each "-" ("J - 50 - 24 - (1)"):
// no longer in the encoder's form, they go through the general token rules.
void BM_ParseOldFrameCodeSpaced(benchmark::State& state) {
  std::vector<std::string> codes = CodesOf(MakePoints(kOldScales, 1, 7), frame::OldFrameCode);
  for (std::string& code : codes) {
    std::string spaced;
    for (char c : code) spaced += c == '-' ? std::string_view(" - ") : std::string_view(&c, 1);
    code = spaced;
  }
  WalkInputs(state, codes, [](const std::string& code) { return frame::ParseOldFrameCode(code); });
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
  WalkInputs(state, texts, [](const std::string& text) { return frame::DmsTextToSeconds(text); });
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
  WalkInputs(state, texts, [](const std::string& text) { return frame::DegreeTextToSeconds(text); });
}
BENCHMARK(BM_DegreeTextToSeconds);

void BM_DegreesToSeconds(benchmark::State& state) {
  std::mt19937 rng(10);
  std::uniform_real_distribution<double> deg(-180.0, 180.0);
  std::vector<double> values(kInputs);
  for (double& v : values) v = deg(rng);
  WalkInputs(state, values, [](double degrees) { return frame::DegreesToSeconds(degrees); });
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

// Lines per second, once the run has given the `expected` lines of the box.
void ReportLines(benchmark::State& state, std::int64_t lines, std::int64_t expected) {
  if (lines < 1000000 || lines != expected) state.SkipWithError("the box should hold a million frames");
  state.SetItemsProcessed(state.iterations() * lines);
  state.counters["lines"] = static_cast<double>(lines);
}

void BM_EnumerateFrames(benchmark::State& state) {
  ByteCounter r;
  for (auto _ : state) {
    r.lines_ = 0;
    frame::EnumerateFrames(5000, kWest, kEast, kSouth, kNorth, frame::Standard::New, r);
    benchmark::DoNotOptimize(r.bytes_);
  }
  ReportLines(state, r.lines_, r.count_);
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
  ReportLines(state, r.lines_, grid.Lines());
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
  WalkInputs(state, numbers, [&](std::int64_t n) {
    char* end = grid.WriteLine(buf, n);
    benchmark::ClobberMemory();
    return end;
  });
}
BENCHMARK(BM_FrameGridWriteLine);

}  // namespace

BENCHMARK_MAIN();
