#include "layers/gis_export.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "tests/test_files.h"

#if defined(__unix__)
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/layers/small_disk.h"
#endif

namespace {

namespace fs = std::filesystem;
using frame::FrameGrid;
using frame::Standard;
using test_files::ReadFile;
using test_files::ScratchDir;
using test_files::WriteFile;

// ---- fixtures ----

// Answers each Report with the next answer (true once they run out) and
// keeps what it was told.
class ScriptedProgress : public Progress {
 public:
  explicit ScriptedProgress(std::vector<bool> answers = {}) : answers_(std::move(answers)) {}
  bool Report(std::uint64_t done, std::uint64_t total) override {
    reports.emplace_back(done, total);
    return reports.size() > answers_.size() || answers_[reports.size() - 1];
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;

 private:
  std::vector<bool> answers_;
};

struct Box {
  const char* name;
  std::int32_t scale;
  std::int32_t long1, long2, lat1, lat2;  // seconds
  Standard standard;
  std::int64_t lines;
  const char* first_line;
};

constexpr std::int32_t Dms(std::int32_t d, std::int32_t m, std::int32_t s) { return d * 3600 + m * 60 + s; }

const Box kBoxes[] = {
    // 1:5000, new standard: edges in tenths of a second.
    {"New5000", 5000, Dms(116, 0, 0), Dms(116, 3, 45), Dms(40, 0, 0), Dms(40, 2, 30), Standard::New, 4,
     "1: K50H192065, 116/0/0, 116/1/52.5, 40/0/0, 40/1/15"},
    // Old standard, corners given east before west and north before south.
    {"Old10000", 10000, Dms(116, 7, 30), Dms(116, 0, 0), Dms(40, 5, 0), Dms(40, 0, 0), Standard::Old, 4,
     "1: K-50-137-(57), 116/0/0, 116/3/45, 40/0/0, 40/2/30"},
    // Around 0 degrees: negative edges, truncating division.
    {"OldNegative", 1000000, -25200, 25200, -18000, 18000, Standard::Old, 9,
     nullptr},
    {"NewNegative", 5000, -200, 200, -200, 200, Standard::New, 15, nullptr},
};

FrameGrid GridOf(const Box& box) {
  return FrameGrid(box.scale, box.long1, box.long2, box.lat1, box.lat2, box.standard);
}

// 160 columns x 150 rows of 1:5000 frames: 24000, enough for several
// progress reports and transactions.
FrameGrid LargeGrid() { return FrameGrid(5000, Dms(115, 0, 0), Dms(120, 0, 0), Dms(40, 0, 0), Dms(43, 7, 30), Standard::New); }

const LayerFormat kFormats[] = {LayerFormat::GeoPackage, LayerFormat::Shapefile, LayerFormat::GeoJson, LayerFormat::Kml,
                                LayerFormat::FlatGeobuf};

std::string FormatName(LayerFormat format) {
  switch (format) {
    case LayerFormat::GeoPackage: return "GeoPackage";
    case LayerFormat::Shapefile: return "Shapefile";
    case LayerFormat::GeoJson: return "GeoJson";
    case LayerFormat::Kml: return "Kml";
    case LayerFormat::FlatGeobuf: return "FlatGeobuf";
  }
  return "?";
}

fs::path TargetIn(const fs::path& folder, LayerFormat format) {
  return folder / ("frames" + std::string(LayerDefaultExtension(format)));
}

// ---- the expected values, from the grid's list lines ----

// One list line "n: code, west, east, south, north" taken apart.
struct ListLine {
  std::int64_t n = 0;
  std::string code;
  std::array<std::string, 4> edges;  // west, east, south, north
};

ListLine SplitLine(const std::string& line) {
  ListLine parts;
  const std::size_t colon = line.find(": ");
  parts.n = std::stoll(line.substr(0, colon));
  std::vector<std::string> fields;
  std::size_t start = colon + 2;
  for (std::size_t comma; (comma = line.find(", ", start)) != std::string::npos; start = comma + 2) {
    fields.push_back(line.substr(start, comma - start));
  }
  fields.push_back(line.substr(start));
  EXPECT_EQ(fields.size(), 5u) << line;
  fields.resize(5);
  parts.code = fields[0];
  for (std::size_t i = 0; i < 4; ++i) parts.edges[i] = fields[i + 1];
  return parts;
}

// A d/m/s text of the list ("116/1/52.5", "-0/-1/-52.-5") in decimal degrees,
// added up in whole units first so that the result is the nearest double.
double DmsTextToDegrees(const std::string& text, Standard standard) {
  const std::size_t slash1 = text.find('/');
  const std::size_t slash2 = text.find('/', slash1 + 1);
  const std::int64_t d = std::stoll(text.substr(0, slash1));
  const std::int64_t m = std::stoll(text.substr(slash1 + 1, slash2 - slash1 - 1));
  const std::string seconds = text.substr(slash2 + 1);
  const std::size_t point = seconds.find('.');
  const std::int64_t s = std::stoll(seconds.substr(0, point));
  const std::int64_t t = point == std::string::npos ? 0 : std::stoll(seconds.substr(point + 1));
  const std::int64_t in_seconds = d * 3600 + m * 60 + s;
  if (standard == Standard::Old) return static_cast<double>(in_seconds) / 3600.0;
  return static_cast<double>(in_seconds * 10 + t) / 36000.0;
}

// ---- reading a layer back with OGR ----

struct DatasetCloser {
  void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
};

// OGR's GeoJSON reader takes a string field whose every value looks like a
// date for a date field ("40/1/15" as 1940-01-15); the d/m/s fields are
// read as the texts they are.
std::unique_ptr<GDALDataset, DatasetCloser> OpenLayerFile(const fs::path& path) {
  GDALAllRegister();
  const char* const geojson_options[] = {"DATE_AS_STRING=YES", nullptr};
  const bool geojson = LayerFormatForPath(path) == LayerFormat::GeoJson;
  return std::unique_ptr<GDALDataset, DatasetCloser>(GDALDataset::Open(
      path.string().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, geojson ? geojson_options : nullptr, nullptr));
}

std::int64_t FeatureCountOf(const fs::path& path) {
  auto dataset = OpenLayerFile(path);
  if (!dataset || dataset->GetLayerCount() != 1) return -1;
  return dataset->GetLayer(0)->GetFeatureCount(TRUE);
}

// ---- each format, each standard: every feature against its list line ----

class LayerContent : public ::testing::TestWithParam<std::tuple<LayerFormat, Box>> {};

TEST_P(LayerContent, EveryFeatureMatchesItsListLine) {
  const auto [format, box] = GetParam();
  const FrameGrid grid = GridOf(box);
  ASSERT_EQ(grid.Lines(), box.lines);
  if (box.first_line != nullptr) {
    ASSERT_EQ(grid.Line(1), box.first_line);
  }

  ScratchDir folder;
  const fs::path target = TargetIn(folder.path(), format);
  ASSERT_TRUE(SaveFrameLayer(grid, target, format));

  auto dataset = OpenLayerFile(target);
  ASSERT_TRUE(dataset) << CPLGetLastErrorMsg();
  ASSERT_EQ(dataset->GetLayerCount(), 1);
  OGRLayer& layer = *dataset->GetLayer(0);
  EXPECT_STREQ(layer.GetName(), "frames");

  // KML is WGS 84 by definition; the others keep CGCS2000.
  const OGRSpatialReference* crs = layer.GetSpatialRef();
  ASSERT_NE(crs, nullptr);
  EXPECT_TRUE(crs->IsGeographic());
  EXPECT_STREQ(crs->GetAuthorityCode(nullptr), format == LayerFormat::Kml ? "4326" : "4490");

  // The field names survive in every format (KML keeps the code as the
  // placemark name) with their types; GeoJSON has no field types, and its
  // reader makes small whole numbers 32-bit.
  const bool kml = format == LayerFormat::Kml;
  const bool small_integer = kml || format == LayerFormat::GeoJson;
  const char* const code_field = kml ? "Name" : "code";
  const OGRFeatureDefn& definition = *layer.GetLayerDefn();
  const std::pair<const char*, OGRFieldType> expected_fields[] = {
      {"n", small_integer ? OFTInteger : OFTInteger64},
      {code_field, OFTString},
      {"scale", OFTInteger},
      {"standard", OFTString},
      {"west", OFTReal},
      {"east", OFTReal},
      {"south", OFTReal},
      {"north", OFTReal},
      {"west_dms", OFTString},
      {"east_dms", OFTString},
      {"south_dms", OFTString},
      {"north_dms", OFTString},
  };
  for (const auto& [name, type] : expected_fields) {
    const int index = definition.GetFieldIndex(name);
    ASSERT_GE(index, 0) << name;
    EXPECT_EQ(definition.GetFieldDefn(index)->GetType(), type) << name;
  }

  // Shapefile and KML write reals as decimal text of 15 digits; the binary
  // formats and GeoJSON (17 digits) give back the very double.
  const bool exact_attributes =
      format == LayerFormat::GeoPackage || format == LayerFormat::GeoJson || format == LayerFormat::FlatGeobuf;
  const bool exact_ring = format != LayerFormat::Kml;
  const double tolerance = 1e-9;  // degrees; a tenth of a second is 2.8e-5

  ASSERT_EQ(layer.GetFeatureCount(TRUE), grid.Lines());
  layer.ResetReading();
  std::vector<std::unique_ptr<OGRFeature>> features;
  while (OGRFeature* next = layer.GetNextFeature()) features.emplace_back(next);
  ASSERT_EQ(static_cast<std::int64_t>(features.size()), grid.Lines());
  // FlatGeobuf stores its features in the order of its spatial index.
  if (format == LayerFormat::FlatGeobuf) {
    std::sort(features.begin(), features.end(), [](const auto& a, const auto& b) {
      return a->GetFieldAsInteger64("n") < b->GetFieldAsInteger64("n");
    });
  }
  for (std::int64_t n = 1; n <= grid.Lines(); ++n) {
    SCOPED_TRACE(grid.Line(n));
    const std::unique_ptr<OGRFeature>& feature = features[static_cast<std::size_t>(n - 1)];
    const ListLine line = SplitLine(grid.Line(n));
    EXPECT_EQ(feature->GetFieldAsInteger64("n"), line.n);
    EXPECT_STREQ(feature->GetFieldAsString(code_field), line.code.c_str());
    EXPECT_EQ(feature->GetFieldAsInteger("scale"), box.scale);
    EXPECT_STREQ(feature->GetFieldAsString("standard"), box.standard == Standard::New ? "new" : "old");

    const char* const degree_fields[] = {"west", "east", "south", "north"};
    const char* const dms_fields[] = {"west_dms", "east_dms", "south_dms", "north_dms"};
    std::array<double, 4> degrees{};
    for (std::size_t i = 0; i < 4; ++i) {
      degrees[i] = DmsTextToDegrees(line.edges[i], box.standard);
      EXPECT_STREQ(feature->GetFieldAsString(dms_fields[i]), line.edges[i].c_str());
      const double value = feature->GetFieldAsDouble(degree_fields[i]);
      if (exact_attributes) {
        EXPECT_EQ(value, degrees[i]) << degree_fields[i];
      } else {
        EXPECT_NEAR(value, degrees[i], tolerance) << degree_fields[i];
      }
    }
    const auto [west, east, south, north] = degrees;

    const OGRGeometry* geometry = feature->GetGeometryRef();
    ASSERT_NE(geometry, nullptr);
    ASSERT_EQ(wkbFlatten(geometry->getGeometryType()), wkbPolygon);
    const OGRPolygon& polygon = *geometry->toPolygon();
    ASSERT_EQ(polygon.getNumInteriorRings(), 0);
    const OGRLinearRing& ring = *polygon.getExteriorRing();
    ASSERT_EQ(ring.getNumPoints(), 5);
    // Counter-clockwise from the south-west corner; a Shapefile stores its
    // exterior rings clockwise.
    std::array<std::pair<double, double>, 5> corners{{{west, south}, {east, south}, {east, north}, {west, north}, {west, south}}};
    if (format == LayerFormat::Shapefile) std::swap(corners[1], corners[3]);
    for (int i = 0; i < 5; ++i) {
      const auto [x, y] = corners[static_cast<std::size_t>(i)];
      if (exact_ring) {
        EXPECT_EQ(ring.getX(i), x) << "point " << i;
        EXPECT_EQ(ring.getY(i), y) << "point " << i;
      } else {
        EXPECT_NEAR(ring.getX(i), x, tolerance) << "point " << i;
        EXPECT_NEAR(ring.getY(i), y, tolerance) << "point " << i;
      }
    }
    EXPECT_EQ(ring.isClockwise() != 0, format == LayerFormat::Shapefile);
  }
}

INSTANTIATE_TEST_SUITE_P(FormatsAndBoxes, LayerContent,
                         ::testing::Combine(::testing::ValuesIn(kFormats), ::testing::ValuesIn(kBoxes)),
                         [](const auto& info) {
                           return FormatName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// Exactly the files each format is made of, and nothing left of the
// temporary name.
TEST(LayerFiles, EachFormatLeavesOnlyItsOwnFiles) {
  const std::pair<LayerFormat, std::vector<std::string>> cases[] = {
      {LayerFormat::GeoPackage, {"frames.gpkg"}},
      {LayerFormat::Shapefile, {"frames.cpg", "frames.dbf", "frames.prj", "frames.shp", "frames.shx"}},
      {LayerFormat::GeoJson, {"frames.geojson"}},
      {LayerFormat::Kml, {"frames.kml"}},
      {LayerFormat::FlatGeobuf, {"frames.fgb"}},
  };
  for (const auto& [format, names] : cases) {
    SCOPED_TRACE(FormatName(format));
    ScratchDir folder;
    ASSERT_TRUE(SaveFrameLayer(GridOf(kBoxes[0]), TargetIn(folder.path(), format), format));
    EXPECT_EQ(folder.Names(), names);
  }
  ScratchDir folder;
  ASSERT_TRUE(SaveFrameLayer(GridOf(kBoxes[0]), folder.path() / "Frames.SHP", LayerFormat::Shapefile));
  EXPECT_EQ(ReadFile(folder.path() / "Frames.cpg"), "UTF-8");
  EXPECT_EQ(FeatureCountOf(folder.path() / "Frames.SHP"), 4);
}

// QGIS draws a large layer through its spatial index: the GeoPackage has
// one, registered, holding every feature (also for a name that needs SQL
// quoting).
TEST(LayerFiles, GeoPackageHasFullSpatialIndex) {
  for (const char* stem : {"frames", "o'clock"}) {
    SCOPED_TRACE(stem);
    ScratchDir folder;
    const fs::path target = folder.path() / (std::string(stem) + ".gpkg");
    const FrameGrid grid = GridOf(kBoxes[2]);
    ASSERT_TRUE(SaveFrameLayer(grid, target, LayerFormat::GeoPackage));
    auto dataset = OpenLayerFile(target);
    ASSERT_TRUE(dataset);
    std::string table = stem;
    if (table == "o'clock") table = "o''clock";
    const std::string sql = "SELECT HasSpatialIndex('" + table + "', 'geom') AS has, (SELECT COUNT(*) FROM \"rtree_" +
                            std::string(stem) + "_geom\") AS entries";
    OGRLayer* result = dataset->ExecuteSQL(sql.c_str(), nullptr, nullptr);
    ASSERT_NE(result, nullptr) << CPLGetLastErrorMsg();
    std::unique_ptr<OGRFeature> row(result->GetNextFeature());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->GetFieldAsInteger("has"), 1);
    EXPECT_EQ(row->GetFieldAsInteger64("entries"), grid.Lines());
    row.reset();
    dataset->ReleaseResultSet(result);
  }
}

// QGIS draws a large FlatGeobuf layer through its packed R-tree: the file
// has one, and a spatial filter through it finds the frame it should.
TEST(LayerFiles, FlatGeobufHasSpatialIndex) {
  ScratchDir folder;
  const fs::path target = folder.path() / "frames.fgb";
  const FrameGrid grid = LargeGrid();
  ASSERT_TRUE(SaveFrameLayer(grid, target, LayerFormat::FlatGeobuf));
  auto dataset = OpenLayerFile(target);
  ASSERT_TRUE(dataset);
  OGRLayer& layer = *dataset->GetLayer(0);
  EXPECT_TRUE(layer.TestCapability(OLCFastSpatialFilter));
  EXPECT_EQ(layer.GetFeatureCount(FALSE), grid.Lines());
  // A point inside frame 1234.
  const FrameGrid::Cell cell = grid.CellAt(1234);
  layer.SetSpatialFilterRect((cell.west + 1) / 36000.0, (cell.south + 1) / 36000.0, (cell.west + 2) / 36000.0,
                             (cell.south + 2) / 36000.0);
  std::vector<std::int64_t> found;
  while (std::unique_ptr<OGRFeature> feature{layer.GetNextFeature()}) found.push_back(feature->GetFieldAsInteger64("n"));
  EXPECT_EQ(found, std::vector<std::int64_t>{1234});
}

TEST(LayerFiles, EmptyGridGivesLayerWithoutFeatures) {
  for (LayerFormat format : kFormats) {
    SCOPED_TRACE(FormatName(format));
    ScratchDir folder;
    const FrameGrid refused(5000, 0, 3600, 0, 3600, Standard::Old);  // no old-standard 1:5000
    ASSERT_EQ(refused.Lines(), 0);
    ASSERT_TRUE(SaveFrameLayer(refused, TargetIn(folder.path(), format), format));
    EXPECT_EQ(FeatureCountOf(TargetIn(folder.path(), format)), 0);
  }
}

// ---- progress and cancel ----

TEST(LayerProgress, ReportsEveryTenThousandAndAtTheEnd) {
  ScratchDir folder;
  ScriptedProgress progress;
  const FrameGrid grid = LargeGrid();
  ASSERT_EQ(grid.Lines(), 24000);
  const fs::path target = folder.path() / "frames.gpkg";
  ASSERT_TRUE(SaveFrameLayer(grid, target, LayerFormat::GeoPackage, &progress));
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected{{10000, 24000}, {20000, 24000}, {24000, 24000}};
  EXPECT_EQ(progress.reports, expected);
  EXPECT_EQ(FeatureCountOf(target), 24000);
}

TEST(LayerProgress, CancelLeavesNothingAndKeepsTheOldTarget) {
  struct Case {
    const char* name;
    FrameGrid grid;
    std::vector<bool> answers;
  };
  const Case cases[] = {
      {"midway", LargeGrid(), {true, false}},
      {"at the end", LargeGrid(), {true, true, false}},
      {"small layer", GridOf(kBoxes[1]), {false}},
  };
  for (LayerFormat format : kFormats) {
    for (const Case& c : cases) {
      SCOPED_TRACE(FormatName(format) + ", " + c.name);
      ScratchDir folder;
      ScriptedProgress progress(c.answers);
      EXPECT_FALSE(SaveFrameLayer(c.grid, TargetIn(folder.path(), format), format, &progress));
      EXPECT_EQ(progress.reports.size(), c.answers.size());
      EXPECT_EQ(folder.Names(), std::vector<std::string>{});

      // An existing target stays byte for byte.
      const fs::path target = TargetIn(folder.path(), format);
      WriteFile(target, "earlier content");
      ScriptedProgress again(c.answers);
      EXPECT_FALSE(SaveFrameLayer(c.grid, target, format, &again));
      EXPECT_EQ(folder.Names(), std::vector<std::string>{target.filename().string()});
      EXPECT_EQ(ReadFile(target), "earlier content");
    }
  }
}

// ---- errors ----

TEST(LayerErrors, UnwritableFolderThrowsAndLeavesNothing) {
  for (LayerFormat format : kFormats) {
    SCOPED_TRACE(FormatName(format));
    ScratchDir folder;
    const fs::path missing = TargetIn(folder.path() / "no such folder", format);
    try {
      SaveFrameLayer(GridOf(kBoxes[0]), missing, format);
      ADD_FAILURE() << "no LayerError for a missing folder";
    } catch (const LayerError& error) {
      EXPECT_NE(std::string(error.what()).find("no such folder"), std::string::npos) << error.what();
    }
    EXPECT_EQ(folder.Names(), std::vector<std::string>{});

    // A file where the folder should be (root may write into read-only
    // folders, so this stands in for one).
    WriteFile(folder.path() / "plain file", "x");
    EXPECT_THROW(SaveFrameLayer(GridOf(kBoxes[0]), TargetIn(folder.path() / "plain file", format), format), LayerError);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"plain file"});
  }
}

TEST(LayerErrors, ShapefileNameMustEndInShp) {
  ScratchDir folder;
  EXPECT_THROW(SaveFrameLayer(GridOf(kBoxes[0]), folder.path() / "frames", LayerFormat::Shapefile), LayerError);
  EXPECT_THROW(SaveFrameLayer(GridOf(kBoxes[0]), folder.path() / "frames.dbf", LayerFormat::Shapefile), LayerError);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{});
}

