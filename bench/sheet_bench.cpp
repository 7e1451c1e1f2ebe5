// The sheet toolkit beside the window's own arithmetic, in one run: strict
// parsing beside the window's decoders, conversion, the eight neighbours,
// encoding at 1:500 beside the window's encoder (also through
// SheetCodeWriter), and the angle parsers beside the window's degree parser.
//
// Inputs are tables of varied values (random sheets of the mainland at mixed
// scales, their codes, typed angles), walked in turn so that no single input
// stays hot in the branch predictor.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "frame/angles.h"
#include "frame/decimal_degrees.h"
#include "frame/new_standard.h"
#include "frame/old_standard.h"
#include "frame/sheet.h"

namespace {

constexpr std::size_t kInputs = 4096;  // a power of two: the index wraps with a mask
constexpr std::int32_t kU = frame::kUnitsPerSecond;

// One call of `call` per iteration, on the inputs in turn.
template <class T, class Call>
void WalkInputs(benchmark::State& state, const std::vector<T>& inputs, Call call) {
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(call(inputs[i++ & (kInputs - 1)]));
  state.SetItemsProcessed(state.iterations());
}

struct Point {
  std::int32_t scale;
  std::int32_t longitude, latitude;  // units
};

// Points from 73 E to 135 E and 18 N to 53 N (the mainland), on whole
// seconds when `whole_seconds`, with scales drawn from `scales`.
std::vector<Point> MakePoints(std::span<const std::int32_t> scales, bool whole_seconds, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::int32_t> x(73 * 3600 * kU, 135 * 3600 * kU);
  std::uniform_int_distribution<std::int32_t> y(18 * 3600 * kU, 53 * 3600 * kU);
  std::uniform_int_distribution<std::size_t> s(0, scales.size() - 1);
  std::vector<Point> points(kInputs);
  for (Point& p : points) {
    p = {scales[s(rng)], x(rng), y(rng)};
    if (whole_seconds) {
      p.longitude -= p.longitude % kU;
      p.latitude -= p.latitude % kU;
    }
  }
  return points;
}

// The window's scales of a standard.
constexpr std::int32_t kWindowNew[] = {1000000, 500000, 250000, 100000, 50000, 25000, 10000, 5000};
constexpr std::int32_t kWindowOld[] = {1000000, 500000, 250000, 100000, 50000, 25000, 10000};

std::vector<frame::Sheet> SheetsOf(const std::vector<Point>& points, frame::Standard standard) {
  std::vector<frame::Sheet> sheets;
  for (const Point& p : points) sheets.push_back(*frame::SheetAt(p.scale, standard, p.longitude, p.latitude));
  return sheets;
}

std::vector<std::string> CodesOf(const std::vector<frame::Sheet>& sheets) {
  std::vector<std::string> codes;
  for (const frame::Sheet& s : sheets) codes.push_back(frame::SheetCode(s));
  return codes;
}

// ---- parsing: the window's decoders (baselines) and the strict parser ----

void BM_Baseline_ParseNewFrameCode(benchmark::State& state) {
  WalkInputs(state, CodesOf(SheetsOf(MakePoints(kWindowNew, true, 1), frame::Standard::New)),
             [](const std::string& code) { return frame::ParseNewFrameCode(code); });
}
BENCHMARK(BM_Baseline_ParseNewFrameCode);

void BM_ParseSheet_NewWindowScales(benchmark::State& state) {
  WalkInputs(state, CodesOf(SheetsOf(MakePoints(kWindowNew, true, 1), frame::Standard::New)),
             [](const std::string& code) { return frame::ParseSheet(code); });
}
BENCHMARK(BM_ParseSheet_NewWindowScales);

void BM_ParseSheet_NewAllScales(benchmark::State& state) {
  WalkInputs(state,
             CodesOf(SheetsOf(MakePoints(frame::SheetScales(frame::Standard::New), false, 2), frame::Standard::New)),
             [](const std::string& code) { return frame::ParseSheet(code); });
}
BENCHMARK(BM_ParseSheet_NewAllScales);

void BM_Baseline_ParseOldFrameCode(benchmark::State& state) {
  WalkInputs(state, CodesOf(SheetsOf(MakePoints(kWindowOld, true, 3), frame::Standard::Old)),
             [](const std::string& code) { return frame::ParseOldFrameCode(code); });
}
BENCHMARK(BM_Baseline_ParseOldFrameCode);

void BM_ParseSheet_OldWindowScales(benchmark::State& state) {
  WalkInputs(state, CodesOf(SheetsOf(MakePoints(kWindowOld, true, 3), frame::Standard::Old)),
             [](const std::string& code) { return frame::ParseSheet(code); });
}
BENCHMARK(BM_ParseSheet_OldWindowScales);

void BM_ParseSheet_OldAllScales(benchmark::State& state) {
  WalkInputs(state,
             CodesOf(SheetsOf(MakePoints(frame::SheetScales(frame::Standard::Old), false, 4), frame::Standard::Old)),
             [](const std::string& code) { return frame::ParseSheet(code); });
}
BENCHMARK(BM_ParseSheet_OldAllScales);

// ---- conversion ----

void BM_ConvertSheet(benchmark::State& state) {
  auto sheets = SheetsOf(MakePoints(kWindowOld, false, 5), frame::Standard::Old);
  const auto news = SheetsOf(MakePoints(kWindowNew, false, 6), frame::Standard::New);
  for (std::size_t i = 0; i < sheets.size(); i += 2) sheets[i] = news[i];  // both ways
  WalkInputs(state, sheets, [](const frame::Sheet& s) { return frame::ConvertSheet(s); });
}
BENCHMARK(BM_ConvertSheet);

// The window's way from a code to the other standard's: decode, then encode
// the frame's centre in the other standard (the window's scales only).
void BM_Baseline_ConvertCodeWithWindow(benchmark::State& state) {
  auto sheets = SheetsOf(MakePoints(kWindowOld, false, 5), frame::Standard::Old);
  const auto news = SheetsOf(MakePoints(kWindowOld, false, 6), frame::Standard::New);
  for (std::size_t i = 0; i < sheets.size(); i += 2) sheets[i] = news[i];
  char buf[frame::kMaxOldCodeLength];
  WalkInputs(state, CodesOf(sheets), [&buf](const std::string& code) {
    const bool old = code.size() > 1 && code[1] == '-';
    const frame::FrameRange r = old ? frame::ParseOldFrameCode(code) : frame::ParseNewFrameCode(code);
    const std::int32_t x = (r.Long1 + r.Long2) / 2, y = (r.Lat1 + r.Lat2) / 2;
    char* end = old ? frame::WriteNewFrameCode(buf, r.Scale, x, y) : frame::WriteOldFrameCode(buf, r.Scale, x, y);
    benchmark::ClobberMemory();
    return end;
  });
}
BENCHMARK(BM_Baseline_ConvertCodeWithWindow);

// Code to code: parse, convert and write the other standard's code.
void BM_ConvertCode(benchmark::State& state) {
  auto sheets = SheetsOf(MakePoints(kWindowOld, false, 5), frame::Standard::Old);
  const auto news = SheetsOf(MakePoints(kWindowNew, false, 6), frame::Standard::New);
  for (std::size_t i = 0; i < sheets.size(); i += 2) sheets[i] = news[i];
  char buf[frame::kMaxSheetCodeLength];
  WalkInputs(state, CodesOf(sheets), [&buf](const std::string& code) {
    const std::optional<frame::Sheet> s = frame::ParseSheet(code);
    const std::optional<frame::Sheet> other = s ? frame::ConvertSheet(*s) : std::nullopt;
    char* end = other ? frame::WriteSheetCode(buf, *other) : buf;
    benchmark::ClobberMemory();
    return end;
  });
}
BENCHMARK(BM_ConvertCode);

// ---- neighbours: all eight, as sheets ----

// The window's way to the eight neighbours: encode a point in each (here the
// neighbours' south-west corners in whole seconds), eight codes.
void BM_Baseline_EightWindowCodes(benchmark::State& state) {
  auto points = MakePoints(kWindowNew, true, 7);
  char buf[8][frame::kMaxNewCodeLength];
  WalkInputs(state, points, [&buf](const Point& p) {
    std::int32_t w = 0, h = 0;
    frame::SheetSize(p.scale, w, h);
    const std::int32_t x = p.longitude / kU, y = p.latitude / kU;
    const std::int32_t dx = (w + kU - 1) / kU, dy = (h + kU - 1) / kU;
    constexpr int kDx[] = {0, 1, 1, 1, 0, -1, -1, -1};
    constexpr int kDy[] = {1, 1, 0, -1, -1, -1, 0, 1};
    char* end = nullptr;
    for (int d = 0; d < 8; ++d) end = frame::WriteNewFrameCode(buf[d], p.scale, x + kDx[d] * dx, y + kDy[d] * dy);
    benchmark::ClobberMemory();
    return end;
  });
}
BENCHMARK(BM_Baseline_EightWindowCodes);

void BM_SheetNeighbours(benchmark::State& state) {
  auto sheets = SheetsOf(MakePoints(frame::SheetScales(frame::Standard::New), false, 7), frame::Standard::New);
  const auto olds = SheetsOf(MakePoints(frame::SheetScales(frame::Standard::Old), false, 8), frame::Standard::Old);
  for (std::size_t i = 0; i < sheets.size(); i += 2) sheets[i] = olds[i];
  WalkInputs(state, sheets, [](const frame::Sheet& s) { return frame::SheetNeighbours(s); });
}
BENCHMARK(BM_SheetNeighbours);

// ---- encoding: the window's encoder at 1:5000 (baseline), the toolkit at
// 1:5000 and at 1:500 ----

void BM_Baseline_WriteNewFrameCode_5000(benchmark::State& state) {
  char buf[frame::kMaxNewCodeLength];
  auto points = MakePoints(kWindowNew, true, 9);
  for (Point& p : points) {
    p.longitude /= kU;
    p.latitude /= kU;
  }
  WalkInputs(state, points, [&buf](const Point& p) {
    char* end = frame::WriteNewFrameCode(buf, 5000, p.longitude, p.latitude);
    benchmark::ClobberMemory();
    return end;
  });
}
BENCHMARK(BM_Baseline_WriteNewFrameCode_5000);

template <std::int32_t kScale>
void BM_SheetAtWriteSheetCode(benchmark::State& state) {
  char buf[frame::kMaxSheetCodeLength];
  WalkInputs(state, MakePoints(kWindowNew, false, 9), [&buf](const Point& p) {
    const std::optional<frame::Sheet> s = frame::SheetAt(kScale, frame::Standard::New, p.longitude, p.latitude);
    char* end = s ? frame::WriteSheetCode(buf, *s) : buf;
    benchmark::ClobberMemory();
    return end;
  });
}
BENCHMARK(BM_SheetAtWriteSheetCode<5000>)->Name("BM_SheetAtWriteSheetCode_5000");
BENCHMARK(BM_SheetAtWriteSheetCode<500>)->Name("BM_SheetAtWriteSheetCode_500");

// The same codes through SheetCodeWriter, which looks the scale up once (as
// velmorin-cli's code does for its records).
template <std::int32_t kScale>
void BM_SheetCodeWriter(benchmark::State& state) {
  char buf[frame::kMaxSheetCodeLength];
  const frame::SheetCodeWriter writer(kScale, frame::Standard::New);
  WalkInputs(state, MakePoints(kWindowNew, false, 9), [&buf, &writer](const Point& p) {
    char* end = writer.Write(buf, p.longitude, p.latitude);
    benchmark::ClobberMemory();
    return end;
  });
}
BENCHMARK(BM_SheetCodeWriter<5000>)->Name("BM_SheetCodeWriter_5000");
BENCHMARK(BM_SheetCodeWriter<500>)->Name("BM_SheetCodeWriter_500");

// ---- angles: the window's degree parser (baseline) and the strict one ----

std::vector<std::string> DegreeTexts() {
  std::mt19937 rng(10);
  std::uniform_int_distribution<std::int32_t> micro(73000000, 135000000);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < kInputs; ++i) {
    const std::int32_t v = micro(rng);
    char text[32];
    std::snprintf(text, sizeof text, "%d.%06d", v / 1000000, v % 1000000);
    texts.emplace_back(text);
  }
  return texts;
}

void BM_Baseline_DegreeTextToSeconds(benchmark::State& state) {
  WalkInputs(state, DegreeTexts(), [](const std::string& t) { return frame::DegreeTextToSeconds(t); });
}
BENCHMARK(BM_Baseline_DegreeTextToSeconds);

void BM_ParseAngleUnits_Degrees(benchmark::State& state) {
  WalkInputs(state, DegreeTexts(), [](const std::string& t) { return frame::ParseAngleUnits(t); });
}
BENCHMARK(BM_ParseAngleUnits_Degrees);

// The inline reader that velmorin-cli's code uses inside its records.
void BM_ReadDecimalDegrees(benchmark::State& state) {
  WalkInputs(state, DegreeTexts(), [](const std::string& t) {
    std::int32_t units = 0;
    const char* end = frame::ReadDecimalDegrees(t.data(), t.data() + t.size(), units);
    benchmark::DoNotOptimize(units);
    return end;
  });
}
BENCHMARK(BM_ReadDecimalDegrees);

}  // namespace

BENCHMARK_MAIN();
