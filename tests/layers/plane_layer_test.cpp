// Plane sheets of boundaries and their layers: the cover against a brute
// force (every sheet of a wider grid intersected with the shape by GEOS, the
// area of the intersection compared with 0), the same boundary transformed
// from CGCS2000 degrees, points and lines, and the written layers read back.
#include "layers/plane_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include "tests/test_files.h"

namespace {

using frame::PlaneDivision;
using frame::PlaneShape;
using frame::PlaneSheet;
using layers::PlaneBoundary;
using layers::PlaneCoverCursor;
using test_files::ScratchDir;

double M(std::int64_t mm) { return static_cast<double>(mm) / 1000.0; }

std::unique_ptr<OGRGeometry> Wkt(const std::string& wkt) {
  OGRGeometry* g = nullptr;
  EXPECT_EQ(OGRGeometryFactory::createFromWkt(wkt.c_str(), nullptr, &g), OGRERR_NONE) << wkt;
  return std::unique_ptr<OGRGeometry>(g);
}

std::vector<std::string> Cover(const PlaneBoundary& boundary, const PlaneDivision& division, std::int32_t scale,
                               bool touching) {
  PlaneCoverCursor cursor(std::make_shared<const PlaneBoundary>(std::move(const_cast<PlaneBoundary&>(boundary))),
                          division, scale, touching);
  std::vector<std::string> numbers;
  while (const std::optional<PlaneSheet> sheet = cursor.Next()) numbers.push_back(PlaneSheetNumber(division, *sheet));
  return numbers;
}

// The brute force: every sheet of the shape's box widened by two sheets, in
// grid order, whose intersection with the shape (in metres) has an area
// (polygons) or a length (lines) greater than zero; with `touching`, every
// sheet that intersects it at all.
std::vector<std::string> BruteForce(const OGRGeometry& shape, const PlaneDivision& division, std::int32_t scale,
                                    bool touching) {
  OGREnvelope e;
  shape.getEnvelope(&e);
  std::int64_t h = 0, w = 0;
  frame::PlaneSheetSize(division.shape, scale, h, w);
  const frame::PlaneSheetGrid grid(division, scale, static_cast<std::int64_t>(e.MinY * 1000) - 2 * h,
                                   static_cast<std::int64_t>(e.MaxY * 1000) + 2 * h,
                                   static_cast<std::int64_t>(e.MinX * 1000) - 2 * w,
                                   static_cast<std::int64_t>(e.MaxX * 1000) + 2 * w);
  std::vector<std::string> numbers;
  for (std::int64_t n = 1; n <= grid.Count(); ++n) {
    const PlaneSheet s = grid.At(n);
    OGRLinearRing ring;
    ring.addPoint(M(s.YMin()), M(s.XMin()));
    ring.addPoint(M(s.YMax()), M(s.XMin()));
    ring.addPoint(M(s.YMax()), M(s.XMax()));
    ring.addPoint(M(s.YMin()), M(s.XMax()));
    ring.closeRings();
    OGRPolygon rectangle;
    rectangle.addRing(&ring);
    bool in = false;
    if (touching) {
      in = rectangle.Intersects(&shape);
    } else {
      const std::unique_ptr<OGRGeometry> piece(rectangle.Intersection(&shape));
      if (piece && !piece->IsEmpty()) {
        const OGRwkbGeometryType type = wkbFlatten(piece->getGeometryType());
        if (type == wkbPolygon || type == wkbMultiPolygon || type == wkbGeometryCollection) {
          in = OGR_G_Area(OGRGeometry::ToHandle(piece.get())) > 0;
        }
        if (!in && (type == wkbLineString || type == wkbMultiLineString || type == wkbGeometryCollection)) {
          // A line's piece inside the sheet, not along its edges.
          const std::unique_ptr<OGRGeometry> edge(rectangle.Boundary());
          const std::unique_ptr<OGRGeometry> inside(piece->Difference(edge.get()));
          in = inside && !inside->IsEmpty() && wkbFlatten(inside->getGeometryType()) != wkbPoint &&
               wkbFlatten(inside->getGeometryType()) != wkbMultiPoint;
        }
      }
    }
    if (in) numbers.push_back(PlaneSheetNumber(division, s));
  }
  return numbers;
}

// Shapes in metres of EPSG:4527 with vertices on sheet edges and corners,
// segments through corners and along edges, a hole, at every scale and both
// shapes.
TEST(PlaneCover, AgainstBruteForce) {
  const std::string kShapes[] = {
      // A triangle with a vertex on a 1:500 corner and one on an edge.
      "POLYGON ((39500250 4400250, 39501000 4400250, 39500500 4401000, 39500250 4400250))",
      // Through corners: a diagonal of the 250 m grid.
      "POLYGON ((39500000 4400000, 39501000 4401000, 39501000 4400000, 39500000 4400000))",
      // Along edges, with a hole whose ring lies on edges.
      "POLYGON ((39500000 4400000, 39502000 4400000, 39502000 4402000, 39500000 4402000, 39500000 4400000), "
      "(39500500 4400400, 39501000 4400400, 39501000 4400800, 39500500 4400800, 39500500 4400400))",
      // Concave, vertices off the grid.
      "POLYGON ((39500123.4 4400011.1, 39503217.7 4400400.2, 39501100 4401300, 39503000 4403900.9, "
      "39500300 4402222.2, 39500123.4 4400011.1))",
      // Two overlapping polygons.
      "MULTIPOLYGON (((39500000 4400000, 39501000 4400000, 39501000 4401000, 39500000 4400000)), "
      "((39500500 4400000, 39501500 4400000, 39501500 4400500, 39500500 4400000)))",
      // Lines: one along an edge, one through corners, one inside a sheet.
      "MULTILINESTRING ((39500000 4400500, 39501000 4400500), (39500000 4400000, 39500750 4400750), "
      "(39502010 4400010, 39502020 4400020))",
      // A lake with an island: sheets wholly inside the hole, the island's
      // sides on sheet edges inside it.
      "MULTIPOLYGON (((39500000 4400000, 39503000 4400000, 39503000 4403000, 39500000 4403000, 39500000 4400000), "
      "(39500500 4400500, 39502500 4400500, 39502500 4402500, 39500500 4402500, 39500500 4400500)), "
      "((39501000 4401000, 39502000 4401000, 39502000 4402000, 39501000 4402000, 39501000 4401000)))",
      // Two runs inside in one row: a U with its sides on sheet edges.
      "POLYGON ((39500000 4400000, 39503000 4400000, 39503000 4403000, 39502000 4403000, 39502000 4401000, "
      "39501000 4401000, 39501000 4403000, 39500000 4403000, 39500000 4400000))",
      // A closed line has no inside.
      "LINESTRING (39500100 4400100, 39502100 4400100, 39502100 4402100, 39500100 4402100, 39500100 4400100)",
      // A sliver a millimetre thin north of a sheet edge, and a diamond whose
      // vertices are on the corners of the sheets about it.
      "MULTIPOLYGON (((39500000 4400500, 39502000 4400500, 39502000 4400500.001, 39500000 4400500)), "
      "((39501000 4402000, 39501250 4402250, 39501000 4402500, 39500750 4402250, 39501000 4402000)))",
  };
  for (const std::string& wkt : kShapes) {
    for (const PlaneShape shape : {PlaneShape::Square, PlaneShape::Rectangle}) {
      for (const std::int32_t scale : frame::PlaneScales()) {
        for (const bool touching : {false, true}) {
          SCOPED_TRACE(wkt + " 1:" + std::to_string(scale) + (shape == PlaneShape::Square ? " square" : " rect") +
                       (touching ? " touching" : ""));
          const PlaneDivision division{shape, 0, 0};
          const std::unique_ptr<OGRGeometry> geometry = Wkt(wkt);
          std::unique_ptr<OGRGeometry> merged(geometry->UnionCascaded());
          if (!merged || wkbFlatten(geometry->getGeometryType()) != wkbMultiPolygon) merged.reset(geometry->clone());
          const std::vector<std::string> expected = BruteForce(*merged, division, scale, touching);
          EXPECT_FALSE(expected.empty());
          EXPECT_EQ(Cover(PlaneBoundary::FromWkt(wkt), division, scale, touching), expected);
        }
      }
    }
  }
}

// Detailed boundaries over many sheets, off and on the grid lines: one with
// a hole and a second polygon across it, a pentagram whose ring crosses
// itself off the millimetres (GEOS adds the nodes), and a winding line. The
// cover is the sheets of the box that Meets finds, one by one.
TEST(PlaneCover, RunsAgainstEverySheet) {
  std::uint32_t seed = 12345;
  const auto random = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<double>((seed >> 8) % 10000) / 10000.0;
  };
  // Vertices about (cx, cy), every `step`-th of the circle, some on corners
  // and edges of the 250 m grid.
  const auto path = [&](double radius, double wobble, int n, int step, double cx, double cy, bool close) {
    std::string text = "(";
    std::string first;
    for (int i = 0; i < n; ++i) {
      const double a = 2 * 3.14159265358979 * (i * step % n) / n;
      const double r = radius * (1 - wobble * random());
      double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
      if (i % 7 == 0) x = std::round(x / 250) * 250, y = std::round(y / 250) * 250;  // on a corner
      if (i % 11 == 0) x = std::round(x / 250) * 250;                                 // on an edge
      const std::string point = std::to_string(x) + " " + std::to_string(y);
      if (i == 0) first = point;
      text += (i == 0 ? "" : ", ") + point;
    }
    return text + (close ? ", " + first : std::string()) + ")";
  };
  const std::string kShapes[] = {
      "MULTIPOLYGON ((" + path(4000, 0.3, 400, 1, 39510000, 4410000, true) + ", " +
          path(1200, 0.2, 120, 1, 39510500, 4409800, true) + "), (" +
          path(1500, 0.4, 150, 1, 39511500, 4409000, true) + "))",
      "POLYGON (" + path(3000, 0.05, 5, 2, 39510000.3, 4410000.7, true) + ")",
      "LINESTRING " + path(3000, 0.8, 200, 1, 39510000, 4410000, false),
  };
  for (const std::string& wkt : kShapes) {
    for (const PlaneShape shape : {PlaneShape::Square, PlaneShape::Rectangle}) {
      for (const std::int32_t scale : frame::PlaneScales()) {
        for (const bool touching : {false, true}) {
          SCOPED_TRACE(wkt.substr(0, 40) + " 1:" + std::to_string(scale) +
                       (shape == PlaneShape::Square ? " square" : " rect") + (touching ? " touching" : ""));
          const PlaneDivision division{shape, 0, 0};
          auto boundary = std::make_shared<const PlaneBoundary>(PlaneBoundary::FromWkt(wkt));
          PlaneCoverCursor cursor(boundary, division, scale, touching);
          std::vector<PlaneSheet> expected, found;
          for (std::int64_t n = 1; n <= cursor.Grid().Count(); ++n) {
            if (boundary->Meets(cursor.Grid().At(n), touching)) expected.push_back(cursor.Grid().At(n));
          }
          std::int64_t rows_done = 0;
          while (const std::optional<PlaneSheet> sheet = cursor.Next()) {
            found.push_back(*sheet);
            EXPECT_GE(cursor.RowsDone(), rows_done);
            rows_done = cursor.RowsDone();
          }
          EXPECT_EQ(cursor.RowsDone(), cursor.Rows());
          EXPECT_GT(expected.size(), 1u);
          EXPECT_TRUE(found == expected) << found.size() << " sheets, expected " << expected.size();
        }
      }
    }
  }
}

