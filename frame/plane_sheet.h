// The plane sheet toolkit: the sheets of large-scale surveys (1:5000, 1:2000,
// 1:1000, 1:500) cut by the grid lines of a plane coordinate system, a
// Gauss-Krueger zone or a city's own, beside the geographic series of
// frame/sheet.h and in the same shape.
//
// Coordinates: x is north, y is east, as surveyors write them, each an exact
// signed count of millimetres (int64). Every reading goes through one rule
// (MetresToMillimetres, TextToMillimetres): a value within 1e-4 m of a whole
// millimetre is that millimetre, any other is floored (toward -inf), i.e.
// mm = floor(1000 * (v + 1e-4)) computed exactly, for a double as its exact
// binary value and for a decimal text from all its digits. The domain is
// +-10^9 m on both axes.
//
// Two shapes of sheet (sizes on the ground, x extent by y extent):
//   square (50 x 50 cm on paper, 1:5000 40 x 40 cm): 1:5000 2 x 2 km,
//     1:2000 1 x 1 km, 1:1000 500 x 500 m, 1:500 250 x 250 m;
//   rectangular (40 x 50 cm, the longer side east-west): 1:5000 2 x 2.5 km,
//     1:2000 0.8 x 1 km, 1:1000 400 x 500 m, 1:500 200 x 250 m.
// Sheet edges lie at whole multiples of the sheet size from the division's
// origin (0, 0 unless a survey gives another). Square sheets halve from scale
// to scale, so each holds four of the next scale; rectangular sheets do too
// from 1:2000 down, but a rectangular 1:5000 sheet (2.5 km wide) does not hold
// whole 1:2000 sheets (1 km wide): some of them straddle two of it.
//
// Numbers (a sheet is named by its south-west corner):
// - coordinates: x then y in kilometres, joined by "-": 1:5000 to 1 km
//   ("20-60"), 1:2000 and 1:1000 to 0.1 km ("10.0-21.0"), 1:500 to 0.01 km
//   ("10.40-27.75"), or to more decimals where the division's sheets need
//   them: every y of rectangular 1:5000 sheets (2.5 km wide) has one
//   ("20-62.5", "20-60.0"), and an origin off the whole 10 m adds its own.
//   The decimals are fixed for an axis of a division and scale. y is the CRS's own
//   easting: in a zone whose false easting carries the zone number (EPSG:4513
//   to 4533, 4491 to 4501) it starts with it ("3456.0-39512.5"), in the others
//   it does not. A negative value has a "-" sign: "-0.25--1.00".
// - basic (square sheets): the 1:5000 sheet's number, then one numeral per
//   scale below it, I and II the north quarters west to east, III and IV the
//   south ones: "20-60-IV" (1:2000), "20-60-IV-III" (1:1000),
//   "20-60-IV-III-II" (1:500).
// - running: the sheets of an area's grid (PlaneSheetGrid) counted west to
//   east, north to south from 1, after the area's prefix: "XX-8".
// - row-column: rows A, B, ... Z, AA, AB, ... from the area's north, columns
//   1, 2, ... from its west: "A-1".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "frame/sheet.h"  // frame::Direction

namespace frame {

// ---- the coordinate rule ----

inline constexpr double kPlaneTolerance = 1e-4;  // metres
inline constexpr std::int64_t kMillimetresPerMetre = 1000;
// The domain: +-10^9 m (10^12 mm) on both axes.
inline constexpr std::int64_t kPlaneLimit = 1'000'000'000'000;

// A double in metres as millimetres by the rule; false for NaN, infinities
// and values beyond the domain.
bool MetresToMillimetres(double metres, std::int64_t& millimetres);
// A decimal text in metres ("39512500", "-0.25", "4410123.45678",
// "1.5e3") as millimetres by the rule, exact from all its digits. false with
// the reason in `why` for anything else or a value beyond the domain.
bool TextToMillimetres(std::string_view text, std::int64_t& millimetres, std::string* why = nullptr);
// Millimetres as a text in metres, the shortest that reads back as the same
// millimetres: "20750", "-0.25", "61250.005".
std::string MillimetresToMetresText(std::int64_t millimetres);

// ---- the division ----

enum class PlaneShape { Square, Rectangle };

// The scales, largest sheet first: 5000, 2000, 1000, 500.
std::span<const std::int32_t> PlaneScales();
bool IsPlaneScale(std::int32_t scale);
// The extent of a sheet in mm, north-south (`height`, along x) and east-west
// (`width`, along y); false for a scale the division does not have.
bool PlaneSheetSize(PlaneShape shape, std::int32_t scale, std::int64_t& height, std::int64_t& width);

struct PlaneDivision {
  PlaneShape shape = PlaneShape::Square;
  std::int64_t origin_x = 0;  // mm
  std::int64_t origin_y = 0;

