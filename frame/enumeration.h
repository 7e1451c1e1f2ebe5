// The frames of one scale that cover a longitude/latitude box, counted and
// listed one line per frame:
//   "1: K50H192065, 116/0/0, 116/1/52.5, 40/0/0, 40/1/15"
// (running number, code, west, east, south and north edge). The list runs
// column by column from the west, and within a column from the south.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace frame {

enum class Standard { New, Old };

// Takes what EnumerateFrames finds: the count once, then each line in order.
// An exception thrown from Line ends the enumeration there.
class FrameReceiver {
 public:
  virtual ~FrameReceiver() = default;
  virtual void Count(std::int32_t count) = 0;
  virtual void Line(std::string_view line) = 0;
};

// The box's longitudes and latitudes are in seconds, each pair in either
// order. A scale that the standard's size table does not list gives the count
// 0 and no line (so 1:5000 with the old standard). The new standard works in
// tenths throughout, the old in seconds. An east or north side on a frame edge
// does not pull in the frame beyond it.
void EnumerateFrames(std::int32_t scale, std::int32_t long1, std::int32_t long2, std::int32_t lat1,
                     std::int32_t lat2, Standard standard, FrameReceiver& receiver);

// The longest line a grid can give.
inline constexpr std::size_t kMaxFrameLineLength = 192;

// The same frames as a grid that gives any line from its running number
// without going through the lines before it. EnumerateFrames and FrameGrid
// share this code, so FrameGrid::Line(n) is the n-th line EnumerateFrames
// gives.
class FrameGrid {
 public:
  // An empty grid: count 0.
  FrameGrid() = default;
  FrameGrid(std::int32_t scale, std::int32_t long1, std::int32_t long2, std::int32_t lat1,
            std::int32_t lat2, Standard standard);

  // The count as EnumerateFrames reports it: the signed 32-bit product of
  // columns and rows (0 for a refused scale).
  std::int32_t Count() const { return count_; }
  // The number of lines the lists really hold: columns x rows, unwrapped; 0
  // for a refused scale.
  std::int64_t Lines() const { return count_ == 0 ? 0 : columns_ * rows_; }

  std::int32_t Scale() const { return scale_; }
  Standard GetStandard() const { return standard_; }
  // Frame size in the grid's unit (tenths for the new standard, seconds for
  // the old).
  std::int32_t Width() const { return w_; }
  std::int32_t Height() const { return h_; }
  std::int64_t Columns() const { return columns_; }
  std::int64_t Rows() const { return rows_; }

  // The frame of line n (1 to Lines()): its column and row index and edges in
  // the grid's unit.
  struct Cell {
    std::int32_t column;
    std::int32_t row;
    std::int32_t west, east, south, north;
  };
  Cell CellAt(std::int64_t n) const;

  // Line n (1 to Lines()) written to `out` (room for kMaxFrameLineLength
  // bytes); returns the end. No allocation.
  char* WriteLine(char* out, std::int64_t n) const;
  std::string Line(std::int64_t n) const;
  // The code alone of line n, and an edge as the list shows it.
  char* WriteCode(char* out, const Cell& cell) const;
  char* WriteEdge(char* out, std::int32_t edge) const;

  // Lines `first` to `last` (1-based, inclusive), in order, to
  // receiver.Line (Count is not called); a column's edge texts are formatted
  // once per column. An exception from Line ends it there.
  void EmitLines(std::int64_t first, std::int64_t last, FrameReceiver& receiver) const;

 private:
  std::int32_t scale_ = 0;
  Standard standard_ = Standard::New;
  std::int32_t w_ = 0, h_ = 0;
  std::int32_t c1_ = 0, r1_ = 0;
  std::int64_t columns_ = 0, rows_ = 0;
  std::int32_t count_ = 0;

  std::int32_t Edge(std::int32_t index, std::int32_t size) const;
};

}  // namespace frame
