/*
 * Holds the shared groundwork for reading and writing vector layers through GDAL. A reader opens a
 * file with OpenVector, picks a layer with ChooseLayer and brings its coordinates to CGCS2000
 * through ToCgcs2000. A writer gets its driver from OutputFormatForPath and its temporary file
 * from PendingLayerFile, whose Commit renames the finished files into place and whose destructor
 * removes them otherwise; WrittenLayerProblem can check the file in between. GDAL's last error is
 * state shared by these functions, so it is reset before a call whose message GdalMessage may
 * report. Failures come back as a ShapeError or as a reason in text.
 */
#include "layers/ogr_support.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <system_error>
#include <utility>

#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <optional>

#include <cpl_error.h>
#include <ogrsf_frmts.h>
#include <sqlite3.h>

#include "layers/cover.h"

namespace layers {

namespace fs = std::filesystem;

namespace {

constexpr int kCgcs2000Epsg = 4490;
constexpr int kWgs84Epsg = 4326;

std::string Lower(std::string_view text) {
  std::string lower(text);
  // tolower is undefined for negative values, which bytes above 127 are where char is signed,
  // hence the cast to unsigned char.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The files SQLite keeps beside a database while a connection writes to it
// (-journal) or holds it open in WAL mode (-wal, -shm). Renamed over, the
// database would get them as its own (the count page's save checks the same).
constexpr std::array<std::string_view, 3> kSqliteSideFiles{"-wal", "-shm", "-journal"};

std::optional<fs::path> SqliteSideFileOf(const fs::path& target) {
  for (std::string_view suffix : kSqliteSideFiles) {
    fs::path side = target;
    // The suffix follows the whole file name: a.gpkg has a.gpkg-wal beside it. The entry itself is
    // looked at and not what it links to, so a dangling link counts as present.
    side += std::string(suffix);
    std::error_code error;
    if (fs::symlink_status(side, error).type() != fs::file_type::not_found && !error) return side;
  }
  return std::nullopt;
}

// Throws when another program has the target open as an SQLite database.
void CheckTargetNotOpen(const fs::path& target) {
  if (const std::optional<fs::path> side = SqliteSideFileOfOpenDatabase(target)) {
    throw ShapeError("Cannot replace " + Utf8(target) + ": another program has it open (" + Utf8(side->filename()) +
                     " is beside it, and a file put in its place now would be spoilt); close the file in that "
                     "program, or write under another name");
  }
}

// The files of a Shapefile besides its .shp that a new layer brings.
constexpr std::array<std::string_view, 4> kWrittenShapefileSidecars{".shx", ".dbf", ".prj", ".cpg"};
// Files of an old Shapefile that index its old content and would be stale
// beside the new one: spatial indexes (.qix of GDAL and MapServer, .sbn/.sbx
// and the read-only .fbn/.fbx), attribute indexes (GDAL's .ind/.idm, .ain/.aih,
// and .atx, named <stem>.<field>.atx), geocoding indexes (.ixs, .mxs).
constexpr std::array<std::string_view, 11> kStaleShapefileSidecars{".qix", ".sbn", ".sbx", ".fbn", ".fbx", ".ind",
                                                                   ".idm", ".ain", ".aih", ".ixs", ".mxs"};
constexpr std::string_view kAttributeIndexExtension = ".atx";
// ESRI Shapefile's limit for each of its .shp and .dbf files: their offsets
// and sizes are signed 32-bit numbers.
constexpr std::int64_t kShapefileFileLimit = 2147483647;
// Bytes of one rectangle in a Shapefile's .shp: the record header (8), then
// the shape type (4), bounding box (32), part and point counts (4 + 4), one
// part index (4) and five points (80).
constexpr std::int64_t kShpBytesPerRectangle = 136;
// A file's header in the .shp (and .shx).
constexpr std::int64_t kShpHeaderBytes = 100;

bool IsShapefileIndexName(std::string_view name, std::string_view stem) {
  // The stem must match exactly and be followed by a dot, so with the stem "frames" neither
  // "frames2.qix" nor "Frames.qix" matches. The extension may be in any case.
  if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0 || name[stem.size()] != '.') return false;
  const std::string_view extension = name.substr(stem.size());
  for (std::string_view stale : kStaleShapefileSidecars) {
    if (EqualsIgnoringAsciiCase(extension, stale)) return true;
  }
  // <stem>.<field>.atx
  const std::size_t last_dot = extension.rfind('.');
  // The extension must hold exactly one more dot after its first. For the stem "frames",
  // "frames.code.atx" leaves ".code.atx" with both searches finding position 5, a match.
  // "frames.atx" has its last dot at 0, and "frames.a.b.atx" has dots at 2 and 4, so neither
  // matches.
  return last_dot > 0 && extension.find('.', 1) == last_dot &&
         EqualsIgnoringAsciiCase(extension.substr(last_dot), kAttributeIndexExtension);
}

// Whether `name` is one of the sidecars a new layer brings (.shx .dbf .prj
// .cpg, written in lower case) in another case ("frames.DBF" beside a new
// "frames.dbf").
bool IsOtherCaseSidecarName(std::string_view name, std::string_view stem) {
  if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) return false;
  const std::string_view extension = name.substr(stem.size());
  for (std::string_view written : kWrittenShapefileSidecars) {
    // The lower-case spelling is left out because Commit's rename replaces that file itself. On a
    // file system that tells case apart, "frames.DBF" would stay behind beside the new
    // "frames.dbf".
    if (EqualsIgnoringAsciiCase(extension, written) && extension != written) return true;
  }
  return false;
}

// A lower-case extension with its dot, and the short name GDAL knows the driver by.
struct KnownFormat {
  std::string_view extension;
  std::string_view driver;
};
// Searched before GDAL's own driver list, so these extensions give the same driver whatever else
// is installed.
constexpr std::array<KnownFormat, 9> kKnownFormats{{
    {".gpkg", "GPKG"},
    {".shp", "ESRI Shapefile"},
    {".geojson", "GeoJSON"},
    {".json", "GeoJSON"},
    {".kml", "KML"},
    {".fgb", "FlatGeobuf"},
    {".csv", "CSV"},
    {".gml", "GML"},
    {".sqlite", "SQLite"},
}};

}  // namespace

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && Lower(a) == Lower(b);
}