// A target that cannot be replaced (a folder of that name holding a file):
// the layer is written, the rename fails, and the temporary files go.
TEST(LayerErrors, FailedRenameRemovesTheTemporaryLayer) {
  for (LayerFormat format : kFormats) {
    SCOPED_TRACE(FormatName(format));
    ScratchDir folder;
    const fs::path target = TargetIn(folder.path(), format);
    fs::create_directory(target);
    WriteFile(target / "inside", "kept");
    try {
      SaveFrameLayer(GridOf(kBoxes[0]), target, format);
      ADD_FAILURE() << "no LayerError";
    } catch (const LayerError& error) {
      EXPECT_NE(std::string(error.what()).find("Cannot replace"), std::string::npos) << error.what();
    }
    EXPECT_EQ(ReadFile(target / "inside"), "kept");
    const std::vector<std::string> left = folder.Names();
    for (const std::string& name : left) {
      EXPECT_TRUE(name == target.filename().string() || name.rfind("frames.", 0) == 0) << name;
    }
    for (const std::string& name : left) EXPECT_EQ(name.find("velmorin"), std::string::npos) << name;
  }
}

#if defined(__unix__)
// Writes that fail part-way, as on a full disk: a file size limit makes every
// write beyond 1 MiB fail (SIGXFSZ ignored, so write returns EFBIG).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = SIG_DFL;
};

