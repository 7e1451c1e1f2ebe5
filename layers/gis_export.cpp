#include "layers/gis_export.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <signal.h>
#include <unistd.h>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include "frame/angles.h"
#include "frame/new_standard.h"
#include "frame/old_standard.h"
#include "layers/ogr_support.h"

namespace {

namespace fs = std::filesystem;

using layers::DatasetPtr;
using layers::EqualsIgnoringAsciiCase;
using layers::GdalMessage;
using layers::QuietGdalErrors;
using layers::Utf8;

struct FormatInfo {
  LayerFormat format;
  std::string_view filter;
  std::string_view extension;
  const char* driver;
};

constexpr std::array<FormatInfo, 5> kFormats{{
    {LayerFormat::GeoPackage, "GeoPackage (*.gpkg)", ".gpkg", "GPKG"},
    {LayerFormat::Shapefile, "ESRI Shapefile (*.shp)", ".shp", "ESRI Shapefile"},
    {LayerFormat::GeoJson, "GeoJSON (*.geojson)", ".geojson", "GeoJSON"},
    {LayerFormat::Kml, "KML (*.kml)", ".kml", "KML"},
    {LayerFormat::FlatGeobuf, "FlatGeobuf (*.fgb)", ".fgb", "FlatGeobuf"},
}};

const FormatInfo& InfoOf(LayerFormat format) {
  for (const FormatInfo& info : kFormats) {
    if (info.format == format) return info;
  }
  throw LayerError("Unknown layer format");
}

// The CGCS2000 geographic CRS.
constexpr int kCgcs2000Epsg = 4490;
// Features per transaction, where the driver has transactions.
constexpr std::int64_t kFeaturesPerTransaction = 20000;
// Features between two progress reports.
constexpr std::int64_t kFeaturesPerReport = 10000;

// Throws when the target has SQLite's -wal, -shm or -journal beside it once
// SQLite has settled it: another program has the database open (a desktop GIS
// keeps a GeoPackage open in WAL mode once it has written to it).
void CheckTargetNotOpen(const fs::path& target, const std::string& shown) {
  if (const std::optional<fs::path> side = layers::SqliteSideFileOfOpenDatabase(target)) {
    throw LayerError("Cannot replace " + shown + ": another program has it open (" + Utf8(side->filename()) +
                     " is beside it, and a file put in its place now would be spoilt); close the file in that "
                     "program and save again, or save under another name");
  }
}

// The folder a path's file is in, "." for a bare name.
fs::path FolderOf(const fs::path& path) { return path.parent_path().empty() ? fs::path(".") : path.parent_path(); }

// The files of the temporary layer: every entry of its folder whose name
// starts with the temporary stem and a dot, or with the stem and "_temp."
// (the FlatGeobuf driver's scratch file).
std::vector<fs::path> TemporaryFiles(const fs::path& temporary) {
  std::vector<fs::path> files;
  const std::string stem = temporary.stem().string();
  std::error_code error;
  for (fs::directory_iterator it(FolderOf(temporary), error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, stem.size(), stem) != 0) continue;
    const std::string_view rest = std::string_view(name).substr(stem.size());
    if (rest.starts_with(".") || rest.starts_with("_temp.")) files.push_back(it->path());
  }
  return files;
}

// A name beside the target that no file has yet: ".velmorin-layer-<host>-
// <pid>-<16 hex digits>" plus the format's extension. Every file GDAL makes
// for it starts with the stem and a dot (the FlatGeobuf driver's own scratch
// file, "<stem>_temp.fgb", is removed by the driver as soon as it is open).
fs::path TemporaryPath(const fs::path& target, std::string_view extension) {
  const fs::path folder = target.parent_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The extension in lower case: the Shapefile driver writes the sidecars
    // (and the .shp itself) in lower case whatever the name's case.
    fs::path candidate = folder / layers::NewTemporaryLayerStem();
    candidate += std::string(extension);
    if (TemporaryFiles(candidate).empty()) return candidate;
  }
  throw LayerError("Cannot find a free temporary name beside " + Utf8(target));
}