std::string EscapeSqlText(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    escaped += c;
    // Doubles the quote, which is how SQL writes one inside a quoted text: o'b becomes o''b.
    if (c == '\'') escaped += c;
  }
  return escaped;
}

// Gives the feature a polygon with one ring of five points and returns that ring, so a writer can
// move the same feature from rectangle to rectangle with SetRectangle without allocating again.
// The two Directly calls take ownership, hence the releases. The reference is valid as long as the
// feature keeps this geometry.
OGRLinearRing& SetRectangleGeometry(OGRFeature& feature) {
  auto ring = std::make_unique<OGRLinearRing>();
  ring->setNumPoints(5);
  auto polygon = std::make_unique<OGRPolygon>();
  polygon->addRingDirectly(ring.release());
  feature.SetGeometryDirectly(polygon.release());
  return *feature.GetGeometryRef()->toPolygon()->getExteriorRing();
}

void SetRectangle(OGRLinearRing& ring, double west, double south, double east, double north) {
  ring.setPoint(0, west, south);
  ring.setPoint(1, east, south);
  ring.setPoint(2, east, north);
  ring.setPoint(3, west, north);
  // The fifth point repeats the first, as a closed ring needs. With west < east and south < north
  // the order is counter-clockwise.
  ring.setPoint(4, west, south);
}

bool CreateGeoPackageSpatialIndex(GDALDataset& dataset, const std::string& layer_name) {
  // 'geom' must stay the GEOMETRY_NAME that LayerCreationOptions sets for GPKG.
  const std::string sql = "SELECT CreateSpatialIndex('" + EscapeSqlText(layer_name) + "', 'geom')";
  CPLErrorReset();
  OGRLayer* result = dataset.ExecuteSQL(sql.c_str(), nullptr, nullptr);
  if (result != nullptr) dataset.ReleaseResultSet(result);
  // Success is read from the error state and not from the result, since ExecuteSQL may also return
  // null for a statement that worked. That is why the error is reset before the call.
  return CPLGetLastErrorType() < CE_Failure;
}

