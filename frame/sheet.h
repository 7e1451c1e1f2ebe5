// The strict sheet toolkit: the sheets of the national series, both
// standards, every scale from 1:1,000,000 to 1:500, as values.
//
// Where the window's parsers read any text, the toolkit accepts exactly the
// codes of real sheets and says why it refuses anything else. Its domain is the
// series: 0 to 180 degrees east, 0 to 88 degrees north.
//
// Unit: every angle is a signed 32-bit count of eighths of an arc-second
// (1 second = 8 units, 1 degree = 28800). Every sheet edge of every scale is a
// whole number of units (the smallest sheet, 1:500, is 9.375" x 6.25" = 75 x 50
// units), and the whole domain (180 degrees = 5,184,000 units) fits with room.
//
// A sheet is its standard, its scale and its place in the series' grid of that
// scale: `column` counts sheets eastward from 0 degrees, `row` counts them
// northward from the equator, both from 0. Its edges are column x width and
// row x height; neighbours, parents and the other standard's code follow from
// that.
//
// New standard scales (letter): 1:1,000,000 (read as the 1:1,000,000 code
// alone or with letter "A" and row and column 001, written with them),
// 500000 B, 250000 C, 100000 D, 50000 E, 25000 F, 10000 G, 5000 H, 2000 I
// (37.5" x 25", three-digit row and column), 1000 J (18.75" x 12.5") and 500 K
// (9.375" x 6.25"); 1:1000 and 1:500 codes have four-digit row and column. Old standard scales: 1:1,000,000 "J-50",
// 500000 "J-50-A" (A-D), 250000 "J-50-(1)" (1-16), 100000 "J-50-1" (1-144),
// 50000 "J-50-1-A" (A-D), 25000 "J-50-1-A-1" (1-4), 10000 "J-50-1-(1)" (1-64)
// and 5000 "J-50-1-(1)-a" (the 1:10000 sheet's quarters a, b north, c, d
// south). Old and new sheets of a common scale coincide.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "frame/enumeration.h"  // frame::Standard

namespace frame {

inline constexpr std::int32_t kUnitsPerSecond = 8;
inline constexpr std::int32_t kUnitsPerDegree = 3600 * kUnitsPerSecond;
// The series' domain in units.
inline constexpr std::int32_t kSeriesEast = 180 * kUnitsPerDegree;
inline constexpr std::int32_t kSeriesNorth = 88 * kUnitsPerDegree;

// The scales of a standard, largest sheet first (11 new, 8 old).
std::span<const std::int32_t> SheetScales(Standard standard);
// Whether `scale` is one of the standard's scales.
bool IsSheetScale(std::int32_t scale, Standard standard);
// Sheet size of a scale in units; false for a scale that neither standard has.
// Both standards share the sizes of their common scales.
bool SheetSize(std::int32_t scale, std::int32_t& width, std::int32_t& height);

struct Sheet {
  Standard standard = Standard::New;
  std::int32_t scale = 1000000;
  std::int32_t column = 0;  // eastward from 0 degrees, from 0
  std::int32_t row = 0;     // northward from the equator, from 0

  // Edges in units (for a value that is not a sheet, see IsSheet, the
  // products wrap modulo 2^32).
  std::int32_t West() const;
  std::int32_t East() const;
  std::int32_t South() const;
  std::int32_t North() const;

  friend bool operator==(const Sheet&, const Sheet&) = default;
};

// Whether `sheet` is one of the series': a scale of its standard, column and
// row inside the domain. The functions below give nothing (or the empty code)
// for any other value.
bool IsSheet(const Sheet& sheet);

// The sheet of `scale` that holds the point (in units). West and south edges
// belong to the sheet; a point on the series' east (180 degrees) or north
// (88 degrees) edge belongs to the last sheet. Nothing (and the reason in
// `why`, if given) for a point outside the domain or a scale the standard does
// not have.
std::optional<Sheet> SheetAt(std::int32_t scale, Standard standard, std::int32_t longitude,
                             std::int32_t latitude, std::string* why = nullptr);

// The longest code the toolkit writes ("J-50-144-(64)-a" and
// "J50K23042304" fit with room; no code is longer than 15 bytes).
inline constexpr std::size_t kMaxSheetCodeLength = 24;
// The sheet's code, written as the window writes it: "K49H192097",
// "J50A001001" for a new-standard 1:1,000,000 sheet (the window's encoder
// writes the letter "A" with row and column 001), "J-50-24-(1)", and
// "J-50-24-(1)-a" at the old 1:5000. Row letters and scale letters are upper
// case, the old 1:5000 quarter lower case. WriteSheetCode writes to `out`
// (room for kMaxSheetCodeLength bytes) and returns the end; no allocation. A
// sheet that is not one of the series' (see IsSheet) gives the empty code.
std::string SheetCode(const Sheet& sheet);
char* WriteSheetCode(char* out, const Sheet& sheet);

// SheetAt and WriteSheetCode in one call, for many points of one scale and
// standard: the scale is looked up once, and the code is written without an
// optional Sheet in between.
class SheetCodeWriter {
 public:
  // For a scale the standard does not have, valid() is false and Write
  // writes nothing.
  SheetCodeWriter(std::int32_t scale, Standard standard);
  bool valid() const { return write_ != nullptr; }
  // The code of the sheet that holds the point (units), as
  // WriteSheetCode(out, *SheetAt(scale, standard, longitude, latitude));
  // nullptr for a point outside the domain (SheetAt says why).
  char* Write(char* out, std::int32_t longitude, std::int32_t latitude) const {
    return write_ != nullptr ? write_(out, longitude, latitude) : nullptr;
  }

