/*
 * Cuts a raster into one file per map sheet and, if asked, adds an index and a VRT mosaic.
 * ClipRaster turns the options into an Output and the raster into a Source, then marks in a
 * CellMask which coarse cells hold valid pixels; those cells give the candidate sheets, in degrees
 * or on a plane grid. Worker threads take candidates from a shared counter, each through its own
 * dataset handle, and SheetWriter warps a sheet into a PendingRaster that gets its final name on
 * success. Run holds what the workers share: stop flag, counters and failures.
 */
#include "layers/clip.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal_alg.h>
#include <gdal_utils.h>
#include <gdalwarper.h>
#include <ogrsf_frmts.h>

#include "frame/coordinates.h"
#include "layers/neatline.h"
#include "layers/sheet_index.h"
#include "layers/sheet_run.h"
#include "layers/ogr_support.h"

namespace layers {

namespace fs = std::filesystem;

namespace {

// The footprint's cells: at most this many along the raster's longer side.
constexpr int kFootprintCells = 512;
// How straight a neatline's pieces are, in pixels.
constexpr double kNeatlineTolerance = 0.001;
// Given to the warper of one sheet. Each worker runs its own, so eight workers may use 8 x 64 MB
// here, besides the sheets they hold in memory.
constexpr double kWarpMemory = 64.0 * 1024 * 1024;
// Largest sheet, in uncompressed bytes, that is built in memory for a driver that can only copy; a
// larger one goes through a scratch GeoTIFF.
constexpr double kMemorySheetBytes = 64.0 * 1024 * 1024;
// Rows read back at a time when pixels are counted, which bounds the memory for a tall sheet.
constexpr int kCountRows = 256;
// Metadata item that carries the valid share inside the sheet's own file, so a later run that
// skips the sheet can still put the share in its index.
constexpr const char* kValidShareItem = "VELMORIN_VALID_SHARE";
constexpr const char* kIndexName = "sheets.gpkg";
constexpr const char* kMosaicName = "sheets.vrt";

// ---- the raster ----

struct Source {
  std::string file;  // as GDAL opens it
  int width = 0, height = 0, bands = 0;
  // Geotransform from pixel and line to the CRS; `inverse` goes the other way and is what brings a
  // neatline into the raster's pixels.
  double gt[6] = {0, 1, 0, 0, 0, 1};
  double inverse[6] = {0, 1, 0, 0, 0, 1};
  OGRSpatialReference crs;
  GDALDataType type = GDT_Byte;
  // Band 1's nodata value, applied to every colour band when warping.
  std::optional<double> nodata;
  int alpha_band = 0;  // 1-based, 0 for none
  // Band 1's mask says that no pixel can be invalid, which spares ValidCells from reading the
  // raster.
  bool all_valid = false;
  std::vector<fs::path> files;  // the raster's own files (a VRT's tiles too), never written
};

DatasetPtr OpenRaster(const std::string& file) {
  return DatasetPtr(GDALDataset::Open(file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
}

// Collects what the later steps need and closes the dataset again; the workers reopen the raster
// by `file`. Throws ShapeError for a raster that cannot be placed on the ground: no bands, no
// geotransform or one that cannot be inverted, no CRS or a local one.
Source ReadSource(const fs::path& raster) {
  RegisterOgrDrivers();
  const QuietGdalErrors quiet;
  Source source;
  source.file = Utf8(raster);
  const DatasetPtr dataset = OpenRaster(source.file);
  if (!dataset) {
    std::error_code error;
    throw ShapeError("Cannot open " + source.file + ": " +
                     (!fs::exists(raster, error) ? std::string("there is no such file") : GdalMessage()));
  }
  source.width = dataset->GetRasterXSize();
  source.height = dataset->GetRasterYSize();
  source.bands = dataset->GetRasterCount();
  if (source.bands == 0 || source.width == 0 || source.height == 0) {
    throw ShapeError(source.file + " holds no raster band");
  }
  if (dataset->GetGeoTransform(source.gt) != CE_None) {
    throw ShapeError(source.file + " has no geotransform, so where its pixels lie is unknown");
  }
  if (GDALInvGeoTransform(source.gt, source.inverse) == 0) {
    throw ShapeError(source.file + " has a geotransform that cannot be inverted");
  }
  const OGRSpatialReference* crs = dataset->GetSpatialRef();
  if (crs == nullptr || crs->IsEmpty()) {
    throw ShapeError(source.file + " has no CRS, so where its pixels lie is unknown");
  }
  if (crs->IsLocal()) throw ShapeError(source.file + ": its CRS is a local or engineering CRS");
  source.crs = *crs;
  // The code treats x as easting or longitude throughout, whatever axis order the CRS's authority
  // defines.
  source.crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  GDALRasterBand* first = dataset->GetRasterBand(1);
  source.type = first->GetRasterDataType();
  int has_nodata = 0;
  const double nodata = first->GetNoDataValue(&has_nodata);
  if (has_nodata != 0) source.nodata = nodata;
  for (int b = 1; b <= source.bands; ++b) {
    // An alpha band counts only as the last of at least two bands. The writer takes bands 1 to
    // bands - 1 as colour when there is one, which would be wrong for an alpha band elsewhere.
    if (dataset->GetRasterBand(b)->GetColorInterpretation() == GCI_AlphaBand && b == source.bands && b > 1) {
      source.alpha_band = b;
    }
  }
  source.all_valid = (first->GetMaskFlags() & GMF_ALL_VALID) != 0;
  source.files = FilesOfInput(*dataset, raster);
  return source;
}

// Pixel (x, y) of the raster to its CRS.
void PixelToCrs(const double gt[6], double px, double py, double& x, double& y) {
  x = gt[0] + px * gt[1] + py * gt[2];
  y = gt[3] + px * gt[4] + py * gt[5];
}

// ---- the footprint ----

// The raster's footprint: which cells (of cell x cell pixels) hold a valid
// pixel. `stopped` when the run was asked to stop meanwhile.
struct CellMask {
  // `valid` is row by row, columns x rows long, 1 for a cell with a valid pixel. It is left empty
  // when `stopped` is set, so test that first.
  int cell = 1, columns = 0, rows = 0;
  std::vector<unsigned char> valid;
  bool stopped = false;
};

// Reads band 1's mask in parallel, one row of cells per task. Two workers do not write the same
// element of `valid`, because a row of cells belongs to the worker that drew its number, so the
// vector needs no lock.
CellMask ValidCells(const Source& source, int jobs, const StopFlag& stop,
                    const std::function<void(std::int64_t, std::int64_t)>& progress) {
  const int longer = std::max(source.width, source.height);
  // Rounded up so that the longer side gives at most 512 cells: 10240 pixels give 10751 / 512 = 20
  // pixels a cell and 512 columns; 513 pixels give 2 a cell and 257 columns.
  const int cell = std::max(1, (longer + kFootprintCells - 1) / kFootprintCells);
  const int columns = (source.width + cell - 1) / cell, rows = (source.height + cell - 1) / cell;
  std::vector<unsigned char> valid(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows),
                                   source.all_valid ? 1 : 0);
  if (!source.all_valid) {
    std::atomic<int> next_row{0};
    std::atomic<std::int64_t> rows_done{0};
    std::mutex error_mutex;
    std::string error;
    const auto work = [&] {
      const QuietGdalErrors quiet;
      // A GDAL dataset must not be used by several threads at once, so each worker opens its own.
      const DatasetPtr dataset = OpenRaster(source.file);
      if (!dataset) {
        const std::lock_guard lock(error_mutex);
        error = GdalMessage();
        return;
      }
      GDALRasterBand* mask = dataset->GetRasterBand(1)->GetMaskBand();
      // Strips of at most 16 MB.
      const int chunk = std::max(cell, (16 << 20) / cell / cell * cell);
      std::vector<unsigned char> buffer;
      // The stop flag is asked before a row is drawn. The counter may run past `rows`, once per
      // worker, which ends that worker's loop.
      for (int row; !stop() && (row = next_row++) < rows;) {
        const int y0 = row * cell, ny = std::min(cell, source.height - y0);
        // The strip width is a multiple of the cell, so no cell is split between two reads. With
        // 20-pixel cells it is 16777216 / 20 / 20 * 20 = 838860 pixels, 16777200 bytes for 20
        // lines.
        for (int x0 = 0; x0 < source.width && !stop(); x0 += chunk) {
          const int nx = std::min(chunk, source.width - x0);
          buffer.resize(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
          if (mask->RasterIO(GF_Read, x0, y0, nx, ny, buffer.data(), nx, ny, GDT_Byte, 0, 0, nullptr) != CE_None) {
            const std::lock_guard lock(error_mutex);
            error = GdalMessage();
            return;
          }
          for (int y = 0; y < ny; ++y) {
            const unsigned char* line = buffer.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(nx);
            for (int x = 0; x < nx; ++x) {
              if (line[x] != 0) {
                valid[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                      static_cast<std::size_t>((x0 + x) / cell)] = 1;
                // Skip to the next cell of this line.
                x = ((x0 + x) / cell + 1) * cell - x0 - 1;
              }
            }
          }
        }
        ++rows_done;
      }
    };
    RunPolling(std::min(Threads(jobs), rows), work, [&] { progress(rows_done.load(), rows); });
    // A read error wins over a stop: a mask with unread rows would silently lose sheets. A worker
    // that fails ends alone; the error is thrown here, after the others have finished.
    if (!error.empty()) throw ShapeError("Cannot read " + source.file + ": " + error);
    if (stop()) return CellMask{cell, columns, rows, {}, true};
  }
  return CellMask{cell, columns, rows, std::move(valid), false};
}

// The plane sheets of the division that the valid cells meet (the raster's
// CRS is the division's plane: easting, northing in metres), row by row from
// the north, each row west to east.
std::vector<frame::PlaneSheet> FootprintPlaneSheets(const Source& source, std::int32_t scale,
                                                    const frame::PlaneDivision& division, const CellMask& mask) {
  std::int64_t height = 0, width = 0;
  if (!frame::PlaneSheetSize(division.shape, scale, height, width)) {
    throw ShapeError("1:" + std::to_string(scale) + " is not a scale of the plane sheets (5000, 2000, 1000, 500)");
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> keys;  // (-row, column): north first
  bool any_valid = false;
  // Integer division rounding down, since C++ rounds toward zero: with a = -1 and b = 500000, a /
  // b is 0 with a remainder, the signs differ, and the result is -1, the row below the origin.
  const auto floor_div = [](std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); };
  for (int r = 0; r < mask.rows; ++r) {
    for (int c = 0; c < mask.columns; ++c) {
      if (mask.valid[static_cast<std::size_t>(r) * static_cast<std::size_t>(mask.columns) + static_cast<std::size_t>(c)] == 0) {
        continue;
      }
      any_valid = true;
      double east_min = std::numeric_limits<double>::infinity(), east_max = -east_min;
      double north_min = east_min, north_max = -east_min;
      for (int dr = 0; dr <= 1; ++dr) {
        for (int dc = 0; dc <= 1; ++dc) {
          double e = 0, n = 0;
          // The last column and row of cells may be cut short by the raster's edge, hence the
          // clamp to its size. The four corners are enough for the box because the geotransform is
          // linear, even if it rotates.
          PixelToCrs(source.gt, std::min((c + dc) * mask.cell, source.width),
                     std::min((r + dr) * mask.cell, source.height), e, n);
          east_min = std::min(east_min, e);
          east_max = std::max(east_max, e);
          north_min = std::min(north_min, n);
          north_max = std::max(north_max, n);
        }
      }
      std::int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
      // A cell whose coordinates cannot be held in millimetres names no sheet, though it still
      // counts as valid for the error below.
      if (!frame::MetresToMillimetres(north_min, x0) || !frame::MetresToMillimetres(north_max, x1) ||
          !frame::MetresToMillimetres(east_min, y0) || !frame::MetresToMillimetres(east_max, y1)) {
        continue;
      }
      // Both ends are included, so a cell that just touches a sheet line also names the sheet
      // beyond it. That costs a candidate at most: SheetWriter reports a sheet without valid
      // pixels as Empty.
      for (std::int64_t row = floor_div(x0 - division.origin_x, height); row <= floor_div(x1 - division.origin_x, height);
           ++row) {
        for (std::int64_t column = floor_div(y0 - division.origin_y, width);
             column <= floor_div(y1 - division.origin_y, width); ++column) {
          keys.emplace_back(-row, column);
        }
      }
    }
    // Neighbouring cells mostly name the same sheets. Removing duplicates once the list passes
    // 16777216 keys keeps its memory in check without sorting after every row.
    if (keys.size() > (std::size_t{1} << 24)) {
      std::sort(keys.begin(), keys.end());
      keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    }
  }
  if (!any_valid) throw ShapeError(source.file + " has no valid pixel");
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<frame::PlaneSheet> sheets;
  for (const auto& [minus_row, column] : keys) {
    // Undoes the key: row and column times the sheet's size, from the division's origin, give the
    // corner in millimetres. Keys whose sheet IsPlaneSheet refuses are dropped.
    const frame::PlaneSheet sheet{division.shape, scale, division.origin_x + (-minus_row) * height,
                                  division.origin_y + column * width};
    if (frame::IsPlaneSheet(division, sheet)) sheets.push_back(sheet);
  }
  return sheets;
}

// The sheets of the series that the valid cells meet, ordered by column from the west and then by
// row. Cell corners are transformed to degrees, each cell's box is widened a little, and the
// sheets it covers are collected as keys. Throws ShapeError if there is no valid pixel or no
// sheet.
std::vector<frame::Sheet> FootprintSheets(const Source& source, std::int32_t scale, frame::Standard standard,
                                          const CellMask& mask) {
  std::int32_t sheet_width = 0, sheet_height = 0;
  if (!frame::IsSheetScale(scale, standard) || !frame::SheetSize(scale, sheet_width, sheet_height)) {
    // CheckCoverScale gets the first word, for its own message; the general error after it covers
    // a scale it lets through.
    CheckCoverScale(scale, standard);
    throw ShapeError("1:" + std::to_string(scale) + " is not a scale of the series");
  }
  const int cell = mask.cell, columns = mask.columns, rows = mask.rows;
  const std::vector<unsigned char>& valid = mask.valid;

  // The corners of the cells in the sheets' degrees.
  const OGRSpatialReference geographic = SheetGeographicCrs(source.crs);
  std::string why;
  const std::unique_ptr<OGRCoordinateTransformation> to_degrees = MakeTransformation(source.crs, geographic, &why);
  if (!to_degrees) throw ShapeError(source.file + ": its CRS cannot be transformed to CGCS2000 (EPSG:4490): " + why);
  // Neighbouring cells share their corners, so a grid of 512 x 512 cells needs 513 x 513 = 263169
  // transformed points instead of four for each cell.
  const std::size_t corner_columns = static_cast<std::size_t>(columns) + 1;
  const std::size_t corners = corner_columns * (static_cast<std::size_t>(rows) + 1);
  std::vector<double> xs(corners), ys(corners);
  std::vector<int> ok(corners);
  for (int r = 0; r <= rows; ++r) {
    for (int c = 0; c <= columns; ++c) {
      const std::size_t i = static_cast<std::size_t>(r) * corner_columns + static_cast<std::size_t>(c);
      PixelToCrs(source.gt, std::min(c * cell, source.width), std::min(r * cell, source.height), xs[i], ys[i]);
    }
  }
  {
    const QuietGdalErrors quiet;
    // The overall result is not looked at: `ok` tells for each point whether it worked, and some
    // corners may lie outside the projection's domain.
    to_degrees->Transform(static_cast<int>(corners), xs.data(), ys.data(), nullptr, ok.data());
  }
  const std::int64_t series_columns = frame::kSeriesEast / sheet_width;
  const std::int64_t series_rows = frame::kSeriesNorth / sheet_height;
  std::vector<std::uint64_t> keys;
  bool any_valid = false;
  std::int64_t footprint_west = INT64_MAX, footprint_east = INT64_MIN;
  std::int64_t footprint_south = INT64_MAX, footprint_north = INT64_MIN;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      if (valid[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c)] == 0) {
        continue;
      }
      any_valid = true;
      double west = std::numeric_limits<double>::infinity(), east = -west, south = west, north = -west;
      for (int dr = 0; dr <= 1; ++dr) {
        for (int dc = 0; dc <= 1; ++dc) {
          const std::size_t i = static_cast<std::size_t>(r + dr) * corner_columns + static_cast<std::size_t>(c + dc);
          // A corner that could not be transformed is left out and the box is made from the
          // others.
          if (ok[i] == 0 || !std::isfinite(xs[i]) || !std::isfinite(ys[i])) continue;
          west = std::min(west, xs[i]);
          east = std::max(east, xs[i]);
          south = std::min(south, ys[i]);
          north = std::max(north, ys[i]);
        }
      }
      // With no usable corner the box keeps its infinities, west above east, and the cell is
      // passed over.
      if (!(west <= east && south <= north)) continue;
      // Widened for the curvature of the cell's edges between its corners.
      const double margin_x = 0.05 * (east - west) + 1e-7, margin_y = 0.05 * (north - south) + 1e-7;
      west -= margin_x;
      east += margin_x;
      south -= margin_y;
      north += margin_y;
      // Sheet columns and rows by the toolkit's reading of coordinates.
      std::int64_t units[4];
      if (!frame::DegreesToUnits(west, units[0]) || !frame::DegreesToUnits(east, units[1]) ||
          !frame::DegreesToUnits(south, units[2]) || !frame::DegreesToUnits(north, units[3])) {
        continue;
      }
      // Gathered before the series test below, so that the error for a raster outside the series
      // can say where it lies.
      footprint_west = std::min(footprint_west, units[0]);
      footprint_east = std::max(footprint_east, units[1]);
      footprint_south = std::min(footprint_south, units[2]);
      footprint_north = std::max(footprint_north, units[3]);
      if (units[1] < 0 || units[3] < 0 || units[0] > frame::kSeriesEast || units[2] > frame::kSeriesNorth) continue;
      const auto column_of = [&](std::int64_t x) {
        // The clamp puts the series' far edge in its last column: at 1:1,000,000, with sheets 6
        // degrees wide, 180 degrees gives 30 and becomes 29, the last of 30 columns.
        return std::clamp<std::int64_t>(x / sheet_width, 0, series_columns - 1);
      };
      const auto row_of = [&](std::int64_t y) {
        return std::clamp<std::int64_t>(y / sheet_height, 0, series_rows - 1);
      };
      for (std::int64_t column = column_of(std::max<std::int64_t>(units[0], 0)); column <= column_of(units[1]);
           ++column) {
        for (std::int64_t row = row_of(std::max<std::int64_t>(units[2], 0)); row <= row_of(units[3]); ++row) {
          // Column in the upper 32 bits and row in the lower, so sorting the plain numbers orders
          // the sheets by column and then by row. Neither is negative after the clamp.
          keys.push_back(static_cast<std::uint64_t>(column) << 32 | static_cast<std::uint64_t>(row));
        }
      }
    }
    if (keys.size() > (std::size_t{1} << 24)) {
      std::sort(keys.begin(), keys.end());
      keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    }
  }
  if (!any_valid) throw ShapeError(source.file + " has no valid pixel");
  if (keys.empty()) {
    std::string reason = "it lies wholly outside the series (0 to 180 degrees east, 0 to 88 degrees north)";
    // West is above east when no cell gave usable coordinates; the general reason then stands.
    // Otherwise SeriesBox is called for the reason it writes, and its result is not needed.
    if (footprint_west <= footprint_east) {
      frame::SeriesBox(footprint_west, footprint_east, footprint_south, footprint_north, &reason);
    }
    throw ShapeError(source.file + ": " + reason);
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<frame::Sheet> sheets;
  sheets.reserve(keys.size());
  for (const std::uint64_t key : keys) {
    sheets.push_back(frame::Sheet{standard, scale, static_cast<std::int32_t>(key >> 32),
                                  static_cast<std::int32_t>(key & 0xFFFFFFFFu)});
  }
  return sheets;
}

// ---- output ----

std::optional<GDALResampleAlg> ResampleAlg(const std::string& name) {
  static const std::pair<const char*, GDALResampleAlg> kNames[] = {
      {"near", GRA_NearestNeighbour}, {"nearest", GRA_NearestNeighbour}, {"bilinear", GRA_Bilinear},
      {"cubic", GRA_Cubic},           {"cubicspline", GRA_CubicSpline}, {"lanczos", GRA_Lanczos},
      {"average", GRA_Average},       {"rms", GRA_RMS},                 {"mode", GRA_Mode},
      {"max", GRA_Max},               {"min", GRA_Min},                 {"med", GRA_Med},
      {"q1", GRA_Q1},                 {"q3", GRA_Q3},                   {"sum", GRA_Sum}};
  for (const auto& [text, alg] : kNames) {
    if (EqualsIgnoringAsciiCase(name, text)) return alg;
  }
  return std::nullopt;
}

// What is the same for every sheet of a run. ClipRaster fills it before the workers start, and
// they only read it.
struct Output {
  GDALDriver* driver = nullptr;
  std::string extension;  // with its dot
  bool by_copy = false;   // the driver makes files by CreateCopy only
  CPLStringList creation;
  // When false, the sheets keep the raster's own pixels and are cut out along its pixel grid;
  // `resolution` is then not used.
  bool target_grid = false;  // a grid of its own (t_srs or resolution)
  OGRSpatialReference crs;
  // Pixel size in units of `crs`, the same in x and y.
  double resolution = 0;
  GDALResampleAlg resampling = GRA_NearestNeighbour;
  bool add_alpha = false;
  std::optional<double> nodata;
  // Bands of the output, with an alpha band last if there is one.
  int dst_bands = 0;
};

// Progress callback of GDAL: false once the run is to stop.
int StopCallback(double, const char*, void* flag) { return (*static_cast<const StopFlag*>(flag))() ? FALSE : TRUE; }

// The files a sheet is written to, removed unless committed.
class PendingRaster {
 public:
  PendingRaster(const fs::path& folder, const std::string& extension) : folder_(folder) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      stem_ = NewTemporaryLayerStem();
      std::error_code error;
      if (!fs::exists(folder / (stem_ + extension), error)) break;
    }
    temporary_ = folder / (stem_ + extension);
    scratch_ = folder / (stem_ + ".warp.tif");
  }
  ~PendingRaster() {
    if (committed_) return;
    for (const fs::path& file : Files()) {
      std::error_code ignored;
      fs::remove(file, ignored);
    }
  }
  PendingRaster(const PendingRaster&) = delete;
  PendingRaster& operator=(const PendingRaster&) = delete;
  const fs::path& Temporary() const { return temporary_; }
  const fs::path& Scratch() const { return scratch_; }
  // Takes the scratch's .aux.xml along: it starts with the stem too, and Commit would otherwise
  // rename it as a side file of the sheet.
  void RemoveScratch() {
    std::error_code ignored;
    fs::remove(scratch_, ignored);
    fs::path aux = scratch_;
    aux += ".aux.xml";
    fs::remove(aux, ignored);
  }
  // Renames the file and its side files (".aux.xml", ...) to the target's
  // name, the side files first; an old target's side files that the new one
  // does not have are removed.
  void Commit(const fs::path& target) {
    // With the scratch gone, what Files() still lists belongs to the sheet.
    RemoveScratch();
    const std::string temporary_name = temporary_.filename().string();
    for (const char* side : {".aux.xml", ".ovr", ".msk"}) {
      fs::path old = target;
      old += side;
      fs::path fresh = temporary_;
      fresh += side;
      std::error_code error;
      // An old "A.tif.ovr" left beside a new "A.tif" would be read as the new file's overviews, so
      // it goes unless a fresh one is about to replace it.
      if (!fs::exists(fresh, error)) fs::remove(old, error);
    }
    for (const fs::path& file : Files()) {
      const std::string name = file.filename().string();
      // The sheet itself comes last, after the loop, so that its side files are in place when it
      // appears. The scratch is passed over here in case its removal failed.
      if (file == temporary_ || file == scratch_) continue;
      // "<temporary>.aux.xml" to "<target>.aux.xml"; a side file of the
      // stem's ("<stem>.hdr" of ENVI) to the target's stem.
      fs::path destination = target;
      // Example with stem T and target A.tif: "T.tif.aux.xml" begins with "T.tif" and becomes
      // "A.tif.aux.xml"; "T.hdr" does not, and becomes "A.hdr".
      if (name.starts_with(temporary_name)) {
        destination += name.substr(temporary_name.size());
      } else {
        destination = target.parent_path() / (target.stem().string() + name.substr(stem_.size()));
      }
      Rename(file, destination);
    }
    Rename(temporary_, target);
    // Set after the last rename. If one throws, the destructor still removes what is left under
    // the temporary stem.
    committed_ = true;
  }

