// EnumerateFrames and FrameGrid: listed boxes line for line, the receiver
// contract, and FrameGrid against EnumerateFrames.
#include "frame/enumeration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/angles.h"

namespace {

using frame::EnumerateFrames;
using frame::FrameGrid;
using frame::Standard;

// Keeps what it is told, and how often Count was called.
class Collect : public frame::FrameReceiver {
 public:
  void Count(std::int32_t count) override {
    ++count_calls;
    this->count = count;
    EXPECT_TRUE(lines.empty()) << "Count after a line";
  }
  void Line(std::string_view line) override { lines.emplace_back(line); }

  int count_calls = 0;
  std::int32_t count = -1;
  std::vector<std::string> lines;
};

// A receiver that refuses its `refuse_at`-th line.
class Refuse : public Collect {
 public:
  explicit Refuse(std::size_t refuse_at) : refuse_at_(refuse_at) {}
  void Line(std::string_view line) override {
    if (lines.size() + 1 == refuse_at_) throw std::runtime_error("full");
    Collect::Line(line);
  }

 private:
  std::size_t refuse_at_;
};

struct BoxCase {
  const char* name;
  std::int32_t scale;
  std::string_view long1, long2, lat1, lat2;  // d/m/s texts
  Standard standard;
  std::vector<std::string_view> lines;  // the whole list
};

Collect RunBox(const BoxCase& c) {
  Collect r;
  EnumerateFrames(c.scale, frame::DmsTextToSeconds(c.long1), frame::DmsTextToSeconds(c.long2),
                  frame::DmsTextToSeconds(c.lat1), frame::DmsTextToSeconds(c.lat2), c.standard, r);
  return r;
}

TEST(EnumerateFrames, ListedBoxes) {
  const BoxCase cases[] = {
      {"new 1:5000, four frames with half-second edges", 5000, "116/0/0", "116/3/45", "40/0/0", "40/2/30",
       Standard::New,
       {"1: K50H192065, 116/0/0, 116/1/52.5, 40/0/0, 40/1/15",
        "2: K50H191065, 116/0/0, 116/1/52.5, 40/1/15, 40/2/30",
        "3: K50H192066, 116/1/52.5, 116/3/45, 40/0/0, 40/1/15",
        "4: K50H191066, 116/1/52.5, 116/3/45, 40/1/15, 40/2/30"}},
      // corners east before west and north before south; the east and north
      // sides lie on frame edges and pull in no further frame
      {"old 1:10,000, reversed corners on frame edges", 10000, "116/7/30", "116/0/0", "40/5/0", "40/0/0",
       Standard::Old,
       {"1: K-50-137-(57), 116/0/0, 116/3/45, 40/0/0, 40/2/30",
        "2: K-50-137-(49), 116/0/0, 116/3/45, 40/2/30, 40/5/0",
        "3: K-50-137-(58), 116/3/45, 116/7/30, 40/0/0, 40/2/30",
        "4: K-50-137-(50), 116/3/45, 116/7/30, 40/2/30, 40/5/0"}},
      {"new 1:10,000, the same box", 10000, "116/7/30", "116/0/0", "40/5/0", "40/0/0", Standard::New,
       {"1: K50G096033, 116/0/0, 116/3/45, 40/0/0, 40/2/30",
        "2: K50G095033, 116/0/0, 116/3/45, 40/2/30, 40/5/0",
        "3: K50G096034, 116/3/45, 116/7/30, 40/0/0, 40/2/30",
        "4: K50G095034, 116/3/45, 116/7/30, 40/2/30, 40/5/0"}},
      // a box of one point on a frame corner keeps the frame north-east of it
      {"old 1:10,000, a point on a corner", 10000, "116/15/0", "116/15/0", "40/0/0", "40/0/0", Standard::Old,
       {"1: K-50-137-(61), 116/15/0, 116/18/45, 40/0/0, 40/2/30"}},
      {"new 1:10,000, a point on a corner", 10000, "116/15/0", "116/15/0", "40/0/0", "40/0/0", Standard::New,
       {"1: K50G096037, 116/15/0, 116/18/45, 40/0/0, 40/2/30"}},
      {"old 1:1,000,000, exactly one frame", 1000000, "114/0/0", "120/0/0", "40/0/0", "44/0/0", Standard::Old,
       {"1: K-50, 114/0/0, 120/0/0, 40/0/0, 44/0/0"}},
      {"new 1:1,000,000, exactly one frame", 1000000, "114/0/0", "120/0/0", "40/0/0", "44/0/0", Standard::New,
       {"1: K50A001001, 114/0/0, 120/0/0, 40/0/0, 44/0/0"}},
      {"old 1:1,000,000, one second further east", 1000000, "114/0/0", "120/0/1", "40/0/0", "44/0/0",
       Standard::Old,
       {"1: K-50, 114/0/0, 120/0/0, 40/0/0, 44/0/0", "2: K-51, 120/0/0, 126/0/0, 40/0/0, 44/0/0"}},
      // a side one second past an edge pulls in the next row too
      {"new 1:5000, one second past a north edge", 5000, "116/0/0", "116/0/0", "40/0/0", "40/1/16",
       Standard::New,
       {"1: K50H192065, 116/0/0, 116/1/52.5, 40/0/0, 40/1/15",
        "2: K50H191065, 116/0/0, 116/1/52.5, 40/1/15, 40/2/30"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Collect r = RunBox(c);
    EXPECT_EQ(r.count_calls, 1);
    EXPECT_EQ(r.count, static_cast<std::int32_t>(c.lines.size()));
    ASSERT_EQ(r.lines.size(), c.lines.size());
    for (std::size_t k = 0; k < c.lines.size(); ++k) EXPECT_EQ(r.lines[k], c.lines[k]) << "line " << k + 1;
  }
}

// Negative box values divide toward zero: -100 .. 100 stays in one column
// and one row (floor division gives four frames).
TEST(EnumerateFrames, NegativeBoxDividesTowardZero) {
  Collect r;
  EnumerateFrames(1000000, -100, 100, -100, 100, Standard::Old, r);
  EXPECT_EQ(r.count, 1);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0], "1: A-31, 0/0/0, 6/0/0, 0/0/0, 4/0/0");
}

TEST(EnumerateFrames, RefusedScalesGiveCountZeroAndNoLine) {
  struct Refused {
    std::int32_t scale;
    Standard standard;
  };
  const Refused cases[] = {{5000, Standard::Old}, {12345, Standard::New}, {12345, Standard::Old},
                           {0, Standard::New},    {-10000, Standard::Old}, {1000001, Standard::New}};
  for (const auto& c : cases) {
    Collect r;
    EnumerateFrames(c.scale, 418500, 418950, 144000, 144300, c.standard, r);
    EXPECT_EQ(r.count_calls, 1) << c.scale;
    EXPECT_EQ(r.count, 0) << c.scale;
    EXPECT_TRUE(r.lines.empty()) << c.scale;
    const FrameGrid grid(c.scale, 418500, 418950, 144000, 144300, c.standard);
    EXPECT_EQ(grid.Count(), 0) << c.scale;
    EXPECT_EQ(grid.Lines(), 0) << c.scale;
  }
  EXPECT_EQ(FrameGrid().Count(), 0);
  EXPECT_EQ(FrameGrid().Lines(), 0);
}

// Every call numbers from 1 (a counter kept between calls fails this).
TEST(EnumerateFrames, EveryCallNumbersFromOne) {
  Collect first, second;
  EnumerateFrames(10000, 418500, 418950, 144000, 144300, Standard::Old, first);
  EnumerateFrames(10000, 418500, 418950, 144000, 144300, Standard::Old, second);
  ASSERT_EQ(first.lines.size(), 4u);
  EXPECT_EQ(first.lines, second.lines);
  EXPECT_EQ(second.lines.front().substr(0, 3), "1: ");
}

// A receiver that refuses a line ends the enumeration there; the count and
// the lines before stay delivered.
TEST(EnumerateFrames, RefusedLineEndsTheList) {
  Refuse r(3);
  EXPECT_THROW(EnumerateFrames(10000, 418500, 418950, 144000, 144300, Standard::New, r), std::runtime_error);
  EXPECT_EQ(r.count, 4);
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[1].substr(0, 3), "2: ");

