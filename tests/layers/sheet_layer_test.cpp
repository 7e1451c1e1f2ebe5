// Layers of sheets: a cover's, and the count page's layer of a box.
#include "layers/sheet_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "calculator/pages.h"
#include "frame/angles.h"
#include "layers/gis_export.h"
#include "tests/layers/shape_fixtures.h"
#include "tests/test_files.h"

#if defined(__unix__)
#include <unistd.h>

#include "tests/layers/small_disk.h"
#endif

namespace {

using frame::Standard;
using layers::Boundary;
using layers::CoverCursor;
using layers::CoverOptions;
using layers::ShapeError;
using test_files::ScratchDir;
using namespace shape_fixtures;

class StopAt : public Progress {
 public:
  explicit StopAt(int reports) : left_(reports) {}
  bool Report(std::uint64_t, std::uint64_t) override { return --left_ > 0; }

 private:
  int left_;
};

// A polygon with a hole across a 1:1,000,000 edge (114 E).
const char* const kShape =
    "POLYGON((113.8 38.1,114.3 38.15,114.2 38.6,113.85 38.5,113.8 38.1),(113.95 38.25,114.1 38.25,114.05 38.4,113.95 38.25))";

TEST(SheetLayer, CoverLayerHoldsTheCoversSheetsInEveryFormat) {
  ScratchDir dir;
  const auto boundary = std::make_shared<const Boundary>(Boundary::FromWkt(kShape));
  for (const Standard standard : {Standard::New, Standard::Old}) {
    const CoverOptions options{25000, standard, false};
    const std::vector<std::string> codes = CoverCodes(boundary, options);
    ASSERT_GT(codes.size(), 20u);
    for (const char* name : {"c.gpkg", "c.shp", "c.geojson", "c.kml", "c.fgb"}) {
      CoverCursor cursor(boundary, options);
      ASSERT_TRUE(layers::SaveCoverLayer(cursor, dir / name));
      // FlatGeobuf's packed R-tree orders features along a curve: taken back
      // in the order of n.
      const ReadLayer layer = SortedByNumber(ReadBack(dir / name), "n");
      const bool kml = std::string(name) == "c.kml";
      // KML keeps the code as each placemark's name.
      EXPECT_EQ(layer.Column(kml ? "Name" : "code"), codes) << name;
      if (!kml) {
        EXPECT_EQ(layer.epsg, 4490) << name;
      }
      const std::vector<std::string> n = layer.Column("n");
      const std::vector<std::string> west = layer.Column("west"), north_dms = layer.Column("north_dms");
      CoverCursor again(boundary, options);
      for (std::size_t i = 0; i < codes.size(); ++i) {
        const frame::Sheet sheet = *again.Next();
        EXPECT_EQ(n[i], std::to_string(i + 1)) << name;
        EXPECT_DOUBLE_EQ(std::stod(west[i]), Deg(sheet.West())) << name;
        EXPECT_EQ(north_dms[i], frame::UnitsToDmsText(sheet.North())) << name;
      }
      EXPECT_EQ(layer.Column("scale")[0], "25000");
      EXPECT_EQ(layer.Column("standard")[0], standard == Standard::New ? "new" : "old");
    }
  }
}

// The count page's fields, read back from the window's save and from the
// box layer of the same box, feature for feature.
void ExpectSameLayer(const std::filesystem::path& a, const std::filesystem::path& b, const std::string& what) {
  const ReadLayer x = ReadBack(a), y = ReadBack(b);
  EXPECT_EQ(x.fields, y.fields) << what;
  EXPECT_EQ(x.values, y.values) << what;
  EXPECT_EQ(x.geometries, y.geometries) << what;
  EXPECT_EQ(x.crs_name, y.crs_name) << what;
}

TEST(SheetLayer, BoxLayerIsTheWindowsSave) {
  ScratchDir dir;
  struct Box {
    std::int32_t scale;
    Standard standard;
    const char *west, *east, *south, *north;
  };
  const Box boxes[] = {
      {5000, Standard::New, "116/0/0", "116/3/45", "40/0/0", "40/2/30"},
      {10000, Standard::Old, "116.125", "116", "40.0833", "40"},  // corners in either order, degrees truncated
      {1000000, Standard::New, "100", "120", "20", "30"},
  };
  for (const Box& box : boxes) {
    for (const char* extension : {".gpkg", ".shp", ".geojson", ".kml"}) {
      const std::string label = std::to_string(box.scale) + extension;
      const bool degrees = std::string(box.west).find('/') == std::string::npos;
      const frame::FrameGrid grid =
          ComputeFrameGrid(std::to_string(box.scale), box.west, box.east, box.south, box.north, degrees, box.standard);
      ASSERT_GT(grid.Lines(), 1) << label;
      const auto window = dir / ("window" + std::string(extension));
      const auto cli = dir / ("box" + std::string(extension));
      ASSERT_TRUE(SaveFrameLayer(grid, window, *LayerFormatForPath(window)));
      ASSERT_TRUE(layers::SaveBoxLayer(box.scale, box.standard, box.west, box.east, box.south, box.north, cli));
      ExpectSameLayer(window, cli, label);
      // The toolkit's writer gives the same features and fields.
      const auto grid_layer = dir / ("grid" + std::string(extension));
      std::int32_t units[4];
      const char* texts[4] = {box.west, box.east, box.south, box.north};
      for (int i = 0; i < 4; ++i) {
        units[i] = degrees ? frame::DegreeTextToSeconds(texts[i]) * 8 : frame::DmsTextToSeconds(texts[i]) * 8;
      }
      ASSERT_TRUE(layers::SaveGridLayer(frame::SheetGrid(box.scale, box.standard, units[0], units[1], units[2], units[3]),
                                        grid_layer));
      ExpectSameLayer(window, grid_layer, label + " grid");
    }
  }
}

TEST(SheetLayer, BoxLayerAtTheToolkitsOwnScales) {
  ScratchDir dir;
  // 1:500 (9.375" x 6.25"): 4 columns x 3 rows, and the old 1:5000.
  ASSERT_TRUE(layers::SaveBoxLayer(500, Standard::New, "116/0/0", "116/0/37.5", "40/0/0", "40/0/18.75", dir / "a.gpkg"));
  const ReadLayer a = ReadBack(dir / "a.gpkg");
  const frame::SheetGrid grid(500, Standard::New, 116 * 28800, 116 * 28800 + 300, 40 * 28800, 40 * 28800 + 150);
  ASSERT_EQ(a.values.size(), 12u);
  for (std::int64_t n = 1; n <= 12; ++n) {
    EXPECT_EQ(a.Column("code")[static_cast<std::size_t>(n - 1)], frame::SheetCode(grid.At(n)));
  }
  EXPECT_EQ(a.Column("east_dms")[0], "116/0/9.375");
  // Formats beyond the window's, each with the sheets' rectangles (a CSV
  // keeps them as WKT).
  for (const char* name : {"a.csv", "a.gml", "a.sqlite"}) {
    ASSERT_TRUE(layers::SaveGridLayer(grid, dir / name)) << name;
    const ReadLayer other = ReadBack(dir / name);
    EXPECT_EQ(other.Column("code"), a.Column("code")) << name;
    EXPECT_EQ(other.geometries, a.geometries) << name;
    std::filesystem::remove(dir / name);
  }
  for (const std::string& name : dir.Names()) {
    if (name != "a.gpkg") std::filesystem::remove(dir / name);  // the GML's schema
  }
  ASSERT_TRUE(layers::SaveBoxLayer(5000, Standard::Old, "116", "116.0625", "40", "40.0417", dir / "b.fgb"));
  EXPECT_EQ(ReadBack(dir / "b.fgb").values.size(), 4u);
  // A stem that GeoPackage takes for no layer name.
  ASSERT_TRUE(layers::SaveBoxLayer(500, Standard::New, "116", "116.003", "40", "40.001", dir / "gpkg_x.gpkg"));
  EXPECT_EQ(ReadBack(dir / "gpkg_x.gpkg").values.size(), 2u);
  // Refusals: nothing written.
  EXPECT_THROW(layers::SaveBoxLayer(500, Standard::Old, "116", "117", "40", "41", dir / "c.gpkg"), ShapeError);
  EXPECT_THROW(layers::SaveBoxLayer(500, Standard::New, "116x", "117", "40", "41", dir / "c.gpkg"), ShapeError);
  EXPECT_THROW(layers::SaveBoxLayer(500, Standard::New, "116", "117", "40", "41", dir / "c.nolayer"), ShapeError);
  EXPECT_THROW(layers::SaveBoxLayer(500, Standard::New, "116", "117", "40", "41", dir / "no" / "c.fgb"), ShapeError);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.gpkg", "b.fgb", "gpkg_x.gpkg"}));
}

// A signed d/m/s corner at a window scale: the count page reads no sign in
// a d/m/s text ("-0/3/45" would be 0/3/45 E there), the box layer reads the
// corner the toolkit reads, west of 0, and clips the box to the series.
TEST(SheetLayer, BoxLayerReadsTheSignOfADmsCorner) {
  ScratchDir dir;
  ASSERT_TRUE(layers::SaveBoxLayer(5000, Standard::New, "-0/3/45", "0/3/45", "0/0/0", "0/2/30", dir / "a.gpkg"));
  const frame::SheetGrid grid(5000, Standard::New, -1800, 1800, 0, 1200);
  ASSERT_EQ(grid.Count(), 4);
  ASSERT_TRUE(layers::SaveGridLayer(grid, dir / "b.gpkg"));
  const ReadLayer a = ReadBack(dir / "a.gpkg");
  EXPECT_EQ(a.values, ReadBack(dir / "b.gpkg").values);
  EXPECT_EQ(a.Column("west_dms")[0], "0/0/0");
}

// A box outside the series is refused at every scale, the window's too,
// and one across its edge is clipped: no layer holds a sheet that does not
// exist (K30H192-126 west of 0, W50H192065 north of 88, K61H192001 east of
// 180).
TEST(SheetLayer, BoxLayersOutsideTheSeriesAreRefusedAndAcrossItClipped) {
  ScratchDir dir;
  struct Box {
    const char *west, *east, *south, *north;
  };
  for (const std::int32_t scale : {5000, 500}) {
    for (const Box& box : {Box{"-10", "-5", "40", "41"}, Box{"116", "117", "88", "89"}, Box{"180", "181", "40", "41"},
                           Box{"116", "117", "-2", "-1"}, Box{"-0.5", "0", "40", "41"}}) {
      try {
        layers::SaveBoxLayer(scale, Standard::New, box.west, box.east, box.south, box.north, dir / "e.gpkg");
        ADD_FAILURE() << box.west << " " << box.east << " " << box.south << " " << box.north << " written";
      } catch (const ShapeError& e) {
        EXPECT_NE(std::string(e.what()).find("of the series (0 to 180 degrees east, 0 to 88 degrees north)"),
                  std::string::npos)
            << e.what();
      }
    }
  }
  EXPECT_TRUE(dir.Names().empty());
  // Across 180 E and 88 N at the window's 1:5000: the sheets of 179.9 to 180 E
  // and 87.9 to 88 N only.
  ASSERT_TRUE(layers::SaveBoxLayer(5000, Standard::New, "179.9", "181", "87.9", "89", dir / "edge.gpkg"));
  const ReadLayer edge = ReadBack(dir / "edge.gpkg");
  const frame::SheetGrid grid(5000, Standard::New, 5181120, 5184000, 2531520, 2534400);
  ASSERT_EQ(edge.values.size(), static_cast<std::size_t>(grid.Count()));
  for (const std::string& code : edge.Column("code")) {
    EXPECT_TRUE(frame::ParseSheet(code).has_value()) << code;
    EXPECT_EQ(code.substr(0, 3), "V60") << code;
  }
}

TEST(SheetLayer, FlatGeobufOfTooManySheetsIsRefusedBeforeWriting) {
  // 1:500 over 1 x 1 degree: 221,184 sheets, past the 170,000 a FlatGeobuf
  // index holds in bounded memory; the GeoPackage is written.
  ScratchDir dir;
  const auto boundary =
      std::make_shared<const Boundary>(Boundary::FromWkt("POLYGON((116 40,117 40,117 41,116 41,116 40))"));
  try {
    CoverCursor cursor(boundary, CoverOptions{500, Standard::New, false});
    layers::SaveCoverLayer(cursor, dir / "big.fgb");
    ADD_FAILURE() << "written";
  } catch (const ShapeError& e) {
    EXPECT_NE(std::string(e.what()).find("its 221184 sheets would take about"), std::string::npos) << e.what();
  }
  EXPECT_THROW(layers::SaveBoxLayer(500, Standard::New, "116", "117", "40", "41", dir / "box.fgb"), ShapeError);
  EXPECT_TRUE(dir.Names().empty());
}

TEST(SheetLayer, CancelLeavesNoFileAndKeepsTheTarget) {
  ScratchDir dir;
  // 1:500 over a large triangle: over 10000 sheets, so progress is asked.
  const auto boundary =
      std::make_shared<const Boundary>(Boundary::FromWkt("POLYGON((116 40,116.5 40,116.5 40.2,116 40))"));
  test_files::WriteFile(dir / "keep.gpkg", "old");
  for (const char* name : {"keep.gpkg", "new.shp", "new.fgb"}) {
    CoverCursor cursor(boundary, CoverOptions{500, Standard::New, false});
    StopAt stop(1);
    EXPECT_FALSE(layers::SaveCoverLayer(cursor, dir / name, &stop)) << name;
  }
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"keep.gpkg"});
  EXPECT_EQ(test_files::ReadFile(dir / "keep.gpkg"), "old");
}