void RemoveTemporaryFiles(const fs::path& temporary) {
  for (const fs::path& file : TemporaryFiles(temporary)) {
    std::error_code ignored;
    fs::remove(file, ignored);
  }
}

// Removes the temporary layer unless Release is called.
class TemporaryLayer {
 public:
  explicit TemporaryLayer(fs::path path) : path_(std::move(path)) {}
  ~TemporaryLayer() {
    if (!released_) RemoveTemporaryFiles(path_);
  }
  TemporaryLayer(const TemporaryLayer&) = delete;
  TemporaryLayer& operator=(const TemporaryLayer&) = delete;
  const fs::path& Path() const { return path_; }
  void Release() { released_ = true; }

 private:
  fs::path path_;
  bool released_ = false;
};

// Field indexes of the layer definition.
struct Fields {
  int n, code, scale, standard, west, east, south, north, west_dms, east_dms, south_dms, north_dms;
};

void AddField(OGRLayer& layer, const char* name, OGRFieldType type, int width, const std::string& file) {
  OGRFieldDefn field(name, type);
  if (width > 0) field.SetWidth(width);
  if (layer.CreateField(&field) != OGRERR_NONE) {
    throw LayerError("Cannot add the field " + std::string(name) + " to " + file + ": " + GdalMessage());
  }
}

Fields CreateFields(OGRLayer& layer, LayerFormat format, const frame::FrameGrid& grid, const std::string& file) {
  // KML knows no 64-bit integer (OGR would write it as a string): there the
  // running number is a 32-bit integer while the count allows.
  const OGRFieldType number_type = format == LayerFormat::Kml && grid.Lines() <= INT32_MAX ? OFTInteger : OFTInteger64;
  const frame::Standard standard = grid.GetStandard();
  const int code_width = static_cast<int>(standard == frame::Standard::New ? frame::kMaxNewCodeLength
                                                                           : frame::kMaxOldCodeLength);
  const int dms_width = static_cast<int>(frame::kMaxDmsTextLength);
  AddField(layer, "n", number_type, 0, file);
  AddField(layer, "code", OFTString, code_width, file);
  AddField(layer, "scale", OFTInteger, 0, file);
  AddField(layer, "standard", OFTString, 3, file);
  for (const char* name : {"west", "east", "south", "north"}) AddField(layer, name, OFTReal, 0, file);
  for (const char* name : {"west_dms", "east_dms", "south_dms", "north_dms"}) {
    AddField(layer, name, OFTString, dms_width, file);
  }
  const OGRFeatureDefn& definition = *layer.GetLayerDefn();
  const auto index = [&](const char* name) {
    const int i = definition.GetFieldIndex(name);
    if (i < 0) throw LayerError("The field " + std::string(name) + " is missing from " + file);
    return i;
  };
  return Fields{index("n"),     index("code"),     index("scale"),    index("standard"),
                index("west"),  index("east"),     index("south"),    index("north"),
                index("west_dms"), index("east_dms"), index("south_dms"), index("north_dms")};
}

// Dataset and layer creation options of each format.
CPLStringList DatasetOptions(LayerFormat format) {
  CPLStringList options;
  // A KML placemark's name is what readers label it with: the code.
  if (format == LayerFormat::Kml) options.SetNameValue("NameField", "code");
  return options;
}

CPLStringList LayerOptions(LayerFormat format) {
  CPLStringList options;
  switch (format) {
    case LayerFormat::Shapefile:
      options.SetNameValue("ENCODING", "UTF-8");
      // Refused before writing (CheckShapefileLimit); this makes the driver
      // stop at the limit too, instead of going on to 4 GB.
      options.SetNameValue("2GB_LIMIT", "YES");
      break;
    case LayerFormat::GeoJson:
      // Enough digits that every double reads back as itself, coordinates
      // included.
      options.SetNameValue("SIGNIFICANT_FIGURES", "17");
      options.SetNameValue("RFC7946", "NO");
      break;
    case LayerFormat::GeoPackage:
      // The spatial index is made before the first feature (see WriteLayer).
      options.SetNameValue("SPATIAL_INDEX", "NO");
      options.SetNameValue("GEOMETRY_NAME", "geom");
      break;
    case LayerFormat::FlatGeobuf:
      // The packed Hilbert R-tree that readers draw a large layer through.
      options.SetNameValue("SPATIAL_INDEX", "YES");
      break;
    case LayerFormat::Kml:
      break;
  }
  return options;
}