 private:
  fs::path folder_, temporary_, scratch_;
  std::string stem_;
  bool committed_ = false;

  static void Rename(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (error) throw ShapeError("cannot rename " + Utf8(from.filename()) + " to " + Utf8(to) + ": " + error.message());
  }
  std::vector<fs::path> Files() const {
    std::vector<fs::path> files;
    std::error_code error;
    // The dot keeps a stem from matching a longer one that begins with it, which may belong to
    // another worker in the same folder.
    const std::string prefix = stem_ + ".";
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
      if (it->path().filename().string().starts_with(prefix)) files.push_back(it->path());
    }
    return files;
  }
};

// The state the workers share. The pointers refer to objects in ClipRaster, which outlive the
// threads; `mutex` guards `failures`, and the counters are atomic.
struct Run {
  const Source* source = nullptr;
  const ClipOptions* options = nullptr;
  const Output* output = nullptr;
  OGRSpatialReference geographic;
  StopFlag stop;
  std::atomic<std::int64_t> done{0}, pixels{0};
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> failures;  // not yet told
};

std::optional<double> ReadValidShare(GDALDataset& dataset) {
  const char* text = dataset.GetMetadataItem(kValidShareItem);
  if (text == nullptr) return std::nullopt;
  return CPLAtof(text);
}