TEST(LayerErrors, FullDiskThrowsAndKeepsTheOldTarget) {
  for (LayerFormat format : kFormats) {
    SCOPED_TRACE(FormatName(format));
    ScratchDir folder;
    const fs::path target = TargetIn(folder.path(), format);
    WriteFile(target, "earlier content");
    {
      const FileSizeLimit limit(1 << 20);
      EXPECT_THROW(SaveFrameLayer(LargeGrid(), target, format), LayerError);
    }
    EXPECT_EQ(folder.Names(), std::vector<std::string>{target.filename().string()});
    EXPECT_EQ(ReadFile(target), "earlier content");
  }
}
#endif

// ---- replacing an existing layer ----

TEST(LayerReplace, SuccessReplacesTheTargetAndItsSidecars) {
  for (LayerFormat format : kFormats) {
    SCOPED_TRACE(FormatName(format));
    ScratchDir folder;
    const fs::path target = TargetIn(folder.path(), format);
    ASSERT_TRUE(SaveFrameLayer(GridOf(kBoxes[2]), target, format));
    ASSERT_EQ(FeatureCountOf(target), 9);
    if (format == LayerFormat::Shapefile) WriteFile(folder.path() / "frames.qix", "stale index");
    ASSERT_TRUE(SaveFrameLayer(GridOf(kBoxes[1]), target, format));
    EXPECT_EQ(FeatureCountOf(target), 4);
    EXPECT_FALSE(fs::exists(folder.path() / "frames.qix"));
  }
}

