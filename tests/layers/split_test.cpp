// SplitLayer on layers made here (a polygon with a hole, lines, points on and
// off sheet edges, a feature without geometry, one outside the series), in
// CGCS2000 degrees and in a Gauss-Krüger zone: the pieces of each feature
// put together are the feature, each piece lies in its sheet, fields are
// kept, and the files, the index and the refusals are right.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include "frame/sheet.h"
#include "layers/split.h"
#include "tests/layers/shape_fixtures.h"
#include "tests/test_files.h"

namespace {

namespace fs = std::filesystem;
using shape_fixtures::GeometryFromWkt;
using shape_fixtures::WriteLayer;
using test_files::ScratchDir;

const std::vector<std::string> kShapes = {
    "POLYGON((116.01 40.01,116.17 40.02,116.15 40.11,116.02 40.09,116.01 40.01),"
    "(116.05 40.03,116.09 40.03,116.07 40.06,116.05 40.03))",
    "LINESTRING(116.005 40.005,116.2 40.1,116.1 40.12)",
    "MULTILINESTRING((116.03 40.07,116.04 40.0),(116.11 40.03,116.14 40.035))",
    "POINT(116.0625 40.02)",  // on a 1:10000 sheet's west edge
    "POINT(116.13 40.1)",
    "",                       // no geometry
    "POINT(116.03 40.041666666666664)",  // on a south edge (40 + 1/24 to 17 digits)
};

struct Piece {
  std::string sheet, file;
  int id;
  std::unique_ptr<OGRGeometry> geometry;  // in the layer's CRS
};

// The rows of the index layer "sheets" of `file`: code -> location, features.
std::map<std::string, std::pair<std::string, long long>> IndexRows(const fs::path& file) {
  std::map<std::string, std::pair<std::string, long long>> rows;
  GDALDataset* index = GDALDataset::Open(file.c_str(), GDAL_OF_VECTOR);
  EXPECT_NE(index, nullptr) << file;
  if (index == nullptr) return rows;
  OGRLayer* layer = index->GetLayerByName("sheets");
  EXPECT_NE(layer, nullptr) << file;
  if (layer != nullptr) {
    for (auto& feature : *layer) {
      rows[feature->GetFieldAsString("code")] = {feature->GetFieldAsString("location"),
                                                 feature->GetFieldAsInteger64("features")};
    }
  }
  GDALClose(index);
  return rows;
}

std::vector<Piece> ReadPieces(const fs::path& file, const std::string& layer_name = "") {
  std::vector<Piece> pieces;
  GDALDataset* ds = GDALDataset::Open(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY);
  EXPECT_NE(ds, nullptr) << file;
  if (ds == nullptr) return pieces;
  for (int i = 0; i < ds->GetLayerCount(); ++i) {
    OGRLayer* layer = ds->GetLayer(i);
    if (!layer_name.empty() && layer->GetName() != layer_name) continue;
    if (std::string(layer->GetName()) == "sheets") continue;
    for (auto& feature : *layer) {
      Piece piece;
      piece.sheet = feature->GetFieldAsString("sheet");
      piece.file = file.filename().string();
      piece.id = feature->GetFieldAsInteger("id");
      EXPECT_EQ(std::string(feature->GetFieldAsString("name")), "f" + std::to_string(piece.id));
      if (feature->GetGeometryRef() != nullptr) piece.geometry.reset(feature->GetGeometryRef()->clone());
      pieces.push_back(std::move(piece));
    }
  }
  GDALClose(ds);
  return pieces;
}

std::vector<std::unique_ptr<OGRGeometry>> SourceGeometries(const fs::path& file) {
  std::vector<std::unique_ptr<OGRGeometry>> geometries;
  GDALDataset* ds = GDALDataset::Open(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY);
  for (auto& feature : *ds->GetLayer(0)) {
    const OGRGeometry* g = feature->GetGeometryRef();
    geometries.emplace_back(g != nullptr ? g->clone() : nullptr);
  }
  GDALClose(ds);
  return geometries;
}

double Measure(const OGRGeometry& g) {
  if (g.getDimension() == 2) return OGR_G_Area(OGRGeometry::ToHandle(const_cast<OGRGeometry*>(&g)));
  return OGR_G_Length(OGRGeometry::ToHandle(const_cast<OGRGeometry*>(&g)));
}

// The pieces of each feature put together are the feature; each piece lies
// in its sheet.
void CheckPieces(const std::vector<Piece>& pieces, const fs::path& source, int epsg,
                 const std::vector<std::string>& shapes) {
  const auto sources = SourceGeometries(source);
  OGRSpatialReference from, to;
  from.importFromEPSG(epsg);
  to.importFromEPSG(4490);
  from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  to.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> to_degrees(OGRCreateCoordinateTransformation(&from, &to));
  std::map<int, std::vector<const Piece*>> by_id;
  for (const Piece& piece : pieces) by_id[piece.id].push_back(&piece);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const int id = static_cast<int>(i) + 1;
    SCOPED_TRACE("feature " + std::to_string(id) + " " + shapes.at(i));
    const OGRGeometry* whole = sources[i].get();
    if (whole == nullptr || shapes[i].starts_with("POINT(-")) {
      EXPECT_EQ(by_id.count(id), 0u) << "a feature without geometry or outside the series is in a sheet";
      continue;
    }
    ASSERT_GT(by_id[id].size(), 0u);
    if (whole->getDimension() == 0) {
      // A point is in one sheet, unchanged.
      ASSERT_EQ(by_id[id].size(), 1u);
      EXPECT_TRUE(by_id[id][0]->geometry->Equals(whole));
      continue;
    }
    std::unique_ptr<OGRGeometry> together(by_id[id][0]->geometry->clone());
    double sum = 0;
    for (const Piece* piece : by_id[id]) {
      sum += Measure(*piece->geometry);
      together.reset(together->Union(piece->geometry.get()));
      // In its sheet (to within a millimetre's worth of degrees).
      const frame::Sheet sheet = *frame::ParseSheet(piece->sheet);
      std::unique_ptr<OGRGeometry> degrees(piece->geometry->clone());
      ASSERT_EQ(degrees->transform(to_degrees.get()), OGRERR_NONE);
      OGREnvelope box;
      degrees->getEnvelope(&box);
      const double slack = 1e-8;
      EXPECT_GE(box.MinX, sheet.West() / 28800.0 - slack) << piece->sheet;
      EXPECT_LE(box.MaxX, sheet.East() / 28800.0 + slack) << piece->sheet;
      EXPECT_GE(box.MinY, sheet.South() / 28800.0 - slack) << piece->sheet;
      EXPECT_LE(box.MaxY, sheet.North() / 28800.0 + slack) << piece->sheet;
    }
    const double measure = Measure(*whole);
    // The pieces do not overlap: their measures add up to the whole's, but
    // for what lies within the coordinate rule's tolerance of a sheet edge
    // (a line that ends on an edge, as the layer's CRS has it, is in no sheet
    // beyond it), about 0.1 mm.
    const double edge = epsg == 4490 ? 1e-8 : 1e-3;
    EXPECT_NEAR(sum, measure, 1e-9 * measure + edge);
    // Nothing of the whole outside the pieces, nothing of the pieces outside
    // the whole (lines compared through a hair's width around each other:
    // the cut points are not exactly on the segments).
    const double hair = 1e-7 * measure;
    std::unique_ptr<OGRGeometry> around_pieces(together->Buffer(hair));
    std::unique_ptr<OGRGeometry> around_whole(whole->Buffer(hair));
    std::unique_ptr<OGRGeometry> missing(whole->Difference(whole->getDimension() == 2 ? together.get() : around_pieces.get()));
    std::unique_ptr<OGRGeometry> extra(together->Difference(whole->getDimension() == 2 ? whole : around_whole.get()));
    EXPECT_LT(Measure(*missing), 1e-9 * measure + edge);
    EXPECT_LT(Measure(*extra), 1e-9 * measure + edge);
  }
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Quiet final : layers::ClipObserver {
  bool stop = false;
  bool Report(std::int64_t, std::int64_t, std::int64_t pixels) override { return !(stop && pixels >= 0); }
  void Failed(const std::string& code, const std::string& reason) override {
    ADD_FAILURE() << code << ": " << reason;
  }
};

TEST(Split, PiecesMakeTheFeaturesAndLieInTheirSheets) {
  for (const int epsg : {4490, 4527}) {
    SCOPED_TRACE("EPSG:" + std::to_string(epsg));
    ScratchDir dir;
    std::vector<std::string> shapes = kShapes;
    shapes.push_back("POINT(-1 40)");  // outside the series
    WriteLayer(dir / "in.gpkg", "GPKG", epsg, shapes, true);
    fs::create_directory(dir / "out");
    layers::SplitOptions options;
    options.scale = 10000;
    options.output = dir / "out";
    options.jobs = 3;
    Quiet quiet;
    const layers::SplitSummary summary = layers::SplitLayer(dir / "in.gpkg", options, &quiet);
    EXPECT_FALSE(summary.stopped);
    EXPECT_EQ(summary.features_read, static_cast<std::int64_t>(shapes.size()));
    EXPECT_EQ(summary.features_without_sheet, 2);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_GT(summary.written, 4);
    std::vector<Piece> pieces;
    std::vector<std::string> expected{"sheets.gpkg"};
    for (const layers::SplitSheet& sheet : summary.sheets) {
      EXPECT_EQ(sheet.file, options.output / (sheet.code + ".gpkg"));
      expected.push_back(sheet.code + ".gpkg");
      std::vector<Piece> more = ReadPieces(sheet.file);
      EXPECT_EQ(static_cast<std::int64_t>(more.size()), sheet.features);
      for (Piece& piece : more) {
        EXPECT_EQ(piece.sheet, sheet.code);
        pieces.push_back(std::move(piece));
      }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(options.output), expected);
    CheckPieces(pieces, dir / "in.gpkg", epsg, shapes);
    // The point on a west edge is in the sheet east of it; the one on a
    // south edge (17 digits) in the sheet north of it.
    for (const Piece& piece : pieces) {
      if (piece.id == 4) {
        EXPECT_EQ(piece.sheet, "K50G096034") << "point on the west edge";
      }
      if (piece.id == 7) {
        EXPECT_EQ(piece.sheet, "K50G095033") << "point on the south edge";
      }
    }

    // The index lists the files.
    auto rows = IndexRows(options.output / "sheets.gpkg");
    ASSERT_EQ(rows.size(), summary.sheets.size());
    for (const layers::SplitSheet& sheet : summary.sheets) {
      EXPECT_EQ(rows[sheet.code].first, sheet.code + ".gpkg");
      EXPECT_EQ(rows[sheet.code].second, sheet.features);
    }

    // Whole features without cutting: each piece is its feature.
    fs::create_directory(dir / "whole");
    options.output = dir / "whole";
    options.cut = false;
    const layers::SplitSummary whole = layers::SplitLayer(dir / "in.gpkg", options, &quiet);
    const auto sources = SourceGeometries(dir / "in.gpkg");
    std::int64_t count = 0;
    for (const layers::SplitSheet& sheet : whole.sheets) {
      for (const Piece& piece : ReadPieces(sheet.file)) {
        ++count;
        EXPECT_TRUE(piece.geometry->Equals(sources[static_cast<std::size_t>(piece.id - 1)].get())) << piece.id;
      }
    }
    EXPECT_EQ(count, static_cast<std::int64_t>(pieces.size()));
    EXPECT_EQ(whole.sheets.size(), summary.sheets.size());
  }
}

TEST(Split, OneGeoPackageOfLayers) {
  ScratchDir dir;
  WriteLayer(dir / "in.shp", "ESRI Shapefile", 4527, {kShapes[0]}, true);
  layers::SplitOptions options;
  options.scale = 10000;
  options.layers = true;
  options.output = dir / "by_sheet.gpkg";
  Quiet quiet;
  const layers::SplitSummary summary = layers::SplitLayer(dir / "in.shp", options, &quiet);
  EXPECT_GT(summary.written, 2);
  std::vector<Piece> pieces;
  // The index layer beside them names each sheet's layer.
  auto rows = IndexRows(options.output);
  ASSERT_EQ(rows.size(), summary.sheets.size());
  for (const layers::SplitSheet& sheet : summary.sheets) {
    EXPECT_EQ(sheet.layer, sheet.code);
    std::vector<Piece> more = ReadPieces(options.output, sheet.layer);
    EXPECT_EQ(static_cast<std::int64_t>(more.size()), sheet.features);
    EXPECT_EQ(rows[sheet.code].first, sheet.layer);
    EXPECT_EQ(rows[sheet.code].second, sheet.features);
    for (Piece& piece : more) pieces.push_back(std::move(piece));
  }
  CheckPieces(pieces, dir / "in.shp", 4527, {kShapes[0]});
  // Written whole: not again without --overwrite, never resumed.
  EXPECT_THROW(layers::SplitLayer(dir / "in.shp", options, nullptr), layers::ShapeError);
  options.skip_existing = true;
  EXPECT_THROW(layers::SplitLayer(dir / "in.shp", options, nullptr), layers::ShapeError);
}

TEST(Split, RefusesResumesAndStopsWithWholeFiles) {
  ScratchDir dir;
  WriteLayer(dir / "in.gpkg", "GPKG", 4490, kShapes, false);
  fs::create_directory(dir / "out");
  layers::SplitOptions options;
  options.scale = 10000;
  options.output = dir / "out";
  options.jobs = 1;
  // Stopped at the first report of the sheets: nothing but whole files.
  Quiet stopper;
  stopper.stop = true;
  const layers::SplitSummary stopped = layers::SplitLayer(dir / "in.gpkg", options, &stopper);
  EXPECT_TRUE(stopped.stopped);
  for (const std::string& name : Names(dir / "out")) {
    EXPECT_NE(name[0], '.') << name;
    EXPECT_FALSE(ReadPieces(dir / "out" / name).empty());
  }
  EXPECT_EQ(static_cast<std::int64_t>(Names(dir / "out").size()), stopped.written);
  const layers::SplitSummary first = layers::SplitLayer(dir / "in.gpkg", options, nullptr);
  EXPECT_FALSE(first.stopped);
  // Again: refused; resumed; replaced.
  EXPECT_THROW(layers::SplitLayer(dir / "in.gpkg", options, nullptr), layers::ShapeError);
  fs::remove(dir / "out" / (first.sheets[0].code + ".gpkg"));
  options.skip_existing = true;
  const layers::SplitSummary resumed = layers::SplitLayer(dir / "in.gpkg", options, nullptr);
  EXPECT_EQ(resumed.written, 1);
  EXPECT_EQ(resumed.skipped, static_cast<std::int64_t>(first.sheets.size()) - 1);
  options.skip_existing = false;
  options.overwrite = true;
  EXPECT_EQ(layers::SplitLayer(dir / "in.gpkg", options, nullptr).written, first.written);

  // A field the layer has, a layer without a CRS, the input as output.
  options.field = "name";
  EXPECT_THROW(layers::SplitLayer(dir / "in.gpkg", options, nullptr), layers::ShapeError);
  options.field = "sheet";
  WriteLayer(dir / "nocrs.shp", "ESRI Shapefile", 0, {kShapes[0]}, false);
  EXPECT_THROW(layers::SplitLayer(dir / "nocrs.shp", options, nullptr), layers::ShapeError);
  WriteLayer(dir / "west.gpkg", "GPKG", 4490, {"POINT(-1 40)"}, false);
  EXPECT_THROW(layers::SplitLayer(dir / "west.gpkg", options, nullptr), layers::ShapeError);
}

// A Shapefile sheet is several files: a sheet's .dbf (or .shx, .prj, .cpg)
// already in the folder without its .shp is refused as its .shp would be,
// and kept byte for byte.
TEST(Split, ShapefileSideFilesThereAreRefused) {
  ScratchDir dir;
  WriteLayer(dir / "in.gpkg", "GPKG", 4490, kShapes, false);
  fs::create_directory(dir / "probe");
  layers::SplitOptions options;
  options.scale = 10000;
  options.format = "ESRI Shapefile";
  options.output = dir / "probe";
  const std::string code = layers::SplitLayer(dir / "in.gpkg", options, nullptr).sheets.at(0).code;
  options.output = dir / "out";
  for (const char* side : {".dbf", ".shx", ".prj", ".cpg"}) {
    SCOPED_TRACE(side);
    fs::remove_all(dir / "out");
    fs::create_directory(dir / "out");
    test_files::WriteFile(dir / "out" / (code + side), "a table of its own");
    try {
      layers::SplitLayer(dir / "in.gpkg", options, nullptr);
      ADD_FAILURE() << "not refused";
    } catch (const layers::ShapeError& e) {
      EXPECT_NE(std::string(e.what()).find(code + side), std::string::npos) << e.what();
    }
    EXPECT_EQ(test_files::ReadFile(dir / "out" / (code + side)), "a table of its own");
    EXPECT_EQ(Names(dir / "out").size(), 1u);
  }
}

// Plane sheets (square, 1:5000, 2 km) of the layer's own Gauss-Krueger
// zone: each piece lies in its sheet's rectangle, the pieces of a feature
// make the feature, and the files are named by the sheets' numbers.
TEST(Split, PlaneSheetsInTheLayersOwnCrs) {
  ScratchDir dir;
  WriteLayer(dir / "in.gpkg", "GPKG", 4527, {kShapes[0], kShapes[1], kShapes[4]}, true);
  fs::create_directory(dir / "out");
  layers::SplitOptions options;
  options.scale = 5000;
  options.output = dir / "out";
  options.plane = frame::PlaneDivision{frame::PlaneShape::Square, 0, 0};
  Quiet quiet;
  const layers::SplitSummary summary = layers::SplitLayer(dir / "in.gpkg", options, &quiet);
  ASSERT_GT(summary.written, 10);
  const auto sources = SourceGeometries(dir / "in.gpkg");
  std::map<int, double> measures;
  std::map<int, int> points;
  for (const layers::SplitSheet& sheet : summary.sheets) {
    ASSERT_TRUE(sheet.plane);
    EXPECT_EQ(sheet.code, frame::PlaneSheetNumber(*options.plane, *sheet.plane));
    EXPECT_EQ(sheet.file, options.output / (sheet.code + ".gpkg"));
    for (const Piece& piece : ReadPieces(sheet.file)) {
      EXPECT_EQ(piece.sheet, sheet.code);
      OGREnvelope box;
      piece.geometry->getEnvelope(&box);
      EXPECT_GE(box.MinX, static_cast<double>(sheet.plane->YMin()) / 1000 - 1e-6);
      EXPECT_LE(box.MaxX, static_cast<double>(sheet.plane->YMax()) / 1000 + 1e-6);
      EXPECT_GE(box.MinY, static_cast<double>(sheet.plane->XMin()) / 1000 - 1e-6);
      EXPECT_LE(box.MaxY, static_cast<double>(sheet.plane->XMax()) / 1000 + 1e-6);
      if (piece.geometry->getDimension() == 0) {
        ++points[piece.id];
      } else {
        measures[piece.id] += Measure(*piece.geometry);
      }
    }
  }
  EXPECT_NEAR(measures[1], Measure(*sources[0]), 1e-9 * Measure(*sources[0]));
  EXPECT_NEAR(measures[2], Measure(*sources[1]), 1e-9 * Measure(*sources[1]));
  EXPECT_EQ(points[3], 1);
  // Not for a layer in degrees.
  WriteLayer(dir / "degrees.gpkg", "GPKG", 4490, {kShapes[0]}, false);
  fs::create_directory(dir / "other");
  options.output = dir / "other";
  EXPECT_THROW(layers::SplitLayer(dir / "degrees.gpkg", options, nullptr), layers::ShapeError);
}

}  // namespace