// Fills the index values of a sheet that is kept from an earlier run. If the file cannot be
// opened, or holds no geotransform or share, the fields keep what they had.
void ReadIndexFields(const fs::path& file, ClipSheet& sheet) {
  const DatasetPtr dataset = OpenRaster(Utf8(file));
  if (!dataset) return;
  double gt[6];
  if (dataset->GetGeoTransform(gt) == CE_None) {
    sheet.pixel_x = std::hypot(gt[1], gt[4]);
    sheet.pixel_y = std::hypot(gt[2], gt[5]);
  }
  sheet.valid_share = ReadValidShare(*dataset);
}

// Writes sheets from one open dataset and belongs to one thread, as the dataset does.
class SheetWriter {
 public:
  SheetWriter(Run& run, GDALDataset& source) : run_(run), source_(source) {}

  // Writes one sheet and tells how it went; `why` is set when the outcome is Failed. The steps
  // depend on each other: neatline in pixels, output grid, warp, count, write, commit. An early
  // return leaves nothing behind, because `pending` removes its files.
  SheetOutcome Write(ClipSheet& result, std::string& why) {
    const Source& src = *run_.source;
    const Output& out = *run_.output;
    const fs::path target = result.file;
    std::error_code error;
    if (run_.options->skip_existing && fs::exists(target, error)) {
      ReadIndexFields(target, result);
      result.skipped = true;
      return SheetOutcome::Skipped;
    }
    // The cutline in the raster's pixels, and the neatline in the output's.
    NeatlineRing cutline, grid;
    const QuietGdalErrors quiet;
    if (result.plane) {
      // A plane sheet's neatline is its rectangle in the raster's own CRS.
      const double north0 = static_cast<double>(result.plane->XMin()) / 1000.0;
      const double north1 = static_cast<double>(result.plane->XMax()) / 1000.0;
      const double east0 = static_cast<double>(result.plane->YMin()) / 1000.0;
      const double east1 = static_cast<double>(result.plane->YMax()) / 1000.0;
      // A closed ring of five points, the last equal to the first. Straight edges stay straight
      // under the linear geotransform, so this case needs no densifying.
      cutline.x = {east0, east1, east1, east0, east0};
      cutline.y = {north0, north0, north1, north1, north0};
      grid = cutline;
      for (std::size_t i = 0; i < cutline.x.size(); ++i) {
        const double e = cutline.x[i], n = cutline.y[i];
        cutline.x[i] = src.inverse[0] + e * src.inverse[1] + n * src.inverse[2];
        cutline.y[i] = src.inverse[3] + e * src.inverse[4] + n * src.inverse[5];
        grid.x[i] = out.target_grid ? e / out.resolution : cutline.x[i];
        // Output pixels grow southward, hence the minus sign: at a resolution of 2, a northing of
        // 3000 is line -1500.
        grid.y[i] = out.target_grid ? -n / out.resolution : cutline.y[i];
      }
    } else {
      // The planes in which the neatline must be straight: the raster's pixels,
      // and the output's when it has a grid of its own.
      std::string reason;
      // Made anew for each sheet, so the transformation is not shared between threads.
      const std::unique_ptr<OGRCoordinateTransformation> to_source =
          MakeTransformation(run_.geographic, src.crs, &reason);
      if (!to_source) {
        why = "the raster's CRS cannot be reached from CGCS2000: " + reason;
        return SheetOutcome::Failed;
      }
      std::unique_ptr<OGRCoordinateTransformation> to_target;
      if (out.target_grid) {
        to_target = MakeTransformation(run_.geographic, out.crs, &reason);
        if (!to_target) {
          why = "the target CRS cannot be reached from CGCS2000: " + reason;
          return SheetOutcome::Failed;
        }
      }
      const auto source_pixels = [&](double& x, double& y) {
        if (to_source->Transform(1, &x, &y) == FALSE || !std::isfinite(x) || !std::isfinite(y)) return false;
        const double px = src.inverse[0] + x * src.inverse[1] + y * src.inverse[2];
        const double py = src.inverse[3] + x * src.inverse[4] + y * src.inverse[5];
        x = px;
        y = py;
        return true;
      };
      const auto target_pixels = [&](double& x, double& y) {
        if (to_target->Transform(1, &x, &y) == FALSE || !std::isfinite(x) || !std::isfinite(y)) return false;
        x /= out.resolution;
        y /= -out.resolution;
        return true;
      };
      std::vector<NeatlinePlane> planes{source_pixels};
      if (out.target_grid) planes.push_back(target_pixels);
      // Points are added until the pieces are straight within the tolerance in each of the planes,
      // since the same ring serves both as cutline and as output outline.
      const std::optional<NeatlineRing> ring = DensifiedNeatline(result.sheet, planes, kNeatlineTolerance, &reason);
      if (!ring) {
        why = "its neatline cannot be transformed to the raster's CRS: " + reason;
        return SheetOutcome::Failed;
      }
      // The cutline in the raster's pixels, and the neatline in the output's.
      cutline = *ring;
      grid = *ring;
      for (std::size_t i = 0; i < ring->x.size(); ++i) {
        if (!source_pixels(cutline.x[i], cutline.y[i]) || (out.target_grid && !target_pixels(grid.x[i], grid.y[i]))) {
          why = "its neatline cannot be transformed to the raster's CRS";
          return SheetOutcome::Failed;
        }
      }
      // Without a grid of its own the output uses the raster's pixels, so the two rings are the
      // same.
      if (!out.target_grid) grid = cutline;
    }
    // Whether the neatline meets the raster at all.
    const auto [cx0, cx1] = std::minmax_element(cutline.x.begin(), cutline.x.end());
    const auto [cy0, cy1] = std::minmax_element(cutline.y.begin(), cutline.y.end());
    // Candidates come from widened cell boxes, so a sheet can lie wholly beside the raster. This
    // is found before any file is made.
    if (*cx1 <= 0 || *cy1 <= 0 || *cx0 >= src.width || *cy0 >= src.height) return SheetOutcome::Empty;
    // The output's pixels: those whose centres lie in the neatline's box.
    const auto [gx0, gx1] = std::minmax_element(grid.x.begin(), grid.x.end());
    const auto [gy0, gy1] = std::minmax_element(grid.y.begin(), grid.y.end());
    // Pixel i has its centre at i + 0.5. A box from 10.3 to 20.6 gives left = floor(10.8) = 10 and
    // right = ceil(20.1) = 21, so columns 10 to 20 and a width of 11.
    const double left = std::floor(*gx0 + 0.5), right = std::ceil(*gx1 - 0.5);
    const double top = std::floor(*gy0 + 0.5), bottom = std::ceil(*gy1 - 0.5);
    if (!(right > left && bottom > top)) return SheetOutcome::Empty;
    // Tested while the values are still doubles, since converting one that is out of range to int
    // is undefined.
    if (right - left > INT32_MAX || bottom - top > INT32_MAX) {
      why = "its output would be more than 2^31 pixels wide or high";
      return SheetOutcome::Failed;
    }
    const int width = static_cast<int>(right - left), height = static_cast<int>(bottom - top);
    double gt[6];
    if (out.target_grid) {
      const double r = out.resolution;
      // Origins are whole multiples of the resolution, so the sheets of a run lie on one common
      // grid: at a resolution of 2, a west edge at 1000.6 is 500.3 pixels, left is 500 and the
      // origin 1000.
      const double g[6] = {left * r, r, 0, -top * r, 0, -r};
      std::copy(g, g + 6, gt);
    } else {
      PixelToCrs(src.gt, left, top, gt[0], gt[3]);
      gt[1] = src.gt[1];
      gt[2] = src.gt[2];
      gt[4] = src.gt[4];
      gt[5] = src.gt[5];
    }
    // From here on the ring is relative to the output's first pixel, as Count needs it.
    for (std::size_t i = 0; i < grid.x.size(); ++i) {
      grid.x[i] -= left;
      grid.y[i] -= top;
    }

    // Declared before `dst`, so on an early return the dataset is closed first and its files are
    // removed afterwards.
    PendingRaster pending(run_.options->folder, out.extension);
    const int bands = out.dst_bands;
    const double bytes = static_cast<double>(width) * height * bands * GDALGetDataTypeSizeBytes(src.type);
    DatasetPtr dst;
    if (!out.by_copy) {
      dst.reset(out.driver->Create(Utf8(pending.Temporary()).c_str(), width, height, bands, src.type,
                                   out.creation.List()));
    } else if (bytes <= kMemorySheetBytes) {
      dst.reset(GetGDALDriverManager()->GetDriverByName("MEM")->Create("", width, height, bands, src.type, nullptr));
    } else {
      const char* const scratch_options[] = {"TILED=YES", "BIGTIFF=IF_SAFER", "INTERLEAVE=PIXEL", nullptr};
      dst.reset(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
          Utf8(pending.Scratch()).c_str(), width, height, bands, src.type, const_cast<char**>(scratch_options)));
    }
    if (!dst) {
      why = "cannot create its file: " + WriteFailure(run_.options->folder, GdalMessage());
      return SheetOutcome::Failed;
    }
    // Set before the transformer is made, which takes the output's position and CRS from the
    // dataset itself.
    dst->SetGeoTransform(gt);
    dst->SetSpatialRef(out.target_grid ? &out.crs : &src.crs);
    const int colour_bands = src.alpha_band != 0 ? src.bands - 1 : src.bands;
    for (int b = 1; b <= bands; ++b) {
      GDALRasterBand* band = dst->GetRasterBand(b);
      if (b <= src.bands) {
        GDALRasterBand* from = source_.GetRasterBand(b);
        band->SetColorInterpretation(from->GetColorInterpretation());
        if (from->GetColorTable() != nullptr) band->SetColorTable(from->GetColorTable());
      }
      // A band after the colour bands is the alpha band, copied from the raster's or added. It
      // gets no nodata value.
      if (b > colour_bands) {
        band->SetColorInterpretation(GCI_AlphaBand);
      } else if (out.nodata) {
        band->SetNoDataValue(*out.nodata);
      }
    }

