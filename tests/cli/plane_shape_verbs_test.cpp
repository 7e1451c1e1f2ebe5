// cover and export with --grid through the real executable: the layer of a
// city's 1:500 grid in EPSG:4527, a boundary's sheets from its zone and from
// CGCS2000 degrees, refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogrsf_frmts.h>

#include "tests/cli/run_cli.h"
#include "tests/test_files.h"

namespace {

using run_cli::RunCli;

const char kTriangle[] =
    "{\"type\":\"FeatureCollection\",\"crs\":{\"type\":\"name\",\"properties\":{\"name\":\"urn:ogc:def:crs:EPSG::4527\"}},"
    "\"features\":[{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":\"Polygon\",\"coordinates\":"
    "[[[39500250,4400250],[39500750,4400250],[39500250,4400750],[39500250,4400250]]]}}]}";

TEST(PlaneShapeVerbs, ExportAndCover) {
  const test_files::ScratchDir dir;
  const std::string city = (dir / "city.gpkg").string();
  run_cli::Result r = RunCli({"export", "--grid", "square", "--scale", "500", "--crs", "EPSG:4527", "39500000",
                              "39520000", "4400000", "4420000", "-o", city});
  ASSERT_EQ(r.status, 0) << r.err;
  GDALAllRegister();
  {
    std::unique_ptr<GDALDataset> dataset(
        GDALDataset::Open(city.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    ASSERT_TRUE(dataset);
    EXPECT_EQ(dataset->GetLayer(0)->GetFeatureCount(), 6400);
  }
  // The triangle's sheets: its legs on sheet edges add nothing beyond them.
  const std::string zone = (dir / "zone.geojson").string();
  test_files::WriteFile(zone, kTriangle);
  r = RunCli({"cover", "--grid", "square", "--scale", "500", zone});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "4400.50-39500.25\n4400.25-39500.25\n4400.25-39500.50\n");
  r = RunCli({"cover", "--grid", "square", "--scale", "500", "--touching", "--count", zone});
  EXPECT_EQ(r.out, "13\n");  // and those that share an edge or a corner
  // The same from CGCS2000 degrees, transformed back to the zone.
  const std::string degrees = (dir / "degrees.gpkg").string();
  {
    std::unique_ptr<GDALDataset> in(
        GDALDataset::Open(zone.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    ASSERT_TRUE(in);
    CPLStringList options;
    options.AddString("-t_srs");
    options.AddString("EPSG:4490");
    GDALVectorTranslateOptions* translate = GDALVectorTranslateOptionsNew(options.List(), nullptr);
    GDALDatasetH source = GDALDataset::ToHandle(in.get());
    GDALDatasetH out = GDALVectorTranslate(degrees.c_str(), nullptr, 1, &source, translate, nullptr);
    GDALVectorTranslateOptionsFree(translate);
    ASSERT_NE(out, nullptr);
    GDALClose(out);
  }
  r = RunCli({"cover", "--grid", "square", "--scale", "500", "--crs", "EPSG:4527", degrees});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "4400.50-39500.25\n4400.25-39500.25\n4400.25-39500.50\n");
  r = RunCli({"cover", "--grid", "square", "--scale", "500", degrees});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("give the plane CRS (--crs EPSG:4527)"), std::string::npos) << r.err;
  r = RunCli({"cover", "--grid", "square", "--scale", "500", "--numbering", "rowcol", "--format", "csv", zone});
  EXPECT_EQ(r.out, "n,code,x_min,y_min,x_max,y_max\r\n1,A-1,4400500,39500250,4400750,39500500\r\n"
                   "2,B-1,4400250,39500250,4400500,39500500\r\n3,B-2,4400250,39500500,4400500,39500750\r\n");
  // An existing output is not replaced by a refused run, even with --overwrite.
  r = RunCli({"export", "--grid", "square", "--scale", "500", "--crs", "EPSG:4527", "500000", "510000", "4400000",
              "4410000", "-o", city, "--overwrite"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is not an easting of EPSG:4527"), std::string::npos) << r.err;
  std::unique_ptr<GDALDataset> again(
      GDALDataset::Open(city.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->GetLayer(0)->GetFeatureCount(), 6400);
}

}  // namespace

namespace {

// tag --grid: the numbers of a feature in CGCS2000 degrees, its geometry
// kept in degrees; with --explode one feature per sheet.
TEST(PlaneShapeVerbs, Tag) {
  const test_files::ScratchDir dir;
  const std::string zone = (dir / "zone.geojson").string();
  test_files::WriteFile(zone, kTriangle);
  const std::string tagged = (dir / "tagged.gpkg").string();
  run_cli::Result r = RunCli({"tag", "--grid", "square", "--scale", "500", zone, tagged});
  ASSERT_EQ(r.status, 0) << r.err;
  GDALAllRegister();
  {
    std::unique_ptr<GDALDataset> dataset(
        GDALDataset::Open(tagged.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    ASSERT_TRUE(dataset);
    std::unique_ptr<OGRFeature> feature(dataset->GetLayer(0)->GetNextFeature());
    ASSERT_TRUE(feature);
    EXPECT_STREQ(feature->GetFieldAsString("sheet"), "4400.50-39500.25,4400.25-39500.25,4400.25-39500.50");
  }
  const std::string exploded = (dir / "exploded.gpkg").string();
  r = RunCli({"tag", "--grid", "square", "--scale", "500", "--explode", "--field", "plane500", zone, exploded});
  ASSERT_EQ(r.status, 0) << r.err;
  std::unique_ptr<GDALDataset> dataset(
      GDALDataset::Open(exploded.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  ASSERT_TRUE(dataset);
  EXPECT_EQ(dataset->GetLayer(0)->GetFeatureCount(), 3);
  r = RunCli({"tag", "--grid", "square", "--scale", "500", zone, exploded});
  EXPECT_EQ(r.status, 2);  // an existing output stays unless --overwrite
  EXPECT_NE(r.err.find("--overwrite"), std::string::npos) << r.err;
  r = RunCli({"tag", "--grid", "square", "--scale", "500", "--overwrite", zone, exploded});
  EXPECT_EQ(r.status, 0) << r.err;
  r = RunCli({"tag", "--grid", "square", "--scale", "500", "--overwrite", "--field", "x", zone, zone});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is the input"), std::string::npos) << r.err;
}

// What the copy's formats refuse or change, as for the geographic tag: a
// field name the layer has in another case, a name a Shapefile cuts, a
// feature without geometry in a FlatGeobuf file.
TEST(PlaneShapeVerbs, TagCopyRefusals) {
  const test_files::ScratchDir dir;
  const std::string input = (dir / "parcels.geojson").string();
  test_files::WriteFile(
      input,
      "{\"type\":\"FeatureCollection\",\"crs\":{\"type\":\"name\",\"properties\":{\"name\":"
      "\"urn:ogc:def:crs:EPSG::4527\"}},\"features\":["
      "{\"type\":\"Feature\",\"properties\":{\"Sheet\":\"a\"},\"geometry\":{\"type\":\"Point\",\"coordinates\":"
      "[39500300,4400300]}},"
      "{\"type\":\"Feature\",\"properties\":{\"Sheet\":\"b\"},\"geometry\":null}]}");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;
  };
  const Case cases[] = {
      {{"out.gpkg"}, 1, "already has a field Sheet"},
      {{"--field", "plane_sheet_500", "out.shp"}, 0, "warning: The field plane_sheet_500 is written as"},
      {{"--field", "plane", "out.fgb"}, 1, "has no geometry, which a FlatGeobuf file cannot hold"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"tag", "--grid", "square", "--scale", "500"};
    args.insert(args.end(), c.args.begin(), c.args.end() - 1);
    args.push_back(input);
    args.push_back((dir / c.args.back()).string());
    const run_cli::Result r = RunCli(args);
    EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(std::filesystem::exists(dir / c.args.back()), c.status == 0) << c.args.back();
  }
}

}  // namespace