// Shapefile indexes of the old file would answer queries about the old
// content: GDAL's attribute index (.ind/.idm, from "CREATE INDEX ON ...")
// made a query by code find nothing in the new layer. Every index of the old
// file goes; the other files beside it stay.
TEST(LayerReplace, OldShapefileIndexesGoOtherFilesStay) {
  ScratchDir folder;
  const fs::path target = folder.path() / "frames.shp";
  ASSERT_TRUE(SaveFrameLayer(GridOf(kBoxes[2]), target, LayerFormat::Shapefile));
  {
    GDALAllRegister();
    std::unique_ptr<GDALDataset, DatasetCloser> dataset(
        GDALDataset::Open(target.string().c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr));
    ASSERT_TRUE(dataset);
    dataset->ExecuteSQL("CREATE INDEX ON frames USING code", nullptr, nullptr);
  }
  ASSERT_TRUE(fs::exists(folder.path() / "frames.ind"));
  ASSERT_TRUE(fs::exists(folder.path() / "frames.idm"));
  // Indexes as other programs write them, and sidecars in another case.
  for (const char* name : {"frames.qix", "frames.sbn", "frames.sbx", "frames.fbn", "frames.fbx", "frames.ain",
                           "frames.aih", "frames.code.atx", "frames.ixs", "frames.mxs", "frames.SBN", "frames.DBF",
                           "frames.PRJ"}) {
    WriteFile(folder.path() / name, "old index");
  }
  const std::vector<std::string> kept{"frames.qix.bak", "frames.qml", "frames.shp.xml", "frames.txt", "frames2.sbn",
                                      "other.ind"};
  for (const std::string& name : kept) WriteFile(folder.path() / name, "kept");

  const FrameGrid grid = GridOf(kBoxes[1]);
  ASSERT_TRUE(SaveFrameLayer(grid, target, LayerFormat::Shapefile));
  std::vector<std::string> expected{"frames.cpg", "frames.dbf", "frames.prj", "frames.shp", "frames.shx"};
  expected.insert(expected.end(), kept.begin(), kept.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder.Names(), expected);
  for (const std::string& name : kept) EXPECT_EQ(ReadFile(folder.path() / name), "kept") << name;

  auto dataset = OpenLayerFile(target);
  ASSERT_TRUE(dataset);
  OGRLayer& layer = *dataset->GetLayer(0);
  const std::string code = SplitLine(grid.Line(3)).code;
  ASSERT_EQ(layer.SetAttributeFilter(("code = '" + code + "'").c_str()), OGRERR_NONE);
  std::unique_ptr<OGRFeature> feature(layer.GetNextFeature());
  ASSERT_TRUE(feature) << code;
  EXPECT_EQ(feature->GetFieldAsInteger64("n"), 3);
}