// A point's sheet, and with touching the up to four it lies on.
TEST(PlaneCover, Points) {
  const PlaneDivision division{};
  EXPECT_EQ(Cover(PlaneBoundary::FromWkt("POINT (39500250 4400250)"), division, 500, false),
            std::vector<std::string>{"4400.25-39500.25"});
  EXPECT_EQ(Cover(PlaneBoundary::FromWkt("POINT (39500250 4400250)"), division, 500, true),
            (std::vector<std::string>{"4400.25-39500.00", "4400.25-39500.25", "4400.00-39500.00", "4400.00-39500.25"}));
  // Among other points, one on a corner is in the sheet north-east of it
  // only, also at the north-east corner of the shape's box.
  EXPECT_EQ(Cover(PlaneBoundary::FromWkt("MULTIPOINT ((39500250 4400250), (39500600 4400600))"), division, 500, false),
            (std::vector<std::string>{"4400.50-39500.50", "4400.25-39500.25"}));
  EXPECT_EQ(Cover(PlaneBoundary::FromWkt("MULTIPOINT ((39500250 4400250), (39500100 4400100))"), division, 500, false),
            (std::vector<std::string>{"4400.25-39500.25", "4400.00-39500.00"}));
  // 5e-5 m below the corner is on it; 2e-4 m is not.
  EXPECT_EQ(Cover(PlaneBoundary::FromWkt("POINT (39500249.99995 4400249.99995)"), division, 500, false),
            std::vector<std::string>{"4400.25-39500.25"});
  EXPECT_EQ(Cover(PlaneBoundary::FromWkt("POINT (39500249.9998 4400249.9998)"), division, 500, false),
            std::vector<std::string>{"4400.00-39500.00"});
  EXPECT_THROW(PlaneBoundary::FromWkt("POINT (1e300 0)"), layers::ShapeError);
  EXPECT_THROW(PlaneBoundary::FromWkt("POINT EMPTY"), layers::ShapeError);
}

