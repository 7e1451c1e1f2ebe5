#include "layers/gis_export.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/test_files.h"

#if defined(__unix__)
#include <sys/resource.h>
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

const LayerFormat kFormats[] = {LayerFormat::GeoPackage, LayerFormat::Shapefile, LayerFormat::GeoJson, LayerFormat::Kml};

std::string FormatName(LayerFormat format) {
  switch (format) {
    case LayerFormat::GeoPackage: return "GeoPackage";
    case LayerFormat::Shapefile: return "Shapefile";
    case LayerFormat::GeoJson: return "GeoJson";
    case LayerFormat::Kml: return "Kml";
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
  const bool exact_attributes = format == LayerFormat::GeoPackage || format == LayerFormat::GeoJson;
  const bool exact_ring = format != LayerFormat::Kml;
  const double tolerance = 1e-9;  // degrees; a tenth of a second is 2.8e-5

  ASSERT_EQ(layer.GetFeatureCount(TRUE), grid.Lines());
  layer.ResetReading();
  for (std::int64_t n = 1; n <= grid.Lines(); ++n) {
    SCOPED_TRACE(grid.Line(n));
    std::unique_ptr<OGRFeature> feature(layer.GetNextFeature());
    ASSERT_TRUE(feature);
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
  EXPECT_EQ(std::unique_ptr<OGRFeature>(layer.GetNextFeature()), nullptr);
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

// ---- the save dialog's file types ----

TEST(LayerFileTypes, FiltersNameTheirFormats) {
  const std::vector<std::string> expected{"GeoPackage (*.gpkg)", "ESRI Shapefile (*.shp)", "GeoJSON (*.geojson)",
                                          "KML (*.kml)"};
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
