// Layers of sheets for the command line: the sheets of a cover, and the
// count page's layer of a box at every scale of the toolkit.
//
// The features and fields are those of the count page's layers (see
// layers/gis_export.h): one rectangle per sheet in CGCS2000 (EPSG:4490),
// counter-clockwise from the south-west corner, with the fields n (running
// number from 1), code, scale, standard ("new"/"old"), west, east, south,
// north (decimal degrees: the edge in units divided by 28800.0, the nearest
// double of the exact value) and west_dms ... north_dms (frame::UnitsToDmsText,
// the count page's texts). The format follows the file name's extension:
// GeoPackage (.gpkg), ESRI Shapefile (.shp), GeoJSON (.geojson), KML (.kml),
// FlatGeobuf (.fgb), and any other vector format GDAL creates (.csv, with
// the rectangle as WKT, .gml, .sqlite, ...; one that keeps no geometry is
// refused). A GeoPackage gets its spatial index as it is written.
//
// Each layer is written under a temporary name beside the target and renamed
// into place at the end, so a failed or cancelled save leaves no file and
// keeps an existing target.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "calculator/progress.h"
#include "frame/sheet.h"
#include "layers/cover.h"

namespace layers {

// Writes the cover's sheets, read from the cursor as they are written (so
// memory holds no sheet list), to `target`, one layer named as the count
// page's save names it (LayerNameForPath: the file's stem). `progress`, if given, is told (columns done, columns) every 10000
// sheets and at the end; when it returns false the save stops, the
// temporary files are removed and it returns false. Throws ShapeError when
// the layer cannot be written (no such folder, an extension no format has,
// GDAL's refusal with its message, a full disk found when the layer is read
// back). Returns true when the layer is in place; n runs 1 to the count.
//
// No layer is written over a file of the boundary's input
// (Boundary::SourceFiles: every file the target would write or replace, a
// Shapefile's side files too, compared by identity). A target that is a
// symbolic link is written through it. A FlatGeobuf target of more than
// 170,000 sheets is refused before anything is written (the format's index
// would hold some 370 bytes per sheet in memory), with the count; the
// cursor's own stop (CoverCursor with a Progress) ends the save as a
// cancel does.
bool SaveCoverLayer(CoverCursor& cursor, const std::filesystem::path& target, Progress* progress = nullptr);

// Writes the grid's sheets (running numbers 1 to grid.Count()) in the same
// way; `progress` is told (sheets written, grid.Count()). A Shapefile that
// the count would take past the 2 GB each of its files holds is refused
// before the first sheet (a cover's Shapefile stops with an error there).
bool SaveGridLayer(const frame::SheetGrid& grid, const std::filesystem::path& target, Progress* progress = nullptr);

// The count page's layer of a box, the corners typed as the count page takes
// them (decimal degrees, "116.5", or degree/minute/second texts,
// "116/30/0"; each pair in either order). At the window's scales (1:1,000,000
// to 1:5000 of the new standard, 1:1,000,000 to 1:10000 of the old) this is
// exactly the window's save: SaveFrameLayer of the count page's grid, for a
// .gpkg, .shp, .geojson, .kml or .fgb target (the window's formats; another
// extension is written by SaveGridLayer), wherever the count page reads each
// text as the toolkit does, to the whole second (it reads no sign in a d/m/s
// text: "-0/3/45" is west of 0 here, and written by SaveGridLayer). The scales the count page does not
// have (1:2000, 1:1000, 1:500, and the old 1:5000) are written by
// SaveGridLayer. Throws ShapeError for an angle text that is not a decimal
// or d/m/s angle ("116.5x: ...") or a scale the standard does not have, and
// what the savers throw (LayerError from SaveFrameLayer). Returns false when
// cancelled.
bool SaveBoxLayer(std::int32_t scale, frame::Standard standard, std::string_view west, std::string_view east,
                  std::string_view south, std::string_view north, const std::filesystem::path& target,
                  Progress* progress = nullptr);

}  // namespace layers
