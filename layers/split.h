// A vector layer split by sheet: the features of each sheet, cut at its
// neatline, with every field kept and a field of the sheet's code added; one
// file per sheet named by its code ("K50H192065.gpkg"), or one GeoPackage
// with a layer per sheet.
//
// Which features a sheet gets: those whose sheets (by the cover's rules,
// layers/cover.h, the geometry taken to CGCS2000) include it. So a polygon
// goes to the sheets it shares an area with, a line to those that hold a
// piece of it, a point to the one that holds it (west and south edges
// included). With `cut`, each line's and polygon's piece is its intersection
// (GEOS, through OGR) with the sheet's neatline in the layer's own CRS (its
// edges densified to stay on their meridians and parallels to 0.1 mm, or 1e-9
// degree), keeping the parts of the feature's own dimension; a piece that
// comes out empty (a feature that only touches the neatline there) is not
// written. Points are never cut. Without `cut` every feature is written
// whole to each of its sheets. Geometries keep the layer's CRS; cut ones
// are written as their multi-type (a polygon cut in two is one feature).
//
// Features without geometry or outside the series are not in any sheet;
// they are counted.
//
// The files: each sheet file (or the one GeoPackage) is written under a
// temporary name beside its target and renamed at the end, as
// layers/sheet_layer.h describes; a stopped run leaves whole files only.
// With one file per sheet, an index beside them (sheets.gpkg, a layer
// "sheets": the neatline in CGCS2000, code, location, scale, features), and
// sheet files already there are refused unless `skip_existing` (kept, for a
// resumed run) or `overwrite`. With one GeoPackage the index is its layer
// "sheets" (location: the layer's name), and the file is written whole.
//
// Work: the layer is read once to find the sheets, then once per sheet
// through a spatial filter on the sheet's box (fast where the format has a
// spatial index: GeoPackage, FlatGeobuf, a Shapefile with .qix); sheet files
// on `jobs` threads, each with its own handle on the input. Memory holds one
// feature per thread and the list of sheets.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <optional>
#include <vector>

#include "frame/plane_sheet.h"
#include "frame/sheet.h"
#include "layers/clip.h"   // ClipObserver
#include "layers/cover.h"  // ShapeError, LayerChoice

namespace layers {

struct SplitOptions {
  std::int32_t scale = 5000;
  frame::Standard standard = frame::Standard::New;
  // The output folder (it must exist); with `layers`, the GeoPackage file.
  std::filesystem::path output;
  std::string format = "GPKG";  // a GDAL vector driver's short name (files per sheet)
  bool layers = false;          // one GeoPackage, one layer per sheet
  bool cut = true;
  std::string field = "sheet";  // the code field added
  LayerChoice choice;           // the input's layer and where clause
  bool skip_existing = false;
  bool overwrite = false;
  int jobs = 0;  // threads; 0: every core
  bool index = true;
  // Plane sheets of this division instead of the geographic series: the
  // layer's own CRS is the division's plane (a projected CRS in metres);
  // membership by the plane cover's rules (layers/plane_layer.h), the
  // neatline the sheet's rectangle there; files named by the coordinate
  // number, or the basic number (square sheets).
  std::optional<frame::PlaneDivision> plane;
  bool basic_numbers = false;
};

struct SplitSheet {
  frame::Sheet sheet;                      // (geographic sheets)
  std::optional<frame::PlaneSheet> plane;  // (plane sheets)
  std::string code;
  std::filesystem::path file;  // the sheet's file (or the GeoPackage)
  std::string layer;           // its layer's name
  std::int64_t features = 0;   // -1 for a kept file (skip_existing)
  bool skipped = false;
};

struct SplitSummary {
  std::int64_t features_read = 0, features_without_sheet = 0;
  std::int64_t candidates = 0, written = 0, skipped = 0, empty = 0, failed = 0;
  std::vector<SplitSheet> sheets;  // written or kept, in the sheets' order
  bool stopped = false;
  std::filesystem::path index;
};

// Splits the layer of `input`. The observer is told (sheets done, sheets,
// features written); while the layer is read first, (features read, the
// layer's count, -1). Throws ShapeError before anything is written for what
// ReadBoundary refuses (the file, the layer, the where clause, no geometry,
// no or an unusable CRS), a missing folder, a driver that does not write
// vector layers, a field name the layer already has, an output that is the
// input, files already there (as above), and a layer none of whose features
// lies in the series. A sheet that fails is told and counted; the others go
// on (with one GeoPackage a failure ends the run, nothing written).
SplitSummary SplitLayer(const std::filesystem::path& input, const SplitOptions& options, ClipObserver* observer);

}  // namespace layers
