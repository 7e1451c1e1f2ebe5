// Boundaries read from layer files: every format, CRSs other than CGCS2000,
// and the refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "layers/cover.h"
#include "tests/layers/shape_fixtures.h"
#include "tests/test_files.h"

namespace {

using frame::Standard;
using layers::Boundary;
using layers::CoverOptions;
using layers::LayerChoice;
using layers::ReadBoundary;
using layers::ShapeError;
using test_files::ScratchDir;
using namespace shape_fixtures;

// A survey area near 117 E (the central meridian of Gauss-Kruger zone 39,
// EPSG:4527) with a hole, a road and two wells; no vertex on a sheet edge.
const std::vector<std::string> kArea = {
    "POLYGON((116.913 39.207,117.161 39.219,117.204 39.402,117.02 39.47,116.9 39.381,116.913 39.207),"
    "(117.01 39.3,117.05 39.3,117.05 39.33,117.01 39.3))",
    // (Not 116.81 39.13: the line would pass through the corner 116.791666..
    // 39.125 of 1:2000 sheets, where rounding decides the side.)
    "LINESTRING(116.7 39.1,116.81 39.131,116.93 39.12)",
    "MULTIPOINT((117.3 39.6),(117.31 39.61))",
};

std::vector<std::string> CoverOfWkts(const std::vector<std::string>& wkts, const CoverOptions& options) {
  std::vector<std::unique_ptr<OGRGeometry>> owned;
  std::vector<const OGRGeometry*> list;
  for (const std::string& wkt : wkts) {
    owned.push_back(GeometryFromWkt(wkt));
    list.push_back(owned.back().get());
  }
  return CoverCodes(std::make_shared<const Boundary>(Boundary::FromGeometries(list, "fixture")), options);
}

std::vector<std::string> CoverOfFile(const std::filesystem::path& file, const CoverOptions& options,
                                     const LayerChoice& choice = {}) {
  return CoverCodes(std::make_shared<const Boundary>(ReadBoundary(file, choice)), options);
}

TEST(CoverFile, EveryFormatReadsBackTheSameBoundary) {
  ScratchDir dir;
  const CoverOptions options{10000, Standard::New, false};
  const std::vector<std::string> expected = CoverOfWkts(kArea, options);
  ASSERT_GT(expected.size(), 20u);
  struct Format {
    const char* driver;
    const char* name;
  };
  // A Shapefile holds one geometry type: the polygon alone there.
  const Format formats[] = {{"GPKG", "area.gpkg"}, {"GeoJSON", "area.geojson"}, {"KML", "area.kml"},
                            {"FlatGeobuf", "area.fgb"}, {"ESRI Shapefile", "area.shp"}};
  for (const Format& f : formats) {
    const bool shapefile = std::string(f.driver) == "ESRI Shapefile";
    const std::vector<std::string> wkts = shapefile ? std::vector<std::string>{kArea[0]} : kArea;
    WriteLayer(dir / f.name, f.driver, 4490, wkts);
    EXPECT_EQ(CoverOfFile(dir / f.name, options), CoverOfWkts(wkts, options)) << f.driver;
  }
}

TEST(CoverFile, ProjectedAndWgs84LayersGiveTheCgcs2000Cover) {
  ScratchDir dir;
  WriteLayer(dir / "cgcs2000.gpkg", "GPKG", 4490, kArea);
  // Gauss-Kruger zone 39 (3-degree zones), coordinates in metres.
  WriteLayer(dir / "gk39.gpkg", "GPKG", 4527, kArea, true);
  // WGS 84 degrees: the same numbers, taken as CGCS2000.
  WriteLayer(dir / "wgs84.geojson", "GeoJSON", 4326, kArea);
  // UTM zone 50 N on WGS 84, in metres.
  WriteLayer(dir / "utm50.gpkg", "GPKG", 32650, kArea, true);
  // The projected file really is in metres.
  Boundary gk = ReadBoundary(dir / "gk39.gpkg");
  EXPECT_NEAR(gk.West(), 116.7, 1e-7);
  for (bool touching : {false, true}) {
    for (std::int32_t scale : {5000, 2000}) {
      const CoverOptions options{scale, Standard::New, touching};
      const std::vector<std::string> expected = CoverOfFile(dir / "cgcs2000.gpkg", options);
      EXPECT_EQ(expected, CoverOfWkts(kArea, options));
      for (const char* name : {"gk39.gpkg", "wgs84.geojson", "utm50.gpkg"}) {
        EXPECT_EQ(CoverOfFile(dir / name, options), expected) << name << " 1:" << scale << " touching " << touching;
      }
    }
  }
}

TEST(CoverFile, LayerAndWhereChooseTheFeatures) {
  ScratchDir dir;
  WriteLayer(dir / "area.gpkg", "GPKG", 4490, kArea);
  const CoverOptions options{50000, Standard::Old, false};
  EXPECT_EQ(CoverOfFile(dir / "area.gpkg", options, {"area", "id = 2"}), CoverOfWkts({kArea[1]}, options));
  EXPECT_EQ(CoverOfFile(dir / "area.gpkg", options, {"", "name IN ('f1', 'f3')"}),
            CoverOfWkts({kArea[0], kArea[2]}, options));

  // GeoJSON text, as from standard input.
  const std::string text =
      R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"id":1},)"
      R"("geometry":{"type":"LineString","coordinates":[[116.7,39.1],[116.81,39.131],[116.93,39.12]]}}]})";
  EXPECT_EQ(CoverCodes(std::make_shared<const Boundary>(layers::ReadBoundaryGeoJson(text)), options),
            CoverOfWkts({kArea[1]}, options));
}

