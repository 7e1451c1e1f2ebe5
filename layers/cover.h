// The sheets of a shape: a survey area's boundary, a road, a set of points.
//
// A Boundary holds a shape in CGCS2000 geographic coordinates (EPSG:4490),
// longitude first, in decimal degrees: its polygons (holes kept), lines and
// points. A cover lists the sheets of one scale and standard that the shape
// meets, lazily, in the count page's order: column by column from the west,
// and within a column from the south. Nothing holds the cover's sheets as
// text; a CoverCursor keeps one column of work at a time, and a SheetCover
// keeps the cover as runs of sheets (one per stretch of a column), which is
// small even for a province at 1:500.
//
// Which sheets a shape meets (a sheet is the rectangle of its four edges):
//   - a polygon: the sheets whose interior meets the polygon's interior, so
//     that the two share an area greater than zero. A sheet that shares only
//     an edge or a corner with the polygon, or lies wholly in a hole, is not
//     in the cover; with `touching` the sheets that share an edge or a corner
//     are in it too (a sheet in a hole whose edge lies on the hole's ring is
//     such a sheet).
//   - a line: the sheets that hold a piece of it of length greater than zero,
//     where a sheet holds its west and south edges (the rule of a point): a
//     line along a sheet edge belongs to the sheet north or east of it. With
//     `touching`, every sheet the line meets, its edges and corners included.
//   - a point: the sheet that holds it (west and south edges included; on the
//     series' east or north edge the last sheet, as frame::SheetAt). With
//     `touching`, every sheet whose edges or corners it lies on (up to four).
// How coordinates are read: every vertex, after any CRS transformation, by
// the toolkit's rule (frame/coordinates.h: a value within 1e-9 degree of a
// whole 1/8" is that unit, any other is floored), so a vertex a nanometre off
// a sheet edge is on it. The tests below are then exact integer arithmetic
// on those units: vertex on an edge, segment through a corner, edge along
// edge. The rule takes a value beyond a million degrees for a million
// degrees, so huge values (1e308, no-data sentinels) neither overflow nor
// slow the cover; parts outside the series have no sheet, and a point
// outside it (by the rule, on any side) has none. A boundary whose extent lies
// wholly outside the series is refused (CoverCursor throws), never answered
// with no sheet.
//
// How: per sheet column, the segments that reach it give the rows their
// pieces pass through (those sheets meet the interior on one side or the
// other), and the crossings of the column's middle line give the runs of
// rows wholly inside; the rest is outside. The work grows with the columns
// and the segments that cross them, not with the sheets, and only the
// sheets of the cover are visited.
//
// The rings of one polygon are taken as they are, by the even-odd rule (a
// ring that crosses itself needs no repair: the area is the one a repair
// would give), and the polygons of a multipolygon, a collection or several
// features as their union: overlapping polygons count once, and do not
// cancel. Where pieces of one polygon's rings run along the same line (a
// spike out and back, a ring folded flat), they cancel in pairs first, so
// that parts without area hold no sheet.
//
// With a minimum share (CoverOptions::min_share, a fraction of a sheet's
// area), a polygon's sheet counts only when the polygon covers more than
// that share of it: for boundaries digitised in another CRS that run along
// sheet edges within centimetres. The share is that of the polygon as the
// rule reads it (computed in doubles from the units; holes subtract,
// overlapping polygons add up): a vertex a centimetre west or south of a
// sheet edge is floored a whole unit (1/8") beyond it, so such a sliver is
// 1/75 of a 1:500 sheet's width, 1/900 of a 1:5000 sheet's, and the share
// must be above that to leave it out.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "calculator/progress.h"
#include "frame/coordinates.h"
#include "frame/sheet.h"

class OGRGeometry;