// Throws when the grid's frames would make a .shp or .dbf file larger than a
// Shapefile allows; the sizes follow from the count and the record lengths
// (the .dbf's from the field widths the driver gave the layer).
void CheckShapefileLimit(OGRLayer& layer, std::int64_t frames, const std::string& shown) {
  if (const std::optional<std::string> reason = layers::ShapefileLimitReason(layer, frames, "frames")) {
    throw LayerError("Cannot write " + shown + ": " + *reason);
  }
}

bool Report(Progress* progress, std::int64_t done, std::int64_t total) {
  return progress == nullptr || progress->Report(static_cast<std::uint64_t>(done), static_cast<std::uint64_t>(total));
}

// Writes the layer to `path`; false when cancelled. The dataset is closed on
// return.
// Messages name `shown`, the target the user chose.
bool WriteLayer(const frame::FrameGrid& grid, const fs::path& path, const std::string& layer_name, LayerFormat format,
                Progress* progress, const std::string& shown) {
  const std::string file = Utf8(path);
  const fs::path folder = FolderOf(path);
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(InfoOf(format).driver);
  if (driver == nullptr) throw LayerError(std::string("GDAL has no ") + InfoOf(format).driver + " driver");

  CPLStringList dataset_options = DatasetOptions(format);
  DatasetPtr dataset(driver->Create(file.c_str(), 0, 0, 0, GDT_Unknown, dataset_options.List()));
  if (!dataset) throw LayerError("Cannot create file " + shown + ": " + GdalMessage());

  OGRSpatialReference crs;
  if (crs.importFromEPSG(kCgcs2000Epsg) != OGRERR_NONE) {
    throw LayerError("Cannot set up the CRS EPSG:4490: " + GdalMessage());
  }
  crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  CPLStringList layer_options = LayerOptions(format);
  OGRLayer* layer = dataset->CreateLayer(layer_name.c_str(), &crs, wkbPolygon, layer_options.List());
  if (layer == nullptr) throw LayerError("Cannot create file " + shown + ": " + GdalMessage());
  const Fields fields = CreateFields(*layer, format, grid, shown);
  if (format == LayerFormat::Shapefile) CheckShapefileLimit(*layer, grid.Lines(), shown);
  // Destroyed before the dataset is closed.
  layers::AbandonFlatGeobuf abandon(path, format == LayerFormat::FlatGeobuf);
  if (format == LayerFormat::GeoPackage) {
    if (!layers::CreateGeoPackageSpatialIndex(*dataset, layer_name)) {
      throw LayerError("Cannot create file " + shown + ": " + GdalMessage());
    }
  }

  OGRFeature feature(layer->GetLayerDefn());
  OGRLinearRing& ring = layers::SetRectangleGeometry(feature);
  feature.SetField(fields.scale, grid.Scale());
  feature.SetField(fields.standard, grid.GetStandard() == frame::Standard::New ? "new" : "old");
  const double unit_per_degree = grid.GetStandard() == frame::Standard::New ? double{frame::kTenthsPerDegree}
                                                                            : double{frame::kSecondsPerDegree};

  const bool transactions = dataset->TestCapability(ODsCTransactions) != 0;
  bool in_transaction = false;
  const auto commit = [&] {
    if (!in_transaction) return;
    in_transaction = false;
    if (dataset->CommitTransaction() != OGRERR_NONE) {
      throw LayerError("Cannot write " + shown + ": " + layers::WriteFailure(folder, GdalMessage()));
    }
  };

  const std::int64_t total = grid.Lines();
  char code[frame::kMaxOldCodeLength + frame::kMaxNewCodeLength + 1];
  char dms[frame::kMaxDmsTextLength + 1];
  const auto set_edge = [&](int field, std::int32_t edge) {
    *grid.WriteEdge(dms, edge) = '\0';
    feature.SetField(field, dms);
  };
  for (std::int64_t n = 1; n <= total; ++n) {
    if (transactions && !in_transaction) {
      if (dataset->StartTransaction() != OGRERR_NONE) {
        throw LayerError("Cannot write " + shown + ": " + layers::WriteFailure(folder, GdalMessage()));
      }
      in_transaction = true;
    }
    const frame::FrameGrid::Cell cell = grid.CellAt(n);
    const double west = cell.west / unit_per_degree;
    const double east = cell.east / unit_per_degree;
    const double south = cell.south / unit_per_degree;
    const double north = cell.north / unit_per_degree;
    layers::SetRectangle(ring, west, south, east, north);

    feature.SetFID(OGRNullFID);
    feature.SetField(fields.n, static_cast<GIntBig>(n));
    *grid.WriteCode(code, cell) = '\0';
    feature.SetField(fields.code, code);
    feature.SetField(fields.west, west);
    feature.SetField(fields.east, east);
    feature.SetField(fields.south, south);
    feature.SetField(fields.north, north);
    set_edge(fields.west_dms, cell.west);
    set_edge(fields.east_dms, cell.east);
    set_edge(fields.south_dms, cell.south);
    set_edge(fields.north_dms, cell.north);
    if (layer->CreateFeature(&feature) != OGRERR_NONE) {
      throw LayerError("Cannot write frame " + std::to_string(n) + " to " + shown + ": " +
                       layers::WriteFailure(folder, GdalMessage()));
    }

    if (n % kFeaturesPerTransaction == 0) commit();
    if (n % kFeaturesPerReport == 0 && n != total && !Report(progress, n, total)) {
      if (in_transaction) dataset->RollbackTransaction();
      return false;
    }
  }
  commit();
  if (!Report(progress, total, total)) return false;

  // Closing writes what the drivers still hold (the Shapefile headers, the
  // end of a text file, the whole FlatGeobuf file); an error then is a write
  // error.
  abandon.Keep();
  CPLErrorReset();
  dataset.reset();
  if (CPLGetLastErrorType() >= CE_Failure) {
    throw LayerError("Cannot write " + shown + ": " + layers::WriteFailure(folder, GdalMessage()));
  }
  return true;
}

