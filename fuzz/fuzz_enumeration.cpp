// EnumerateFrames and FrameGrid on fuzzed boxes. For every box the grid's
// columns, rows and count follow from the box by truncating division, and
// any line the grid writes fits its stated room. For boxes of at most
// kMaxLines frames the enumeration is run whole: the count comes once, before
// the lines, and equals the number of lines; the lines are numbered 1, 2, ...
// and equal FrameGrid::Line(n) and EmitLines over any sub-range; each line's
// edges are those of its cell, the cells running column by column from the
// west and within a column from the south; and inside 0 to 180 degrees east
// and 0 to 88 degrees north each line's code decodes to the line's own frame.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/angles.h"
#include "frame/enumeration.h"
#include "frame/int32.h"
#include "frame/new_standard.h"
#include "frame/old_standard.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr std::int64_t kMaxLines = 1500;

class Collect final : public frame::FrameReceiver {
 public:
  void Count(std::int32_t count) override {
    FUZZ_CHECK(counts == 0 && lines.empty());
    ++counts;
    count_value = count;
  }
  void Line(std::string_view line) override {
    FUZZ_CHECK(counts == 1);
    lines.emplace_back(line);
  }
  int counts = 0;
  std::int32_t count_value = -1;
  std::vector<std::string> lines;
};

// First and last index of the frames that cover [low, high], as the grid
// defines them, in 64-bit arithmetic.
std::pair<std::int64_t, std::int64_t> Indices(std::int64_t low, std::int64_t high, std::int64_t size) {
  const std::int64_t first = low / size;
  std::int64_t last = high / size;
  if (high % size == 0 && last > first) --last;
  return {first, last};
}

std::string Edge(frame::Standard standard, std::int32_t v) {
  return standard == frame::Standard::New ? frame::TenthsToDmsText(v) : frame::SecondsToDmsText(v);
}

std::string WrittenLine(const frame::FrameGrid& grid, std::int64_t n) {
  const auto buffer = std::make_unique<char[]>(frame::kMaxFrameLineLength);  // overruns show
  char* end = grid.WriteLine(buffer.get(), n);
  FUZZ_CHECK(end > buffer.get() && static_cast<std::size_t>(end - buffer.get()) <= frame::kMaxFrameLineLength);
  return std::string(buffer.get(), end);
}

// Splits "n: code, west, east, south, north" from the right, since only the
// code may hold odd characters.
struct Parsed {
  std::string number, code, edge[4];
};
Parsed Split(const std::string& line) {
  Parsed p;
  std::string rest = line;
  for (int k = 3; k >= 0; --k) {
    const std::size_t at = rest.rfind(", ");
    FUZZ_CHECK(at != std::string::npos);
    p.edge[k] = rest.substr(at + 2);
    rest.resize(at);
  }
  const std::size_t colon = rest.find(": ");
  FUZZ_CHECK(colon != std::string::npos);
  p.number = rest.substr(0, colon);
  p.code = rest.substr(colon + 2);
  return p;
}