namespace layers {

// A shape that cannot be read or used. what() names the file (or "the
// geometry") and, where one is to blame, the feature, with GDAL's own message
// where GDAL refused: "Cannot open /x/area.shp: ...", "/x/area.gpkg, layer
// area: feature 7 cannot be transformed to CGCS2000 (EPSG:4490): ...".
class ShapeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Work stopped because its Progress asked it to (Ctrl+C, Cancel) at a step
// that has no partial result to give, such as reading a boundary.
class ShapeCancelled : public ShapeError {
 public:
  ShapeCancelled() : ShapeError("stopped") {}
};

// A straight piece of a polygon's ring or of a line, in degrees, with
// x1 <= x2.
struct ShapeSegment {
  double x1, y1, x2, y2;
};

struct ShapePoint {
  double x, y;
};

// A segment in units (frame/coordinates.h), with x1 < x2, or x1 == x2 and
// y1 < y2. `part` numbers the polygon (or line) it belongs to; `direction`
// is +1 when the ring runs from (x1, y1) to (x2, y2), exteriors taken
// counter-clockwise and holes clockwise, else -1.
struct UnitSegment {
  std::int64_t x1, y1, x2, y2;
  std::uint32_t part;
  std::int32_t direction;
};

// A shape in CGCS2000 degrees, ready for covering.
class Boundary {
 public:
  // An empty boundary: no sheet covers it.
  Boundary() = default;

  // The geometry, in CGCS2000 (or WGS 84, taken as equal) degrees with the
  // longitude as x: points, lines, polygons, their multi-forms and
  // collections of them; curves are made linear, z and m are dropped, empty
  // parts are skipped. Throws ShapeError naming `shown` for a geometry with no
  // point at all ("the geometry is empty") or one GEOS cannot make valid.
  static Boundary FromGeometry(const OGRGeometry& geometry, std::string_view shown = "the geometry");
  // The same from well-known text ("POLYGON ((116 40, 117 40, 117 41, 116
  // 40))") or well-known binary; ShapeError for text or bytes OGR cannot read.
  static Boundary FromWkt(std::string_view wkt);
  // Every geometry of the list (null ones skipped) as one boundary.
  static Boundary FromGeometries(std::span<const OGRGeometry* const> geometries, std::string_view shown);
  static Boundary FromWkb(std::span<const unsigned char> wkb);

  bool Empty() const { return areas_.empty() && lines_.empty() && points_.empty(); }
  // The bounding box in degrees (all 0 when empty).
  double West() const { return west_; }
  double East() const { return east_; }
  double South() const { return south_; }
  double North() const { return north_; }

  // The polygons' ring segments, the lines' segments and the points, each
  // sorted by their west end.
  const std::vector<ShapeSegment>& AreaSegments() const { return areas_; }
  const std::vector<ShapeSegment>& LineSegments() const { return lines_; }
  const std::vector<ShapePoint>& Points() const { return points_; }

  // What the cover works on: the polygons' ring segments (collinear pieces
  // of one polygon cancelled in pairs) and the lines' segments in units,
  // sorted by x1, and the points that lie in the series, sorted by
  // longitude.
  const std::vector<UnitSegment>& UnitAreaSegments() const { return unit_areas_; }
  const std::vector<UnitSegment>& UnitLineSegments() const { return unit_lines_; }
  const std::vector<frame::UnitPoint>& UnitPoints() const { return unit_points_; }
  // How many polygons the area segments belong to (parts 0 to Parts() - 1).
  std::uint32_t Parts() const { return parts_; }
  // Why the boundary lies wholly outside the series (its extent meets it
  // nowhere, or only along an edge; see frame::SeriesBox), or nothing.
  const std::optional<std::string>& OutsideSeries() const { return outside_; }
  // Things a user should know that did not stop the reading (a datum
  // shift PROJ does not know).
  const std::vector<std::string>& Warnings() const { return warnings_; }
  void AddWarning(std::string warning) { warnings_.push_back(std::move(warning)); }

  // The files the boundary was read from (every file of the layer file: a
  // Shapefile's sidecars too; ReadBoundary sets them), so that no layer is
  // written over them; empty for a geometry given in memory.
  const std::vector<std::filesystem::path>& SourceFiles() const { return source_files_; }
  void SetSourceFiles(std::vector<std::filesystem::path> files) { source_files_ = std::move(files); }

 private:
  std::vector<ShapeSegment> areas_, lines_;
  std::vector<ShapePoint> points_;
  std::vector<std::filesystem::path> source_files_;
  std::vector<UnitSegment> unit_areas_, unit_lines_;
  std::vector<frame::UnitPoint> unit_points_;
  std::uint32_t parts_ = 0;
  std::optional<std::string> outside_;
  std::vector<std::string> warnings_;
  // The units' extent of the shape.
  std::int64_t unit_west_ = 0, unit_east_ = -1, unit_south_ = 0, unit_north_ = -1;
  double west_ = 0, east_ = 0, south_ = 0, north_ = 0;