// The current folder for as long as this lives.
class CurrentFolder {
 public:
  explicit CurrentFolder(const fs::path& folder) : saved_(fs::current_path()) { fs::current_path(folder); }
  ~CurrentFolder() {
    std::error_code ignored;
    fs::current_path(saved_, ignored);
  }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  fs::path saved_;
};

// A relative Shapefile target ("frames.shp") was put in place and then
// reported as "Cannot replace frames.shp: No such file or directory", without
// the old indexes removed.
TEST(LayerReplace, RelativeTargetIsReplacedInEveryFormat) {
  for (const char* subfolder : {"", "sub"}) {
    for (LayerFormat format : kFormats) {
      SCOPED_TRACE(FormatName(format) + " in '" + subfolder + "'");
      ScratchDir folder;
      const CurrentFolder current(folder.path());
      const fs::path relative = fs::path(subfolder) / ("frames" + std::string(LayerDefaultExtension(format)));
      if (*subfolder != '\0') fs::create_directory(subfolder);
      ASSERT_TRUE(SaveFrameLayer(GridOf(kBoxes[2]), relative, format));
      if (format == LayerFormat::Shapefile) WriteFile(fs::path(subfolder) / "frames.qix", "old index");
      ASSERT_TRUE(SaveFrameLayer(GridOf(kBoxes[1]), relative, format));
      EXPECT_EQ(FeatureCountOf(folder.path() / relative), 4);
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(folder.path() / subfolder)) {
        names.push_back(entry.path().filename().string());
      }
      std::sort(names.begin(), names.end());
      const std::vector<std::string> expected =
          format == LayerFormat::Shapefile
              ? std::vector<std::string>{"frames.cpg", "frames.dbf", "frames.prj", "frames.shp", "frames.shx"}
              : std::vector<std::string>{relative.filename().string()};
      EXPECT_EQ(names, expected);
    }
  }
}

// ---- layer names ----

