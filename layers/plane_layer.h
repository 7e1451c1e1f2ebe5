// Layers of plane sheets (frame/plane_sheet.h): the sheets of a boundary in a
// plane CRS, and layers of sheets as polygons in that CRS.
//
// A PlaneBoundary is a shape in a plane CRS (a Gauss-Krueger zone, EPSG:4527,
// or a city's own grid), every vertex read by the toolkit's rule in metres
// (within 1e-4 m of a whole millimetre is that millimetre, else floored),
// after any transformation from the layer's own CRS: a boundary digitised in
// CGCS2000 degrees (EPSG:4490) and transformed to the zone gives the same
// millimetres as the zone's own vertices wherever it came from them.
// Coordinates are kept in whole millimetres, easting first (GIS order); the
// sheets' edges are whole millimetres too, so every test below is on exact
// values.
//
// Which sheets a shape meets (a sheet is the rectangle of its edges):
//   - a polygon: the sheets whose interior meets the polygon's interior (a
//     shared area greater than zero); with `touching` also those that share
//     only an edge or a corner with it. Overlapping polygons count once.
//   - a line: the sheets whose interior it passes through; with `touching`
//     every sheet it meets, edges and corners included (a stretch along a
//     sheet edge adds the sheets on both sides only then).
//   - a point: the sheet that holds it (south and west edges belong to a
//     sheet); with `touching` every sheet whose edge or corner it is on.
// The sheets come in the plane grid's order: row by row from the north, each
// row west to east.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calculator/progress.h"
#include "frame/plane_sheet.h"
#include "layers/cover.h"  // ShapeError, LayerChoice

class OGRCoordinateTransformation;
class OGRGeometry;
class OGRSpatialReference;

namespace layers {

class PlaneBoundary {
 public:
  PlaneBoundary();
  ~PlaneBoundary();
  PlaneBoundary(PlaneBoundary&&) noexcept;
  PlaneBoundary& operator=(PlaneBoundary&&) noexcept;

  // A geometry already in the plane CRS (metres, easting first); throws
  // ShapeError naming `shown` for an empty one or one GEOS cannot make
  // valid.
  static PlaneBoundary FromGeometry(const OGRGeometry& geometry, std::string_view shown = "the geometry");
  static PlaneBoundary FromWkt(std::string_view wkt);
  // A GeoJSON geometry object ({"type": "Polygon", ...}), in the plane CRS.
  static PlaneBoundary FromGeoJson(std::string_view json);

  bool Empty() const;
  // The bounding box in mm (x north, y east as the toolkit has them).
  std::int64_t XMin() const { return x_min_; }
  std::int64_t XMax() const { return x_max_; }
  std::int64_t YMin() const { return y_min_; }
  std::int64_t YMax() const { return y_max_; }
  // The EPSG code of the plane CRS (0 when none is known: a local grid).
  int Epsg() const { return epsg_; }
  void SetEpsg(int epsg) { epsg_ = epsg; }
  const std::vector<std::filesystem::path>& SourceFiles() const { return source_files_; }
  void SetSourceFiles(std::vector<std::filesystem::path> files) { source_files_ = std::move(files); }

  // Building one from many geometries: Add each (in the plane CRS), then
  // Finish once. Both throw ShapeError naming `shown` (a vertex not finite
  // or beyond the plane domain, a polygon GEOS cannot make valid; Finish:
  // nothing added).
  void Add(const OGRGeometry& geometry, std::string_view shown);
  void Finish(std::string_view shown);

  // Whether the sheet is in the cover (see the top of this file).
  bool Meets(const frame::PlaneSheet& sheet, bool touching) const;