  friend class BoundaryBuilder;
  friend class CoverCursor;
};

// Which boundary features a file gives: a layer by name (empty: the file's
// only layer) and an OGR SQL where clause (empty: every feature).
struct LayerChoice {
  std::string layer;
  std::string where;
};

// Reads every feature of a layer file that OGR opens (Shapefile, GeoPackage,
// GeoJSON, KML, FlatGeobuf, ...) into one boundary, each geometry transformed
// from the layer's CRS to CGCS2000 (EPSG:4490). A CRS on the WGS 84 datum is
// transformed to WGS 84 degrees and these are taken as CGCS2000 degrees (the
// two agree to a few centimetres, far below the smallest sheet). Only the
// vertices are transformed: a segment stays straight in degrees.
// Throws ShapeError naming the file, the layer and the feature for: a file
// OGR cannot open; a file of several layers when none is chosen, or a layer
// it does not have; a where clause OGR refuses; a layer without geometry; a
// layer without a CRS; a CRS that cannot be transformed to CGCS2000 (a local
// or engineering CRS, or one PROJ knows no way from); a feature whose
// coordinates cannot be transformed (outside the CRS's area of use, or not
// coming back through the inverse: ToCgcs2000); no feature with a non-empty
// geometry. A datum PROJ knows no shift from gives a warning
// (Boundary::Warnings). The boundary's SourceFiles are every file of the
// layer file.
Boundary ReadBoundary(const std::filesystem::path& file, const LayerChoice& choice = {});
// The same from GeoJSON text (standard input), named `shown` in messages.
Boundary ReadBoundaryGeoJson(std::string_view text, const LayerChoice& choice = {},
                             std::string_view shown = "standard input");
// The same, telling `progress` (features read, the layer's feature count)
// every few thousand features; when it returns false the reading stops with
// ShapeCancelled.
Boundary ReadBoundary(const std::filesystem::path& file, const LayerChoice& choice, Progress* progress);
// The same for a layer that may have no CRS (a DXF file, a Shapefile without
// its .prj): such a layer is taken to be in `assumed_crs`, as GDAL reads a
// user's text ("EPSG:4490", "EPSG:4527"); ShapeError for a text GDAL does not
// know. A layer with a CRS keeps its own.
Boundary ReadBoundary(const std::filesystem::path& file, const LayerChoice& choice, Progress* progress,
                      std::string_view assumed_crs);
Boundary ReadBoundaryGeoJson(std::string_view text, const LayerChoice& choice, std::string_view shown,
                             Progress* progress);

// A cover's scale and standard, and whether sheets that only touch are in.
struct CoverOptions {
  std::int32_t scale = 1000000;
  frame::Standard standard = frame::Standard::New;
  bool touching = false;
  // The share of a sheet's area (0 to 1) that a polygon must cover, more
  // than this, before the sheet counts; 0: any area greater than zero. Only
  // without `touching`. Lines and points are not affected.
  double min_share = 0;
};

// Throws ShapeError when the standard has no such scale ("1:2000 is not a
// scale of the old standard; its scales are ...").
void CheckCoverScale(std::int32_t scale, frame::Standard standard);

// Sheets first_row to last_row (inclusive, northward) of one column.
struct SheetRun {
  std::int32_t column = 0;
  std::int32_t first_row = 0;
  std::int32_t last_row = 0;
  std::int64_t Count() const { return std::int64_t{last_row} - first_row + 1; }
};

// The cover of a boundary, computed a column at a time as it is read: memory
// holds the segments that reach the current column and the runs of that
// column, never the sheets. The boundary is shared so that the cursor may
// outlive its maker's copy.
class CoverCursor {
 public:
  // Throws ShapeError for a scale the standard does not have, a min_share
  // outside 0 to 1 or with touching, and a boundary that lies wholly outside
  // the series (Boundary::OutsideSeries).
  CoverCursor(std::shared_ptr<const Boundary> boundary, const CoverOptions& options);
  // The same, asking `progress` (Report with columns done and columns)
  // whether to go on every few milliseconds of work, also within a column:
  // when it says no, NextRun and Next give nothing more and Stopped() is
  // true.
  CoverCursor(std::shared_ptr<const Boundary> boundary, const CoverOptions& options, Progress* progress);
  // Asked, as the Progress above, whether to go on (false: stop).
  void SetStopCheck(std::function<bool()> go_on) { go_on_ = std::move(go_on); }
  // Whether the cursor stopped before its end because it was asked to.
  bool Stopped() const { return stopped_; }