// Writes a layer of `wkt` (metres of EPSG:4527) transformed to `epsg`.
void WriteBoundary(const std::string& path, const std::string& wkt, int epsg, const char* format = "GPKG") {
  GDALAllRegister();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(format);
  std::unique_ptr<GDALDataset> dataset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  ASSERT_TRUE(dataset);
  OGRSpatialReference zone, target;
  zone.importFromEPSG(4527);
  target.importFromEPSG(epsg);
  zone.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  OGRLayer* layer = dataset->CreateLayer("boundary", &target, wkbPolygon, nullptr);
  ASSERT_NE(layer, nullptr);
  std::unique_ptr<OGRGeometry> geometry = Wkt(wkt);
  const std::unique_ptr<OGRCoordinateTransformation> transform(OGRCreateCoordinateTransformation(&zone, &target));
  ASSERT_EQ(geometry->transform(transform.get()), OGRERR_NONE);
  OGRFeature feature(layer->GetLayerDefn());
  feature.SetGeometry(geometry.get());
  ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
}

// The same boundary in EPSG:4527 and in CGCS2000 degrees (EPSG:4490),
// transformed back by the reader: the vertices come back within 1e-4 m of
// their millimetres, and the covers are the same.
TEST(PlaneCover, TransformedFromDegrees) {
  const ScratchDir dir;
  const std::string wkt = "POLYGON ((39500250 4400250, 39503000 4400250, 39502000 4402750, 39500250 4402000, "
                          "39500250 4400250))";
  WriteBoundary((dir / "zone.gpkg").string(), wkt, 4527);
  WriteBoundary((dir / "degrees.gpkg").string(), wkt, 4490);
  const PlaneDivision division{};
  for (const std::int32_t scale : frame::PlaneScales()) {
    for (const bool touching : {false, true}) {
      SCOPED_TRACE(scale);
      const std::vector<std::string> own =
          Cover(layers::ReadPlaneBoundary(dir / "zone.gpkg", {}, 0), division, scale, touching);
      const std::vector<std::string> from_degrees =
          Cover(layers::ReadPlaneBoundary(dir / "degrees.gpkg", {}, 4527), division, scale, touching);
      EXPECT_EQ(own, Cover(PlaneBoundary::FromWkt(wkt), division, scale, touching));
      EXPECT_EQ(from_degrees, own);
    }
  }
  EXPECT_EQ(layers::ReadPlaneBoundary(dir / "zone.gpkg", {}, 0).Epsg(), 4527);
  try {
    layers::ReadPlaneBoundary(dir / "degrees.gpkg", {}, 0);
    ADD_FAILURE() << "a layer in degrees without a plane CRS";
  } catch (const layers::ShapeError& e) {
    EXPECT_NE(std::string(e.what()).find("give the plane CRS (--crs EPSG:4527)"), std::string::npos) << e.what();
  }
  EXPECT_THROW(layers::ReadPlaneBoundary(dir / "zone.gpkg", {}, 4490), layers::ShapeError);  // not a plane CRS
}