    GDALWarpOptions* warp = GDALCreateWarpOptions();
    warp->hSrcDS = &source_;
    warp->hDstDS = dst.get();
    warp->eResampleAlg = out.resampling;
    warp->dfWarpMemoryLimit = kWarpMemory;
    warp->nBandCount = colour_bands;
    // Allocated with CPLMalloc because GDALDestroyWarpOptions frees these arrays with GDAL's own
    // allocator.
    warp->panSrcBands = static_cast<int*>(CPLMalloc(sizeof(int) * static_cast<std::size_t>(colour_bands)));
    warp->panDstBands = static_cast<int*>(CPLMalloc(sizeof(int) * static_cast<std::size_t>(colour_bands)));
    for (int b = 0; b < colour_bands; ++b) warp->panSrcBands[b] = warp->panDstBands[b] = b + 1;
    if (src.alpha_band != 0) warp->nSrcAlphaBand = src.alpha_band;
    if (bands > colour_bands) warp->nDstAlphaBand = bands;
    if (src.nodata) {
      warp->padfSrcNoDataReal = static_cast<double*>(CPLMalloc(sizeof(double) * static_cast<std::size_t>(colour_bands)));
      for (int b = 0; b < colour_bands; ++b) warp->padfSrcNoDataReal[b] = *src.nodata;
    }
    if (out.nodata) {
      warp->padfDstNoDataReal = static_cast<double*>(CPLMalloc(sizeof(double) * static_cast<std::size_t>(colour_bands)));
      for (int b = 0; b < colour_bands; ++b) warp->padfDstNoDataReal[b] = *out.nodata;
    }
    // Sets the value of pixels the warp does not reach, such as those outside the cutline: nodata
    // where there is one, otherwise 0, which in an alpha band means transparent.
    warp->papszWarpOptions = CSLSetNameValue(warp->papszWarpOptions, "INIT_DEST", out.nodata ? "NO_DATA" : "0");
    // The cutline is in the raster's pixels, as the warper expects. The options own the polygon
    // from here and free it.
    warp->hCutline = NeatlinePolygon(cutline).release();
    warp->pfnProgress = StopCallback;
    warp->pProgressArg = &run_.stop;
    warp->pTransformerArg = GDALCreateGenImgProjTransformer2(&source_, dst.get(), nullptr);
    warp->pfnTransformer = GDALGenImgProjTransform;
    CPLErr status = CE_Failure;
    if (warp->pTransformerArg != nullptr) {
      GDALWarpOperation operation;
      status = operation.Initialize(warp);
      if (status == CE_None) status = operation.ChunkAndWarpImage(0, 0, width, height);
      GDALDestroyGenImgProjTransformer(warp->pTransformerArg);
    }
    warp->hSrcDS = nullptr;
    warp->hDstDS = nullptr;
    // Fetched before the clean-up, which could replace GDAL's last error.
    const std::string warp_error = GdalMessage();
    GDALDestroyWarpOptions(warp);
    // A stop makes the warp fail too, so it is asked first; otherwise a stopped sheet would be
    // told as failed.
    if (run_.stop()) return SheetOutcome::Stopped;
    if (status != CE_None) {
      why = "the warp failed: " + WriteFailure(run_.options->folder, warp_error);
      return SheetOutcome::Failed;
    }