TEST(SheetLayer, AGeoPackageAnotherProgramHoldsOpenIsNotReplaced) {
  ScratchDir dir;
  const auto boundary = std::make_shared<const Boundary>(Boundary::FromWkt(kShape));
  const CoverOptions options{50000, Standard::New, false};
  {
    CoverCursor cursor(boundary, options);
    ASSERT_TRUE(layers::SaveCoverLayer(cursor, dir / "held.gpkg"));
  }
  // Held open in WAL mode after a write, as a desktop GIS does.
  CPLSetConfigOption("OGR_SQLITE_JOURNAL", "WAL");
  GDALDataset* held = static_cast<GDALDataset*>(GDALOpenEx((dir / "held.gpkg").string().c_str(),
                                                           GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr));
  CPLSetConfigOption("OGR_SQLITE_JOURNAL", nullptr);
  ASSERT_NE(held, nullptr);
  {
    OGRLayer* layer = held->GetLayer(0);
    OGRFeature feature(layer->GetLayerDefn());
    feature.SetField("code", "written by another program");
    ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
    held->FlushCache();
  }
  ASSERT_TRUE(std::filesystem::exists(dir / "held.gpkg-wal"));
  CoverCursor cursor(boundary, options);
  try {
    layers::SaveCoverLayer(cursor, dir / "held.gpkg");
    ADD_FAILURE() << "no error";
  } catch (const ShapeError& e) {
    EXPECT_NE(std::string(e.what()).find("another program has it open"), std::string::npos) << e.what();
  }
  GDALClose(held);
  // Closed, it holds the other program's feature beside the sheets.
  const ReadLayer layer = ReadBack(dir / "held.gpkg");
  EXPECT_EQ(layer.Column("code").back(), "written by another program");
  EXPECT_EQ(layer.values.size(), CoverCodes(boundary, options).size() + 1);
}

