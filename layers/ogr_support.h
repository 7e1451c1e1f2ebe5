// What the shape code shares of GDAL: drivers, quiet errors, the CRS
// transformation to CGCS2000, the output format of a file name, and a layer
// written under a temporary name and renamed into place. Internal to layers/.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>

namespace layers {

// GDAL's drivers, registered once per process.
void RegisterOgrDrivers();

// GDAL's errors go to CPLGetLastErrorMsg while this lives, not to stderr.
class QuietGdalErrors {
 public:
  QuietGdalErrors();
  ~QuietGdalErrors();
  QuietGdalErrors(const QuietGdalErrors&) = delete;
  QuietGdalErrors& operator=(const QuietGdalErrors&) = delete;
};

// Whether two texts are equal but for the case of ASCII letters.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Text for a single-quoted SQL literal: every quote doubled.
std::string EscapeSqlText(std::string_view text);

// GDAL's last error message, or "GDAL gave no reason".
std::string GdalMessage();

// A path as GDAL takes it: UTF-8.
std::string Utf8(const std::filesystem::path& path);

struct DatasetCloser {
  void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
};
using DatasetPtr = std::unique_ptr<GDALDataset, DatasetCloser>;

// Opens a vector file for reading; throws ShapeError "Cannot open NAME: ...".
DatasetPtr OpenVector(const std::string& file, std::string_view shown);

// The layer of `dataset` named `name`, or its only layer when `name` is
// empty; throws ShapeError naming `shown` and the layers it has.
OGRLayer& ChooseLayer(GDALDataset& dataset, const std::string& name, std::string_view shown);

// From a layer's CRS to CGCS2000 degrees, longitude first. A CRS on the WGS 84
// datum goes to WGS 84 degrees, taken as CGCS2000. Identity() when the layer
// already is in those degrees.
//
// A coordinate is transformed only when it lies within the CRS's area of
// use (widened by kAreaMargin degrees; in the CRS's own coordinates, the
// area's bounds there), so that PROJ is never asked about values it may
// wrap around or never return from (a Web Mercator x of 1e18 m); and the
// result is kept only when it lies within that area and the inverse
// transformation brings it back to where it came from. Without a known
// area of use, coordinates beyond 1e9 (of the CRS's unit) are refused.
class ToCgcs2000 {
 public:
  // Degrees by which the area of use is widened (data reach a little past
  // a Gauss-Krueger zone's edges).
  static constexpr double kAreaMargin = 2;

  // Throws ShapeError naming `shown` for no CRS, a local (engineering) CRS,
  // or one PROJ cannot transform.
  ToCgcs2000(const OGRSpatialReference* crs, const std::string& shown);
  ~ToCgcs2000();
  bool Identity() const { return !transform_; }
  // Transforms in place; false when a coordinate is refused (Reason says
  // why) or PROJ fails for it.
  bool Apply(OGRGeometry& geometry) const;
  bool Apply(double& x, double& y) const;
  // Why the last Apply that failed did.
  std::string Reason() const;
  // Something the user should know about the transformation: that PROJ
  // knows no datum shift from the CRS's datum to CGCS2000 and moves the
  // coordinates by none (Beijing 1954, Xian 1980); or nothing.
  const std::optional<std::string>& Warning() const { return warning_; }

