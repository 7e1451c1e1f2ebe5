// A raster cut into map sheets: one file per sheet that the raster's valid
// data meets, named by the sheet's code ("J50I090055.tif"), each cut on the
// sheet's neatline.
//
// Which sheets. The raster's valid pixels (its mask: nodata, alpha or mask
// band, as GDAL gives it for band 1) are first looked at in cells of up to
// 512 x 512 over the whole raster (every pixel read, on every core; none
// when GDAL says all pixels are valid); each cell with a valid pixel adds
// the sheets that meet its corners' bounding box in CGCS2000, widened a
// little so that no sheet it meets is missed. Each such sheet is warped, and
// a sheet whose neatline holds no valid pixel of the raster is not written.
// So a sheet is written exactly when a valid pixel's centre lies inside its
// neatline.
//
// The cut. The sheet's neatline (its edges in CGCS2000, or in WGS 84 for a
// raster on that datum, taken as CGCS2000) is cut into pieces short enough
// that each stays on its meridian or parallel to 1/1000 pixel, in the raster's
// pixels and in the output's, transformed to the raster's CRS and used as the
// warp's cutline: an output pixel is inside when its centre is. Outside
// pixels are nodata: the raster's nodata value when it has one, else an alpha
// band (the raster's own, or one added). Two sheets that share an edge share
// its points, so a pixel of the raster goes to one of them.
//
// The grid. By default the output is in the raster's CRS on the raster's own
// pixel grid (its pixel size and the pixel edges where the raster has them),
// so that each pixel inside the neatline is the raster's pixel, unchanged,
// whatever the resampling. `target_crs` or `resolution` give a grid of that
// CRS with square pixels of that size (default: GDAL's suggestion for the
// whole raster in that CRS), pixel edges on multiples of the size.
//
// The files. Each sheet is written under a temporary name beside its target
// (".velmorin-layer-<host>-<pid>-<random>.tif") and renamed at the end, so a
// stopped run leaves whole files and temporary files only (removed by the
// next run; a killed run's are removed at the next start). Formats that GDAL
// only makes by copy (the default COG, PNG, JPEG) are warped into a scratch
// GeoTIFF (or memory, for a sheet of up to 64 MB) and then copied. Every
// sheet's share of valid pixels is kept in its metadata (VELMORIN_VALID_SHARE)
// so that a resumed run can index it without reading it.
//
// At the end of a run that was not stopped: an index, a GeoPackage layer
// "sheets" (sheets.gpkg) with one neatline per sheet file in the folder
// (CGCS2000), fields code, location (the file name), scale, pixel_x,
// pixel_y (the pixel size in the file's CRS units) and valid (the share of the
// pixels inside the neatline that are valid, 0 to 1), and a VRT mosaic of the
// files (sheets.vrt); both written under temporary names too.
//
// Work. Sheets run on `jobs` threads, each with its own handle on the
// raster; a warp reads only the raster's window under its sheet. Memory: the
// GDAL block cache (GDAL_CACHEMAX, or `cache_megabytes`), plus for each
// thread the warp's buffers (64 MB) and a sheet held in memory (at most 64 MB).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame/plane_sheet.h"
#include "frame/sheet.h"
#include "layers/cover.h"  // ShapeError

namespace layers {

struct ClipOptions {
  std::int32_t scale = 2000;
  frame::Standard standard = frame::Standard::New;
  std::filesystem::path folder;             // the output folder; must exist
  std::string format = "COG";               // a GDAL raster driver's short name
  std::vector<std::string> creation;        // NAME=VALUE; empty: the defaults below
  std::string target_crs;                   // any text GDAL reads as a CRS; empty: the raster's
  double resolution = 0;                    // pixel size in the output CRS's units; 0: see above
  std::string resampling = "near";          // as gdalwarp -r names it
  std::optional<double> nodata;             // output nodata instead of the raster's or an alpha band
  bool skip_existing = false;               // keep sheet files already there (resume)
  bool overwrite = false;                   // replace them
  int jobs = 0;                             // threads; 0: every core
  int cache_megabytes = 0;                  // GDAL's block cache; 0: GDAL's own setting
  bool index = true;                        // write sheets.gpkg and sheets.vrt
  // Plane sheets of this division instead of the geographic series: the
  // raster's own CRS is the division's plane (easting and northing in
  // metres, a Gauss-Krueger zone or a city's grid); the neatline is the
  // sheet's rectangle there, exactly. Files are named by the coordinate
  // number ("4410.00-39512.50.tif"), or the basic number (square sheets).
  // Not with target_crs.
  std::optional<frame::PlaneDivision> plane;
  bool basic_numbers = false;
};

// The creation options used when `creation` is empty: for COG and GTiff
// DEFLATE compression (COG: with its overviews, which it makes itself);
// none for other drivers.
std::vector<std::string> DefaultCreationOptions(const std::string& format);

// One sheet of a run, as the index lists it.
struct ClipSheet {
  frame::Sheet sheet;                       // (geographic sheets)
  std::optional<frame::PlaneSheet> plane;   // (plane sheets)
  std::string code;
  std::filesystem::path file;  // in the folder
  double pixel_x = 0, pixel_y = 0;
  std::optional<double> valid_share;
  bool skipped = false;  // already there (skip_existing)
};

struct ClipSummary {
  std::int64_t candidates = 0;  // sheets that the footprint's cells meet
  std::int64_t written = 0, skipped = 0, empty = 0, failed = 0;
  std::vector<ClipSheet> sheets;  // with a file, in the sheets' order
  bool stopped = false;           // asked to stop: no index written
  std::filesystem::path index, mosaic;  // empty when not written
};

// What a run tells its caller, always from the calling thread.
struct ClipObserver {
  virtual ~ClipObserver() = default;
  // Sheets done (written, skipped, empty or failed) of `total`, and the
  // pixels written so far; while the footprint is read first, rows of its
  // cells done of `total` and `pixels` -1. False asks the run to stop (sheets
  // under way are given up, their temporary files removed). Called about 5
  // times a second.
  virtual bool Report(std::int64_t done, std::int64_t total, std::int64_t pixels) = 0;
  // A sheet that could not be written, and why; the run goes on.
  virtual void Failed(const std::string& code, const std::string& reason) = 0;
  // Whether to stop now, asked often from every thread of the run (so it
  // must be safe to call from any thread; an atomic flag that a signal
  // handler sets is): a stop is then seen within a block of the warp rather
  // than at the next Report.
  virtual bool StopRequested() const { return false; }
};

// The sheets of the raster's footprint (see above), in the cover's order.
// Throws ShapeError for a raster GDAL cannot open, one without a CRS or a
// geotransform, or one that lies wholly outside the series.
std::vector<frame::Sheet> RasterSheets(const std::filesystem::path& raster, std::int32_t scale,
                                       frame::Standard standard, int jobs = 0);

// Cuts the raster into the folder. Throws ShapeError before any sheet is
// written for what RasterSheets refuses, a missing folder, a driver GDAL does
// not have or that cannot write rasters, a target CRS GDAL cannot read or
// transform to, and sheet files already in the folder when neither
// `skip_existing` nor `overwrite` is set (naming the first and how many).
// A sheet that fails is told to the observer and counted; the others go on.
ClipSummary ClipRaster(const std::filesystem::path& raster, const ClipOptions& options, ClipObserver* observer);

}  // namespace layers