// An old Shapefile's indexes would answer queries about its old content, and
// its sidecars in another case stand beside the new lower-case ones: both go,
// every other file beside it stays. The same for a cover layer, a grid layer
// and a box layer at a toolkit scale, all written through one path.
TEST(SheetLayer, OldShapefileIndexesGoOtherFilesStay) {
  ScratchDir dir;
  const frame::SheetGrid grid(500, Standard::New, 116 * 28800, 116 * 28800 + 300, 40 * 28800, 40 * 28800 + 150);
  ASSERT_TRUE(layers::SaveGridLayer(grid, dir / "s.shp"));
  const std::vector<std::string> stale{"s.qix", "s.sbn", "s.fbx", "s.ind", "s.idm", "s.code.atx", "s.ixs", "s.DBF",
                                       "s.PRJ"};
  for (const std::string& name : stale) test_files::WriteFile(dir / name, "old index");
  const std::vector<std::string> kept{"s.qml", "s.shp.xml", "s2.sbn", "other.ind"};
  for (const std::string& name : kept) test_files::WriteFile(dir / name, "kept");
  ASSERT_TRUE(layers::SaveGridLayer(grid, dir / "s.shp"));
  std::vector<std::string> expected{"s.cpg", "s.dbf", "s.prj", "s.shp", "s.shx"};
  expected.insert(expected.end(), kept.begin(), kept.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.Names(), expected);
  for (const std::string& name : kept) EXPECT_EQ(test_files::ReadFile(dir / name), "kept") << name;
  EXPECT_EQ(ReadBack(dir / "s.shp").values.size(), 12u);
}