    // Valid pixels, and pixels inside the neatline.
    std::int64_t valid = 0, inside = 0;
    if (!Count(*dst, grid, width, height, valid, inside, why)) return SheetOutcome::Failed;
    // The neatline's box may meet the raster while its pixels there are all invalid; such a sheet
    // gets no file.
    if (valid == 0) return SheetOutcome::Empty;
    // Capped at 1 because the warper's cutline and the rasterized neatline may treat border pixels
    // differently.
    const double share = inside > 0 ? std::min(1.0, static_cast<double>(valid) / static_cast<double>(inside)) : 0;
    char share_text[32];
    std::snprintf(share_text, sizeof share_text, "%.6f", share);
    dst->SetMetadataItem(kValidShareItem, share_text);
    // Read back from the rounded text, so the index gets the value stored in the file: 0.123456789
    // becomes 0.123457 in both.
    result.valid_share = std::stod(share_text);
    result.pixel_x = std::hypot(gt[1], gt[4]);
    result.pixel_y = std::hypot(gt[2], gt[5]);

    // Errors left by the steps before must not be taken for write errors in the checks below.
    CPLErrorReset();
    if (out.by_copy) {
      DatasetPtr copy(out.driver->CreateCopy(Utf8(pending.Temporary()).c_str(), dst.get(), FALSE,
                                             out.creation.List(), StopCallback, &run_.stop));
      if (run_.stop()) return SheetOutcome::Stopped;
      if (!copy) {
        why = "cannot write its file: " + WriteFailure(run_.options->folder, GdalMessage());
        return SheetOutcome::Failed;
      }
      // Writing may be put off until the cache is flushed or the dataset is closed, so a full disk
      // can show as late as here. That is why errors are asked for after both.
      copy->FlushCache(true);
      const bool copy_failed = CPLGetLastErrorType() >= CE_Failure;
      copy.reset();
      if (copy_failed) {
        why = "cannot write its file: " + WriteFailure(run_.options->folder, GdalMessage());
        return SheetOutcome::Failed;
      }
    } else {
      dst->FlushCache(true);
    }
    const bool failed = CPLGetLastErrorType() >= CE_Failure;
    // Closes the output before the rename; some formats write their last parts only at this point,
    // hence the second look at the error state.
    dst.reset();
    if (failed || CPLGetLastErrorType() >= CE_Failure) {
      why = "cannot write its file: " + WriteFailure(run_.options->folder, GdalMessage());
      return SheetOutcome::Failed;
    }
    // The last chance to stop before the sheet gets its final name.
    if (run_.stop()) return SheetOutcome::Stopped;
    try {
      pending.Commit(target);
    } catch (const ShapeError& e) {
      why = e.what();
      return SheetOutcome::Failed;
    }
    run_.pixels += static_cast<std::int64_t>(width) * height;
    return SheetOutcome::Written;
  }

 private:
  Run& run_;
  GDALDataset& source_;

  // Counts the output's valid pixels (band 1's mask) and the pixels whose
  // centres lie inside the neatline (in the output's pixels), by strips.
  bool Count(GDALDataset& dst, const NeatlineRing& grid, int width, int height, std::int64_t& valid,
             std::int64_t& inside, std::string& why) {
    // The band's mask covers nodata and alpha alike, so the count does not depend on which of them
    // marks invalid pixels.
    GDALRasterBand* mask = dst.GetRasterBand(1)->GetMaskBand();
    GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("MEM");
    std::unique_ptr<OGRPolygon> polygon = NeatlinePolygon(grid);
    std::vector<unsigned char> values, burnt;
    for (int y0 = 0; y0 < height; y0 += kCountRows) {
      const int rows = std::min(kCountRows, height - y0);
      const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(rows);
      values.resize(n);
      if (mask->RasterIO(GF_Read, 0, y0, width, rows, values.data(), width, rows, GDT_Byte, 0, 0, nullptr) !=
          CE_None) {
        why = "cannot read it back: " + GdalMessage();
        return false;
      }
      for (const unsigned char v : values) valid += v != 0 ? 1 : 0;
      const DatasetPtr strip(memory->Create("", width, rows, 1, GDT_Byte, nullptr));
      // The strip's origin is its first line in the output, so the polygon needs no shift: in the
      // second strip, y0 = 256 and row 0 covers 256 to 257.
      const double gt[6] = {0, 1, 0, static_cast<double>(y0), 0, 1};
      strip->SetGeoTransform(const_cast<double*>(gt));
      int band = 1;
      double burn = 1;
      OGRGeometryH geometry = OGRGeometry::ToHandle(polygon.get());
      // With no options GDAL burns the pixels whose centres lie inside the polygon. The strip is
      // new and zero, so the 1s are exactly those.
      if (GDALRasterizeGeometries(strip.get(), 1, &band, 1, &geometry, nullptr, nullptr, &burn, nullptr, nullptr,
                                  nullptr) != CE_None) {
        why = "cannot rasterize its neatline: " + GdalMessage();
        return false;
      }
      burnt.resize(n);
      if (strip->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, width, rows, burnt.data(), width, rows, GDT_Byte, 0, 0,
                                            nullptr) != CE_None) {
        why = "cannot rasterize its neatline: " + GdalMessage();
        return false;
      }
      for (const unsigned char v : burnt) inside += v != 0 ? 1 : 0;
    }
    return true;
  }
};

