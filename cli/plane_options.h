// --grid and the options of the plane sheets (frame/plane_sheet.h), shared by
// the verbs that take them: code, range, neighbours, parents, grid (in
// velmorin-cli, plane_verbs.cpp) and cover, tag, export (velmorin-cli-layers).
// Without --grid (or with --grid geographic) a verb divides the geographic
// series as before.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/output.h"
#include "frame/plane_sheet.h"

#ifdef VELMORIN_CLI_LAYERS
#include "calculator/progress.h"
#endif

namespace cli {

struct PlaneOptions {
  std::string grid = "geographic";  // geographic, square, rect
  std::string numbering = "coords";  // coords, basic, running, rowcol
  std::string origin;                // "X,Y" in metres
  std::string crs;                   // "EPSG:4527"
  std::string area;                  // "WEST,EAST,SOUTH,NORTH" in metres
  std::string prefix;                // the running numbers' area prefix
  std::int32_t scale = 0;            // --scale of the verbs that have no other

  bool Chosen() const { return grid != "geographic"; }
};

// Adds --grid, --numbering, --origin, --crs, --area and --prefix to `verb`,
// and --scale when `with_scale` (for the verbs whose geographic form has
// none). `crs_help` says what the CRS does for the verb.
// Call it after the verb's footer is set: it adds the plane form's example
// to the footer.
void AddPlaneOptions(CLI::App& verb, PlaneOptions& options, bool with_scale, const char* crs_help,
                     const char* example);

// Adds --grid, --numbering and --origin alone (for the verbs that cut data
// into sheets: no areas, so coords and basic numbers only without
// `area_numbers`); `grid_note` ends the help of --grid.
void AddPlaneGridOptions(CLI::App& verb, PlaneOptions& options, bool area_numbers, const std::string& grid_note);

// The options as the toolkit's values; each throws CLI::ValidationError
// (status 2) for a value it cannot use.
frame::PlaneDivision PlaneDivisionOf(const PlaneOptions& options);
frame::PlaneNumbering PlaneNumberingOf(const PlaneOptions& options);
// The numberer of the options at `scale`; the running and row-column
// schemes number the sheets of --area, or of `default_area` (the grid verb's
// own box) when --area is not given.
frame::PlaneNumberer PlaneNumbererOf(const PlaneOptions& options, std::int32_t scale,
                                     const frame::PlaneSheetGrid* default_area = nullptr);
// The EPSG code of --crs ("EPSG:4527", "epsg:4527" or "4527"); 0 without.
int PlaneEpsgOf(const PlaneOptions& options);

// A box of four metre texts WEST EAST SOUTH NORTH (y, y, x, x) by the
// coordinate rule; nothing with the reason (naming the side) otherwise.
struct PlaneBox {
  std::int64_t x_min = 0, x_max = 0, y_min = 0, y_max = 0;
};
std::optional<PlaneBox> ReadPlaneBox(std::string_view west, std::string_view east, std::string_view south,
                                     std::string_view north, std::string& why);

// Millimetres as metres: "20750", "-0.25", "61250.005".
std::string MillimetresText(std::int64_t mm);

// A sheet's edges as metre texts x_min, y_min, x_max, y_max.
std::array<std::string, 4> PlaneEdgesText(const frame::PlaneSheet& sheet);

// Throws the usage error of --scale for a scale that has no plane sheets.
void CheckPlaneScale(std::int32_t scale);

// For a CGCS2000 Gauss-Krueger CRS (EPSG:4491-4554), whether the easting y
// (mm) lies in the zone's band: with the zone number in the false easting,
// from zone x 1,000 km to one more (39,000,000 to 40,000,000 m in zone 39),
// without it 0 to 1,000 km. True for any other CRS; false with the reason.
bool PlaneEastingInZone(int epsg, std::int64_t y, std::string& why);

#ifdef VELMORIN_CLI_LAYERS
// cover and export on the plane sheets, in velmorin-cli-layers
// (plane_shape_verbs.cpp). Each returns the exit status, or -1 when
// `progress` asked to stop; throws layers::ShapeError for a refused input or
// output and CLI::ValidationError for an option it cannot use.
struct PlaneCoverRequest {
  std::int32_t scale = 0;
  bool touching = false;
  std::string boundary, output, layer, where;
  bool count = false;
  Format format = Format::Text;
};
// All of standard input (a boundary given as "-"); throws layers::ShapeError
// when it cannot be read (shape_verbs.cpp).
std::string StandardInput();
// What the library says the user should know but that did not stop the
// work (a datum shift PROJ does not know, a field name the format cut,
// features refused): one line each on stderr (shape_verbs.cpp).
void Warn(const std::vector<std::string>& warnings);

int RunPlaneCover(const PlaneOptions& plane, const PlaneCoverRequest& request, Progress& progress);
// `request.boundary` is the input layer, `request.output` the copy.
int RunPlaneTag(const PlaneOptions& plane, const PlaneCoverRequest& request, const std::string& field, bool explode,
                Progress& progress);
int RunPlaneExport(const PlaneOptions& plane, std::int32_t scale, const std::vector<std::string>& box,
                   const std::string& output, Progress& progress);
#endif

}  // namespace cli
