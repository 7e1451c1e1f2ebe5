// Properties over the whole covered area (0 to 180 E, 0 to 88 N) at every
// scale of both standards, on random points and on points at and beside
// frame edges:
//  - the decoded frame of a point's code has the scale's size and holds the
//    point, its west and south edges included, its east and north excluded;
//  - the seconds and the tenths encoder agree;
//  - every line of an enumeration decodes back to the edges it shows, and the
//    lines are numbered 1 to the count;
//  - FrameGrid gives the enumeration's lines from their running numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/angles.h"
#include "frame/enumeration.h"
#include "frame/new_standard.h"
#include "frame/old_standard.h"
#include "tests/frame/failures.h"

#include "code_cases.h"

namespace {

using frame::FrameRange;
using frame::Standard;

constexpr std::int32_t kEastSeconds = 180 * 3600;  // 180 E
constexpr std::int32_t kNorthSeconds = 88 * 3600;  // 88 N

using code_cases::kNewScales;
using code_cases::kOldScales;

// Each standard with its scales.
struct StandardScales {
  Standard standard;
  std::span<const std::int32_t> scales;
};
constexpr StandardScales kStandards[] = {{Standard::New, kNewScales}, {Standard::Old, kOldScales}};

using frame_tests::Failures;

struct Size {
  std::int32_t w, h;
};

// The frame size in the unit of the check: tenths for the new standard,
// seconds for the old.
Size SizeOf(Standard standard, std::int32_t scale) {
  Size s{0, 0};
  const bool ok = standard == Standard::New ? frame::GetFrameSizeTenths(scale, s.w, s.h)
                                            : frame::GetFrameSizeSeconds(scale, s.w, s.h);
  EXPECT_TRUE(ok) << scale;
  return s;
}

// A new-standard range in tenths, whatever unit the decoder used.
FrameRange InTenths(FrameRange r) {
  if (r.Scale != 5000) {
    r.Long1 *= 10;
    r.Long2 *= 10;
    r.Lat1 *= 10;
    r.Lat2 *= 10;
  }
  return r;
}

std::string Describe(std::string_view code, const FrameRange& r) {
  std::ostringstream s;
  s << '"' << code << "\" -> {" << r.Scale << ", " << r.Long1 << ", " << r.Long2 << ", " << r.Lat1 << ", " << r.Lat2
    << "}";
  return s.str();
}

// The decoded frame of `code` has `scale`, the size `size` and holds (x, y);
// all in one unit.
void CheckFrame(Failures& f, std::string_view code, const FrameRange& r, std::int32_t scale, Size size,
                std::int32_t x, std::int32_t y) {
  if (r.Scale != scale || r.Long2 - r.Long1 != size.w || r.Lat2 - r.Lat1 != size.h || x < r.Long1 ||
      x >= r.Long2 || y < r.Lat1 || y >= r.Lat2) {
    std::ostringstream s;
    s << "scale " << scale << " point (" << x << ", " << y << "): " << Describe(code, r);
    f.Add(s.str());
  }
}

// Points of one axis for one scale: random ones from 0 to `end` (included),
// and the points one unit before, on and after random frame edges. With
// `edge_unit` 10 (seconds while the frames are measured in tenths) the
// neighbours of a half-second edge are the whole seconds either side.
std::vector<std::int32_t> AxisPoints(std::mt19937& rng, std::int32_t end, std::int32_t size, std::int32_t edge_unit,
                                     int random_count, int edge_count) {
  std::vector<std::int32_t> v;
  std::uniform_int_distribution<std::int32_t> any(0, end);
  for (int k = 0; k < random_count; ++k) v.push_back(any(rng));
  std::uniform_int_distribution<std::int32_t> index(0, static_cast<std::int32_t>(std::int64_t{end} * edge_unit / size));
  for (int k = 0; k < edge_count; ++k) {
    const std::int32_t edge = index(rng) * size / edge_unit;  // on or just below the edge
    for (std::int32_t p : {edge - 1, edge, edge + 1, edge + 2}) {
      if (p >= 0 && p <= end) v.push_back(p);
    }
  }
  v.push_back(0);
  v.push_back(end);
  return v;
}

// Calls check(x, y) for every x, each with a y that a scattered walk of ys
// picks (so that edge and random points mix); with `same_index` also with
// the y of the same index first. The shorter list wraps.
template <class Check>
void ForEachPoint(const std::vector<std::int32_t>& xs, const std::vector<std::int32_t>& ys, bool same_index,
                  Check check) {
  for (std::size_t k = 0; k < xs.size() || k < ys.size(); ++k) {
    const std::int32_t x = xs[k % xs.size()];
    if (same_index) check(x, ys[k % ys.size()]);
    check(x, ys[(k * 7919 + 13) % ys.size()]);
  }
}

constexpr int kRandomPoints = 20000;
constexpr int kEdgePoints = 4000;

// ---- encode, then decode ----

TEST(NewStandardProperty, DecodedFrameHoldsThePointInTenths) {
  std::mt19937 rng(101);
  for (std::int32_t scale : kNewScales) {
    SCOPED_TRACE(scale);
    Failures f;
    const Size size = SizeOf(Standard::New, scale);
    const auto xs = AxisPoints(rng, kEastSeconds * 10, size.w, 1, kRandomPoints, kEdgePoints);
    const auto ys = AxisPoints(rng, kNorthSeconds * 10, size.h, 1, kRandomPoints, kEdgePoints);
    ForEachPoint(xs, ys, true, [&](std::int32_t x, std::int32_t y) {
      const std::string code = frame::NewFrameCodeTenths(scale, x, y);
      CheckFrame(f, code, InTenths(frame::ParseNewFrameCode(code)), scale, size, x, y);
    });
  }
}

TEST(NewStandardProperty, DecodedFrameHoldsThePointInSeconds) {
  std::mt19937 rng(202);
  for (std::int32_t scale : kNewScales) {
    SCOPED_TRACE(scale);
    Failures f;
    const Size size = SizeOf(Standard::New, scale);
    // edges in tenths, points in whole seconds: 1:5000 edges on half seconds
    const auto xs = AxisPoints(rng, kEastSeconds, size.w, 10, kRandomPoints, kEdgePoints);
    const auto ys = AxisPoints(rng, kNorthSeconds, size.h, 10, kRandomPoints, kEdgePoints);
    ForEachPoint(xs, ys, false, [&](std::int32_t x, std::int32_t y) {
      const std::string code = frame::NewFrameCode(scale, x, y);
      CheckFrame(f, code, InTenths(frame::ParseNewFrameCode(code)), scale, size, 10 * x, 10 * y);
    });
  }
}

TEST(OldStandardProperty, DecodedFrameHoldsThePoint) {
  std::mt19937 rng(303);
  for (std::int32_t scale : kOldScales) {
    SCOPED_TRACE(scale);
    Failures f;
    const Size size = SizeOf(Standard::Old, scale);
    const auto xs = AxisPoints(rng, kEastSeconds, size.w, 1, kRandomPoints, kEdgePoints);
    const auto ys = AxisPoints(rng, kNorthSeconds, size.h, 1, kRandomPoints, kEdgePoints);
    ForEachPoint(xs, ys, true, [&](std::int32_t x, std::int32_t y) {
      const std::string code = frame::OldFrameCode(scale, x, y);
      CheckFrame(f, code, frame::ParseOldFrameCode(code), scale, size, x, y);
    });
  }
}

// The seconds encoder is the tenths encoder at ten times the point, also for
// negative coordinates and far outside the covered area.
TEST(NewStandardProperty, SecondsEncoderEqualsTenthsEncoder) {
  std::mt19937 rng(404);
  std::uniform_int_distribution<std::int32_t> covered_x(0, kEastSeconds), covered_y(0, kNorthSeconds);
  std::uniform_int_distribution<std::int32_t> any(-214748364, 214748364);
  for (std::int32_t scale : kNewScales) {
    SCOPED_TRACE(scale);
    Failures f;
    for (int k = 0; k < 20000; ++k) {
      const bool far = k % 4 == 0;
      const std::int32_t x = far ? any(rng) : covered_x(rng);
      const std::int32_t y = far ? any(rng) : covered_y(rng);
      const std::string s = frame::NewFrameCode(scale, x, y);
      const std::string t = frame::NewFrameCodeTenths(scale, 10 * x, 10 * y);
      if (s != t) f.Add("(" + std::to_string(x) + ", " + std::to_string(y) + "): " + s + " vs " + t);
    }
  }
}

// ---- enumeration ----

class Collect : public frame::FrameReceiver {
 public:
  void Count(std::int32_t count) override { this->count = count; }
  void Line(std::string_view line) override { lines.emplace_back(line); }
  std::int32_t count = -1;
  std::vector<std::string> lines;
};

struct ParsedLine {
  bool ok = false;
  long long number = 0;
  std::string code;
  std::string edges[4];
};

// "n: code, west, east, south, north"
ParsedLine ParseLine(std::string_view line) {
  ParsedLine p;
  const std::size_t colon = line.find(": ");
  if (colon == std::string_view::npos || colon == 0) return p;
  for (char c : line.substr(0, colon)) {
    if (c < '0' || c > '9') return p;
    p.number = p.number * 10 + (c - '0');
  }
  std::string_view rest = line.substr(colon + 2);
  std::string_view fields[5];
  for (int k = 0; k < 5; ++k) {
    const std::size_t comma = rest.find(", ");
    if ((comma == std::string_view::npos) != (k == 4)) return p;
    fields[k] = rest.substr(0, comma);
    if (k < 4) rest = rest.substr(comma + 2);
  }
  p.code = fields[0];
  for (int k = 0; k < 4; ++k) p.edges[k] = fields[k + 1];
  p.ok = true;
  return p;
}

struct Box {
  std::int32_t long1, long2, lat1, lat2;  // seconds, either order
};

// Boxes of up to about 40 x 40 frames inside the covered area: random ones,
// ones with sides exactly on frame edges, one unit beside them, zero-width
// and reversed.
std::vector<Box> BoxesFor(std::mt19937& rng, Standard standard, std::int32_t scale) {
  const Size size = SizeOf(standard, scale);
  const std::int32_t unit = standard == Standard::New ? 10 : 1;  // units per second
  const std::int32_t max_w = std::min(40 * size.w / unit, kEastSeconds / 2);
  const std::int32_t max_h = std::min(40 * size.h / unit, kNorthSeconds / 2);
  std::uniform_int_distribution<std::int32_t> west(0, kEastSeconds - max_w), south(0, kNorthSeconds - max_h);
  std::uniform_int_distribution<std::int32_t> width(0, max_w), height(0, max_h);
  std::vector<Box> boxes;
  for (int k = 0; k < 8; ++k) {
    const std::int32_t x = west(rng), y = south(rng);
    boxes.push_back({x, x + width(rng), y, y + height(rng)});
  }
  for (int k = 0; k < 4; ++k) {
    // sides on edges (in whole seconds; at 1:5000 new every second column edge)
    const std::int32_t step_w = size.w % unit == 0 ? size.w / unit : 2 * size.w / unit;
    const std::int32_t step_h = size.h % unit == 0 ? size.h / unit : 2 * size.h / unit;
    std::uniform_int_distribution<std::int32_t> columns(0, max_w / step_w), rows(0, max_h / step_h);
    const std::int32_t x = west(rng) / step_w * step_w, y = south(rng) / step_h * step_h;
    const std::int32_t e = x + columns(rng) * step_w, n = y + rows(rng) * step_h;
    const std::int32_t dx = k == 1 ? 1 : k == 2 ? -1 : 0, dy = k == 3 ? 1 : k == 2 ? -1 : 0;
    boxes.push_back({x, std::max(x, e + dx), y, std::max(y, n + dy)});
  }
  const Box b = boxes[0];
  boxes.push_back({b.long2, b.long1, b.lat2, b.lat1});  // reversed
  boxes.push_back({b.long1, b.long1, b.lat1, b.lat2});  // zero width
  return boxes;
}

// Every line decodes back to the edges it shows, the lines are numbered 1 to
// the count, the first frame holds the box's south-west corner and the last
// its north-east corner (an east or north side on an edge pulls in no frame
// beyond it).
void CheckEnumeration(Failures& f, Standard standard, std::int32_t scale, const Box& box) {
  Collect r;
  frame::EnumerateFrames(scale, box.long1, box.long2, box.lat1, box.lat2, standard, r);
  std::ostringstream where;
  where << "scale " << scale << " box " << box.long1 << ".." << box.long2 << " x " << box.lat1 << ".." << box.lat2
        << ": ";
  if (r.count != static_cast<std::int32_t>(r.lines.size()) || r.lines.empty()) {
    f.Add(where.str() + "count " + std::to_string(r.count) + ", " + std::to_string(r.lines.size()) + " lines");
    return;
  }
  const Size size = SizeOf(standard, scale);
  std::vector<FrameRange> ranges;
  for (std::size_t k = 0; k < r.lines.size(); ++k) {
    const ParsedLine p = ParseLine(r.lines[k]);
    if (!p.ok || p.number != static_cast<long long>(k + 1)) {
      f.Add(where.str() + "line " + std::to_string(k + 1) + " is \"" + r.lines[k] + "\"");
      continue;
    }
    FrameRange range = standard == Standard::New ? InTenths(frame::ParseNewFrameCode(p.code))
                                                 : frame::ParseOldFrameCode(p.code);
    const std::int32_t edges[4] = {range.Long1, range.Long2, range.Lat1, range.Lat2};
    bool same = range.Scale == scale && range.Long2 - range.Long1 == size.w && range.Lat2 - range.Lat1 == size.h;
    for (int e = 0; e < 4; ++e) {
      const std::string text =
          standard == Standard::New ? frame::TenthsToDmsText(edges[e]) : frame::SecondsToDmsText(edges[e]);
      same = same && text == p.edges[e];
    }
    if (!same) f.Add(where.str() + "\"" + r.lines[k] + "\" but " + Describe(p.code, range));
    ranges.push_back(range);
  }
  if (ranges.empty()) return;
  const std::int32_t unit = standard == Standard::New ? 10 : 1;
  const std::int32_t west = std::min(box.long1, box.long2) * unit, east = std::max(box.long1, box.long2) * unit;
  const std::int32_t south = std::min(box.lat1, box.lat2) * unit, north = std::max(box.lat1, box.lat2) * unit;
  const FrameRange& first = ranges.front();
  const FrameRange& last = ranges.back();
  const bool sw = first.Long1 <= west && west < first.Long2 && first.Lat1 <= south && south < first.Lat2;
  const bool ne = last.Long1 <= east && east <= last.Long2 && (east == west || east > last.Long1) &&
                  last.Lat1 <= north && north <= last.Lat2 && (north == south || north > last.Lat1);
  if (!sw || !ne) f.Add(where.str() + "first " + r.lines.front() + ", last " + r.lines.back());
}

TEST(EnumerationProperty, LinesDecodeToTheirEdges) {
  std::mt19937 rng(505);
  for (const auto& [standard, scales] : kStandards) {
    for (std::int32_t scale : scales) {
      SCOPED_TRACE(testing::Message() << (standard == Standard::New ? "new " : "old ") << scale);
      Failures f;
      for (const Box& box : BoxesFor(rng, standard, scale)) CheckEnumeration(f, standard, scale, box);
    }
  }
}

// FrameGrid::Line(n) is line n of the enumeration, and EmitLines gives any
// run of lines; also for boxes west or south of the covered area.
TEST(EnumerationProperty, FrameGridMatchesTheEnumeration) {
  std::mt19937 rng(606);
  for (const auto& [standard, scales] : kStandards) {
    for (std::int32_t scale : scales) {
      SCOPED_TRACE(testing::Message() << (standard == Standard::New ? "new " : "old ") << scale);
      std::vector<Box> boxes = BoxesFor(rng, standard, scale);
      for (std::size_t k = 0, n = boxes.size(); k < n; ++k) {
        const Box b = boxes[k];
        boxes.push_back({-b.long1, -b.long2, b.lat1, b.lat2});
        boxes.push_back({b.long1, b.long2, -b.lat2, -b.lat1});
        // the same size across both zero lines
        const std::int32_t dx = b.long2 - b.long1, dy = b.lat2 - b.lat1;
        boxes.push_back({-(dx / 2), dx - dx / 2, dy / 3 - dy, dy / 3});
      }
      Failures f;
      for (const Box& b : boxes) {
        Collect r;
        frame::EnumerateFrames(scale, b.long1, b.long2, b.lat1, b.lat2, standard, r);
        const frame::FrameGrid grid(scale, b.long1, b.long2, b.lat1, b.lat2, standard);
        const auto total = static_cast<std::int64_t>(r.lines.size());
        if (grid.Count() != static_cast<std::int32_t>(total) || r.count != grid.Count() || grid.Lines() != total) {
          f.Add("grid count " + std::to_string(grid.Count()) + ", enumeration count " + std::to_string(r.count) +
                ", lines " + std::to_string(total));
          continue;
        }
        if (total == 0) continue;
        std::uniform_int_distribution<std::int64_t> line(1, total);
        for (int k = 0; k < 20; ++k) {
          const std::int64_t n = k == 0 ? 1 : k == 1 ? total : line(rng);
          const auto at = static_cast<std::size_t>(n - 1);
          if (grid.Line(n) != r.lines[at]) f.Add(grid.Line(n) + " vs " + r.lines[at]);
        }
        std::int64_t from = line(rng), to = line(rng);
        if (from > to) std::swap(from, to);
        Collect e;
        grid.EmitLines(from, to, e);
        const std::vector<std::string> want(r.lines.begin() + (from - 1), r.lines.begin() + to);
        if (e.lines != want) f.Add("EmitLines(" + std::to_string(from) + ", " + std::to_string(to) + ") differs");
      }
    }
  }
}

}  // namespace