void CheckLines(const frame::FrameGrid& grid, const Collect& got, frame::Standard standard,
                std::int64_t first_column, std::int64_t first_row) {
  const std::int32_t w = grid.Width(), h = grid.Height();
  const std::int64_t rows = grid.Rows();
  for (std::size_t k = 0; k < got.lines.size(); ++k) {
    const auto n = static_cast<std::int64_t>(k) + 1;
    const std::string& line = got.lines[k];
    FUZZ_CHECK(line == grid.Line(n));
    FUZZ_CHECK(line == WrittenLine(grid, n));
    const Parsed p = Split(line);
    FUZZ_CHECK(p.number == std::to_string(n));

    const std::int64_t column = first_column + (n - 1) / rows;
    const std::int64_t row = first_row + (n - 1) % rows;
    const std::int64_t west = column * w, south = row * h;
    const frame::FrameGrid::Cell cell = grid.CellAt(n);
    FUZZ_CHECK(cell.column == frame::i32::Wrap(column) && cell.row == frame::i32::Wrap(row));
    FUZZ_CHECK(cell.west == frame::i32::Wrap(west) && cell.south == frame::i32::Wrap(south));
    FUZZ_CHECK(p.edge[0] == Edge(standard, cell.west) && p.edge[1] == Edge(standard, frame::i32::Add(cell.west, w)));
    FUZZ_CHECK(p.edge[2] == Edge(standard, cell.south) && p.edge[3] == Edge(standard, frame::i32::Add(cell.south, h)));

    // Inside the covered area the code names this very frame.
    const std::int64_t unit = standard == frame::Standard::New ? 10 : 1;
    if (west >= 0 && west + w <= 180 * 3600 * unit && south >= 0 && south + h <= 88 * 3600 * unit) {
      if (standard == frame::Standard::New) {
        const frame::FrameRange f = frame::ParseNewFrameCode(p.code);
        const std::int64_t to_tenths = f.Scale == 5000 ? 1 : 10;
        FUZZ_CHECK(f.Scale == grid.Scale());
        FUZZ_CHECK(f.Long1 * to_tenths == west && f.Long2 * to_tenths == west + w);
        FUZZ_CHECK(f.Lat1 * to_tenths == south && f.Lat2 * to_tenths == south + h);
      } else {
        const frame::FrameRange f = frame::ParseOldFrameCode(p.code);
        FUZZ_CHECK(f == (frame::FrameRange{grid.Scale(), static_cast<std::int32_t>(west),
                                           static_cast<std::int32_t>(west + w), static_cast<std::int32_t>(south),
                                           static_cast<std::int32_t>(south + h)}));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes in(data, size);
  const std::uint8_t pick = in.Byte();
  const std::uint8_t flags = in.Byte();
  const std::int32_t raw_scale = in.I32();
  const std::int32_t scale = pick < 224 ? fuzz::kScales[pick % 8] : raw_scale;
  const frame::Standard standard = (flags & 1) != 0 ? frame::Standard::Old : frame::Standard::New;
  const bool bounded = (flags & 2) == 0;

  std::int32_t long1 = in.I32(), lat1 = in.I32();
  std::int32_t long2 = 0, lat2 = 0;
  if (bounded) {
    // A box a few frames across near a point inside the covered area.
    long1 = static_cast<std::int32_t>((std::int64_t{long1} % (200 * 3600) + 200 * 3600) % (200 * 3600)) - 10 * 3600;
    lat1 = static_cast<std::int32_t>((std::int64_t{lat1} % (100 * 3600) + 100 * 3600) % (100 * 3600)) - 5 * 3600;
    long2 = long1 + in.I16() / 16;
    lat2 = lat1 + in.I16() / 16;
  } else {
    long2 = in.I32();
    lat2 = in.I32();
  }

  const frame::FrameGrid grid(scale, long1, long2, lat1, lat2, standard);

  // The grid against its definition.
  std::int32_t w = 0, h = 0;
  const bool known = standard == frame::Standard::New ? frame::GetFrameSizeTenths(scale, w, h)
                                                      : frame::GetFrameSizeSeconds(scale, w, h);
  if (!known) {
    FUZZ_CHECK(grid.Count() == 0 && grid.Lines() == 0);
  } else {
    FUZZ_CHECK(grid.Width() == w && grid.Height() == h);
    const std::int64_t unit = standard == frame::Standard::New ? 10 : 1;
    std::int64_t west = std::min(long1, long2), east = std::max(long1, long2);
    std::int64_t south = std::min(lat1, lat2), north = std::max(lat1, lat2);
    const bool fits = [&] {
      for (const std::int64_t v : {west, east, south, north}) {
        if (v * unit < INT32_MIN || v * unit > INT32_MAX) return false;
      }
      return true;
    }();
    if (fits) {
      west *= unit, east *= unit, south *= unit, north *= unit;
      const auto [c1, c2] = Indices(west, east, w);
      const auto [r1, r2] = Indices(south, north, h);
      FUZZ_CHECK(grid.Columns() == c2 - c1 + 1 && grid.Rows() == r2 - r1 + 1);
      FUZZ_CHECK(grid.Count() == frame::i32::Wrap(grid.Columns() * grid.Rows()));
      FUZZ_CHECK(grid.Lines() == (grid.Count() == 0 ? 0 : grid.Columns() * grid.Rows()));
      // The first cell holds the box's south-west corner (for a corner on
      // the positive side; truncation moves negative ones toward zero).
      if (grid.Lines() > 0) {
        const frame::FrameGrid::Cell first = grid.CellAt(1);
        FUZZ_CHECK(first.column == c1 && first.row == r1);
        if (west >= 0 && south >= 0) {
          FUZZ_CHECK(first.west <= west && west < std::int64_t{first.west} + w);
          FUZZ_CHECK(first.south <= south && south < std::int64_t{first.south} + h);
        }
      }
      if (grid.Lines() > 0 && grid.Lines() <= kMaxLines) {
        Collect got;
        frame::EnumerateFrames(scale, long1, long2, lat1, lat2, standard, got);
        FUZZ_CHECK(got.counts == 1);
        FUZZ_CHECK(got.count_value == grid.Count());
        FUZZ_CHECK(static_cast<std::int64_t>(got.lines.size()) == grid.Lines());
        CheckLines(grid, got, standard, c1, r1);

        // Any sub-range gives the same lines.
        const std::int64_t lines = grid.Lines();
        const std::int64_t a = 1 + static_cast<std::int64_t>(in.U32() % static_cast<std::uint32_t>(lines));
        const std::int64_t b = a + static_cast<std::int64_t>(in.U32() % static_cast<std::uint32_t>(lines - a + 1));
        Collect part;
        part.counts = 1;
        grid.EmitLines(a, b, part);
        FUZZ_CHECK(static_cast<std::int64_t>(part.lines.size()) == b - a + 1);
        for (std::int64_t n = a; n <= b; ++n) {
          FUZZ_CHECK(part.lines[static_cast<std::size_t>(n - a)] == got.lines[static_cast<std::size_t>(n - 1)]);
        }
      }
    }
  }

  // Any grid, however large: its first, last and a middle line are written
  // within their room.
  if (grid.Lines() > 0) {
    FUZZ_CHECK(grid.Line(1) == WrittenLine(grid, 1));
    WrittenLine(grid, grid.Lines());
    WrittenLine(grid, 1 + grid.Lines() / 2);
  }
  Collect refused;
  if (!known) {
    frame::EnumerateFrames(scale, long1, long2, lat1, lat2, standard, refused);
    FUZZ_CHECK(refused.counts == 1 && refused.count_value == 0 && refused.lines.empty());
  }
  return 0;
}