std::optional<fs::path> SqliteSideFileOfOpenDatabase(const fs::path& target) {
  if (!SqliteSideFileOf(target)) return std::nullopt;
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE a missing target is not created by this look at it.
  if (sqlite3_open_v2(Utf8(target).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    // Opening alone does not read the file. This query makes SQLite read the schema, and with it
    // roll back a journal or recover a WAL that a dead program left. Its result is ignored: what
    // counts is whether a side file remains afterwards.
    sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  }
  // Closing the last connection folds the WAL into the database and removes -wal and -shm. The
  // handle must be closed after a failed open too, and closing a null one does nothing.
  sqlite3_close(db);
  return SqliteSideFileOf(target);
}

const std::string& TemporaryNameHost() {
  // Worked out once per process. TemporaryLayerOwner compares names against this same text, so a
  // change to its form makes files left by earlier runs unrecognisable.
  static const std::string part = [] {
    constexpr std::size_t kMaxHostNameLength = 32;
    char name[256] = {};
    // The buffer starts as zeros and its last byte is not offered, so a name that gets cut short
    // still ends in a zero.
    if (gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
    std::string text;
    for (const char* c = name; *c != '\0' && text.size() < kMaxHostNameLength; ++c) {
      // Every other character becomes an underscore, the hyphen included, because a hyphen
      // separates the parts of the temporary name: "build-01.lan" becomes "build_01_lan".
      text += std::isalnum(static_cast<unsigned char>(*c)) != 0 ? *c : '_';
    }
    return text.empty() ? std::string("host") : text;
  }();
  return part;
}

std::string NewTemporaryLayerStem() {
  static std::mutex mutex;
  static std::mt19937_64 random = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(),
                       static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
    return std::mt19937_64(seed);
  }();
  std::uint64_t value = 0;
  {
    // The generator is shared by all threads and changes with each draw, so the draw is locked.
    // Its seeding above needs no lock, as the language runs a static's initialiser once.
    const std::lock_guard lock(mutex);
    value = random();
  }
  char hex[17];
  // Takes four bits at a time from the top: i = 0 shifts by 60, i = 15 by 0. Leading zeros are
  // kept, so there are 16 digits for any value, the width TemporaryLayerOwner requires.
  for (int i = 0; i < 16; ++i) hex[i] = "0123456789abcdef"[(value >> (4 * (15 - i))) & 0xF];
  hex[16] = '\0';
  return std::string(kTemporaryLayerPrefix) + TemporaryNameHost() + "-" + std::to_string(::getpid()) + "-" + hex;
}

void RegisterOgrDrivers() {
  static std::once_flag once;
  std::call_once(once, [] { GDALAllRegister(); });
}

QuietGdalErrors::QuietGdalErrors() {
  // The quiet handler stops the printing but still records the last error, so GdalMessage keeps
  // working under it. GDAL stacks handlers per thread: the object must end on the thread that made
  // it, in reverse order of any nested ones.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  CPLErrorReset();
}
QuietGdalErrors::~QuietGdalErrors() { CPLPopErrorHandler(); }

std::string GdalMessage() {
  const char* message = CPLGetLastErrorMsg();
  std::string text = message != nullptr ? std::string(message) : std::string();
  // One line: a reason that GDAL or GEOS ends with a line end, or breaks
  // over several, would break the message it ends.
  for (char& c : text) {
    // Line ends become blanks first, so the trimming that follows also removes those at either
    // end: "bad ring\r\n" comes out as "bad ring".
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  text.erase(0, start);
  // Never empty, so a message that ends in ": " and this text always says something.
  return text.empty() ? std::string("GDAL gave no reason") : text;
}

std::string Utf8(const fs::path& path) {
  // u8string yields char8_t, which GDAL's and SQLite's char interfaces do not take, so the bytes
  // are copied one by one. The encoding stays UTF-8 whatever the locale.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

DatasetPtr OpenVector(const std::string& file, std::string_view shown) {
  RegisterOgrDrivers();
  // The error type is examined after the open, and an older failure would otherwise be given as
  // this file's reason.
  CPLErrorReset();
  DatasetPtr dataset(GDALDataset::Open(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  if (!dataset) {
    std::error_code error;
    // GDAL's own message comes first, then a missing file. The last text is for a file that exists
    // but that no vector driver recognised and none complained about.
    const std::string reason = CPLGetLastErrorType() >= CE_Failure ? GdalMessage()
                               : !fs::exists(fs::u8path(file), error) ? std::string("there is no such file")
                                                                       : std::string("OGR reads no vector layer from it");
    throw ShapeError("Cannot open " + std::string(shown) + ": " + reason);
  }
  return dataset;
}

OGRLayer& ChooseLayer(GDALDataset& dataset, const std::string& name, std::string_view shown) {
  const int count = dataset.GetLayerCount();
  // Gathered before the choice because two of the error texts below list the layers to choose
  // from.
  std::string names;
  for (int i = 0; i < count; ++i) {
    if (!names.empty()) names += ", ";
    names += dataset.GetLayer(i)->GetName();
  }
  if (!name.empty()) {
    OGRLayer* layer = dataset.GetLayerByName(name.c_str());
    if (layer == nullptr) {
      throw ShapeError(std::string(shown) + " has no layer " + name + (count > 0 ? " (its layers: " + names + ")" : ""));
    }
    return *layer;
  }
  if (count == 0) throw ShapeError(std::string(shown) + " holds no layer");
  // Without a name only a single layer is accepted: taking the first of several would hide from
  // the user that there was a choice.
  if (count > 1) throw ShapeError(std::string(shown) + " holds " + std::to_string(count) + " layers (" + names + "): choose one");
  return *dataset.GetLayer(0);
}

// The transformation with the checks ToCgcs2000 promises: a coordinate is
// given to PROJ only within the source's bounds, and its result kept only
// within the area of use and when the inverse gives it back.
class ToCgcs2000::Checked final : public OGRCoordinateTransformation {
 public:
  Checked(OGRCoordinateTransformation& forward, std::unique_ptr<OGRCoordinateTransformation> inverse,
          const OGRSpatialReference& source)
      : forward_(forward), inverse_(std::move(inverse)) {
    double west = 0, south = 0, east = 0, north = 0;
    const char* area_name = nullptr;
    // Two boxes come out of this: the area of use in degrees, for results, and the same area in
    // the source's units, for input. An area across the 180th meridian has west > east and gets
    // neither, just as a CRS without an area does.
    if (source.GetAreaOfUse(&west, &south, &east, &north, &area_name) && west <= east && south <= north) {
      west_ = std::max(-180.0, west - kAreaMargin);
      east_ = std::min(180.0, east + kAreaMargin);
      south_ = std::max(-90.0, south - kAreaMargin);
      north_ = std::min(90.0, north + kAreaMargin);
      area_ = true;
      // The area's bounds in the source's own coordinates.
      std::unique_ptr<OGRSpatialReference> degrees(source.CloneGeogCS());
      if (degrees) {
        degrees->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        const std::unique_ptr<OGRCoordinateTransformation> to_source(
            OGRCreateCoordinateTransformation(degrees.get(), &source));
        double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
        // The 21 asks for extra points along each side of the box, since the extremes of a
        // projected box can lie in the middle of a curved side and not at a corner. Bounds that
        // are infinite or reversed are not used.
        if (to_source &&
            to_source->TransformBounds(west_, south_, east_, north_, &min_x, &min_y, &max_x, &max_y, 21) &&
            std::isfinite(min_x) && std::isfinite(max_x) && std::isfinite(min_y) && std::isfinite(max_y) &&
            min_x <= max_x && min_y <= max_y) {
          // A tenth wider again: the bounds of a densified box are a little
          // inside the curved area's.
          const double dx = (max_x - min_x) / 10, dy = (max_y - min_y) / 10;
          min_x_ = min_x - dx;
          max_x_ = max_x + dx;
          min_y_ = min_y - dy;
          max_y_ = max_y + dy;
          bounded_ = true;
        }
      }
    }
    if (!bounded_) {
      min_x_ = min_y_ = -kUnboundedLimit;
      max_x_ = max_y_ = kUnboundedLimit;
    }
    // A billionth of the box's width, at least 1e-9: a box 720000 metres wide allows 0.72 mm on
    // the way back. Without bounds the width is 2e9, which allows 2 units.
    tolerance_x_ = 1e-9 * std::max(1.0, max_x_ - min_x_);
    tolerance_y_ = 1e-9 * std::max(1.0, max_y_ - min_y_);
  }

  OGRSpatialReference* GetSourceCS() override { return forward_.GetSourceCS(); }
  OGRSpatialReference* GetTargetCS() override { return forward_.GetTargetCS(); }
  OGRCoordinateTransformation* Clone() const override { return nullptr; }
  OGRCoordinateTransformation* GetInverse() const override { return nullptr; }

  // Accepts or refuses the whole array: one bad point makes the call fail. The first loop looks at
  // all points before any is changed, so a refusal there leaves the caller's coordinates as they
  // were; a refusal after the forward step leaves them overwritten.
  int Transform(int count, double* x, double* y, double* z, double* t, int* success) override {
    if (count <= 0) return TRUE;
    const std::size_t n = static_cast<std::size_t>(count);
    for (std::size_t i = 0; i < n; ++i) {
      if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return Refuse(count, success, x[i], y[i], "is not a finite number");
      if (x[i] < min_x_ || x[i] > max_x_ || y[i] < min_y_ || y[i] > max_y_) {
        return Refuse(count, success, x[i], y[i],
                      bounded_ ? "lies outside the area where its CRS is used" : "lies too far out for its CRS");
      }
    }
    // The forward step writes over x and y, and both the round trip and the messages need the
    // coordinates as they came in.
    const std::vector<double> x0(x, x + n), y0(y, y + n);
    std::vector<int> done(n, TRUE);
    CPLErrorReset();
    if (!forward_.Transform(count, x, y, z, t, done.data())) {
      reason_ = GdalMessage();
      if (success != nullptr) std::copy(done.begin(), done.end(), success);
      return FALSE;
    }
    // The flags are looked at one by one, so a point marked as failed ends the call even where the
    // transformation as a whole reported success.
    for (std::size_t i = 0; i < n; ++i) {
      if (done[i] == FALSE) {
        reason_ = GdalMessage();
        if (success != nullptr) std::copy(done.begin(), done.end(), success);
        return FALSE;
      }
      // Written as a negated "inside" test so that a NaN, for which every comparison is false, is
      // refused. The tolerance tests of the round trip are negated for the same reason.
      if (area_ && !(x[i] >= west_ && x[i] <= east_ && y[i] >= south_ && y[i] <= north_)) {
        return Refuse(count, success, x0[i], y0[i], "is transformed to a place outside the area where its CRS is used");
      }
    }
    if (inverse_) {
      // The way back runs on copies, so x, y and z keep the forward result that the caller is to
      // receive.
      std::vector<double> xb(x, x + n), yb(y, y + n);
      std::vector<double> zb;
      if (z != nullptr) zb.assign(z, z + n);
      std::vector<int> back(n, TRUE);
      const bool inverted = inverse_->Transform(count, xb.data(), yb.data(), z != nullptr ? zb.data() : nullptr,
                                                nullptr, back.data()) != FALSE;
      for (std::size_t i = 0; i < n; ++i) {
        if (!inverted || back[i] == FALSE || !(std::fabs(xb[i] - x0[i]) <= tolerance_x_) ||
            !(std::fabs(yb[i] - y0[i]) <= tolerance_y_)) {
          return Refuse(count, success, x0[i], y0[i], "does not come back to itself through the inverse transformation");
        }
      }
    }
    if (success != nullptr) std::fill(success, success + count, TRUE);
    return TRUE;
  }

  const std::string& Reason() const { return reason_; }

 private:
  static constexpr double kUnboundedLimit = 1e9;
  // Borrowed from ToCgcs2000, which passes *transform_ and must keep it alive as long as this
  // object is used. The inverse is owned and may be null, in which case the round trip is skipped.
  OGRCoordinateTransformation& forward_;
  std::unique_ptr<OGRCoordinateTransformation> inverse_;
  // Whether results are held to the area of use, and whether the input box was derived from that
  // area. The second implies the first.
  bool area_ = false, bounded_ = false;
  double west_ = -180, east_ = 180, south_ = -90, north_ = 90;
  // The input box in the source's own units, metres for many projected CRSs, while the four fields
  // above are degrees.
  double min_x_ = 0, max_x_ = 0, min_y_ = 0, max_y_ = 0;
  double tolerance_x_ = 0, tolerance_y_ = 0;
  std::string reason_;

  int Refuse(int count, int* success, double x, double y, const char* why) {
    char point[96];
    // 17 significant digits identify a double exactly. Two numbers of at most 24 characters and
    // the words around them need about 63 of the 96 bytes.
    std::snprintf(point, sizeof point, "the point (%.17g, %.17g) ", x, y);
    reason_ = std::string(point) + why;
    // Marks every point as failed, not just the offending one. Returning FALSE lets Transform end
    // with a call to this.
    if (success != nullptr) std::fill(success, success + count, FALSE);
    return FALSE;
  }
};

ToCgcs2000::ToCgcs2000(const OGRSpatialReference* crs, const std::string& shown) {
  if (crs == nullptr) {
    throw ShapeError(shown + " has no CRS, so where its coordinates lie is unknown (a Shapefile keeps it in its .prj)");
  }
  const char* name = crs->GetName();
  const std::string crs_name = name != nullptr ? std::string(name) : std::string("without a name");
  if (crs->IsLocal()) {
    throw ShapeError(shown + ": its CRS (" + crs_name +
                     ") is a local or engineering CRS and cannot be converted to geographic coordinates");
  }
  const std::unique_ptr<OGRSpatialReference> geographic(crs->CloneGeogCS());
  if (!geographic) {
    throw ShapeError(shown + ": its CRS (" + crs_name + ") has no geographic CRS to convert to CGCS2000 (EPSG:4490)");
  }
  OGRSpatialReference wgs84;
  wgs84.importFromEPSG(kWgs84Epsg);
  const char* const same_options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES",
                                      "CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS", nullptr};
  OGRSpatialReference target;
  // WGS 84 is taken as CGCS2000: no datum shift, which PROJ has no
  // published parameters for anyway.
  target.importFromEPSG(geographic->IsSame(&wgs84, same_options) ? kWgs84Epsg : kCgcs2000Epsg);
  target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  // The axis mapping must agree as well as the CRS: data in the same CRS but stored latitude first
  // still needs its axes swapped. On this return transform_ stays empty, which both Apply
  // functions take as "leave the coordinates alone".
  if (crs->IsSame(&target, same_options) &&
      crs->GetDataAxisToSRSAxisMapping() == target.GetDataAxisToSRSAxisMapping()) {
    return;
  }
  CPLErrorReset();
  transform_.reset(OGRCreateCoordinateTransformation(crs, &target));
  if (!transform_) {
    throw ShapeError(shown + ": its CRS (" + crs_name + ") cannot be transformed to CGCS2000 (EPSG:4490): " +
                     GdalMessage());
  }
  // A datum that PROJ knows no shift from (Beijing 1954, Xian 1980) is moved
  // by none at all: said, since the positions may then be off by up to a
  // few hundred metres.
  OGRSpatialReference target_datum;
  target_datum.importFromEPSG(kCgcs2000Epsg);
  // The trial runs just for a datum that is neither WGS 84 nor CGCS2000, since those two are taken
  // as they are.
  if (!geographic->IsSame(&wgs84, same_options) && !geographic->IsSameGeogCS(&target_datum)) {
    OGRCoordinateTransformationOptions strict;
    // With ballpark operations forbidden, creation fails where PROJ could offer no more than an
    // approximate one without a shift. That failure is the sign looked for; the transformation
    // used is still the one made above.
    strict.SetBallparkAllowed(false);
    CPLErrorReset();
    const std::unique_ptr<OGRCoordinateTransformation> exact(OGRCreateCoordinateTransformation(crs, &target, strict));
    if (!exact) {
      const char* datum = geographic->GetAttrValue("DATUM");
      warning_ = shown + ": PROJ knows no datum shift from its CRS (" + crs_name + ", datum " +
                 (datum != nullptr ? datum : "unknown") +
                 ") to CGCS2000, so its coordinates are taken as they are, without one: the sheets may be off by "
                 "the datums' difference (up to a few hundred metres)";
    }
    // The trial may have failed on purpose, and its error must not turn up later as the reason for
    // something else.
    CPLErrorReset();
  }
  // May come out null where PROJ has no way back.
  std::unique_ptr<OGRCoordinateTransformation> inverse(OGRCreateCoordinateTransformation(&target, crs));
  checked_ = std::make_unique<Checked>(*transform_, std::move(inverse), *crs);
}

ToCgcs2000::~ToCgcs2000() = default;

// Const, yet a refusal stores its reason through checked_, so one object must not be used by two
// threads at once.
bool ToCgcs2000::Apply(OGRGeometry& geometry) const {
  return !transform_ || geometry.transform(checked_.get()) == OGRERR_NONE;
}

bool ToCgcs2000::Apply(double& x, double& y) const {
  return !transform_ || checked_->Transform(1, &x, &y, nullptr, nullptr, nullptr) != FALSE;
}

std::string ToCgcs2000::Reason() const {
  // Ask straight after an Apply that failed: a later success does not clear the stored reason.
  // GDAL's last message serves when nothing was stored.
  return checked_ && !checked_->Reason().empty() ? checked_->Reason() : GdalMessage();
}

OutputFormat OutputFormatForPath(const fs::path& path) {
  const std::string extension = Lower(path.extension().string());
  for (const KnownFormat& known : kKnownFormats) {
    if (extension == known.extension) return OutputFormat{std::string(known.driver), extension};
  }
  // A size of 1 is a bare dot and 0 is no extension at all; neither can name a driver. The first
  // driver in GDAL's order that can create vector files and lists the extension wins.
  if (extension.size() > 1) {
    RegisterOgrDrivers();
    GDALDriverManager& manager = *GetGDALDriverManager();
    for (int i = 0; i < manager.GetDriverCount(); ++i) {
      GDALDriver* driver = manager.GetDriver(i);
      if (driver->GetMetadataItem(GDAL_DCAP_VECTOR) == nullptr || driver->GetMetadataItem(GDAL_DCAP_CREATE) == nullptr) {
        continue;
      }
      const char* extensions = driver->GetMetadataItem(GDAL_DMD_EXTENSIONS);
      if (extensions == nullptr) continue;
      // GDAL lists extensions in one text, separated by blanks and without dots ("json geojson"),
      // hence the substr(1) in the comparison. The CPLStringList takes over the token array and
      // frees it.
      const CPLStringList list(CSLTokenizeString(extensions));
      for (int k = 0; k < list.Count(); ++k) {
        if (Lower(list[k]) == extension.substr(1)) return OutputFormat{driver->GetDescription(), extension};
      }
    }
  }
  throw ShapeError("No layer format has the extension of " + Utf8(path) +
                   " (use .gpkg, .shp, .geojson, .kml, .fgb, .csv, ...)");
}

CPLStringList LayerCreationOptions(const OutputFormat& format) {
  CPLStringList options;
  if (format.driver == "GeoJSON") {
    // 17 significant digits bring any double back exactly. RFC7946=YES would have the driver
    // convert the coordinates to WGS 84, so NO keeps them in the layer's own CRS.
    options.SetNameValue("SIGNIFICANT_FIGURES", "17");
    options.SetNameValue("RFC7946", "NO");
  } else if (format.driver == "ESRI Shapefile") {
    options.SetNameValue("ENCODING", "UTF-8");
    // The driver stops at the 2 GB a Shapefile's file can hold instead of
    // going on to 4 GB, which readers take for a broken file.
    options.SetNameValue("2GB_LIMIT", "YES");
  } else if (format.driver == "GPKG") {
    // CreateGeoPackageSpatialIndex names this column in its SQL, so the two must change together.
    options.SetNameValue("GEOMETRY_NAME", "geom");
  } else if (format.driver == "CSV") {
    // Without it a CSV keeps no geometry.
    options.SetNameValue("GEOMETRY", "AS_WKT");
  }
  return options;
}

PendingLayerFile::PendingLayerFile(const fs::path& target, const OutputFormat& format,
                                   const std::vector<fs::path>& inputs)
    : target_(target), format_(format) {
  if (target.filename().empty()) throw ShapeError("No file name in " + Utf8(target));
  // The temporary file has to lie in the folder of the real file, not of a link to it. The rename
  // then stays within one folder and replaces what the link points to, while the link itself
  // remains.
  const std::optional<fs::path> through = ThroughLinks(target);
  if (!through) throw ShapeError("Cannot write " + Utf8(target) + ": its symbolic links run in a loop");
  target_ = *through;
  const fs::path folder = target_.parent_path().empty() ? fs::path(".") : target_.parent_path();
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    throw ShapeError("Cannot create file " + Utf8(target) + ": there is no folder " + Utf8(folder));
  }
  // The test covers the files Commit would remove as well as those it would replace, so it must
  // come before anything is written.
  if (const std::optional<std::string> harm = OutputHarmsInput(target_, format.driver, inputs)) {
    throw ShapeError("Cannot write " + Utf8(target) + ": " + *harm + "; write to another name");
  }
  // Refused now rather than after the whole layer is written; checked again
  // before the rename.
  CheckTargetNotOpen(target_);
  RemoveStaleTemporaryFiles(folder);
  // The name is chosen here but no file is made; the driver creates it. With 64 random bits a
  // second attempt is hardly expected, and the limit ends the loop when the existence test itself
  // keeps failing.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The count page's form of the name, so that its save removes the files
    // of a tag or cover that was killed.
    fs::path candidate = folder / NewTemporaryLayerStem();
    candidate += format.extension;
    if (!fs::exists(candidate, error) && !error) {
      temporary_ = candidate;
      return;
    }
  }
  throw ShapeError("Cannot find a free temporary name beside " + Utf8(target_));
}

std::vector<fs::path> PendingLayerFile::Files() const {
  std::vector<fs::path> files;
  // The final dot matters: it catches the main file and every sidecar (.shx, .dbf, ...) whatever a
  // driver adds, and the random part of the stem keeps other saves' files out.
  const std::string prefix = temporary_.stem().string() + ".";
  const std::string scratch = temporary_.stem().string() + "_temp.";
  std::error_code error;
  fs::path folder = temporary_.parent_path();
  if (folder.empty()) folder = ".";
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Also the FlatGeobuf driver's scratch file, "<stem>_temp.<ext>".
    if (name.compare(0, prefix.size(), prefix) == 0 || name.compare(0, scratch.size(), scratch) == 0) {
      files.push_back(it->path());
    }
  }
  return files;
}

// Runs on failure and on cancel alike. Removal errors are ignored because a destructor must not
// throw.
PendingLayerFile::~PendingLayerFile() {
  if (committed_) return;
  for (const fs::path& file : Files()) {
    std::error_code ignored;
    fs::remove(file, ignored);
  }
}

// Call it once the dataset is closed, as drivers write headers and indexes at that point. If a
// step throws, committed_ stays false and the destructor removes the temporary files not yet
// renamed; those already in place stay.
void PendingLayerFile::Commit() {
  const auto rename = [&](const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (error) throw ShapeError("Cannot replace " + Utf8(to) + ": " + error.message());
  };
  CheckTargetNotOpen(target_);
  // Before the renames: an old index left beside new data would answer queries with the old
  // content.
  if (format_.driver == "ESRI Shapefile") RemoveStaleShapefileSidecars(target_);
  const std::string stem = temporary_.stem().string();
  for (const fs::path& file : Files()) {
    if (file == temporary_) continue;
    // The 6 is the length of "_temp.". These are a driver's working files and no part of the
    // layer.
    if (file.filename().string().compare(0, stem.size() + 6, stem + "_temp.") == 0) continue;
    // A sidecar (.shx, .dbf, ...) first, so that no reader sees a new main
    // file beside old sidecars.
    fs::path destination = target_;
    // What follows the temporary stem is the extension: a name ending in ".dbf" goes to frames.dbf
    // when the target is frames.shp.
    destination.replace_extension(file.filename().string().substr(stem.size()));
    rename(file, destination);
  }
  rename(temporary_, target_);
  committed_ = true;
}

void RemoveStaleShapefileSidecars(const fs::path& target) {
  const std::string stem = target.stem().string();
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // Collected first and removed afterwards, so that the folder does not change while it is being
  // read.
  std::vector<fs::path> stale;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (IsShapefileIndexName(name, stem) || IsOtherCaseSidecarName(name, stem)) stale.push_back(it->path());
  }
  for (const fs::path& file : stale) {
    std::error_code ignored;
    fs::remove(file, ignored);
  }
}