 private:
  friend class PlaneCoverCursor;
  struct Parts;
  std::unique_ptr<Parts> parts_;
  std::int64_t x_min_ = 0, x_max_ = 0, y_min_ = 0, y_max_ = 0;
  int epsg_ = 0;
  std::vector<std::filesystem::path> source_files_;
};

// Reads every feature of a layer file into one plane boundary, transformed
// from the layer's CRS to EPSG:`epsg`; with `epsg` 0 the layer's own CRS,
// which must then be a projected one (a geographic layer is refused: give
// the plane CRS). Throws ShapeError naming the file, the layer and the
// feature, as ReadBoundary does.
PlaneBoundary ReadPlaneBoundary(const std::filesystem::path& file, const LayerChoice& choice, int epsg);

// The transformation from a layer's CRS (`source`, none when it has no CRS)
// to EPSG:`epsg`, a plane CRS; none when they are the same or `epsg` is 0,
// when `source` must itself be a plane CRS, whose EPSG code then goes to
// `plane_epsg`. Throws ShapeError naming `shown`.
std::unique_ptr<OGRCoordinateTransformation> PlaneTransformation(const OGRSpatialReference* source, int epsg,
                                                                 const std::string& shown,
                                                                 int* plane_epsg = nullptr);
PlaneBoundary ReadPlaneBoundaryGeoJson(std::string_view text, const LayerChoice& choice, int epsg,
                                       std::string_view shown = "standard input");

// The cover of a boundary, lazily, in grid order, the same sheets as
// testing each sheet of the box with Meets. Row by row, exactly in
// millimetres: runs of sheets wholly inside or wholly outside the polygons
// from the edges' crossings of the row's south edge, and the sheets the
// edges, lines or points meet one by one against the edges that reach the
// row. Memory: the boundary's edges and one row's runs.
class PlaneCoverCursor {
 public:
  PlaneCoverCursor(std::shared_ptr<const PlaneBoundary> boundary, const frame::PlaneDivision& division,
                   std::int32_t scale, bool touching);
  std::optional<frame::PlaneSheet> Next();
  // Candidate rows done and in all, for progress.
  std::int64_t RowsDone() const { return grid_.Columns() == 0 ? 0 : done_ / grid_.Columns(); }
  std::int64_t Rows() const { return grid_.Rows(); }
  std::int64_t Candidates() const { return grid_.Count(); }
  const frame::PlaneSheetGrid& Grid() const { return grid_; }
  const PlaneBoundary& Shape() const { return *boundary_; }

 private:
  // Columns first to last of the grid, from 0 in the west.
  struct Run {
    std::int64_t first = 0, last = 0;
  };
  void StartRow();
  bool NearMeets(const frame::PlaneSheet& sheet) const;

  std::shared_ptr<const PlaneBoundary> boundary_;
  frame::PlaneSheetGrid grid_;
  bool touching_;
  std::int64_t done_ = 0;  // sheets looked at, in grid order
  std::int64_t height_ = 0, width_ = 0;
  std::int64_t north_x_ = 0, west_y_ = 0;  // the south edge of the north row, the west edge of the grid
  std::size_t next_edge_ = 0;              // edges by their north end, the next to come into a row
  std::vector<std::uint32_t> active_;      // the edges that reach the current row
  std::vector<Run> near_, inside_;         // the current row's sheets to test, and those inside
  std::vector<std::pair<std::int32_t, std::int64_t>> crossings_;  // (polygon, column)
  mutable std::vector<std::int32_t> parity_;                     // polygons crossed west of a sheet's centre
  std::size_t near_at_ = 0, inside_at_ = 0;
  bool row_started_ = false;
};

// Writes sheets as polygons in EPSG:`epsg` (no CRS for 0), fields code (the
// numberer's number), scale, x_min, y_min, x_max, y_max (metres, the edges'
// nearest doubles); the same formats, temporary file, progress and refusals
// as SaveGridLayer (layers/sheet_layer.h). Returns false when cancelled.
bool SavePlaneGridLayer(const frame::PlaneSheetGrid& grid, const frame::PlaneNumberer& numberer, int epsg,
                        const std::filesystem::path& target, Progress* progress = nullptr);
bool SavePlaneCoverLayer(PlaneCoverCursor& cursor, const frame::PlaneNumberer& numberer,
                         const std::filesystem::path& target, Progress* progress = nullptr);

}  // namespace layers

namespace layers {

// A copy of a layer with a field of plane sheet numbers, as TagLayer
// (layers/tag.h) makes one of geographic codes: every field, geometry and the
// CRS kept; each feature's geometry transformed to EPSG:`epsg` (0: the
// layer's own plane CRS) and read by the rule; a point's sheet, a line's or
// polygon's sheets as the cover finds them (comma-separated, at most
// kMaxPlaneTagNumbers, 254 bytes in a Shapefile; with `explode` one feature
// per feature and sheet); no geometry gives null. Returns the features read,
// written and without a sheet, or nothing when `progress` stopped it.
inline constexpr std::size_t kMaxPlaneTagNumbers = 1000;
struct PlaneTagOptions {
  frame::PlaneNumberer numberer;  // division, scale and numbers
  int epsg = 0;
  bool touching = false;
  bool explode = false;
  std::string field = "sheet";
  LayerChoice choice;
};
struct PlaneTagSummary {
  std::int64_t features_read = 0, features_written = 0, features_without_sheet = 0;
  // A field whose name the output format cut, as TagSummary has them.
  std::vector<std::string> warnings;
};
std::optional<PlaneTagSummary> PlaneTagLayer(const std::filesystem::path& input, const std::filesystem::path& output,
                                             const PlaneTagOptions& options, Progress* progress = nullptr);

}  // namespace layers