  Refuse g(2);
  const FrameGrid grid(10000, 418500, 418950, 144000, 144300, Standard::New);
  EXPECT_THROW(grid.EmitLines(1, 4, g), std::runtime_error);
  EXPECT_EQ(g.count_calls, 0);  // EmitLines does not report the count
  EXPECT_EQ(g.lines.size(), 1u);
}

// ---- FrameGrid against EnumerateFrames ----

struct GridBox {
  const char* name;
  std::int32_t scale;
  std::int32_t long1, long2, lat1, lat2;  // seconds
  Standard standard;
  std::int64_t columns, rows;  // by the truncating division of the box by the frame size
};

const GridBox kGridBoxes[] = {
    {"new 1:5000 around a 1:1,000,000 corner", 5000, 431500, 432600, 143500, 144400, Standard::New, 11, 13},
    {"new 1:10,000 reversed", 10000, 420000, 410000, 150000, 140000, Standard::New, 45, 67},
    {"new 1:250,000 across the equator and the prime meridian", 250000, -30000, 30000, -20000, 20000,
     Standard::New, 11, 11},
    {"new 1:5000 west and south", 5000, -1000, -200, -900, -100, Standard::New, 8, 12},
    {"new 1:1,000,000 a wide strip", 1000000, 0, 648000, 0, 316800, Standard::New, 30, 22},
    {"old 1:10,000 reversed", 10000, 420000, 410000, 150000, 140000, Standard::Old, 45, 67},
    {"old 1:25,000 across the prime meridian", 25000, -5000, 5000, 100, 3000, Standard::Old, 23, 10},
    {"old 1:100,000 west and south", 100000, -40000, -1, -30000, -1, Standard::Old, 23, 26},
    {"old 1:500,000 one point", 500000, 421200, 421200, 136800, 136800, Standard::Old, 1, 1},
    {"old 1:50,000 a zero-width box on an edge", 50000, 411300, 411300, 130000, 140000, Standard::Old, 1, 18},
};