  friend bool operator==(const PlaneDivision&, const PlaneDivision&) = default;
};

struct PlaneSheet {
  PlaneShape shape = PlaneShape::Square;
  std::int32_t scale = 500;
  std::int64_t x = 0;  // south edge, mm
  std::int64_t y = 0;  // west edge, mm

  // Edges in mm (0 for the far edges of a scale the shape does not have).
  std::int64_t XMin() const { return x; }
  std::int64_t YMin() const { return y; }
  std::int64_t XMax() const;
  std::int64_t YMax() const;

  friend bool operator==(const PlaneSheet&, const PlaneSheet&) = default;
};

// Whether `sheet` is one of the division's: its shape and a scale, the
// corner on the grid lines from the origin, holding a point of the domain. The
// functions below give nothing for any other value.
bool IsPlaneSheet(const PlaneDivision& division, const PlaneSheet& sheet);

// The sheet that holds the point (mm). South and west edges belong to the
// sheet. Nothing (and the reason) for a scale the division does not have or
// a point beyond the domain.
std::optional<PlaneSheet> PlaneSheetAt(const PlaneDivision& division, std::int32_t scale, std::int64_t x,
                                       std::int64_t y, std::string* why = nullptr);

// ---- numbers ----

enum class PlaneNumbering { Coordinates, Basic, Running, RowColumn };

// The longest number the coordinate and basic schemes write.
inline constexpr std::size_t kMaxPlaneNumberLength = 64;

// The coordinate number: "20-60", "10.0-21.0", "10.40-27.75". Room for
// kMaxPlaneNumberLength bytes; the end is returned; no allocation. The empty
// number for a sheet that is not the division's.
std::string PlaneSheetNumber(const PlaneDivision& division, const PlaneSheet& sheet);
char* WritePlaneSheetNumber(char* out, const PlaneDivision& division, const PlaneSheet& sheet);
// The basic number ("20-60-IV-III-II"); empty for a sheet that is not the
// division's or a division of rectangular sheets.
std::string PlaneBasicNumber(const PlaneDivision& division, const PlaneSheet& sheet);

// PlaneSheetAt and WritePlaneSheetNumber in one, for many points of one
// division and scale.
class PlaneNumberWriter {
 public:
  PlaneNumberWriter(const PlaneDivision& division, std::int32_t scale);
  bool valid() const { return height_ != 0; }
  std::int32_t Scale() const { return scale_; }
  // The number of the sheet that holds the point; nullptr for a point beyond
  // the domain or an invalid writer.
  char* Write(char* out, std::int64_t x, std::int64_t y) const;

 private:
  static std::int64_t Edge(std::int64_t v, std::int64_t origin, std::int64_t size, double inverse,
                           std::int64_t bias);