// What a boundary file is refused for, and the words the message must hold.
TEST(CoverFile, RefusalsNameTheFileAndTheFeature) {
  ScratchDir dir;
  WriteLayer(dir / "area.gpkg", "GPKG", 4490, kArea);
  WriteLayer(dir / "nocrs.shp", "ESRI Shapefile", 0, {kArea[0]});
  WriteLayer(dir / "local.shp", "ESRI Shapefile", 0, {kArea[0]});
  test_files::WriteFile(dir / "local.prj",
                        R"(LOCAL_CS["site grid",LOCAL_DATUM["site",0],UNIT["metre",1],AXIS["X",EAST],AXIS["Y",NORTH]])");
  WriteLayer(dir / "mars.shp", "ESRI Shapefile", 0, {kArea[0]});
  test_files::WriteFile(dir / "mars.prj",
                        R"(GEOGCS["Mars 2000",DATUM["D_Mars_2000",SPHEROID["Mars_2000_IAU_IAG",3396190.0,169.89444722361179]],PRIMEM["Greenwich",0],UNIT["Degree",0.0174532925199433]])");
  WriteLayer(dir / "table.gpkg", "GPKG", 0, {"", ""}, false, wkbNone);
  WriteLayer(dir / "nulls.geojson", "GeoJSON", 4490, {"", ""});
  WriteLayer(dir / "far.gpkg", "GPKG", 4527, {"POINT(1e30 1e30)"});
  // Web Mercator far outside its area: 1e15 m would wrap round to a sheet,
  // 1e18 m made PROJ never return; neither is given to PROJ.
  WriteLayer(dir / "wrap.gpkg", "GPKG", 3857, {"POINT(1e15 4e6)"});
  WriteLayer(dir / "hang.gpkg", "GPKG", 3857, {"POINT(1e18 4e6)"});
  // A zone-39 point far west of its zone (-3 E in Gauss-Krueger metres).
  WriteLayer(dir / "zone.gpkg", "GPKG", 4527, {"POINT(-3 40)"}, true);
  test_files::WriteFile(dir / "junk.geojson", "{\"type\": \"FeatureCollection\", \"features\": [ 1, 2,");
  {
    // Two layers in one file.
    WriteLayer(dir / "two.gpkg", "GPKG", 4490, kArea);
    GDALDataset* dataset = static_cast<GDALDataset*>(
        GDALOpenEx((dir / "two.gpkg").string().c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr));
    ASSERT_NE(dataset, nullptr);
    OGRSpatialReference crs;
    crs.importFromEPSG(4490);
    dataset->CreateLayer("roads", &crs, wkbLineString, nullptr);
    GDALClose(dataset);
  }
  struct Case {
    const char* name;
    std::string file;
    LayerChoice choice;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"missing file", "missing.shp", {}, {"Cannot open", "missing.shp", "no such file"}},
      {"not a layer", "junk.geojson", {}, {"Cannot open", "junk.geojson"}},
      {"no geometry", "table.gpkg", {}, {"table.gpkg", "layer area", "has no geometry"}},
      {"no CRS", "nocrs.shp", {}, {"nocrs.shp", "has no CRS", ".prj"}},
      {"local CRS", "local.shp", {}, {"local.shp", "site grid", "local or engineering CRS"}},
      {"another planet", "mars.shp", {}, {"mars.shp", "Mars 2000", "cannot be transformed to CGCS2000"}},
      {"only null geometries", "nulls.geojson", {}, {"nulls.geojson", "the boundary is empty"}},
      {"where choosing nothing", "area.gpkg", {"", "id > 5"}, {"area.gpkg", "layer area", "empty", "id > 5"}},
      {"bad where", "area.gpkg", {"", "nosuchfield = 1"}, {"area.gpkg", "where clause \"nosuchfield = 1\""}},
      {"no such layer", "area.gpkg", {"roads", ""}, {"area.gpkg", "has no layer roads", "area"}},
      {"several layers", "two.gpkg", {}, {"two.gpkg", "2 layers", "area, roads", "choose one"}},
      {"untransformable feature", "far.gpkg", {}, {"far.gpkg", "feature 1", "cannot be transformed"}},
      {"wrapped round", "wrap.gpkg", {}, {"wrap.gpkg", "feature 1", "outside the area where its CRS is used"}},
      {"never returns", "hang.gpkg", {}, {"hang.gpkg", "feature 1", "outside the area where its CRS is used"}},
      {"outside its zone", "zone.gpkg", {}, {"zone.gpkg", "feature 1", "cannot be transformed"}},
  };
  for (const Case& c : cases) {
    try {
      ReadBoundary(dir / c.file, c.choice);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const ShapeError& e) {
      for (const std::string& word : c.words) {
        EXPECT_NE(std::string(e.what()).find(word), std::string::npos) << c.name << ": " << e.what();
      }
    }
  }
  EXPECT_THROW(layers::ReadBoundaryGeoJson("{\"type\": 3"), ShapeError);
  try {
    layers::ReadBoundaryGeoJson("116.2 40.1\n");
    ADD_FAILURE() << "text read as GeoJSON";
  } catch (const ShapeError& e) {
    EXPECT_NE(std::string(e.what()).find("is not a GeoJSON layer OGR reads (it starts with \"116.2 40.1.\")"),
              std::string::npos)
        << e.what();
  }
  try {
    layers::ReadBoundaryGeoJson(R"({"type":"FeatureCollection","features":[]})");
    ADD_FAILURE() << "an empty collection";
  } catch (const ShapeError& e) {
    EXPECT_NE(std::string(e.what()).find("standard input"), std::string::npos) << e.what();
  }
}