// GeoPackage refused stems that start with punctuation or with its own or
// SQLite's prefixes, with a message about a layer the user never named.
// Every file name works in every format; the GeoPackage layer gets the
// documented name.
TEST(LayerNames, EveryFileNameWorksInEveryFormat) {
  const std::pair<const char*, const char*> cases[] = {
      // stem, GeoPackage layer name
      {"-a", "layer_-a"},         {".a", "layer_.a"},         {"#a", "layer_#a"},
      {"\"q", "layer_\"q"},       {"~", "layer_~"},           {"(1)", "layer_(1)"},
      {"gpkg_a", "layer_gpkg_a"}, {"GPKG_b", "layer_GPKG_b"}, {"gpkgx", "layer_gpkgx"},
      {"sqlite_a", "layer_sqlite_a"}, {"SQLite_b", "layer_SQLite_b"},
      // taken as they are
      {"a b", "a b"}, {"o'clock", "o'clock"}, {"1a", "1a"}, {"_a", "_a"}, {"a.b", "a.b"},
      {"sqlite", "sqlite"}, {"layer_", "layer_"}, {"图幅 K50", "图幅 K50"}, {" a", " a"},
  };
  for (const auto& [stem, geopackage_name] : cases) {
    for (LayerFormat format : kFormats) {
      SCOPED_TRACE(FormatName(format) + " '" + stem + "'");
      ScratchDir folder;
      const fs::path target = folder.path() / (std::string(stem) + std::string(LayerDefaultExtension(format)));
      const std::string name = LayerNameForPath(target, format);
      EXPECT_EQ(name, format == LayerFormat::GeoPackage ? geopackage_name : stem);
      try {
        ASSERT_TRUE(SaveFrameLayer(GridOf(kBoxes[0]), target, format));
      } catch (const LayerError& error) {
        FAIL() << error.what();
      }
      auto dataset = OpenLayerFile(target);
      ASSERT_TRUE(dataset);
      ASSERT_EQ(dataset->GetLayerCount(), 1);
      EXPECT_EQ(dataset->GetLayer(0)->GetFeatureCount(TRUE), 4);
      // OGR's KML reader makes layer names of letters, digits and "_".
      if (format != LayerFormat::Kml) {
        EXPECT_EQ(std::string(dataset->GetLayer(0)->GetName()), name);
      }
    }
  }
}

#if defined(__unix__)
// ---- the target held open by another program ----

// A connection of this process's own SQLite, as another program holds a
// GeoPackage open.
class SqliteConnection {
 public:
  explicit SqliteConnection(const fs::path& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      throw std::runtime_error("cannot open " + path.string());
    }
  }
  ~SqliteConnection() { sqlite3_close(db_); }
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;
  void Exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string text = message != nullptr ? message : "?";
      sqlite3_free(message);
      throw std::runtime_error(sql + ": " + text);
    }
  }
  // The first column of the first row, as text.
  std::string Query(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    std::string value = "(error)";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      value = text != nullptr ? reinterpret_cast<const char*>(text) : "(null)";
    }
    sqlite3_finalize(statement);
    return value;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Runs `body` in a child process that ends right after it with _exit, as a
// program that is killed: nothing is closed or cleaned up. Returns the
// child's wait status.
template <typename Body>
int InChildProcess(Body body) {
  const pid_t child = fork();
  if (child == 0) {
    try {
      body();
    } catch (...) {
      _exit(3);
    }
    _exit(0);
  }
  int status = -1;
  waitpid(child, &status, 0);
  return status;
}