 private:
  class Checked;
  std::unique_ptr<OGRCoordinateTransformation> transform_;
  std::unique_ptr<Checked> checked_;
  std::optional<std::string> warning_;
};

// The GDAL driver that creates vector files of a name's extension, compared
// without regard to case: .gpkg GeoPackage, .shp ESRI Shapefile, .geojson and
// .json GeoJSON, .kml KML, .fgb FlatGeobuf, .csv CSV, .gml GML, .sqlite
// SQLite, and any other extension a creating vector driver declares. Throws
// ShapeError when no driver has it.
struct OutputFormat {
  std::string driver;     // GDAL's short name
  std::string extension;  // with its dot, lower case
};
OutputFormat OutputFormatForPath(const std::filesystem::path& path);

// Options that make each format hold what the layers hold (the count page's
// choices): GeoJSON with 17 significant digits, a UTF-8 Shapefile that stops
// at its 2 GB limit, a GeoPackage geometry column "geom", a CSV with the
// geometry as WKT.
CPLStringList LayerCreationOptions(const OutputFormat& format);

// Gives `feature` a polygon of one five-point ring and returns the ring, to
// be set point by point for each rectangle written.
OGRLinearRing& SetRectangleGeometry(OGRFeature& feature);

// Sets such a ring to the rectangle west..east x south..north,
// counter-clockwise from its south-west corner.
void SetRectangle(OGRLinearRing& ring, double west, double south, double east, double north);

// A FlatGeobuf file is only made when its dataset closes: the driver then
// sorts the features along a Hilbert curve and writes them with their index,
// which takes about 2 s per million features. For a layer that is given up
// (cancelled, or an error) that is wasted time: with a folder in the way of
// the file, the driver gives up at once. Destroyed before Keep() and before
// the dataset closes, this puts that folder at `path` (for a FlatGeobuf,
// `active`); it has the temporary name and goes with the other temporary
// files.
class AbandonFlatGeobuf {
 public:
  AbandonFlatGeobuf(std::filesystem::path path, bool active) : path_(std::move(path)), active_(active) {}
  ~AbandonFlatGeobuf() {
    if (!active_) return;
    std::error_code ignored;
    std::filesystem::create_directory(path_, ignored);
  }
  AbandonFlatGeobuf(const AbandonFlatGeobuf&) = delete;
  AbandonFlatGeobuf& operator=(const AbandonFlatGeobuf&) = delete;
  void Keep() { active_ = false; }

 private:
  std::filesystem::path path_;
  bool active_;
};

// Makes the spatial index of the GeoPackage layer `layer_name` (its geometry
// column "geom") now, before the first feature: GDAL would build it when the
// dataset closes, after the last progress report and out of reach of a
// cancel, which takes longer than writing the features. Made now, its
// triggers fill it feature by feature. False when GDAL fails (its message in
// GdalMessage()).
bool CreateGeoPackageSpatialIndex(GDALDataset& dataset, const std::string& layer_name);

// The -wal, -shm or -journal that SQLite keeps beside the database `target`
// while another program has it open; nothing when there is none. Side files
// that a program which ended without closing the database left are first
// settled by SQLite (an open and a read roll a hot journal back or fold a WAL
// in); a target that is no SQLite database is left alone.
std::optional<std::filesystem::path> SqliteSideFileOfOpenDatabase(const std::filesystem::path& target);

// The start of every temporary layer's name.
inline constexpr std::string_view kTemporaryLayerPrefix = ".velmorin-layer-";
// This host's name as a temporary name carries it: letters, digits and "_"
// (any other byte becomes "_"), at most 32 of them; "host" for none.
const std::string& TemporaryNameHost();
// A new temporary layer stem: kTemporaryLayerPrefix, then "<host>-<pid>-<16
// random hex digits>". The caller checks that no file has it yet.
std::string NewTemporaryLayerStem();

// A layer written under a temporary name beside the target, named as the
// count page's save names its own (".velmorin-layer-<host>-<pid>-<16 hex
// digits>" plus the extension, so that a later save removes what a killed
// process left), and moved into place by
// Commit; until then an existing target is untouched and the destructor
// removes every temporary file. A target that another program holds open as
// an SQLite database (its -wal, -shm or -journal beside it) is refused, at
// the start and again before the rename, as the count page's save does.
class PendingLayerFile {
 public:
  // Throws ShapeError for a target in a missing folder, and when writing
  // it would replace a file of `inputs` (OutputHarmsInput). A target that is
  // a symbolic link is written through it (ThroughLinks): Target() is then
  // the file it points to. Files that killed saves left in the target's
  // folder are removed first (RemoveStaleTemporaryFiles).
  PendingLayerFile(const std::filesystem::path& target, const OutputFormat& format,
                   const std::vector<std::filesystem::path>& inputs = {});
  ~PendingLayerFile();
  PendingLayerFile(const PendingLayerFile&) = delete;
  PendingLayerFile& operator=(const PendingLayerFile&) = delete;

  const std::filesystem::path& TemporaryPath() const { return temporary_; }
  const std::filesystem::path& Target() const { return target_; }
  // Renames the temporary files to the target's name (a Shapefile's stale
  // files removed first, see RemoveStaleShapefileSidecars, and its .shp
  // renamed last); throws ShapeError when a rename fails.
  void Commit();