 private:
  char* (*write_)(char*, std::int32_t, std::int32_t) = nullptr;
};

// Reads a code of either standard, upper or lower case, with no blanks: the
// new-standard 1:1,000,000 code as "J50" or "J50A001001", the old 1:250,000
// code as "J-50-(1)" or "J-50-[1]". Nothing for any other text, and in `why`
// the reason, naming the first wrong character or field and what was expected
// there: "J50H193001: row 193 is past 192 at 1:5000". Numbers of the old
// standard have no leading zeros; a reason shows bytes that are not printable
// as \xNN. No allocation unless a reason is written.
std::optional<Sheet> ParseSheet(std::string_view code, std::string* why = nullptr);

namespace detail {
// The reader that finds the reasons. ParseSheet reads right codes by their
// fixed shape and calls this one only for the codes it refuses; both accept
// exactly the same codes, which the tests check by calling this one directly.
std::optional<Sheet> ParseSheetWithReasons(std::string_view code, std::string* why = nullptr);
}  // namespace detail

// The sheet of the larger scale `scale` (same standard) that holds `sheet`;
// nothing when `scale` is not larger or not the standard's.
std::optional<Sheet> SheetParent(const Sheet& sheet, std::int32_t scale);
// The sheets of every larger scale of the standard that hold `sheet`,
// 1:1,000,000 first; returns how many were written (at most 10).
std::size_t SheetParents(const Sheet& sheet, std::array<Sheet, 10>& out);

// The eight neighbours, north first and then clockwise: N, NE, E, SE, S, SW,
// W, NW. Across 1:1,000,000 and zone edges; none past the series' edges.
enum class Direction { N, NE, E, SE, S, SW, W, NW };
std::array<std::optional<Sheet>, 8> SheetNeighbours(const Sheet& sheet);

// The same sheet in the other standard; nothing for 1:2000, 1:1000 and 1:500,
// which the old standard does not have.
std::optional<Sheet> ConvertSheet(const Sheet& sheet);

// Angle texts in units. Writing: "d/m/s" with as many decimals of the second
// as the angle needs and none when whole: "114/33/54.375", "111/1/52.5",
// "119/30/0" (the window's texts for the same angles). A negative angle
// is written with a leading "-": "-0/0/1.5".
inline constexpr std::size_t kMaxUnitsTextLength = 24;
std::string UnitsToDmsText(std::int32_t units);
char* WriteUnitsDms(char* out, std::int32_t units);
// Reading, strict: decimal degrees ("119.4532", "-0.5") or d/m/s with
// optional decimals of the second ("119/27/11.25", "-0/0/1.5"), an optional
// sign first; minutes and seconds below 60, all three d/m/s fields present,
// digits on both sides of a ".", no blanks, no exponent. The value is
// truncated toward zero to whole units, exactly, from all its digits (no
// binary floating point): "0.0000347222" (0.99999936 units) reads as 0.
// Nothing, with the reason in `why`, for anything else or a value beyond
// +-360 degrees ("360.0000001" too). UnitsToDmsText's texts read back to
// their angle. No allocation unless a reason is written.
std::optional<std::int32_t> ParseAngleUnits(std::string_view text, std::string* why = nullptr);
// The same reading for loops over many texts: true with the value in
// `units`, or false with the reason in `why` (`units` then unchanged).
bool ReadAngleUnits(std::string_view text, std::int32_t& units, std::string* why = nullptr);

// (The quick reading of the most common of these texts, for loops over
// records, is ReadDecimalDegrees in frame/decimal_degrees.h.)

// The sheets of one scale and standard that cover a box (units; each pair in
// either order), given lazily by running number like FrameGrid: column by
// column from the west, and within a column from the south. An east or north
// side on a sheet edge does not pull in the sheet beyond it. The box is
// clipped to the domain; a box outside it, or a scale the standard does not
// have, gives no sheet. At the window's scales, inside the domain, the sheets
// are FrameGrid's and Line(n) is FrameGrid::Line(n).
class SheetGrid {
 public:
  SheetGrid() = default;
  SheetGrid(std::int32_t scale, Standard standard, std::int32_t west, std::int32_t east,
            std::int32_t south, std::int32_t north);

  std::int64_t Count() const { return columns_ * rows_; }
  std::int64_t Columns() const { return columns_; }
  std::int64_t Rows() const { return rows_; }
  std::int32_t Scale() const { return scale_; }
  Standard GetStandard() const { return standard_; }

  // Sheet n, 1 to Count(); for any other n a sheet of scale 0 (not a sheet).
  Sheet At(std::int64_t n) const;
  // The running number of a sheet of the grid, 0 if it is not in it.
  std::int64_t IndexOf(const Sheet& sheet) const;
  // Line n as the count page writes it ("1: K50H192065, 116/0/0, 116/1/52.5,
  // 40/0/0, 40/1/15"); room for kMaxFrameLineLength bytes. Nothing for an n
  // outside 1 to Count().
  char* WriteLine(char* out, std::int64_t n) const;
  std::string Line(std::int64_t n) const;

 private:
  std::int32_t scale_ = 0;
  Standard standard_ = Standard::New;
  std::int32_t first_column_ = 0, first_row_ = 0;
  std::int64_t columns_ = 0, rows_ = 0;
};

}  // namespace frame