std::optional<std::string> ShapefileLimitReason(OGRLayer& layer, std::int64_t features, std::string_view noun) {
  const OGRFeatureDefn& definition = *layer.GetLayerDefn();
  std::int64_t record = 1;  // the deletion flag
  for (int i = 0; i < definition.GetFieldCount(); ++i) record += definition.GetFieldDefn(i)->GetWidth();
  // Header: 32 bytes, 32 per field and its end mark; the file's end mark.
  const std::int64_t dbf_fixed = 32 + 32 * std::int64_t{definition.GetFieldCount()} + 1 + 1;
  // (2147483647 - 100) / 136 = 15790320 rectangles at most. For the .dbf, three fields with a
  // 200-byte record give dbf_fixed = 32 + 96 + 2 = 130 and (2147483647 - 130) / 200 = 10737417, so
  // there the .dbf sets the limit.
  const std::int64_t shp_most = (kShapefileFileLimit - kShpHeaderBytes) / kShpBytesPerRectangle;
  const std::int64_t dbf_most = (kShapefileFileLimit - dbf_fixed) / record;
  const std::int64_t most = std::min(shp_most, dbf_most);
  if (features <= most) return std::nullopt;
  const bool dbf = dbf_most < shp_most;
  const double bytes =
      static_cast<double>(dbf ? dbf_fixed + features * record : kShpHeaderBytes + features * kShpBytesPerRectangle);
  char size[32];
  std::snprintf(size, sizeof size, "%.1f GB", bytes / 1e9);
  const std::string name(noun);
  return std::to_string(features) + " " + name + " would make its " + (dbf ? ".dbf" : ".shp") + " file " + size +
         ", and each file of a Shapefile is limited to 2 GB (" + std::to_string(most) + " " + name +
         "); save them as GeoPackage (.gpkg) or FlatGeobuf (.fgb)";
}