 private:
  std::filesystem::path target_, temporary_;
  OutputFormat format_;
  bool committed_ = false;
  std::vector<std::filesystem::path> Files() const;
};

// Removes the files of an old Shapefile at `target` that would be stale
// beside a new one: its indexes (spatial .qix .sbn .sbx .fbn .fbx, attribute
// .ind .idm .ain .aih and <stem>.<field>.atx, geocoding .ixs .mxs), and its
// .shx .dbf .prj .cpg in another case than a new layer's lower-case ones.
// Its .shp, metadata (.shp.xml), styles (.qml, .qmd, .sld) and every other
// file are kept. Called before the new files are renamed into place, so that
// a reader never sees an old index beside the new .dbf.
void RemoveStaleShapefileSidecars(const std::filesystem::path& target);

// Why `features` rectangles (five points each) in a Shapefile with the
// layer's fields would pass the 2 GB that each of its .shp and .dbf may hold
// ("24330240 frames would make its .dbf file 5.8 GB, and each file of a
// Shapefile is limited to 2 GB (8985285 frames); save them as ..."), `noun`
// naming the features; nothing when they fit.
std::optional<std::string> ShapefileLimitReason(OGRLayer& layer, std::int64_t features, std::string_view noun);

// `reason` for a write that failed in `folder`, as "the disk is full
// (reason)" when the folder's file system has (almost) no free space left:
// the drivers' own messages do not always say so (SQLite's "cannot commit -
// no transaction is active" after it rolled back a full transaction).
std::string WriteFailure(const std::filesystem::path& folder, const std::string& reason);

// Why the layer that `driver` has just written to `path` and closed is not
// whole, `expected` features (`noun` names them), or nothing when it is. The
// drivers do not check every write, and a full disk may pass unreported: a
// GeoJSON or KML file must end as its driver ends a layer ("]}" of the
// feature collection, "</kml>" of the document; its last bytes alone are
// read), and a file of any other format that GDAL reads must open again with
// one layer of `expected` features (GeoPackage, Shapefile and FlatGeobuf keep
// the count where it is cheap to read). A format GDAL only writes, or reads
// back as several layers (GPX), is taken as written.
std::optional<std::string> WrittenLayerProblem(const std::filesystem::path& path, std::string_view driver,
                                               std::int64_t expected, std::string_view noun);

// Whether two paths name the same existing file.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Where a layer written to `target` goes: when `target` is a symbolic link
// (or a chain of them, dangling or not), the file it points to, so that the
// link stays and its target gets the layer; `target` itself otherwise.
// Nothing for a chain of more than 40 links (a loop).
std::optional<std::filesystem::path> ThroughLinks(const std::filesystem::path& target);

// Every file that writing a layer of `driver` to `target` writes, replaces
// or removes: the target itself; for a Shapefile also its .shp .shx .dbf
// .prj .cpg .qpj and the existing files RemoveStaleShapefileSidecars would
// remove. Names only; some may not exist.
std::vector<std::filesystem::path> FilesOfOutput(const std::filesystem::path& target, std::string_view driver);

// Every file of an input layer: `input` itself, the files GDAL names for
// the opened dataset (a Shapefile's sidecars, ...), and every file beside
// `input` whose name is its stem (in any case) and an extension.
std::vector<std::filesystem::path> FilesOfInput(GDALDataset& dataset, const std::filesystem::path& input);

// Why writing a layer of `driver` to `target` would harm an input, or
// nothing: one of FilesOfOutput is the same file (by identity: through links,
// "./", hard links, and in other case where the file system ignores case) as
// one of `inputs`. "it would replace /x/wells.dbf, a file of the input
// /x/wells.shp".
std::optional<std::string> OutputHarmsInput(const std::filesystem::path& target, std::string_view driver,
                                            const std::vector<std::filesystem::path>& inputs);

// Removes what saves of processes that no longer exist left in `folder`
// (killed, or the machine went down, mid-save): the files of their
// temporary layers (kTemporaryLayerPrefix, this host's name, a process id
// that no running process has). Files of this process and of running
// processes stay, as does every other file. Errors are ignored.
void RemoveStaleTemporaryFiles(const std::filesystem::path& folder);

}  // namespace layers