// GeoJSON text names no CRS unless it has a "crs" member, and GDAL then
// takes it as WGS 84 degrees: text in degrees is transformed to the plane
// CRS, text in metres (which cannot be degrees) is taken to be in it.
TEST(PlaneCover, GeoJsonTextWithoutCrs) {
  const ScratchDir dir;
  const std::string wkt = "POLYGON ((39500250 4400250, 39503000 4400250, 39502000 4402750, 39500250 4402000, "
                          "39500250 4400250))";
  const PlaneDivision division{};
  const std::vector<std::string> expected = Cover(PlaneBoundary::FromWkt(wkt), division, 1000, false);
  ASSERT_FALSE(expected.empty());
  const std::string metres =
      R"({"type": "Polygon", "coordinates": [[[39500250, 4400250], [39503000, 4400250], [39502000, 4402750], )"
      R"([39500250, 4402000], [39500250, 4400250]]]})";
  EXPECT_EQ(Cover(layers::ReadPlaneBoundaryGeoJson(metres, {}, 4527), division, 1000, false), expected);
  EXPECT_EQ(layers::ReadPlaneBoundaryGeoJson(metres, {}, 4527).Epsg(), 4527);
  // Without a plane CRS, metres of an unnamed CRS are refused.
  try {
    layers::ReadPlaneBoundaryGeoJson(metres, {}, 0);
    ADD_FAILURE() << "GeoJSON in metres without a plane CRS";
  } catch (const layers::ShapeError& e) {
    EXPECT_NE(std::string(e.what()).find("give the plane CRS"), std::string::npos) << e.what();
  }
  // The same boundary in WGS 84 degrees, without a "crs" member.
  WriteBoundary((dir / "degrees.geojson").string(), wkt, 4326, "GeoJSON");
  std::string degrees = test_files::ReadFile(dir / "degrees.geojson");
  // GDAL names CRS84; RFC 7946 text leaves the member out.
  const std::size_t crs = degrees.find("\"crs\"");
  ASSERT_NE(crs, std::string::npos) << degrees;
  degrees.erase(crs, degrees.find('\n', crs) + 1 - crs);
  EXPECT_EQ(Cover(layers::ReadPlaneBoundaryGeoJson(degrees, {}, 4527), division, 1000, false), expected);
  // A GeoJSON file in metres without a "crs" member, as text and as a file.
  test_files::WriteFile(dir / "metres.geojson", metres);
  EXPECT_EQ(Cover(layers::ReadPlaneBoundary(dir / "metres.geojson", {}, 4527), division, 1000, false), expected);
}