TEST(CoverFile, UnknownDatumShiftsAreSaid) {
  ScratchDir dir;
  struct Case {
    int epsg;
    bool warned;
  };
  // Beijing 1954 and Xian 1980 (degrees and a Gauss-Krueger zone of each):
  // PROJ knows no shift to CGCS2000. CGCS2000's zones and WGS 84 need none.
  for (const Case& c : {Case{4214, true}, Case{4610, true}, Case{2436, true}, Case{2383, true}, Case{4527, false},
                        Case{4326, false}, Case{32650, false}}) {
    const std::filesystem::path file = dir / ("epsg" + std::to_string(c.epsg) + ".gpkg");
    WriteLayer(file, "GPKG", c.epsg, {"POINT(116.5 39.5)"}, true);
    const Boundary boundary = ReadBoundary(file);
    EXPECT_EQ(boundary.Warnings().size(), c.warned ? 1u : 0u) << c.epsg;
    if (c.warned && !boundary.Warnings().empty()) {
      EXPECT_NE(boundary.Warnings()[0].find("knows no datum shift"), std::string::npos) << boundary.Warnings()[0];
    }
  }
}

TEST(CoverFile, MinimumShareDropsSheetsAPolygonOnlyGrazes) {
  // Two by two 1:5000 sheets, the polygon 1 cm (1e-7 degree) past their
  // west and south edges, which the rule floors to a whole unit (1/8")
  // beyond: any area takes the sliver sheets there too.
  const double w = 900 / 28800.0, h = 600 / 28800.0;
  const double west = 116, south = 40, east = west + 2 * w, north = south + 2 * h;
  const std::string wkt = "POLYGON((" + Xy(west - 1e-7, south - 1e-7) + "," + Xy(east, south - 1e-7) + "," +
                          Xy(east, north) + "," + Xy(west - 1e-7, north) + "," + Xy(west - 1e-7, south - 1e-7) + "))";
  const auto boundary = std::make_shared<const Boundary>(Boundary::FromWkt(wkt));
  CoverOptions options{5000, frame::Standard::New, false};
  EXPECT_EQ(CoverCodes(boundary, options).size(), 9u);
  // The slivers are a unit of 900 (0.0011) and of 600 wide: 0.001 keeps
  // them, 0.01 drops them.
  options.min_share = 0.001;
  EXPECT_EQ(CoverCodes(boundary, options).size(), 8u);
  options.min_share = 0.01;
  EXPECT_EQ(CoverCodes(boundary, options),
            (std::vector<std::string>{"K50H192065", "K50H191065", "K50H192066", "K50H191066"}));
  // A sheet half covered passes 0.4 and not 0.6.
  const std::string half = "POLYGON((" + Xy(west, south) + "," + Xy(west + w / 2, south) + "," +
                           Xy(west + w / 2, south + h) + "," + Xy(west, south + h) + "," + Xy(west, south) + "))";
  const auto half_boundary = std::make_shared<const Boundary>(Boundary::FromWkt(half));
  options.min_share = 0.4;
  EXPECT_EQ(CoverCodes(half_boundary, options).size(), 1u);
  options.min_share = 0.6;
  EXPECT_EQ(CoverCodes(half_boundary, options).size(), 0u);
  options.min_share = 1.5;
  EXPECT_THROW(layers::CoverCursor(boundary, options), ShapeError);
}

}  // namespace