std::string WriteFailure(const fs::path& folder, const std::string& reason) {
  // Below this many free bytes a failed write is taken for a full disk: what
  // the failed write rolled back (a journal, a page cache) is usually freed
  // again by the time the error is seen.
  constexpr std::uint64_t kFullDiskBytes = 16u << 20;
  struct statvfs info {};
  if (statvfs(folder.c_str(), &info) == 0) {
    // f_bavail counts the blocks an ordinary user may still take, without those reserved for root,
    // and f_frsize is the unit it counts in. If statvfs fails, the reason passes through
    // unchanged.
    const std::uint64_t free_bytes = std::uint64_t{info.f_bavail} * std::uint64_t{info.f_frsize};
    if (free_bytes < kFullDiskBytes) return "the disk is full (" + reason + ")";
  }
  return reason;
}

std::optional<std::string> WrittenLayerProblem(const fs::path& path, std::string_view driver, std::int64_t expected,
                                               std::string_view noun) {
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  // These two are text, so a cut file shows at its end and need not be parsed whole.
  if (driver == "GeoJSON" || driver == "KML") {
    constexpr std::streamoff kTail = 64;
    // Opened at the end, so the position is the file's size. A file that cannot be opened gives
    // -1, an empty tail and thus the "cut short" reason.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    std::string tail;
    if (size > 0) {
      // The last 64 bytes or the whole file: size 1000 starts at 936, size 40 at 0.
      const std::streamoff start = size > kTail ? size - kTail : 0;
      tail.resize(static_cast<std::size_t>(size - start));
      in.seekg(start);
      in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
      if (!in) tail.clear();
    }
    std::string text;  // the tail without blanks
    for (char c : tail) {
      // Blanks are dropped so that the closing brackets match however the driver breaks its lines:
      // "]\n}\n" becomes "]}".
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') text += c;
    }
    const std::string_view end = driver == "GeoJSON" ? "]}" : "</kml>";
    if (text.size() < end.size() || text.compare(text.size() - end.size(), end.size(), end) != 0) {
      return WriteFailure(folder, "the written layer is cut short (is the disk full?)");
    }
    return std::nullopt;
  }
  GDALDriver* writer = GetGDALDriverManager()->GetDriverByName(std::string(driver).c_str());
  // A driver that can write but not open gives nothing to check against, so no problem is
  // reported.
  if (writer == nullptr || writer->GetMetadataItem(GDAL_DCAP_OPEN) == nullptr) return std::nullopt;
  const std::string file = Utf8(path);
  const DatasetPtr dataset(
      GDALDataset::Open(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  if (!dataset) {
    return WriteFailure(folder, "the written layer cannot be read back (is the disk full?): " + GdalMessage());
  }
  // A format that reads back as several layers (GPX: waypoints, routes,
  // tracks, ...) is not counted; the three binary formats must hold one.
  const bool binary = driver == "GPKG" || driver == "ESRI Shapefile" || driver == "FlatGeobuf";
  if (!binary && dataset->GetLayerCount() > 1) return std::nullopt;
  OGRLayer* layer = dataset->GetLayerCount() == 1 ? dataset->GetLayer(0) : nullptr;
  // TRUE makes the driver count even if it must read every feature. -1 stands for a dataset that
  // does not hold exactly one layer.
  const std::int64_t found = layer == nullptr ? -1 : layer->GetFeatureCount(TRUE);
  if (found == expected) return std::nullopt;
  // A count beyond what was written is no count (a cut FlatGeobuf header
  // reads as 0xDEADBEEF features).
  if (found > expected) {
    return WriteFailure(folder, "the written layer cannot be read back whole (is the disk full?)");
  }
  return WriteFailure(folder, "the written layer holds " + std::to_string(found < 0 ? 0 : found) + " of " +
                                  std::to_string(expected) + " " + std::string(noun) + " (is the disk full?)");
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  // Compares the files themselves and not their names, so hard links, symbolic links and other
  // spellings of a path are recognised. A file that does not exist gives false.
  return fs::equivalent(a, b, error) && !error;
}

std::optional<fs::path> ThroughLinks(const fs::path& target) {
  constexpr int kMostLinks = 40;
  fs::path path = target;
  // Passes 0 to 40 follow a chain of up to 40 links and still return its end; a longer chain, or a
  // loop, gives nullopt. A path that does not exist yet is returned as it stands.
  for (int i = 0; i <= kMostLinks; ++i) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error)) || error) return path;
    const fs::path next = fs::read_symlink(path, error);
    if (error) return path;
    // A relative link counts from the folder it lies in: /a/x.gpkg pointing to y.gpkg leads to
    // /a/y.gpkg.
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return std::nullopt;
}