// Another program (a desktop GIS after an edit) holds the GeoPackage open in
// WAL mode: a file renamed over it would get the old -wal and -shm, and
// the next reader would replay the old pages into it. The save is refused
// and changes nothing; once the other program closes it, the save goes
// through.
TEST(LayerReplace, GeoPackageOpenInWalModeElsewhereIsRefused) {
  ScratchDir folder;
  const fs::path target = folder.path() / "t.gpkg";
  ASSERT_TRUE(SaveFrameLayer(GridOf(kBoxes[2]), target, LayerFormat::GeoPackage));
  {
    SqliteConnection other(target);
    other.Exec("PRAGMA journal_mode=WAL");
    // As a desktop GIS saves a layer's style into the file.
    other.Exec("CREATE TABLE layer_styles (id INTEGER PRIMARY KEY, name TEXT)");
    other.Exec("INSERT INTO layer_styles (name) VALUES ('edited')");
    ASSERT_TRUE(fs::exists(folder.path() / "t.gpkg-wal"));
    for (LayerFormat format : {LayerFormat::GeoPackage, LayerFormat::GeoJson}) {
      SCOPED_TRACE(FormatName(format));
      try {
        SaveFrameLayer(GridOf(kBoxes[1]), target, format);
        ADD_FAILURE() << "no LayerError";
      } catch (const LayerError& error) {
        EXPECT_NE(std::string(error.what()).find("another program has it open"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("t.gpkg-wal"), std::string::npos) << error.what();
      }
      EXPECT_EQ(folder.Names(), (std::vector<std::string>{"t.gpkg", "t.gpkg-shm", "t.gpkg-wal"}));
      EXPECT_EQ(other.Query("SELECT count(*) FROM t"), "9");
      EXPECT_EQ(other.Query("SELECT name FROM layer_styles"), "edited");
    }
  }
  // Closed: SQLite folded the WAL into the file and removed it.
  ASSERT_EQ(folder.Names(), std::vector<std::string>{"t.gpkg"});
  ASSERT_TRUE(SaveFrameLayer(GridOf(kBoxes[1]), target, LayerFormat::GeoPackage));
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"t.gpkg"});
  SqliteConnection reader(target);
  EXPECT_EQ(reader.Query("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(reader.Query("SELECT count(*) FROM t"), "4");
  EXPECT_EQ(reader.Query("SELECT code FROM t WHERE n = 1"), SplitLine(GridOf(kBoxes[1]).Line(1)).code);
}

// What a program killed while it had the GeoPackage open leaves beside it
// (its -wal and -shm, or a hot -journal) belongs to the old file: SQLite
// folds it in or rolls it back, and the new file replaces the old one
// without them.
TEST(LayerReplace, GeoPackageLeftOpenByAKilledProgramIsReplaced) {
  struct Case {
    const char* name;
    std::vector<std::string> statements;  // run, and then the program dies
  };
  const std::string fill =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000) "
      "INSERT INTO junk SELECT randomblob(1000) FROM c";
  const Case cases[] = {
      {"WAL", {"PRAGMA journal_mode=WAL", "CREATE TABLE junk (b BLOB)", fill}},
      // A transaction larger than the page cache, so that pages of the file
      // are already changed.
      {"hot journal", {"PRAGMA cache_size=1", "BEGIN", "CREATE TABLE junk (b BLOB)", fill}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir folder;
    const fs::path target = folder.path() / "t.gpkg";
    ASSERT_TRUE(SaveFrameLayer(LargeGrid(), target, LayerFormat::GeoPackage));
    const int status = InChildProcess([&] {
      auto* other = new SqliteConnection(target);  // never closed
      for (const std::string& sql : c.statements) other->Exec(sql);
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_GT(folder.Names().size(), 1u);  // the old file's side files are there

    const FrameGrid grid = GridOf(kBoxes[1]);
    ASSERT_TRUE(SaveFrameLayer(grid, target, LayerFormat::GeoPackage));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"t.gpkg"});
    SqliteConnection reader(target);
    EXPECT_EQ(reader.Query("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(reader.Query("SELECT count(*) FROM t"), "4");
    EXPECT_EQ(reader.Query("SELECT code FROM t WHERE n = 4"), SplitLine(grid.Line(4)).code);
  }
}

// ---- temporary files of saves that were killed ----

// A child process that waits until it is killed, at the end of the scope.
class WaitingProcess {
 public:
  WaitingProcess() : pid_(fork()) {
    if (pid_ == 0) {
      for (;;) pause();
    }
  }
  ~WaitingProcess() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  WaitingProcess(const WaitingProcess&) = delete;
  WaitingProcess& operator=(const WaitingProcess&) = delete;
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_;
};

// Kills its own process at the first report, as SIGKILL mid-save would.
class KillAtFirstReport : public Progress {
 public:
  bool Report(std::uint64_t, std::uint64_t) override {
    kill(getpid(), SIGKILL);
    return true;
  }
};

// A save that is killed leaves its temporary layer (hundreds of MB for a
// large one, a GeoPackage's -journal with it). A later save to that folder
// removes the files of saves whose process has ended; those of running
// processes, of this process and every other file stay.
TEST(LayerTemporaryFiles, FilesOfKilledSavesAreRemovedByTheNextSave) {
  for (LayerFormat format : {LayerFormat::GeoPackage, LayerFormat::Shapefile}) {
    SCOPED_TRACE(FormatName(format));
    ScratchDir folder;
    const fs::path target = TargetIn(folder.path(), format);
    pid_t killed = 0;
    {
      const pid_t child = fork();
      if (child == 0) {
        KillAtFirstReport progress;
        try {
          SaveFrameLayer(LargeGrid(), target, format, &progress);
        } catch (...) {
        }
        _exit(0);
      }
      int status = 0;
      waitpid(child, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      killed = child;
    }
    const std::vector<std::string> left = folder.Names();
    ASSERT_FALSE(left.empty());
    const std::string killed_part = "-" + std::to_string(killed) + "-";
    for (const std::string& name : left) {
      EXPECT_EQ(name.rfind(".velmorin-layer-", 0), 0u) << name;
      EXPECT_NE(name.find(killed_part), std::string::npos) << name;
    }
    if (format == LayerFormat::GeoPackage) {
      EXPECT_TRUE(std::any_of(left.begin(), left.end(), [](const std::string& name) {
        return name.ends_with("-journal");
      }));
    }

    // The same names with the process id of a running process: a child that
    // waits, and this process.
    const WaitingProcess running;
    const auto with_pid = [&](const std::string& name, pid_t pid) {
      std::string renamed = name;
      renamed.replace(renamed.find(killed_part), killed_part.size(), "-" + std::to_string(pid) + "-");
      return renamed;
    };
    std::vector<std::string> kept{"frames.txt", ".velmorin-layer-0123456789abcdef.gpkg", ".velmorin-layer-x.gpkg",
                                  ".velmorin-layers", ".velmorin-layer-" + left.front().substr(16, 3)};
    kept.push_back(with_pid(left.front(), running.Pid()));
    std::string own = with_pid(left.front(), getpid());
    const std::string own_part = "-" + std::to_string(getpid()) + "-";
    own.replace(own.find(own_part) + own_part.size(), 16, "0000000000000000");  // not this process's next name
    kept.push_back(own);
    // Another host's (a shared folder): its processes are not this host's.
    std::string other_host = left.front();
    other_host.replace(16, other_host.find(killed_part) - 16, "elsewhere7");
    kept.push_back(other_host);
    for (const std::string& name : kept) WriteFile(folder.path() / name, "kept");

    ASSERT_TRUE(SaveFrameLayer(GridOf(kBoxes[0]), target, format));
    std::vector<std::string> expected = kept;
    if (format == LayerFormat::GeoPackage) {
      expected.push_back("frames.gpkg");
    } else {
      expected.insert(expected.end(), {"frames.cpg", "frames.dbf", "frames.prj", "frames.shp", "frames.shx"});
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.Names(), expected);
  }
}

// A real full disk: a small tmpfs mounted in a child process's own mount
// namespace (needs root; elsewhere the test is skipped). GeoPackage said
// "cannot commit - no transaction is active" when SQLite had rolled back a
// transaction that filled the disk; every format now says the disk is full.
// The sizes make a GeoPackage fill the disk at different steps: an insert,
// a commit that SQLite rolled back, a commit.
TEST(LayerErrors, FullDiskSaysSo) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  for (const char* size : {"size=3m", "size=4m", "size=6m"}) {
    for (LayerFormat format : kFormats) {
      if (format != LayerFormat::GeoPackage && std::string_view(size) != "size=4m") continue;
      SCOPED_TRACE(FormatName(format) + " " + size);
      ScratchDir folder;
      const std::optional<std::string> result = small_disk::SaveOnSmallDisk(folder.path(), size, [&] {
        try {
          SaveFrameLayer(LargeGrid(), TargetIn(folder.path(), format), format);
        } catch (const LayerError& error) {
          return std::string(error.what());
        }
        return std::string("no LayerError");
      });
      if (!result) GTEST_SKIP() << "cannot mount a tmpfs here";
      const std::string& message = *result;
      EXPECT_NE(message.find("the disk is full"), std::string::npos) << message;
      EXPECT_EQ(message.find("files left"), std::string::npos) << message;
    }
  }
}
#endif

// A Shapefile's .shp and .dbf are limited to 2 GB each. The 24 M frames of
// 1:5000 over 0-180 E x 0-88 N are refused from the count before the first
// frame is written (it used to fail after minutes of writing, at 4 GB).
TEST(LayerErrors, ShapefileBeyondTwoGigabytesIsRefusedBeforeWriting) {
  ScratchDir folder;
  const fs::path target = folder.path() / "frames.shp";
  WriteFile(target, "earlier content");
  const FrameGrid huge(5000, 0, Dms(180, 0, 0), 0, Dms(88, 0, 0), Standard::New);
  ASSERT_EQ(huge.Lines(), 24330240);
  ScriptedProgress progress({false});
  try {
    SaveFrameLayer(huge, target, LayerFormat::Shapefile, &progress);
    ADD_FAILURE() << "no LayerError";
  } catch (const LayerError& error) {
    const std::string message = error.what();
    for (const char* part : {"24330240 frames", "2 GB", "GeoPackage", "FlatGeobuf"}) {
      EXPECT_NE(message.find(part), std::string::npos) << part << " in " << message;
    }
  }
  EXPECT_TRUE(progress.reports.empty());
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"frames.shp"});
  EXPECT_EQ(ReadFile(target), "earlier content");

  // Below the limit (8.9 M frames of 239-byte .dbf records), the same box
  // cut to 8 M frames is written (cancelled at the first report here).
  const FrameGrid below(5000, 0, Dms(180, 0, 0), 0, Dms(28, 56, 15), Standard::New);
  ASSERT_LT(below.Lines(), 8985285);
  ASSERT_GT(below.Lines(), 8000000);
  ScriptedProgress cancel({false});
  EXPECT_FALSE(SaveFrameLayer(below, target, LayerFormat::Shapefile, &cancel));
  EXPECT_EQ(cancel.reports.size(), 1u);
}

// ---- the save dialog's file types ----

TEST(LayerFileTypes, FiltersNameTheirFormats) {
  const std::vector<std::string> expected{"GeoPackage (*.gpkg)", "ESRI Shapefile (*.shp)", "GeoJSON (*.geojson)",
                                          "KML (*.kml)", "FlatGeobuf (*.fgb)"};
  ASSERT_EQ(LayerFileFilters(), expected);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(LayerFormatForFilter(expected[i]), kFormats[i]);
  EXPECT_EQ(LayerFormatForFilter("Text File(*.txt)"), std::nullopt);
  EXPECT_EQ(LayerFormatForFilter(""), std::nullopt);
  EXPECT_EQ(LayerFormatForFilter("GeoPackage"), std::nullopt);
}

TEST(LayerFileTypes, ExtensionsDecideTheFormat) {
  const std::pair<const char*, std::optional<LayerFormat>> cases[] = {
      {"a.gpkg", LayerFormat::GeoPackage}, {"/x/A.GPKG", LayerFormat::GeoPackage}, {"b.Shp", LayerFormat::Shapefile},
      {"c.geojson", LayerFormat::GeoJson}, {"c.GeoJSON", LayerFormat::GeoJson},    {"d.kml", LayerFormat::Kml},
      {"e.fgb", LayerFormat::FlatGeobuf},  {"E.FGB", LayerFormat::FlatGeobuf},     {"e.fgb.txt", std::nullopt},
      {"a.txt", std::nullopt},             {"a", std::nullopt},                    {"a.json", std::nullopt},
      {"a.kmz", std::nullopt},             {"a.gpkg/b", std::nullopt},             {"a.shp.txt", std::nullopt},
  };
  for (const auto& [path, format] : cases) EXPECT_EQ(LayerFormatForPath(path), format) << path;
  for (LayerFormat format : kFormats) {
    EXPECT_EQ(LayerFormatForPath("x" + std::string(LayerDefaultExtension(format))), format);
  }
}

TEST(LayerFileTypes, TypedExtensionBeatsChosenType) {
  struct Case {
    const char* filter;
    const char* path;
    std::optional<LayerFormat> format;
    const char* save_path;  // WithLayerExtension, when a layer
  };
  const Case cases[] = {
      {"GeoPackage (*.gpkg)", "frames", LayerFormat::GeoPackage, "frames.gpkg"},
      {"GeoPackage (*.gpkg)", "frames.GPKG", LayerFormat::GeoPackage, "frames.GPKG"},
      {"GeoPackage (*.gpkg)", "frames.kml", LayerFormat::Kml, "frames.kml"},
      {"FlatGeobuf (*.fgb)", "frames", LayerFormat::FlatGeobuf, "frames.fgb"},
      {"Text File(*.txt)", "frames.fgb", LayerFormat::FlatGeobuf, "frames.fgb"},
      {"Text File(*.txt)", "frames.shp", LayerFormat::Shapefile, "frames.shp"},
      {"ESRI Shapefile (*.shp)", "frames.v2", LayerFormat::Shapefile, "frames.v2.shp"},
      {"Text File(*.txt)", "frames", std::nullopt, nullptr},
      {"Text File(*.txt)", "frames.txt", std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " " + c.path);
    const std::optional<LayerFormat> format = ChooseLayerFormat(c.filter, c.path);
    EXPECT_EQ(format, c.format);
    if (format) {
      EXPECT_EQ(WithLayerExtension(c.path, *format), fs::path(c.save_path));
    }
  }
}

}  // namespace