// A Shapefile's .shp and .dbf hold 2 GB each: the 24 M sheets of 1:5000 over
// the whole series are refused from the count, before the first sheet, and
// an existing target is kept.
TEST(SheetLayer, ShapefileBeyondTwoGigabytesIsRefusedBeforeWriting) {
  ScratchDir dir;
  test_files::WriteFile(dir / "all.shp", "earlier content");
  const frame::SheetGrid all(5000, Standard::New, 0, frame::kSeriesEast, 0, frame::kSeriesNorth);
  ASSERT_EQ(all.Count(), 24330240);
  StopAt stop(1);
  try {
    layers::SaveGridLayer(all, dir / "all.shp", &stop);
    ADD_FAILURE() << "no ShapeError";
  } catch (const ShapeError& error) {
    const std::string message = error.what();
    for (const char* part : {"24330240 sheets", "2 GB", "GeoPackage"}) {
      EXPECT_NE(message.find(part), std::string::npos) << part << " in " << message;
    }
  }
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"all.shp"});
  EXPECT_EQ(test_files::ReadFile(dir / "all.shp"), "earlier content");
}

#if defined(__unix__)
// A real full disk (a 4 MB tmpfs; needs root, elsewhere the test is
// skipped): every format's save fails, says the disk is full and leaves no
// file. The text formats are written without a check of each write; a file
// cut short lacks its last bytes.
TEST(SheetLayer, FullDiskFailsAndLeavesNoFile) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  // 1:5000 over 5 x 3 degrees: 23040 sheets, more than 4 MB in every format.
  const frame::SheetGrid grid(5000, Standard::New, 115 * 28800, 120 * 28800, 40 * 28800, 43 * 28800);
  for (const char* name : {"s.gpkg", "s.shp", "s.geojson", "s.kml", "s.fgb", "s.csv"}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    const std::optional<std::string> message =
        small_disk::SaveErrorOnSmallDisk(dir.path(), "size=4m", [&] {
          return layers::SaveGridLayer(grid, dir / name);
        });
    if (!message) GTEST_SKIP() << "cannot mount a tmpfs here";
    EXPECT_NE(message->find("Cannot write"), std::string::npos) << *message;
    // Said so, whatever the driver reported (SQLite: "cannot commit - no
    // transaction is active" after it rolled back the transaction).
    EXPECT_NE(message->find("the disk is full"), std::string::npos) << *message;
    EXPECT_EQ(message->find("files left"), std::string::npos) << *message;
  }
}
#endif

}  // namespace