// Throws when the layer written to `path` is not whole (see
// layers::WrittenLayerProblem).
void CheckWrittenLayer(const fs::path& path, LayerFormat format, std::int64_t expected, const std::string& shown) {
  if (const std::optional<std::string> problem =
          layers::WrittenLayerProblem(path, InfoOf(format).driver, expected, "frames")) {
    throw LayerError("Cannot write " + shown + ": " + *problem);
  }
}

void RenameInto(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  if (error) throw LayerError("Cannot replace " + Utf8(to) + ": " + error.message());
}

// Moves the temporary layer's files to the target's name. A Shapefile's
// stale indexes go first, then its sidecars are renamed and its .shp last,
// so a reader never sees a new .shp beside old sidecars or an old index
// beside the new .dbf.
void MoveIntoPlace(const fs::path& temporary, const fs::path& target, LayerFormat format) {
  if (format != LayerFormat::Shapefile) {
    RenameInto(temporary, target);
    return;
  }
  layers::RemoveStaleShapefileSidecars(target);
  const std::string temporary_stem = temporary.stem().string();
  for (const fs::path& file : TemporaryFiles(temporary)) {
    // Compared by name: the folder may be spelt differently ("." and "").
    if (file.filename() == temporary.filename()) continue;
    const std::string suffix = file.filename().string().substr(temporary_stem.size());
    fs::path destination = target;
    destination.replace_extension(suffix);
    RenameInto(file, destination);
  }
  RenameInto(temporary, target);
}