  // The next run of the cover (runs come in order and never touch: two runs
  // of one column have a sheet between them); false at the end.
  bool NextRun(SheetRun& run);
  // The next sheet of the cover; nothing at the end.
  std::optional<frame::Sheet> Next();

  // Candidate columns (those of the bounding box, clipped to the domain) and
  // how many of them are done: for progress reports.
  std::int64_t Columns() const { return last_column_ < first_column_ ? 0 : std::int64_t{last_column_} - first_column_ + 1; }
  std::int64_t ColumnsDone() const;
  // Candidate sheets: those of the bounding box clipped to the domain.
  std::int64_t Candidates() const;
  const CoverOptions& Options() const { return options_; }
  const std::shared_ptr<const Boundary>& Shape() const { return boundary_; }

 private:
  std::shared_ptr<const Boundary> boundary_;
  CoverOptions options_;
  std::int32_t width_ = 0, height_ = 0;          // sheet size in units
  std::int32_t domain_columns_ = 0, domain_rows_ = 0;
  std::int32_t first_column_ = 0, last_column_ = -1;
  std::int32_t first_row_ = 0, last_row_ = -1;
  std::int32_t column_ = 0;                       // the next column to compute
  std::size_t next_area_ = 0, next_line_ = 0;      // segments not yet active
  std::vector<std::size_t> active_areas_, active_lines_;
  std::size_t next_point_ = 0;                    // first point not west of the column
  std::vector<SheetRun> runs_;                    // of the last computed column
  std::size_t run_ = 0;                           // next run of runs_ to give
  SheetRun current_;                              // the run Next() walks
  bool has_current_ = false;
  std::int32_t sheet_row_ = 0;                    // next row of current_ for Next()
  std::vector<std::pair<std::int32_t, std::int32_t>> rows_;  // scratch
  // A crossing of the column's middle line: y = num / den (den > 0).
  struct Crossing {
    std::uint32_t part;
    __int128 num, den;
  };
  std::vector<Crossing> crossings_;                          // scratch
  std::vector<std::pair<std::int32_t, std::int32_t>> pierced_;  // scratch: rows a ring enters
  std::vector<double> shares_;                               // scratch: area per row
  std::function<bool()> go_on_;
  bool stopped_ = false;
  std::uint64_t work_ = 0, checked_work_ = 0;

  void ComputeColumn(std::int32_t column);
  void FilterByShare(std::int32_t column);
  bool GoOn();
};

// A whole cover kept as its runs, for a list that shows any sheet by its
// running number (the count page's way) without keeping the sheets.
class SheetCover {
 public:
  SheetCover() = default;
  // Runs the cursor to its end. `progress`, if given, is told (columns done,
  // columns) every few hundred columns; when it returns false the cover stops
  // and Complete() is false. Throws what the cursor throws.
  explicit SheetCover(CoverCursor& cursor, Progress* progress = nullptr);
  SheetCover(std::shared_ptr<const Boundary> boundary, const CoverOptions& options, Progress* progress = nullptr);

  std::int64_t Count() const { return starts_.empty() ? 0 : starts_.back(); }
  bool Complete() const { return complete_; }
  const CoverOptions& Options() const { return options_; }
  const std::vector<SheetRun>& Runs() const { return runs_; }
  // Sheet n, 1 to Count(), in the cover's order; std::out_of_range otherwise.
  frame::Sheet At(std::int64_t n) const;
  // The running number of a sheet in the cover, 0 if it is not in it.
  std::int64_t IndexOf(const frame::Sheet& sheet) const;

 private:
  CoverOptions options_;
  std::vector<SheetRun> runs_;
  std::vector<std::int64_t> starts_;  // starts_[i]: sheets before run i; last: the count
  bool complete_ = true;
};

// The number of sheets of the cover, counted run by run.
std::int64_t CountCover(std::shared_ptr<const Boundary> boundary, const CoverOptions& options);

// The sheet of `options` that holds a point in degrees (west and south edges
// included), read by the toolkit's rule (frame::SeriesPoint); nothing
// outside the series. With `touching`, every sheet whose
// edges hold it goes to `out` too; returns how many were written (0 to 4), in
// the cover's order.
std::size_t SheetsOfPoint(double longitude, double latitude, const CoverOptions& options,
                          std::array<frame::Sheet, 4>& out);

}  // namespace layers