// ---- the index and the mosaic ----

// The index: each sheet's neatline in CGCS2000 (a plane sheet's rectangle in
// `plane_crs`, the raster's), with its pixel size and valid share.
fs::path WriteIndex(const fs::path& folder, const std::vector<ClipSheet>& sheets,
                    const OGRSpatialReference* plane_crs) {
  const fs::path target = folder / kIndexName;
  // The lambda fills the extra fields of row i and returns pointers into `sheets`, which must stay
  // unchanged until the index is written. An unknown share becomes null, so it cannot be confused
  // with 0.
  WriteIndexFile(target, {}, plane_crs, {{"pixel_x", OFTReal}, {"pixel_y", OFTReal}, {"valid", OFTReal}},
                 sheets.size(), [&](std::size_t i, OGRFeature& feature) {
                   const ClipSheet& sheet = sheets[i];
                   feature.SetField("pixel_x", sheet.pixel_x);
                   feature.SetField("pixel_y", sheet.pixel_y);
                   if (sheet.valid_share) {
                     feature.SetField("valid", *sheet.valid_share);
                   } else {
                     feature.SetFieldNull(feature.GetFieldIndex("valid"));
                   }
                   return IndexRow{&sheet.sheet, sheet.plane ? &*sheet.plane : nullptr, &sheet.code,
                                   Utf8(sheet.file.filename())};
                 });
  return target;
}