// ASCII punctuation: GeoPackage (GDAL) refuses a layer name that starts with
// one of these.
constexpr std::string_view kPunctuation = "!\"#$%&'()*+,-./:;<=>?@[\\]^`{|}~";
// Layer name prefixes GeoPackage and SQLite keep for themselves.
constexpr std::array<std::string_view, 2> kReservedPrefixes{"gpkg", "sqlite_"};
// What a refused layer name gets in front.
constexpr std::string_view kLayerNamePrefix = "layer_";

}  // namespace

std::vector<std::string> LayerFileFilters() {
  std::vector<std::string> filters;
  for (const FormatInfo& info : kFormats) filters.emplace_back(info.filter);
  return filters;
}

std::optional<LayerFormat> LayerFormatForFilter(std::string_view filter) {
  for (const FormatInfo& info : kFormats) {
    if (info.filter == filter) return info.format;
  }
  return std::nullopt;
}

std::optional<LayerFormat> LayerFormatForPath(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  for (const FormatInfo& info : kFormats) {
    if (EqualsIgnoringAsciiCase(extension, info.extension)) return info.format;
  }
  return std::nullopt;
}

std::string_view LayerDefaultExtension(LayerFormat format) { return InfoOf(format).extension; }

std::optional<LayerFormat> ChooseLayerFormat(std::string_view filter, const std::filesystem::path& path) {
  if (const auto typed = LayerFormatForPath(path)) return typed;
  return LayerFormatForFilter(filter);
}

std::filesystem::path WithLayerExtension(const std::filesystem::path& path, LayerFormat format) {
  if (LayerFormatForPath(path) == format) return path;
  std::filesystem::path result = path;
  result += std::string(LayerDefaultExtension(format));
  return result;
}

std::string LayerNameForPath(const std::filesystem::path& target, LayerFormat format) {
  std::string name = Utf8(target.stem());
  if (format != LayerFormat::GeoPackage) return name;
  bool refused = name.empty() || kPunctuation.find(name.front()) != std::string_view::npos;
  for (std::string_view reserved : kReservedPrefixes) {
    refused = refused || (name.size() >= reserved.size() &&
                          EqualsIgnoringAsciiCase(std::string_view(name).substr(0, reserved.size()), reserved));
  }
  if (refused) name.insert(0, kLayerNamePrefix);
  return name;
}

bool SaveFrameLayer(const frame::FrameGrid& grid, const std::filesystem::path& target_typed, LayerFormat format,
                    Progress* progress) {
  if (format == LayerFormat::Shapefile && LayerFormatForPath(target_typed) != LayerFormat::Shapefile) {
    throw LayerError("A Shapefile's name must end in .shp: " + Utf8(target_typed));
  }
  if (target_typed.filename().empty()) throw LayerError("No file name in " + Utf8(target_typed));
  // A symbolic link is written through: the file it points to gets the layer.
  const std::optional<fs::path> through = layers::ThroughLinks(target_typed);
  if (!through) throw LayerError("Cannot write " + Utf8(target_typed) + ": its symbolic links run in a loop");
  const fs::path& target = *through;
  const fs::path folder = FolderOf(target);
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    throw LayerError("Cannot create file " + Utf8(target_typed) + ": there is no folder " + Utf8(folder));
  }
  const std::string shown = Utf8(target_typed);
  // Refused now rather than after the whole layer is written; checked again
  // just before the rename.
  CheckTargetNotOpen(target, shown);
  layers::RemoveStaleTemporaryFiles(folder);
  layers::RegisterOgrDrivers();
  const QuietGdalErrors quiet;

  TemporaryLayer temporary(TemporaryPath(target, LayerDefaultExtension(format)));
  if (!WriteLayer(grid, temporary.Path(), LayerNameForPath(target_typed, format), format, progress, shown)) return false;
  CheckWrittenLayer(temporary.Path(), format, grid.Lines(), shown);
  CheckTargetNotOpen(target, shown);
  MoveIntoPlace(temporary.Path(), target, format);
  temporary.Release();
  return true;
}