TEST(PlaneLayer, GridAndCoverLayers) {
  const ScratchDir dir;
  const PlaneDivision division{};
  const frame::PlaneSheetGrid grid(division, 500, 4'400'000'000, 4'401'000'000, 39'500'000'000, 39'500'500'000);
  frame::PlaneNumberer numberer{division, 500, frame::PlaneNumbering::RowColumn, grid, ""};
  const std::string path = (dir / "grid.gpkg").string();
  ASSERT_TRUE(layers::SavePlaneGridLayer(grid, numberer, 4527, path));
  GDALAllRegister();
  std::unique_ptr<GDALDataset> dataset(
      GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  ASSERT_TRUE(dataset);
  OGRLayer* layer = dataset->GetLayer(0);
  ASSERT_EQ(layer->GetFeatureCount(), 8);
  const char* code = layer->GetSpatialRef()->GetAuthorityCode(nullptr);
  ASSERT_NE(code, nullptr);
  EXPECT_STREQ(code, "4527");
  std::unique_ptr<OGRFeature> first(layer->GetNextFeature());
  EXPECT_STREQ(first->GetFieldAsString("code"), "A-1");
  EXPECT_EQ(first->GetFieldAsInteger("scale"), 500);
  EXPECT_EQ(first->GetFieldAsDouble("x_min"), 4400750);
  EXPECT_EQ(first->GetFieldAsDouble("y_min"), 39500000);
  EXPECT_EQ(first->GetFieldAsDouble("x_max"), 4401000);
  EXPECT_EQ(first->GetFieldAsDouble("y_max"), 39500250);
  OGREnvelope e;
  first->GetGeometryRef()->getEnvelope(&e);
  EXPECT_EQ(e.MinX, 39500000);
  EXPECT_EQ(e.MaxX, 39500250);
  EXPECT_EQ(e.MinY, 4400750);
  EXPECT_EQ(e.MaxY, 4401000);
  dataset.reset();
  // An existing target stays when the save is refused: the same file again.
  EXPECT_THROW(layers::SavePlaneGridLayer(grid, numberer, 4527, dir / "none" / "x.gpkg"), layers::ShapeError);

  auto boundary = std::make_shared<const PlaneBoundary>(
      PlaneBoundary::FromWkt("POLYGON ((39500100 4400100, 39500600 4400100, 39500100 4400600, 39500100 4400100))"));
  PlaneCoverCursor cursor(boundary, division, 500, false);
  const frame::PlaneNumberer coords{division, 500, frame::PlaneNumbering::Coordinates, {}, ""};
  ASSERT_TRUE(layers::SavePlaneCoverLayer(cursor, coords, dir / "cover.geojson"));
  const std::string text = test_files::ReadFile((dir / "cover.geojson").string());
  EXPECT_NE(text.find("\"code\": \"4400.00-39500.00\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"code\": \"4400.25-39500.25\""), std::string::npos);
  EXPECT_EQ(text.find("4400.50-39500.50"), std::string::npos);  // beyond the hypotenuse
}

}  // namespace
namespace {

// Small shapes at random, on and off the 125 m and 250 m lines: polygons
// (some crossing themselves), pairs of them, lines, points with a polygon,
// and boxes with a hole, against Meets sheet by sheet.
TEST(PlaneCover, RandomShapesAgainstEverySheet) {
  std::mt19937 engine(99);
  const auto random = [&](int n) { return static_cast<int>(engine() % static_cast<unsigned>(n)); };
  const auto coordinate = [&](double base) {
    switch (random(3)) {
      case 0: return base + 125.0 * random(24);
      case 1: return base + 250.0 * random(12);
      default: return base + random(3000000) / 1000.0;
    }
  };
  const auto text = [](double v) { return std::to_string(v); };
  const auto point = [&] { return text(coordinate(39500000)) + " " + text(coordinate(4400000)); };
  const auto ring = [&](int n) {
    const std::string first = point();
    std::string ring_text = "(" + first;
    for (int i = 1; i < n; ++i) ring_text += ", " + point();
    return ring_text + ", " + first + ")";
  };
  const auto box = [&](double x, double y, double w, double h) {
    return "(" + text(x) + " " + text(y) + ", " + text(x + w) + " " + text(y) + ", " + text(x + w) + " " +
           text(y + h) + ", " + text(x) + " " + text(y + h) + ", " + text(x) + " " + text(y) + ")";
  };
  int compared = 0;
  for (int i = 0; i < 150; ++i) {
    std::string wkt;
    switch (i % 5) {
      case 0: wkt = "POLYGON (" + ring(3 + random(6)) + ")"; break;
      case 1: wkt = "MULTIPOLYGON ((" + ring(3 + random(5)) + "), (" + ring(3 + random(5)) + "))"; break;
      case 2: wkt = "LINESTRING (" + point() + ", " + point() + ", " + point() + ")"; break;
      case 3: wkt = "GEOMETRYCOLLECTION (POINT (" + point() + "), POINT (" + point() + "), POLYGON (" + ring(4) + "))"; break;
      default: {
        const double x = 39500000 + 250.0 * random(4), y = 4400000 + 250.0 * random(4);
        wkt = "POLYGON (" + box(x, y, 2000, 2000) + ", " +
              box(x + 125.0 * (1 + random(4)), y + 125.0 * (1 + random(4)), 1000, 750) + ")";
      }
    }
    std::shared_ptr<const PlaneBoundary> boundary;
    try {
      boundary = std::make_shared<const PlaneBoundary>(PlaneBoundary::FromWkt(wkt));
    } catch (const layers::ShapeError&) {
      continue;  // a ring GEOS cannot make valid
    }
    for (const PlaneShape shape : {PlaneShape::Square, PlaneShape::Rectangle}) {
      for (const std::int32_t scale : frame::PlaneScales()) {
        for (const bool touching : {false, true}) {
          PlaneCoverCursor cursor(boundary, PlaneDivision{shape, 0, 0}, scale, touching);
          std::vector<PlaneSheet> expected, found;
          for (std::int64_t n = 1; n <= cursor.Grid().Count(); ++n) {
            if (boundary->Meets(cursor.Grid().At(n), touching)) expected.push_back(cursor.Grid().At(n));
          }
          while (const std::optional<PlaneSheet> sheet = cursor.Next()) found.push_back(*sheet);
          EXPECT_TRUE(found == expected) << wkt << " 1:" << scale << (touching ? " touching" : "");
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 2000);
}

}  // namespace
