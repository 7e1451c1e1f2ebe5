/*
 * Turns a coordinate box into a rectangle of frame indices and writes the text line for a running
 * number within it. The constructor fixes the unit, frame size and index origin that the other
 * methods read. A running number becomes indices, then edges, then a code and edge texts. CellAt
 * divides to reach a number directly, while EmitLines calls it once and then steps from cell to
 * cell.
 */
#include "frame/enumeration.h"

#include <charconv>
#include <cstring>
#include <utility>

#include "frame/angles.h"
#include "frame/int32.h"
#include "frame/new_standard.h"
#include "frame/old_standard.h"

namespace frame {
namespace {

using i32::Add;
using i32::Mul;
using i32::Rem;
using i32::Sub;

char* Append(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// The first and last index of the frames of size `size` that cover
// [low, high]; a high side exactly on a frame edge does not pull in the frame
// beyond it, unless that would leave no frame. Division truncates toward zero.
std::pair<std::int32_t, std::int32_t> IndexRange(std::int32_t low, std::int32_t high, std::int32_t size) {
  const std::int32_t first = i32::Div(low, size);
  std::int32_t last = i32::Div(high, size);
  // A box from 4176000 to 4177125 with size 1125 divides to 3712 and 3713; the remainder 0 drops
  // the second, leaving one frame. With low and high both 4176000 the indices are equal, so that
  // frame stays.
  if (Rem(high, size) == 0 && last > first) --last;
  return {first, last};
}

}  // namespace

FrameGrid::FrameGrid(std::int32_t scale, std::int32_t long1, std::int32_t long2, std::int32_t lat1,
                     std::int32_t lat2, Standard standard)
    : scale_(scale), standard_(standard) {
  const bool known = standard == Standard::New ? GetFrameSizeTenths(scale, w_, h_) : GetFrameSizeSeconds(scale, w_, h_);
  // IndexRange divides by these sizes, so they must be positive. Returning here leaves count,
  // columns and rows at 0, which CellAt and Lines take as an empty grid.
  if (!known || w_ <= 0 || h_ <= 0) {
    w_ = h_ = 0;
    return;
  }
  if (long2 < long1) std::swap(long1, long2);
  if (lat2 < lat1) std::swap(lat1, lat2);
  if (standard == Standard::New) {
    // The box arrives in seconds but the sizes are in tenths here; both need one unit before the
    // division.
    long1 = Mul(long1, 10);
    long2 = Mul(long2, 10);
    lat1 = Mul(lat1, 10);
    lat2 = Mul(lat2, 10);
  }
  const auto [c1, c2] = IndexRange(long1, long2, w_);
  const auto [r1, r2] = IndexRange(lat1, lat2, h_);
  c1_ = c1;
  r1_ = r1;
  count_ = Mul(Add(Sub(c2, c1), 1), Add(Sub(r2, r1), 1));
  columns_ = std::int64_t{c2} - c1 + 1;
  rows_ = std::int64_t{r2} - r1 + 1;
}

FrameGrid::Cell FrameGrid::CellAt(std::int64_t n) const {
  Cell cell{};
  if (rows_ == 0) return cell;
  const std::int64_t k = n - 1;
  cell.column = i32::Wrap(c1_ + k / rows_);
  cell.row = i32::Wrap(r1_ + k % rows_);
  cell.west = Mul(cell.column, w_);
  cell.east = Add(cell.west, w_);
  cell.south = Mul(cell.row, h_);
  cell.north = Add(cell.south, h_);
  return cell;
}

char* FrameGrid::WriteCode(char* out, const Cell& cell) const {
  // The code of the frame's centre; the halves truncate (1125 / 2 = 562).
  const std::int32_t x = Add(cell.west, w_ / 2);
  const std::int32_t y = Add(cell.south, h_ / 2);
  return standard_ == Standard::New ? WriteNewFrameCodeTenths(out, scale_, x, y) : WriteOldFrameCode(out, scale_, x, y);
}

char* FrameGrid::WriteEdge(char* out, std::int32_t edge) const {
  return standard_ == Standard::New ? WriteTenthsDms(out, edge) : WriteSecondsDms(out, edge);
}

char* FrameGrid::WriteLine(char* out, std::int64_t n) const {
  const Cell cell = CellAt(n);
  // Twenty characters hold a sign and 19 digits, enough for a 64-bit value, so the error code is
  // not checked.
  out = std::to_chars(out, out + 20, n).ptr;
  out = Append(out, ": ");
  out = WriteCode(out, cell);
  out = Append(out, ", ");
  out = WriteEdge(out, cell.west);
  out = Append(out, ", ");
  out = WriteEdge(out, cell.east);
  out = Append(out, ", ");
  out = WriteEdge(out, cell.south);
  out = Append(out, ", ");
  return WriteEdge(out, cell.north);
}

std::string FrameGrid::Line(std::int64_t n) const {
  char buffer[kMaxFrameLineLength];
  return std::string(buffer, WriteLine(buffer, n));
}

void FrameGrid::EmitLines(std::int64_t first, std::int64_t last, FrameReceiver& receiver) const {
  // An empty grid has Lines() 0, so the clamped range is empty and the method returns before the
  // remainder by rows_ below.
  if (first < 1) first = 1;
  if (last > Lines()) last = Lines();
  if (first > last) return;
  char line[kMaxFrameLineLength];
  // ", west, east, " of the current column, formatted once per column.
  char column_text[2 * kMaxDmsTextLength + 8];
  std::size_t column_length = 0;
  Cell cell = CellAt(first);
  std::int64_t row_in_column = (first - 1) % rows_;
  // The range may start in mid-column, so the first pass formats the column text whatever its row.
  bool new_column = true;
  for (std::int64_t n = first;; ++n) {
    if (new_column) {
      char* p = Append(column_text, ", ");
      p = WriteEdge(p, cell.west);
      p = Append(p, ", ");
      p = WriteEdge(p, cell.east);
      p = Append(p, ", ");
      column_length = static_cast<std::size_t>(p - column_text);
      new_column = false;
    }
    char* out = std::to_chars(line, line + 20, n).ptr;
    out = Append(out, ": ");
    out = WriteCode(out, cell);
    out = Append(out, std::string_view(column_text, column_length));
    out = WriteEdge(out, cell.south);
    out = Append(out, ", ");
    out = WriteEdge(out, cell.north);
    // The view points into a buffer that the next pass overwrites, so a receiver that keeps the
    // text must copy it.
    receiver.Line(std::string_view(line, static_cast<std::size_t>(out - line)));
    if (n == last) break;
    // Next row north, or the southernmost row of the next column east: the
    // same cell as CellAt(n + 1), without its divisions.
    if (++row_in_column == rows_) {
      row_in_column = 0;
      cell.column = Add(cell.column, 1);
      cell.row = r1_;
      cell.west = Mul(cell.column, w_);
      cell.east = Add(cell.west, w_);
      new_column = true;
    } else {
      cell.row = Add(cell.row, 1);
    }
    cell.south = Mul(cell.row, h_);
    cell.north = Add(cell.south, h_);
  }
}

void EnumerateFrames(std::int32_t scale, std::int32_t long1, std::int32_t long2, std::int32_t lat1, std::int32_t lat2,
                     Standard standard, FrameReceiver& receiver) {
  const FrameGrid grid(scale, long1, long2, lat1, lat2, standard);
  receiver.Count(grid.Count());
  if (grid.Count() == 0) return;
  // Lines() sets the end because the reported count may have wrapped, even to a negative number.
  grid.EmitLines(1, grid.Lines(), receiver);
}

}  // namespace frame
