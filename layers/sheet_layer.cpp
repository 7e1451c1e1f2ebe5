#include "layers/sheet_layer.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cpl_error.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include "frame/angles.h"
#include "frame/coordinates.h"
#include "frame/new_standard.h"
#include "frame/old_standard.h"
#include "layers/gis_export.h"
#include "layers/ogr_support.h"

namespace layers {

namespace fs = std::filesystem;

namespace {

constexpr int kCgcs2000Epsg = 4490;
// Features per transaction, where the driver has transactions, and between
// two progress reports (the count page's figures).
constexpr std::int64_t kFeaturesPerTransaction = 20000;
constexpr std::int64_t kFeaturesPerReport = 10000;

double Degrees(std::int32_t units) { return static_cast<double>(units) / double{frame::kUnitsPerDegree}; }

void AddField(OGRLayer& layer, const char* name, OGRFieldType type, int width, const std::string& shown) {
  OGRFieldDefn field(name, type);
  if (width > 0) field.SetWidth(width);
  if (layer.CreateField(&field) != OGRERR_NONE) {
    throw ShapeError("Cannot add the field " + std::string(name) + " to " + shown + ": " + GdalMessage());
  }
}

// Writes sheets from `next` (nothing at the end) to the target; `report` is
// called with the count written every kFeaturesPerReport features and at the
// end, and stops the save when it returns false. `most` bounds the count of
// sheets; when `exact`, it is the count, and a Shapefile that it would take
// past 2 GB is refused before the first sheet is written.
template <typename Next, typename Report>
bool WriteSheets(const fs::path& target, frame::Standard standard, std::int64_t most, bool exact, Next next,
                 Report report, const std::vector<fs::path>& inputs = {}) {
  const QuietGdalErrors quiet;
  RegisterOgrDrivers();
  const OutputFormat format = OutputFormatForPath(target);
  const std::string shown = Utf8(target);
  if (format.driver == "ESRI Shapefile" && Utf8(target.extension()) != ".shp" &&
      Utf8(target.extension()) != ".SHP") {
    throw ShapeError("A Shapefile's name must end in .shp: " + shown);
  }
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(format.driver.c_str());
  if (driver == nullptr) throw ShapeError("GDAL has no " + format.driver + " driver");
  PendingLayerFile pending(target, format, inputs);
  const std::string file = Utf8(pending.TemporaryPath());
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  // The count page's layer name (a GeoPackage refuses some stems).
  const std::string layer_name = format.driver == "GPKG" ? LayerNameForPath(target, LayerFormat::GeoPackage)
                                                         : Utf8(target.stem());
  std::int64_t written = 0;
  {
    CPLStringList dataset_options;
    // A KML placemark's name is what readers label it with: the code.
    if (format.driver == "KML") dataset_options.SetNameValue("NameField", "code");
    DatasetPtr dataset(driver->Create(file.c_str(), 0, 0, 0, GDT_Unknown, dataset_options.List()));
    if (!dataset) throw ShapeError("Cannot create file " + shown + ": " + GdalMessage());
    OGRSpatialReference crs;
    crs.importFromEPSG(kCgcs2000Epsg);
    crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    CPLStringList layer_options = LayerCreationOptions(format);
    if (format.driver == "GPKG") layer_options.SetNameValue("SPATIAL_INDEX", "NO");
    OGRLayer* layer = dataset->CreateLayer(layer_name.c_str(), &crs, wkbPolygon, layer_options.List());
    if (layer == nullptr) throw ShapeError("Cannot create file " + shown + ": " + GdalMessage());
    if (layer->GetLayerDefn()->GetGeomFieldCount() == 0) {
      throw ShapeError("Cannot write " + shown + ": the " + format.driver + " layer keeps no geometry");
    }
    // KML knows no 64-bit integer: there the running number is a 32-bit
    // integer while the count allows.
    const OGRFieldType number_type = format.driver == "KML" && most <= INT32_MAX ? OFTInteger : OFTInteger64;
    const int code_width = static_cast<int>(standard == frame::Standard::New ? frame::kMaxNewCodeLength
                                                                             : frame::kMaxOldCodeLength);
    const int dms_width = static_cast<int>(frame::kMaxDmsTextLength);
    AddField(*layer, "n", number_type, 0, shown);
    AddField(*layer, "code", OFTString, code_width, shown);
    AddField(*layer, "scale", OFTInteger, 0, shown);
    AddField(*layer, "standard", OFTString, 3, shown);
    for (const char* name : {"west", "east", "south", "north"}) AddField(*layer, name, OFTReal, 0, shown);
    for (const char* name : {"west_dms", "east_dms", "south_dms", "north_dms"}) {
      AddField(*layer, name, OFTString, dms_width, shown);
    }
    const OGRFeatureDefn& definition = *layer->GetLayerDefn();
    const auto index = [&](const char* name) {
      const int i = definition.GetFieldIndex(name);
      if (i < 0) throw ShapeError("The field " + std::string(name) + " is missing from " + shown);
      return i;
    };
    if (exact && format.driver == "ESRI Shapefile") {
      if (const std::optional<std::string> reason = ShapefileLimitReason(*layer, most, "sheets")) {
        throw ShapeError("Cannot write " + shown + ": " + *reason);
      }
    }
    const int f_n = index("n"), f_code = index("code"), f_scale = index("scale"), f_standard = index("standard");
    const int f_edges[4] = {index("west"), index("east"), index("south"), index("north")};
    const int f_dms[4] = {index("west_dms"), index("east_dms"), index("south_dms"), index("north_dms")};
    // Destroyed before the dataset is closed.
    AbandonFlatGeobuf abandon(pending.TemporaryPath(), format.driver == "FlatGeobuf");
    if (format.driver == "GPKG") {
      if (!CreateGeoPackageSpatialIndex(*dataset, layer_name)) {
        throw ShapeError("Cannot create file " + shown + ": " + GdalMessage());
      }
    }

    OGRFeature feature(layer->GetLayerDefn());
    OGRLinearRing& ring = SetRectangleGeometry(feature);
    const bool transactions = dataset->TestCapability(ODsCTransactions) != 0;
    bool in_transaction = false;
    char code[frame::kMaxSheetCodeLength + 1];
    char dms[frame::kMaxUnitsTextLength + 1];
    bool scale_set = false;
    while (const std::optional<frame::Sheet> sheet = next()) {
      if (transactions && !in_transaction) {
        if (dataset->StartTransaction() != OGRERR_NONE) {
          throw ShapeError("Cannot write " + shown + ": " + WriteFailure(folder, GdalMessage()));
        }
        in_transaction = true;
      }
      if (!scale_set) {
        feature.SetField(f_scale, sheet->scale);
        feature.SetField(f_standard, sheet->standard == frame::Standard::New ? "new" : "old");
        scale_set = true;
      }
      const std::int32_t edges[4] = {sheet->West(), sheet->East(), sheet->South(), sheet->North()};
      const double west = Degrees(edges[0]), east = Degrees(edges[1]);
      const double south = Degrees(edges[2]), north = Degrees(edges[3]);
      ring.setPoint(0, west, south);
      ring.setPoint(1, east, south);
      ring.setPoint(2, east, north);
      ring.setPoint(3, west, north);
      ring.setPoint(4, west, south);
      ++written;
      feature.SetFID(OGRNullFID);
      feature.SetField(f_n, static_cast<GIntBig>(written));
      *frame::WriteSheetCode(code, *sheet) = '\0';
      feature.SetField(f_code, code);
      for (int i = 0; i < 4; ++i) {
        feature.SetField(f_edges[i], Degrees(edges[i]));
        *frame::WriteUnitsDms(dms, edges[i]) = '\0';
        feature.SetField(f_dms[i], dms);
      }
      if (layer->CreateFeature(&feature) != OGRERR_NONE) {
        throw ShapeError("Cannot write sheet " + std::to_string(written) + " to " + shown + ": " +
                         WriteFailure(folder, GdalMessage()));
      }
      if (in_transaction && written % kFeaturesPerTransaction == 0) {
        in_transaction = false;
        if (dataset->CommitTransaction() != OGRERR_NONE) {
          throw ShapeError("Cannot write " + shown + ": " + WriteFailure(folder, GdalMessage()));
        }
      }
      if (written % kFeaturesPerReport == 0 && !report(written)) {
        if (in_transaction) dataset->RollbackTransaction();
        return false;
      }
    }
    if (in_transaction && dataset->CommitTransaction() != OGRERR_NONE) {
      throw ShapeError("Cannot write " + shown + ": " + WriteFailure(folder, GdalMessage()));
    }
    if (!report(written)) return false;
    abandon.Keep();
    CPLErrorReset();
    dataset.reset();
    if (CPLGetLastErrorType() >= CE_Failure) {
      throw ShapeError("Cannot write " + shown + ": " + WriteFailure(folder, GdalMessage()));
    }
  }
  // A full disk that a driver did not report.
  if (const std::optional<std::string> problem = WrittenLayerProblem(pending.TemporaryPath(), format.driver, written,
                                                                     "sheets")) {
    throw ShapeError("Cannot write " + shown + ": " + *problem);
  }
  pending.Commit();
  return true;
}

// GDAL's FlatGeobuf writer keeps what it needs for its index until the file
// is closed: measured, a process writing sheets grows by about 370 bytes
// per sheet more than one writing a GeoPackage (34 MB for 99,648 sheets, 145
// MB for 398,592). At most this many sheets keep that within 64 MB.
constexpr std::int64_t kMostFlatGeobufSheets = 170000;
constexpr double kFlatGeobufBytesPerSheet = 370;

// Refuses a FlatGeobuf target of more sheets than its index holds in
// bounded memory, before anything is written.
void CheckFlatGeobufCount(const fs::path& target, std::int64_t count) {
  const QuietGdalErrors quiet;
  if (OutputFormatForPath(target).driver != "FlatGeobuf" || count <= kMostFlatGeobufSheets) return;
  char memory[32];
  std::snprintf(memory, sizeof memory, "%.0f MB", static_cast<double>(count) * kFlatGeobufBytesPerSheet / 1e6);
  throw ShapeError("Cannot write " + Utf8(target) + ": its " + std::to_string(count) +
                   " sheets would take about " + memory + " of memory while the FlatGeobuf index is built (at most " +
                   std::to_string(kMostFlatGeobufSheets) +
                   " sheets are written as FlatGeobuf); save them as GeoPackage (.gpkg)");
}

}  // namespace

bool SaveCoverLayer(CoverCursor& cursor, const fs::path& target, Progress* progress) {
  if (cursor.Shape() && cursor.ColumnsDone() == 0) {
    CheckFlatGeobufCount(target, CountCover(cursor.Shape(), cursor.Options()));
  }
  const auto next = [&] { return cursor.Next(); };
  // A cursor that stopped before its end (asked to) ends the save as a
  // cancel does: its sheets are not the cover.
  const auto report = [&](std::int64_t) {
    return !cursor.Stopped() &&
           (progress == nullptr || progress->Report(static_cast<std::uint64_t>(cursor.ColumnsDone()),
                                                    static_cast<std::uint64_t>(cursor.Columns())));
  };
  static const std::vector<fs::path> kNoInputs;
  const std::vector<fs::path>& inputs = cursor.Shape() ? cursor.Shape()->SourceFiles() : kNoInputs;
  return WriteSheets(target, cursor.Options().standard, cursor.Candidates(), false, next, report, inputs);
}

bool SaveGridLayer(const frame::SheetGrid& grid, const fs::path& target, Progress* progress) {
  CheckFlatGeobufCount(target, grid.Count());
  std::int64_t n = 0;
  const auto next = [&]() -> std::optional<frame::Sheet> {
    if (n >= grid.Count()) return std::nullopt;
    return grid.At(++n);
  };
  const auto report = [&](std::int64_t written) {
    return progress == nullptr ||
           progress->Report(static_cast<std::uint64_t>(written), static_cast<std::uint64_t>(grid.Count()));
  };
  return WriteSheets(target, grid.GetStandard(), grid.Count(), true, next, report);
}

bool SaveBoxLayer(std::int32_t scale, frame::Standard standard, std::string_view west, std::string_view east,
                  std::string_view south, std::string_view north, const fs::path& target, Progress* progress) {
  CheckCoverScale(scale, standard);
  const std::string_view texts[4] = {west, east, south, north};
  std::int64_t read[4] = {};
  for (int i = 0; i < 4; ++i) {
    std::string why;
    if (!frame::ParseAngleUnits(texts[i], &why)) throw ShapeError(std::string(texts[i]) + ": " + why);
    if (!frame::TextToUnits(texts[i], read[i], &why)) throw ShapeError(std::string(texts[i]) + ": " + why);
  }
  // The box by the toolkit's coordinate rule, clipped to the series; one
  // wholly outside it is refused (a box beyond 180 E or 88 N would
  // otherwise be written as sheets that do not exist).
  std::string why;
  const std::optional<frame::UnitBox> box = frame::SeriesBoxText(west, east, south, north, &why);
  if (!box) throw ShapeError("Cannot write " + Utf8(target) + ": " + why);
  const std::int32_t units[4] = {box->west, box->east, box->south, box->north};
  const bool clipped = std::int64_t{box->west} != std::min(read[0], read[1]) ||
                       std::int64_t{box->east} != std::max(read[0], read[1]) ||
                       std::int64_t{box->south} != std::min(read[2], read[3]) ||
                       std::int64_t{box->north} != std::max(read[2], read[3]);
  std::int32_t width = 0, height = 0;
  const bool window_scale = standard == frame::Standard::New ? frame::GetFrameSizeTenths(scale, width, height)
                                                              : frame::GetFrameSizeSeconds(scale, width, height);
  const std::optional<LayerFormat> window_format = LayerFormatForPath(target);
  if (window_scale && window_format && !clipped) {
    // The count page's own reading of the texts: whole seconds, decimal
    // degrees truncated. It reads no sign in a d/m/s text: where it reads
    // another angle than the toolkit (not the same one cut to whole
    // seconds), the toolkit's box is written.
    std::int32_t seconds[4] = {};
    bool same = true;
    for (int i = 0; i < 4; ++i) {
      seconds[i] = texts[i].find('/') != std::string_view::npos ? frame::DmsTextToSeconds(texts[i])
                                                                : frame::DegreeTextToSeconds(texts[i]);
      const std::int64_t apart = read[i] - std::int64_t{seconds[i]} * frame::kUnitsPerSecond;
      same = same && apart > -frame::kUnitsPerSecond && apart < frame::kUnitsPerSecond;
    }
    if (same) {
      const frame::FrameGrid grid(scale, seconds[0], seconds[1], seconds[2], seconds[3], standard);
      return SaveFrameLayer(grid, target, *window_format, progress);
    }
  }
  return SaveGridLayer(frame::SheetGrid(scale, standard, units[0], units[1], units[2], units[3]), target, progress);
}

}  // namespace layers