// Builds the VRT under a temporary name in the same folder and renames it, so an older mosaic
// stays until the new one is complete.
fs::path WriteMosaic(const fs::path& folder, const std::vector<ClipSheet>& sheets) {
  const QuietGdalErrors quiet;
  const fs::path target = folder / kMosaicName;
  PendingRaster pending(folder, ".vrt");
  std::vector<std::string> names;
  for (const ClipSheet& sheet : sheets) names.push_back(Utf8(sheet.file));
  // Points into the strings of `names`, so it is filled after `names` has its final size; growing
  // that vector later could move short strings.
  std::vector<const char*> list;
  for (const std::string& name : names) list.push_back(name.c_str());
  GDALBuildVRTOptions* options = GDALBuildVRTOptionsNew(nullptr, nullptr);
  int usage_error = FALSE;
  GDALDatasetH vrt = GDALBuildVRT(Utf8(pending.Temporary()).c_str(), static_cast<int>(list.size()), nullptr,
                                  list.data(), options, &usage_error);
  GDALBuildVRTOptionsFree(options);
  if (vrt == nullptr) throw ShapeError("Cannot write " + Utf8(target) + ": " + GdalMessage());
  // Closing is what writes the VRT file, so it comes before the commit.
  GDALClose(vrt);
  pending.Commit(target);
  return target;
}

}  // namespace

// Used when the caller gives no creation options. Given options replace these instead of adding to
// them, so a caller who names one loses the compression unless it is named too.
std::vector<std::string> DefaultCreationOptions(const std::string& format) {
  if (EqualsIgnoringAsciiCase(format, "COG")) return {"COMPRESS=DEFLATE", "BIGTIFF=IF_SAFER"};
  if (EqualsIgnoringAsciiCase(format, "GTiff")) return {"COMPRESS=DEFLATE", "TILED=YES", "BIGTIFF=IF_SAFER"};
  return {};
}

// The candidates ClipRaster would start from, without writing anything. They come from widened
// cell boxes, so some may turn out to hold no valid pixel.
std::vector<frame::Sheet> RasterSheets(const fs::path& raster, std::int32_t scale, frame::Standard standard,
                                       int jobs) {
  const Source source = ReadSource(raster);
  const StopFlag stop;
  return FootprintSheets(source, scale, standard, ValidCells(source, jobs, stop, [](std::int64_t, std::int64_t) {}));
}