  PlaneDivision division_;
  std::int32_t scale_ = 0;
  std::int64_t height_ = 0, width_ = 0;
  int x_decimals_ = 0, y_decimals_ = 0;
  double inverse_height_ = 0, inverse_width_ = 0;
  std::int64_t bias_x_ = 0, bias_y_ = 0;  // sheets added to make every offset from the origin positive
};

// Reads a coordinate number of the division at `scale`, strictly: the
// number the writer writes for a sheet of the division, nothing else. The
// reason names what is wrong: "20.0-60: write 1:5000 numbers as 20-60",
// "21-60: x 21 km is not a south edge of the 1:5000 sheets (every 2 km from
// 0)".
std::optional<PlaneSheet> ParsePlaneSheet(const PlaneDivision& division, std::int32_t scale,
                                          std::string_view number, std::string* why = nullptr);
// Reads a basic number; the scale follows from the numerals.
std::optional<PlaneSheet> ParsePlaneBasic(const PlaneDivision& division, std::string_view number,
                                          std::string* why = nullptr);

// ---- neighbours, parents, children ----

// The eight neighbours of the same scale, N first and then clockwise (see
// Direction); none beyond the domain.
std::array<std::optional<PlaneSheet>, 8> PlaneSheetNeighbours(const PlaneDivision& division,
                                                              const PlaneSheet& sheet);
// The sheet of the larger `scale` that holds `sheet` wholly; nothing when
// the scale is not larger, or the sheet straddles two of them (a rectangular
// 1:2000 sheet across a 1:5000 edge).
std::optional<PlaneSheet> PlaneSheetParent(const PlaneDivision& division, const PlaneSheet& sheet,
                                           std::int32_t scale);
// The sheets of every larger scale that hold `sheet` wholly, 1:5000 first;
// how many were written.
std::size_t PlaneSheetParents(const PlaneDivision& division, const PlaneSheet& sheet,
                              std::array<PlaneSheet, 3>& out);

// ---- the lazy grid of a box ----

// The sheets of one scale that cover a box (mm, each pair in either order),
// given lazily, running number n from 1: row by row from the north, each
// row west to east. A north or east side on a sheet edge does not pull in
// the sheet beyond it; a box of no width or height gives the sheets that
// hold its line or point. A box beyond the domain is clipped to it.
class PlaneSheetGrid {
 public:
  PlaneSheetGrid() = default;
  PlaneSheetGrid(const PlaneDivision& division, std::int32_t scale, std::int64_t x_min, std::int64_t x_max,
                 std::int64_t y_min, std::int64_t y_max);
  // The grid of the sheets of `scale` that cover `sheet` (its children at a
  // smaller scale; those at a larger scale that meet it).
  static PlaneSheetGrid Over(const PlaneDivision& division, const PlaneSheet& sheet, std::int32_t scale);

  std::int64_t Count() const { return columns_ * rows_; }
  std::int64_t Columns() const { return columns_; }
  std::int64_t Rows() const { return rows_; }
  std::int32_t Scale() const { return scale_; }
  const PlaneDivision& Division() const { return division_; }

  // Sheet n, 1 to Count(); a sheet of scale 0 for any other n.
  PlaneSheet At(std::int64_t n) const;
  // The running number of a sheet of the grid; 0 when it is not in it.
  std::int64_t IndexOf(const PlaneSheet& sheet) const;

  // The running number with the area's prefix: "XX-8" ("8" without one).
  std::string RunningNumber(const PlaneSheet& sheet, std::string_view prefix) const;
  // Row letters from the north and column from the west: "A-1", "AB-12".
  std::string RowColumnNumber(const PlaneSheet& sheet) const;
  // The readers of both, strict, with the reason.
  std::optional<PlaneSheet> ParseRunning(std::string_view number, std::string_view prefix,
                                         std::string* why = nullptr) const;
  std::optional<PlaneSheet> ParseRowColumn(std::string_view number, std::string* why = nullptr) const;

 private:
  PlaneDivision division_;
  std::int32_t scale_ = 0;
  std::int64_t height_ = 0, width_ = 0;
  std::int64_t first_row_ = 0, first_column_ = 0;  // south row, west column (grid indices from the origin)
  std::int64_t columns_ = 0, rows_ = 0;
};

// ---- the four schemes behind one face ----

// Writes and reads the numbers of one division and scale in one scheme; the
// running and row-column schemes number the sheets of `area`.
struct PlaneNumberer {
  PlaneDivision division;
  std::int32_t scale = 500;
  PlaneNumbering numbering = PlaneNumbering::Coordinates;
  PlaneSheetGrid area;  // running, row-column
  std::string prefix;   // running

  // Empty for a sheet the scheme cannot name (outside the area, a
  // rectangular sheet in the basic scheme).
  std::string Number(const PlaneSheet& sheet) const;
  // For the basic scheme the scale follows from the number (any of the
  // four); the others read `scale`'s sheets.
  std::optional<PlaneSheet> Parse(std::string_view number, std::string* why = nullptr) const;
};

// ---- Gauss-Krueger zones of CGCS2000 ----

// What the EPSG definitions say of the zones: 4491-4501 6-degree zones 13-23
// with the zone number in the false easting (13,500,000 m), 4502-4512 the
// same without (500,000 m); 4513-4533 3-degree zones 25-45 with it,
// 4534-4554 without.
struct GaussKruegerZone {
  int epsg = 0;
  int zone = 0;               // 6-degree 13-23, 3-degree 25-45
  int central_meridian = 0;   // degrees east
  bool six_degree = false;
  bool zone_prefix = false;   // the false easting carries the zone number
  std::int64_t false_easting = 0;  // mm
};
std::optional<GaussKruegerZone> CgcsGaussKruegerZone(int epsg);

}  // namespace frame