// Lists what a save to `target` may replace or remove, whether or not it exists. A Shapefile's
// target can appear twice, which does no harm where the list is only searched.
std::vector<fs::path> FilesOfOutput(const fs::path& target, std::string_view driver) {
  std::vector<fs::path> files{target};
  if (driver != "ESRI Shapefile") return files;
  for (std::string_view extension : {".shp", ".shx", ".dbf", ".prj", ".cpg", ".qpj"}) {
    fs::path file = target;
    file.replace_extension(std::string(extension));
    files.push_back(file);
  }
  const std::string stem = target.stem().string();
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (IsShapefileIndexName(name, stem) || IsOtherCaseSidecarName(name, stem)) files.push_back(it->path());
  }
  return files;
}

std::vector<fs::path> FilesOfInput(GDALDataset& dataset, const fs::path& input) {
  // The input itself comes first: OutputHarmsInput names inputs.front() in its message.
  std::vector<fs::path> files{input};
  if (char** list = dataset.GetFileList()) {
    for (char** name = list; *name != nullptr; ++name) files.push_back(fs::u8path(*name));
    // GetFileList hands the list over to the caller, who must free it.
    CSLDestroy(list);
  }
  const std::string stem = input.stem().string();
  fs::path folder = input.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code error;
  // An input that is not a regular file, such as a folder or a database connection, has no
  // neighbours sharing its stem to look for.
  if (stem.empty() || !fs::is_regular_file(input, error)) return files;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Takes every neighbour with the same stem in any ASCII case, known to the driver or not: for
    // roads.shp also roads.qml and ROADS.DBF.
    if (name.size() > stem.size() + 1 && name[stem.size()] == '.' &&
        EqualsIgnoringAsciiCase(std::string_view(name).substr(0, stem.size()), stem)) {
      files.push_back(it->path());
    }
  }
  return files;
}