TEST(FrameGrid, LinesEqualTheEnumeration) {
  for (const auto& b : kGridBoxes) {
    SCOPED_TRACE(b.name);
    Collect r;
    EnumerateFrames(b.scale, b.long1, b.long2, b.lat1, b.lat2, b.standard, r);
    const FrameGrid grid(b.scale, b.long1, b.long2, b.lat1, b.lat2, b.standard);
    ASSERT_GT(r.lines.size(), 0u);
    EXPECT_EQ(grid.Columns(), b.columns);
    EXPECT_EQ(grid.Rows(), b.rows);
    EXPECT_EQ(grid.Count(), b.columns * b.rows);
    EXPECT_EQ(r.count, b.columns * b.rows);
    EXPECT_EQ(grid.Lines(), static_cast<std::int64_t>(r.lines.size()));
    EXPECT_EQ(grid.Columns() * grid.Rows(), grid.Lines());
    for (std::size_t k = 0; k < r.lines.size(); ++k) {
      const auto n = static_cast<std::int64_t>(k + 1);
      ASSERT_EQ(grid.Line(n), r.lines[k]) << "line " << n;
      char buf[frame::kMaxFrameLineLength];
      char* end = grid.WriteLine(buf, n);
      ASSERT_EQ(std::string_view(buf, static_cast<std::size_t>(end - buf)), r.lines[k]) << "line " << n;
    }
    // every range of lines, whole columns or cut inside them
    const auto total = static_cast<std::int64_t>(r.lines.size());
    const std::int64_t rows = grid.Rows();
    const std::pair<std::int64_t, std::int64_t> ranges[] = {
        {1, total}, {1, 1}, {total, total}, {2, total - 1}, {rows, rows + 1}, {rows + 1, 2 * rows}, {3, 2}};
    for (auto [first, last] : ranges) {
      if (first < 1 || last > total) continue;
      Collect e;
      grid.EmitLines(first, last, e);
      const std::vector<std::string> want(r.lines.begin() + (first - 1),
                                          r.lines.begin() + std::max(first - 1, last));
      EXPECT_EQ(e.lines, want) << first << ".." << last;
      EXPECT_EQ(e.count_calls, 0);
    }
  }
}

// The count is the 32-bit product of columns and rows; Lines() is not
// wrapped. A whole-globe box at 1:5000 stays below 2^31 lines.
TEST(FrameGrid, CountOfAWholeGlobeBox) {
  const FrameGrid grid(5000, -648000, 648000, -324000, 324000, Standard::New);
  EXPECT_EQ(grid.Columns(), 11520);
  EXPECT_EQ(grid.Rows(), 8640);
  EXPECT_EQ(grid.Lines(), 99532800);
  EXPECT_EQ(grid.Count(), 99532800);
  // the last line is reachable without the lines before it
  EXPECT_EQ(grid.Line(grid.Lines()).substr(0, std::to_string(grid.Lines()).size() + 2),
            std::to_string(grid.Lines()) + ": ");
}

// A box whose frame count leaves 32 bits: the count wraps, Lines() does not.
TEST(FrameGrid, CountBeyond32BitsWraps) {
  const FrameGrid grid(5000, -200000000, 200000000, -200000000, 200000000, Standard::New);
  EXPECT_EQ(grid.Columns(), 3555555);
  EXPECT_EQ(grid.Rows(), 5333333);
  EXPECT_EQ(grid.Lines(), 18962958814815);
  EXPECT_EQ(grid.Count(), 678202975);  // 18962958814815 modulo 2^32
  EXPECT_EQ(grid.Count(), static_cast<std::int32_t>(static_cast<std::uint32_t>(grid.Lines())));
  EXPECT_EQ(grid.Line(grid.Lines()).substr(0, std::to_string(grid.Lines()).size() + 2),
            std::to_string(grid.Lines()) + ": ");
}

}  // namespace