// Options are checked first, then the raster, then what is already in the folder, so a refusal
// comes before a file is written or removed. A failed sheet does not end the run: it goes to the
// observer and into the summary.
ClipSummary ClipRaster(const fs::path& raster, const ClipOptions& options, ClipObserver* observer) {
  RegisterOgrDrivers();
  CheckCoverScale(options.scale, options.standard);
  std::error_code error;
  if (!fs::is_directory(options.folder, error)) {
    throw ShapeError("There is no folder " + Utf8(options.folder) + " (create it first)");
  }
  Output out;
  out.driver = GetGDALDriverManager()->GetDriverByName(options.format.c_str());
  if (out.driver == nullptr || out.driver->GetMetadataItem(GDAL_DCAP_RASTER) == nullptr ||
      (out.driver->GetMetadataItem(GDAL_DCAP_CREATE) == nullptr &&
       out.driver->GetMetadataItem(GDAL_DCAP_CREATECOPY) == nullptr)) {
    throw ShapeError("GDAL has no driver " + options.format + " that writes rasters (gdalinfo --formats lists them)");
  }
  const char* extension = out.driver->GetMetadataItem(GDAL_DMD_EXTENSION);
  // The second item is a list separated by blanks, from which the first entry is taken: "tif tiff"
  // gives ".tif".
  if (extension == nullptr || *extension == '\0') extension = out.driver->GetMetadataItem(GDAL_DMD_EXTENSIONS);
  if (extension == nullptr || *extension == '\0') {
    throw ShapeError("The " + options.format + " driver names no file extension; choose another --format");
  }
  out.extension = "." + std::string(extension).substr(0, std::string(extension).find(' '));
  out.by_copy = out.driver->GetMetadataItem(GDAL_DCAP_CREATE) == nullptr;
  for (const std::string& option : options.creation.empty() ? DefaultCreationOptions(options.format)
                                                            : options.creation) {
    out.creation.AddString(option.c_str());
  }
  const std::optional<GDALResampleAlg> resampling = ResampleAlg(options.resampling);
  if (!resampling) throw ShapeError("No resampling " + options.resampling + " (near, bilinear, cubic, average, mode, ...)");
  out.resampling = *resampling;
  // Written as a negation so that NaN is refused too. 0 passes and means that no resolution was
  // given.
  if (!(options.resolution >= 0) || !std::isfinite(options.resolution)) {
    throw ShapeError("The resolution must be a positive number");
  }

  const Source source = ReadSource(raster);
  if (options.plane) {
    if (!options.target_crs.empty()) {
      throw ShapeError("Plane sheets are cut in the raster's own CRS, their plane: not warped to another CRS");
    }
    if (source.crs.IsProjected() == 0) {
      throw ShapeError(source.file + ": plane sheets need a raster in a plane CRS (a Gauss-Krueger zone, "
                       "metres); its CRS is not projected");
    }
    if (options.basic_numbers && options.plane->shape != frame::PlaneShape::Square) {
      throw ShapeError("Basic numbers name square sheets only");
    }
  }
  // A resolution alone also gives a grid of its own, in the raster's CRS. This is how plane
  // sheets, which refuse a target CRS, can still be resampled.
  out.target_grid = !options.target_crs.empty() || options.resolution > 0;
  out.crs = source.crs;
  if (!options.target_crs.empty()) {
    const QuietGdalErrors quiet;
    OGRSpatialReference crs;
    if (crs.SetFromUserInput(options.target_crs.c_str()) != OGRERR_NONE) {
      throw ShapeError("GDAL reads no CRS from " + options.target_crs + ": " + GdalMessage());
    }
    crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    out.crs = crs;
  }
  out.resolution = options.resolution;
  // A target CRS without a resolution: GDAL suggests the pixel size for the whole raster once, so
  // that all sheets get the same one.
  if (out.target_grid && out.resolution == 0) {
    const QuietGdalErrors quiet;
    char* wkt = nullptr;
    out.crs.exportToWkt(&wkt);
    const std::string dst_srs = std::string("DST_SRS=") + (wkt != nullptr ? wkt : "");
    CPLFree(wkt);
    const char* const transformer_options[] = {dst_srs.c_str(), nullptr};
    const DatasetPtr dataset = OpenRaster(source.file);
    void* transformer = dataset ? GDALCreateGenImgProjTransformer2(dataset.get(), nullptr,
                                                                    const_cast<char**>(transformer_options))
                                : nullptr;
    double gt[6];
    int pixels = 0, lines = 0;
    const bool suggested = transformer != nullptr &&
        GDALSuggestedWarpOutput(dataset.get(), GDALGenImgProjTransform, transformer, gt, &pixels, &lines) == CE_None;
    if (transformer != nullptr) GDALDestroyGenImgProjTransformer(transformer);
    if (!suggested) throw ShapeError(source.file + " cannot be warped to " + options.target_crs + ": " + GdalMessage());
    out.resolution = gt[1];
  }
  out.nodata = options.nodata ? options.nodata : source.nodata;
  // Without nodata or alpha, the area outside the neatline could not be told from real pixels, so
  // an alpha band is added: three bands become four.
  out.add_alpha = !out.nodata && source.alpha_band == 0;
  out.dst_bands = source.bands + (out.add_alpha ? 1 : 0);
  // A nodata value asked for takes the place of the raster's alpha band: red, green, blue and
  // alpha become three bands with nodata.
  if (source.alpha_band != 0 && options.nodata) out.dst_bands = source.bands - 1;

  Run run;
  run.source = &source;
  run.options = &options;
  run.output = &out;
  run.geographic = SheetGeographicCrs(source.crs);
  run.stop.observer = observer;
  // This is GDAL's cache for the whole process, and it keeps the new size after the run.
  if (options.cache_megabytes > 0) GDALSetCacheMax64(std::int64_t{options.cache_megabytes} << 20);

  ClipSummary summary;
  const auto footprint_progress = [&](std::int64_t done, std::int64_t total) {
    // -1 for the pixels marks the footprint phase, where the counts are rows of cells instead of
    // sheets.
    if (observer != nullptr && !observer->Report(done, total, -1)) run.stop.stop = true;
  };
  const CellMask mask = ValidCells(source, options.jobs, run.stop, footprint_progress);
  if (mask.stopped || run.stop()) {
    summary.stopped = true;
    return summary;
  }
  std::vector<ClipSheet> results;
  if (options.plane) {
    for (const frame::PlaneSheet& sheet : FootprintPlaneSheets(source, options.scale, *options.plane, mask)) {
      ClipSheet result;
      result.plane = sheet;
      result.code = options.basic_numbers ? frame::PlaneBasicNumber(*options.plane, sheet)
                                          : frame::PlaneSheetNumber(*options.plane, sheet);
      results.push_back(std::move(result));
    }
  } else {
    for (const frame::Sheet& sheet : FootprintSheets(source, options.scale, options.standard, mask)) {
      ClipSheet result;
      result.sheet = sheet;
      result.code = frame::SheetCode(sheet);
      results.push_back(std::move(result));
    }
  }
  const std::size_t count = results.size();
  summary.candidates = static_cast<std::int64_t>(count);
  std::int64_t existing = 0;
  std::string first_existing;
  for (std::size_t i = 0; i < count; ++i) {
    results[i].file = options.folder / (results[i].code + out.extension);
    // A sheet's side files (which a new sheet replaces or removes) count as
    // the sheet, even without it.
    for (const char* side : {"", ".aux.xml", ".ovr", ".msk"}) {
      fs::path part = results[i].file;
      part += side;
      if (fs::exists(part, error)) {
        if (existing++ == 0) first_existing = Utf8(part);
        break;
      }
    }
  }
  // A sheet file, index or mosaic that is a file of the raster (the raster
  // itself under a sheet's name, sheets.vrt as the input, its tiles) is
  // never replaced, whatever the options.
  for (std::size_t i = 0; i < count + (options.index ? 2 : 0); ++i) {
    const fs::path file = i < count       ? results[i].file
                          : i == count    ? options.folder / kIndexName
                                          : options.folder / kMosaicName;
    if (const std::optional<std::string> harm = OutputHarmsInput(file, out.driver->GetDescription(), source.files)) {
      throw ShapeError("Cannot write " + Utf8(file) + ": " + *harm + "; write the sheets to another folder");
    }
  }
  // Looked at only when no sheet was found, since one existing file is enough for the refusal.
  if (options.index && existing == 0) {
    for (const char* name : {kIndexName, kMosaicName}) {
      if (fs::exists(options.folder / name, error)) {
        if (existing++ == 0) first_existing = Utf8(options.folder / name);
      }
    }
  }
  if (existing > 0 && !options.skip_existing && !options.overwrite) {
    throw ShapeError(first_existing + (existing > 1 ? " and " + std::to_string(existing - 1) + " more files are"
                                                    : std::string(" is")) +
                     " already there: --skip-existing keeps them and writes the rest, --overwrite replaces them");
  }
  // Comes after the last check that can refuse the run, so a refused run leaves the folder as it
  // was.
  RemoveStaleTemporaryFiles(options.folder);

  // Starts as Stopped, so sheets that no worker reached before a stop are tallied as such.
  std::vector<SheetOutcome> outcomes(count, SheetOutcome::Stopped);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    const QuietGdalErrors quiet;
    const DatasetPtr dataset = OpenRaster(source.file);
    // Each worker writes only to the elements of `results` and `outcomes` whose index it drew, so
    // these need no lock.
    for (std::size_t i; !run.stop() && (i = next++) < count;) {
      std::string why;
      SheetOutcome outcome = SheetOutcome::Failed;
      if (!dataset) {
        why = "cannot open the raster: " + GdalMessage();
      } else {
        try {
          SheetWriter writer(run, *dataset);
          outcome = writer.Write(results[i], why);
        } catch (const std::exception& e) {
          why = e.what();
        }
      }
      outcomes[i] = outcome;
      if (outcome == SheetOutcome::Failed) {
        const std::lock_guard lock(run.mutex);
        run.failures.emplace_back(results[i].code, why);
      }
      // A stopped sheet is not counted as done, so the last report does not claim it.
      if (outcome != SheetOutcome::Stopped) ++run.done;
    }
  };
  const auto poll = [&] {
    std::vector<std::pair<std::string, std::string>> failures;
    {
      // Swapped out under the lock and told after it, so a slow observer does not hold up the
      // workers.
      const std::lock_guard lock(run.mutex);
      failures.swap(run.failures);
    }
    if (observer == nullptr) return;
    for (const auto& [code, why] : failures) observer->Failed(code, why);
    if (!observer->Report(run.done.load(), static_cast<std::int64_t>(count), run.pixels.load())) {
      run.stop.stop = true;
    }
  };
  // At least one worker even with no candidates, and no more workers than sheets.
  RunPolling(std::max(1, std::min<int>(Threads(options.jobs), static_cast<int>(count))), work, poll);

  TallyOutcomes(outcomes, results, summary);
  if (run.stop()) summary.stopped = true;
  // No index or mosaic after a stop: they would describe part of the sheets as if it were the
  // whole.
  if (summary.stopped || !options.index || summary.sheets.empty()) return summary;
  summary.index = WriteIndex(options.folder, summary.sheets, options.plane ? &source.crs : nullptr);
  // A format GDAL writes but does not read gets no mosaic.
  const QuietGdalErrors quiet;
  if (OpenRaster(Utf8(summary.sheets.front().file))) summary.mosaic = WriteMosaic(options.folder, summary.sheets);
  return summary;
}

}  // namespace layers