std::optional<std::string> OutputHarmsInput(const fs::path& target, std::string_view driver,
                                            const std::vector<fs::path>& inputs) {
  if (inputs.empty()) return std::nullopt;
  for (const fs::path& output : FilesOfOutput(target, driver)) {
    std::error_code error;
    // An output that does not exist yet cannot be one of the inputs.
    if (!fs::exists(output, error)) continue;
    for (const fs::path& input : inputs) {
      if (SameFile(output, input)) {
        return "it would replace " + Utf8(output) + ", a file of the input " + Utf8(inputs.front());
      }
    }
  }
  return std::nullopt;
}

namespace {

// The process id in a file name of another save's temporary layer made on
// this host (".velmorin-layer-<host>-<pid>-<16 hex digits>" followed by "."
// or "_temp."); nullopt for every other name.
std::optional<pid_t> TemporaryLayerOwner(std::string_view name) {
  if (!name.starts_with(kTemporaryLayerPrefix)) return std::nullopt;
  name.remove_prefix(kTemporaryLayerPrefix.size());
  const std::string& host = TemporaryNameHost();
  // The hyphen must follow directly, so a host "pc" does not claim the files of "pc2".
  if (!name.starts_with(host) || name.size() <= host.size() || name[host.size()] != '-') return std::nullopt;
  name.remove_prefix(host.size() + 1);
  std::size_t digits = 0;
  std::int64_t pid = 0;
  // Ten digits hold any 32-bit id and cannot overflow the 64-bit sum; the range is checked
  // afterwards. Zero is refused because kill(0, ...) addresses the caller's whole process group.
  while (digits < name.size() && digits < 10 && name[digits] >= '0' && name[digits] <= '9') {
    pid = pid * 10 + (name[digits] - '0');
    ++digits;
  }
  if (digits == 0 || pid <= 0 || pid > INT32_MAX || digits >= name.size() || name[digits] != '-') return std::nullopt;
  name.remove_prefix(digits + 1);
  constexpr std::size_t kHexDigits = 16;
  // At least one character must follow the 16 digits, so the loop stays within the name. On a host
  // "pc", the prefix followed by "pc-4321-0123456789abcdef.shp" gives 4321.
  if (name.size() <= kHexDigits) return std::nullopt;
  for (std::size_t i = 0; i < kHexDigits; ++i) {
    if (std::string_view("0123456789abcdef").find(name[i]) == std::string_view::npos) return std::nullopt;
  }
  name.remove_prefix(kHexDigits);
  if (!name.starts_with(".") && !name.starts_with("_temp.")) return std::nullopt;
  return static_cast<pid_t>(pid);
}

}  // namespace

void RemoveStaleTemporaryFiles(const fs::path& folder) {
  std::error_code error;
  const pid_t own = getpid();
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::optional<pid_t> owner = TemporaryLayerOwner(it->path().filename().string());
    // Files with this process's own id may belong to a save running in another thread. Names from
    // other hosts have no owner here, since in a shared folder their ids mean nothing on this
    // machine.
    if (!owner || *owner == own) continue;
    // kill with signal 0 only asks whether the process exists: ESRCH is
    // "no such process"; EPERM is a running process of another user.
    if (kill(*owner, 0) != 0 && errno == ESRCH) stale.push_back(it->path());
  }
  for (const fs::path& file : stale) {
    std::error_code ignored;
    fs::remove(file, ignored);
  }
}

}  // namespace layers
