#include "layers/cover.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/layers/shape_fixtures.h"
#include "tests/test_files.h"

namespace {

using frame::Sheet;
using frame::SheetGrid;
using frame::Standard;
using layers::Boundary;
using layers::CoverCursor;
using layers::CoverOptions;
using layers::SheetCover;
using layers::ShapeError;
using namespace shape_fixtures;

// 1:100000 sheets of the new standard: 30' x 20'.
constexpr std::int32_t kScale = 100000;
constexpr std::int32_t kW = 30 * 60 * 8;
constexpr std::int32_t kH = 20 * 60 * 8;
// A corner of that grid: 116 E, 40 N (column 232, row 120).
constexpr std::int32_t kC0 = 116 * 2;
constexpr std::int32_t kR0 = 40 * 3;

CoverOptions Options(bool touching = false, std::int32_t scale = kScale, Standard standard = Standard::New) {
  return CoverOptions{scale, standard, touching};
}

// The sheets of columns c1..c2 and rows r1..r2 (inclusive) in the cover's
// order, as the toolkit's grid gives them.
std::vector<std::string> Block(std::int32_t c1, std::int32_t c2, std::int32_t r1, std::int32_t r2,
                               std::int32_t scale = kScale, Standard standard = Standard::New) {
  std::int32_t w = 0, h = 0;
  frame::SheetSize(scale, w, h);
  const SheetGrid grid(scale, standard, c1 * w, (c2 + 1) * w, r1 * h, (r2 + 1) * h);
  std::vector<std::string> codes;
  for (std::int64_t n = 1; n <= grid.Count(); ++n) codes.push_back(frame::SheetCode(grid.At(n)));
  return codes;
}

std::vector<std::string> Without(std::vector<std::string> codes, const std::vector<std::string>& removed) {
  std::erase_if(codes, [&](const std::string& code) { return std::find(removed.begin(), removed.end(), code) != removed.end(); });
  return codes;
}

// A grid corner in degrees: column c, row r of the 1:100000 grid.
double X(std::int32_t c) { return Deg(std::int64_t{c} * kW); }
double Y(std::int32_t r) { return Deg(std::int64_t{r} * kH); }

std::string Rect(double w, double e, double s, double n) {
  return "(" + Xy(w, s) + "," + Xy(e, s) + "," + Xy(e, n) + "," + Xy(w, n) + "," + Xy(w, s) + ")";
}

// ---- polygons on sheet edges ----

TEST(Cover, SquareOnSheetEdgesHoldsItsSheetsAndTouchesTheRingAround) {
  // Three by three sheets exactly.
  const std::string wkt = "POLYGON(" + Rect(X(kC0), X(kC0 + 3), Y(kR0), Y(kR0 + 3)) + ")";
  const auto boundary = std::make_shared<const Boundary>(Boundary::FromWkt(wkt));
  EXPECT_EQ(CoverCodes(boundary, Options()), Block(kC0, kC0 + 2, kR0, kR0 + 2));
  EXPECT_EQ(CoverCodes(boundary, Options(true)), Block(kC0 - 1, kC0 + 3, kR0 - 1, kR0 + 3));
}

TEST(Cover, HoleHoldingWholeSheetsLeavesThemOut) {
  // Six by six sheets with a hole of the middle two by two, on sheet edges.
  const std::string wkt = "POLYGON(" + Rect(X(kC0), X(kC0 + 6), Y(kR0), Y(kR0 + 6)) + "," +
                          Rect(X(kC0 + 2), X(kC0 + 4), Y(kR0 + 2), Y(kR0 + 4)) + ")";
  const auto boundary = std::make_shared<const Boundary>(Boundary::FromWkt(wkt));
  const std::vector<std::string> hole = Block(kC0 + 2, kC0 + 3, kR0 + 2, kR0 + 3);
  EXPECT_EQ(CoverCodes(boundary, Options()), Without(Block(kC0, kC0 + 5, kR0, kR0 + 5), hole));
  // The hole's sheets share the hole's ring: touching.
  EXPECT_EQ(CoverCodes(boundary, Options(true)), Block(kC0 - 1, kC0 + 6, kR0 - 1, kR0 + 6));

  // A hole off the edges that holds two by two whole sheets and parts of the
  // ring of sheets around them: only the whole ones are left out.
  const double m = Deg(kW / 4);
  const std::string off = "POLYGON(" + Rect(X(kC0), X(kC0 + 6), Y(kR0), Y(kR0 + 6)) + "," +
                          Rect(X(kC0 + 2) - m, X(kC0 + 4) + m, Y(kR0 + 2) - m, Y(kR0 + 4) + m) + ")";
  const auto with_margin = std::make_shared<const Boundary>(Boundary::FromWkt(off));
  EXPECT_EQ(CoverCodes(with_margin, Options()), Without(Block(kC0, kC0 + 5, kR0, kR0 + 5), hole));
  // Those sheets are clear of the ring: not even touching.
  EXPECT_EQ(CoverCodes(with_margin, Options(true)), Without(Block(kC0 - 1, kC0 + 6, kR0 - 1, kR0 + 6), hole));
}

TEST(Cover, MultipolygonAcrossAMillionSheetEdgeMatchesTheReference) {
  // Two triangles either side of 114 E (the edge of J49 and J50) and a part
  // across it, at 1:50000.
  const std::string wkt =
      "MULTIPOLYGON(((113.61 39.1,113.97 39.2,113.8 39.7,113.61 39.1)),"
      "((114.05 39.3,114.4 39.35,114.2 39.9,114.05 39.3)),"
      "((113.9 38.5,114.1 38.5,114.1 38.7,113.9 38.7,113.9 38.5)))";
  const auto boundary = std::make_shared<const Boundary>(Boundary::FromWkt(wkt));
  for (bool touching : {false, true}) {
    const CoverOptions options = Options(touching, 50000);
    const std::vector<std::string> codes = CoverCodes(boundary, options);
    EXPECT_EQ(codes, ReferenceCover(wkt, options)) << "touching " << touching;
    const auto j49 = std::count_if(codes.begin(), codes.end(), [](const std::string& c) { return c.starts_with("J49"); });
    const auto j50 = std::count_if(codes.begin(), codes.end(), [](const std::string& c) { return c.starts_with("J50"); });
    EXPECT_GT(j49, 0);
    EXPECT_GT(j50, 0);
    EXPECT_EQ(j49 + j50, static_cast<std::ptrdiff_t>(codes.size()));
  }
}

TEST(Cover, OverlappingPolygonsCountOnce) {
  // Even-odd alone would drop the overlap of two squares.
  const std::string wkt = "GEOMETRYCOLLECTION(POLYGON(" + Rect(X(kC0), X(kC0 + 2), Y(kR0), Y(kR0 + 2)) + "),POLYGON(" +
                          Rect(X(kC0 + 1), X(kC0 + 3), Y(kR0 + 1), Y(kR0 + 3)) + "))";
  const auto boundary = std::make_shared<const Boundary>(Boundary::FromWkt(wkt));
  EXPECT_EQ(CoverCodes(boundary, Options()),
            Without(Block(kC0, kC0 + 2, kR0, kR0 + 2), {frame::SheetCode(Sheet{Standard::New, kScale, kC0 + 2, kR0}),
                                                        frame::SheetCode(Sheet{Standard::New, kScale, kC0, kR0 + 2})}));
}

// ---- lines and points ----

TEST(Cover, LinesAlongSheetEdgesBelongToTheSheetNorthOrEastOfThem) {
  struct Case {
    const char* name;
    std::string wkt;
    std::vector<std::string> plain, touching;
  };
  const Case cases[] = {
      {"along a row edge", "LINESTRING(" + Xy(X(kC0), Y(kR0 + 1)) + "," + Xy(X(kC0 + 2), Y(kR0 + 1)) + ")",
       Block(kC0, kC0 + 1, kR0 + 1, kR0 + 1), Block(kC0 - 1, kC0 + 2, kR0, kR0 + 1)},
      {"along a column edge", "LINESTRING(" + Xy(X(kC0 + 1), Y(kR0)) + "," + Xy(X(kC0 + 1), Y(kR0 + 2)) + ")",
       Block(kC0 + 1, kC0 + 1, kR0, kR0 + 1), Block(kC0, kC0 + 1, kR0 - 1, kR0 + 2)},
      {"through a sheet, ending on edges",
       "LINESTRING(" + Xy(X(kC0), Y(kR0) + Deg(kH / 2)) + "," + Xy(X(kC0 + 1), Y(kR0) + Deg(kH / 2)) + ")",
       Block(kC0, kC0, kR0, kR0), Block(kC0 - 1, kC0 + 1, kR0, kR0)},
  };
  for (const Case& c : cases) {
    const auto boundary = std::make_shared<const Boundary>(Boundary::FromWkt(c.wkt));
    EXPECT_EQ(CoverCodes(boundary, Options()), c.plain) << c.name;
    EXPECT_EQ(CoverCodes(boundary, Options(true)), c.touching) << c.name;
  }
  // Through the corner of four 1:1,000,000 sheets (120 E, 44 N; every
  // coordinate a whole degree, so the line meets the corner exactly): the
  // two sheets it crosses, and the two it only touches at the corner.
  const auto diagonal = std::make_shared<const Boundary>(Boundary::FromWkt("LINESTRING(117 42,123 46)"));
  const auto million = [](std::int32_t c, std::int32_t r) {
    return frame::SheetCode(Sheet{Standard::New, 1000000, c, r});
  };
  EXPECT_EQ(CoverCodes(diagonal, Options(false, 1000000)), (std::vector<std::string>{million(19, 10), million(20, 11)}));
  EXPECT_EQ(CoverCodes(diagonal, Options(true, 1000000)), Block(19, 20, 10, 11, 1000000));
  // The same line as a ring edge: the triangle's interior meets K50, L51 and
  // the sheet beside the corner on its side.
  const std::string triangle = "POLYGON((117 42,123 46,117 46,117 42))";
  EXPECT_EQ(CoverCodes(std::make_shared<const Boundary>(Boundary::FromWkt(triangle)), Options(false, 1000000)),
            (std::vector<std::string>{million(19, 10), million(19, 11), million(20, 11)}));
}

TEST(Cover, PointsOnEdgesAndCorners) {
  const auto code = [](std::int32_t c, std::int32_t r) { return frame::SheetCode(Sheet{Standard::New, kScale, c, r}); };
  struct Case {
    const char* name;
    double x, y;
    std::vector<std::string> plain, touching;
  };
  const std::int32_t last_c = 180 * 2 - 1, last_r = 88 * 3 - 1;
  const Case cases[] = {
      {"inside", X(kC0) + Deg(kW / 3), Y(kR0) + Deg(kH / 3), {code(kC0, kR0)}, {code(kC0, kR0)}},
      {"on a corner", X(kC0), Y(kR0), {code(kC0, kR0)}, Block(kC0 - 1, kC0, kR0 - 1, kR0)},
      {"on a west edge", X(kC0), Y(kR0) + Deg(kH / 2), {code(kC0, kR0)}, Block(kC0 - 1, kC0, kR0, kR0)},
      {"on a south edge", X(kC0) + Deg(kW / 2), Y(kR0), {code(kC0, kR0)}, Block(kC0, kC0, kR0 - 1, kR0)},
      {"on the series' north-east corner", 180, 88, {code(last_c, last_r)}, {code(last_c, last_r)}},
      {"on the series' south-west corner", 0, 0, {code(0, 0)}, {code(0, 0)}},
      // Read by the toolkit's rule: within 1e-9 degree of an edge is on it.
      {"1e-10 west of the series", -1e-10, Y(kR0) + Deg(kH / 2), {code(0, kR0)}, {code(0, kR0)}},
      {"1e-10 east of the series", 180 + 1e-10, 40, {code(last_c, kR0)}, Block(last_c, last_c, kR0 - 1, kR0)},
      {"1e-10 below a corner", X(kC0) - 1e-10, Y(kR0) - 1e-10, {code(kC0, kR0)}, Block(kC0 - 1, kC0, kR0 - 1, kR0)},
      {"2e-9 below a corner", X(kC0) - 2e-9, Y(kR0) - 2e-9, {code(kC0 - 1, kR0 - 1)}, {code(kC0 - 1, kR0 - 1)}},
      // Outside: refused, on every side alike.
      {"west of the series", -0.5, 40, {}, {}},
      {"2e-9 west of the series", -2e-9, 40, {}, {}},
      {"south of the series", 116, -0.00001, {}, {}},
      {"north of the series", 116, 88.01, {}, {}},
      {"2e-9 north of the series", 116, 88 + 2e-9, {}, {}},
      {"east of the series", 180.00003, 40, {}, {}},
  };
  for (const Case& c : cases) {
    const auto boundary = std::make_shared<const Boundary>(Boundary::FromWkt("POINT(" + Xy(c.x, c.y) + ")"));
    if (c.plain.empty()) {
      EXPECT_THROW(CoverCodes(boundary, Options()), ShapeError) << c.name;
    } else {
      EXPECT_EQ(CoverCodes(boundary, Options()), c.plain) << c.name;
      EXPECT_EQ(CoverCodes(boundary, Options(true)), c.touching) << c.name;
    }
    for (bool touching : {false, true}) {
      std::array<Sheet, 4> found;
      const std::size_t n = layers::SheetsOfPoint(c.x, c.y, Options(touching), found);
      std::vector<std::string> codes;
      for (std::size_t i = 0; i < n; ++i) codes.push_back(frame::SheetCode(found[i]));
      EXPECT_EQ(codes, touching ? c.touching : c.plain) << c.name << " SheetsOfPoint";
    }
    // The point rule is the toolkit's.
    if (!c.plain.empty()) {
      const auto point = frame::SeriesPoint(c.x, c.y);
      ASSERT_TRUE(point) << c.name;
      const auto sheet = frame::SheetAt(kScale, Standard::New, point->longitude, point->latitude);
      ASSERT_TRUE(sheet) << c.name;
      EXPECT_EQ(frame::SheetCode(*sheet), c.plain[0]) << c.name;
    }
  }
}

// ---- against the brute-force reference ----

// A star-shaped polygon of `n` vertices around (cx, cy), some vertices moved
// onto sheet edges and corners of `scale`, with a hole when `hole`.
std::string RandomPolygon(std::mt19937& random, double cx, double cy, double radius, int n, std::int32_t scale,
                          bool hole) {
  std::int32_t w = 0, h = 0;
  frame::SheetSize(scale, w, h);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto snap = [&](double v, std::int32_t size) {
    return Deg(static_cast<std::int64_t>(std::llround(v * 28800 / size)) * size);
  };
  const auto ring = [&](double r0, int count, bool reverse) {
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < count; ++i) {
      const double angle = 2 * M_PI * (reverse ? count - i : i) / count;
      const double r = r0 * (0.5 + 0.5 * unit(random));
      double x = cx + r * std::cos(angle), y = cy + r * std::sin(angle) * 0.8;
      const double roll = unit(random);
      if (roll < 0.15) x = snap(x, w);
      else if (roll < 0.3) y = snap(y, h);
      else if (roll < 0.4) {
        x = snap(x, w);
        y = snap(y, h);
      }
      points.emplace_back(x, y);
    }
    std::string text = "(";
    for (const auto& [x, y] : points) text += Xy(x, y) + ",";
    return text + Xy(points[0].first, points[0].second) + ")";
  };
  std::string wkt = "POLYGON(" + ring(radius, n, false);
  if (hole) wkt += "," + ring(radius * 0.2, 7, true);
  return wkt + ")";
}

TEST(Cover, RandomPolygonsMatchTheBruteForceReference) {
  std::mt19937 random(20261222);
  struct Scale {
    std::int32_t scale;
    Standard standard;
    double radius;
  };
  const Scale scales[] = {{50000, Standard::New, 0.6}, {10000, Standard::Old, 0.25}, {2000, Standard::New, 0.03},
                          {500, Standard::New, 0.01}};
  for (const Scale& s : scales) {
    for (int i = 0; i < 12; ++i) {
      const std::string wkt = RandomPolygon(random, 100.37 + i, 30.21 + i * 0.5, s.radius, 40, s.scale, i % 3 == 0);
      std::shared_ptr<const Boundary> boundary;
      try {
        boundary = std::make_shared<const Boundary>(Boundary::FromWkt(wkt));
      } catch (const ShapeError& e) {
        FAIL() << e.what() << "\n" << wkt;
      }
      for (bool touching : {false, true}) {
        const CoverOptions options{s.scale, s.standard, touching};
        // The reference tests the merged (valid) polygon as the cover does.
        EXPECT_EQ(Difference(CoverCodes(boundary, options), ReferenceCover(wkt, options)), "")
            << "1:" << s.scale << " touching " << touching << "\n" << wkt;
      }
    }
  }
}

TEST(Cover, SelfCrossingRingsGiveTheirEvenOddArea) {
  // Rings of random vertices, crossing themselves everywhere, some vertices
  // on sheet edges: the cover's own sweep against GEOS's repair of them.
  std::mt19937 random(1913);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 30; ++i) {
    const int n = 5 + i;
    std::string wkt = "POLYGON((";
    std::string first;
    for (int k = 0; k < n; ++k) {
      double x = X(kC0) + unit(random) * Deg(kW) * 4, y = Y(kR0) + unit(random) * Deg(kH) * 4;
      if (k % 4 == 1) x = X(kC0 + static_cast<std::int32_t>(unit(random) * 4));
      if (k % 5 == 2) y = Y(kR0 + static_cast<std::int32_t>(unit(random) * 4));
      const std::string point = Xy(x, y);
      if (k == 0) first = point;
      wkt += point + ",";
    }
    wkt += first + "))";
    const auto boundary = std::make_shared<const Boundary>(Boundary::FromWkt(wkt));
    for (bool touching : {false, true}) {
      EXPECT_EQ(Difference(CoverCodes(boundary, Options(touching)), ReferenceCover(wkt, Options(touching))), "")
          << "touching " << touching << "\n" << wkt;
    }
  }
}

TEST(Cover, SpikesAndRingsDrawnTwiceHoldNoArea) {
  // A square of one sheet with a spike out into the sheet east of it and
  // back along itself; a triangle whose ring runs round twice; a polygon
  // folded flat.
  const double m = Deg(kH / 2);
  const std::string spike = "POLYGON((" + Xy(X(kC0), Y(kR0)) + "," + Xy(X(kC0 + 1), Y(kR0)) + "," +
                            Xy(X(kC0 + 1), Y(kR0) + m) + "," + Xy(X(kC0 + 1) + Deg(kW / 2), Y(kR0) + m) + "," +
                            Xy(X(kC0 + 1), Y(kR0) + m) + "," + Xy(X(kC0 + 1), Y(kR0 + 1)) + "," +
                            Xy(X(kC0), Y(kR0 + 1)) + "," + Xy(X(kC0), Y(kR0)) + "))";
  EXPECT_EQ(CoverCodes(std::make_shared<const Boundary>(Boundary::FromWkt(spike)), Options()),
            Block(kC0, kC0, kR0, kR0));
  const std::string a = Xy(X(kC0) + 0.01, Y(kR0) + 0.01), b = Xy(X(kC0 + 2) - 0.01, Y(kR0) + 0.01),
                    c = Xy(X(kC0 + 1), Y(kR0 + 2) - 0.01);
  const std::string twice = "POLYGON((" + a + "," + b + "," + c + "," + a + "," + b + "," + c + "," + a + "))";
  EXPECT_EQ(CoverCodes(std::make_shared<const Boundary>(Boundary::FromWkt(twice)), Options()),
            std::vector<std::string>{});
  const std::string flat = "POLYGON((" + a + "," + b + "," + a + "))";
  EXPECT_EQ(CoverCodes(std::make_shared<const Boundary>(Boundary::FromWkt(flat)), Options()),
            std::vector<std::string>{});
}

// Random lines, some vertices on sheet edges and some pieces along them,
// against GEOS: with `touching` the sheets the line intersects; without, the
// sheets where the line's part inside the sheet is longer than its part on
// the sheet's north and east edges (which belong to the sheets beyond).
std::vector<std::string> ReferenceLineCover(const std::string& wkt, const CoverOptions& options) {
  const std::unique_ptr<OGRGeometry> line = GeometryFromWkt(wkt);
  SnapToUnits(*line);
  OGREnvelope box;
  line->getEnvelope(&box);
  std::int32_t w = 0, h = 0;
  frame::SheetSize(options.scale, w, h);
  const auto units = [](double degrees) { return static_cast<std::int32_t>(degrees * 28800); };
  const SheetGrid grid(options.scale, options.standard, units(box.MinX) - w, units(box.MaxX) + w,
                       units(box.MinY) - h, units(box.MaxY) + h);
  std::vector<std::string> codes;
  for (std::int64_t n = 1; n <= grid.Count(); ++n) {
    const Sheet sheet = grid.At(n);
    const double west = Deg(sheet.West()), east = Deg(sheet.East()), south = Deg(sheet.South()),
                 north = Deg(sheet.North());
    const std::unique_ptr<OGRGeometry> cell = GeometryFromWkt("POLYGON((" + Xy(west, south) + "," + Xy(east, south) +
                                                              "," + Xy(east, north) + "," + Xy(west, north) + "," +
                                                              Xy(west, south) + "))");
    if (!cell->Intersects(line.get())) continue;
    bool in = options.touching;
    if (!in) {
      const std::unique_ptr<OGRGeometry> inside(cell->Intersection(line.get()));
      const std::unique_ptr<OGRGeometry> far_edges(GeometryFromWkt(
          "LINESTRING(" + Xy(west, north) + "," + Xy(east, north) + "," + Xy(east, south) + ")"));
      const std::unique_ptr<OGRGeometry> on_edges(inside->Intersection(far_edges.get()));
      const auto length = [](const OGRGeometry* g) {
        const OGRwkbGeometryType type = wkbFlatten(g->getGeometryType());
        if (type == wkbLineString) return g->toLineString()->get_Length();
        if (type == wkbMultiLineString) return g->toMultiLineString()->get_Length();
        if (type == wkbGeometryCollection) return g->toGeometryCollection()->get_Length();
        return 0.0;
      };
      in = length(inside.get()) - length(on_edges.get()) > 1e-12;
    }
    if (in) codes.push_back(frame::SheetCode(sheet));
  }
  return codes;
}

TEST(Cover, RandomLinesMatchTheReference) {
  std::mt19937 random(1222);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const std::int32_t scale = 10000;
  const double w = Deg(1800), h = Deg(1200);
  for (int i = 0; i < 20; ++i) {
    double x = 112.1 + i * 0.3, y = 32.1 + i * 0.2;
    std::string wkt = "LINESTRING(";
    for (int k = 0; k < 30; ++k) {
      const double roll = unit(random);
      // Onto a column edge, a row edge or a corner (two in a row run along
      // the edge), or a step of up to three sheets.
      if (roll < 0.15) {
        x = Deg(static_cast<std::int64_t>(std::llround(x / w)) * 1800);
      } else if (roll < 0.3) {
        y = Deg(static_cast<std::int64_t>(std::llround(y / h)) * 1200);
      } else if (roll < 0.4) {
        x = Deg(static_cast<std::int64_t>(std::llround(x / w)) * 1800);
        y = Deg(static_cast<std::int64_t>(std::llround(y / h)) * 1200);
      } else {
        x += (unit(random) - 0.4) * 3 * w;
        y += (unit(random) - 0.4) * 3 * h;
      }
      wkt += (k == 0 ? "" : ",") + Xy(x, y);
    }
    wkt += ")";
    const auto boundary = std::make_shared<const Boundary>(Boundary::FromWkt(wkt));
    for (bool touching : {false, true}) {
      const CoverOptions options{scale, Standard::New, touching};
      EXPECT_EQ(Difference(CoverCodes(boundary, options), ReferenceLineCover(wkt, options)), "")
          << "touching " << touching << "\n" << wkt;
    }
  }
}

// ---- the cover kept as runs ----

TEST(Cover, SheetCoverGivesTheCursorsSheetsByRunningNumber) {
  const std::string wkt = "POLYGON(" + Rect(X(kC0), X(kC0 + 6), Y(kR0), Y(kR0 + 6)) + "," +
                          Rect(X(kC0 + 2), X(kC0 + 4), Y(kR0 + 2), Y(kR0 + 4)) + ")";
  const auto boundary = std::make_shared<const Boundary>(Boundary::FromWkt(wkt));
  const SheetCover cover(boundary, Options());
  const std::vector<std::string> codes = CoverCodes(boundary, Options());
  ASSERT_EQ(cover.Count(), static_cast<std::int64_t>(codes.size()));
  EXPECT_TRUE(cover.Complete());
  for (std::int64_t n = 1; n <= cover.Count(); ++n) {
    const Sheet sheet = cover.At(n);
    EXPECT_EQ(frame::SheetCode(sheet), codes[static_cast<std::size_t>(n - 1)]);
    EXPECT_EQ(cover.IndexOf(sheet), n);
  }
  EXPECT_EQ(cover.IndexOf(Sheet{Standard::New, kScale, kC0 + 2, kR0 + 2}), 0) << "a sheet of the hole";
  EXPECT_EQ(cover.IndexOf(Sheet{Standard::New, 50000, kC0, kR0}), 0) << "another scale";
  EXPECT_THROW(cover.At(0), std::out_of_range);
  EXPECT_THROW(cover.At(cover.Count() + 1), std::out_of_range);
  EXPECT_EQ(layers::CountCover(boundary, Options()), cover.Count());
  // Runs: the two columns beside the hole are split in two.
  EXPECT_EQ(cover.Runs().size(), 8u);
}

TEST(Cover, ProgressCanStopASheetCover) {
  class StopAtOnce : public Progress {
   public:
    bool Report(std::uint64_t, std::uint64_t) override { return false; }
  } stop;
  // 1:500 over 2 degrees: 768 columns, enough for a report.
  const auto boundary = std::make_shared<const Boundary>(Boundary::FromWkt("LINESTRING(116 40,118 40.001)"));
  const SheetCover cover(boundary, Options(false, 500), &stop);
  EXPECT_FALSE(cover.Complete());
  EXPECT_LT(cover.Count(), layers::CountCover(boundary, Options(false, 500)));
}

TEST(Cover, RefusesWhatItCannotCover) {
  EXPECT_THROW(layers::CheckCoverScale(2000, Standard::Old), ShapeError);
  EXPECT_THROW(layers::CheckCoverScale(20000, Standard::New), ShapeError);
  try {
    layers::CheckCoverScale(2000, Standard::Old);
  } catch (const ShapeError& e) {
    EXPECT_STREQ(e.what(), "1:2000 is not a scale of the old standard; its scales are 1000000, 500000, 250000, "
                           "100000, 50000, 25000, 10000, 5000");
  }
  EXPECT_THROW(Boundary::FromWkt("POLYGON((1 2, 3"), ShapeError);
  EXPECT_THROW(Boundary::FromWkt("POLYGON EMPTY"), ShapeError);
  EXPECT_THROW(Boundary::FromWkt("GEOMETRYCOLLECTION(POINT EMPTY)"), ShapeError);
  const unsigned char junk[] = {1, 2, 3};
  EXPECT_THROW(Boundary::FromWkb(junk), ShapeError);
  // A shape wholly outside the series is refused, on every side alike, and
  // so is one that meets it only along its edge.
  for (const char* wkt : {"POLYGON((-10 -10,-5 -10,-5 -5,-10 -10))", "POLYGON((-10 40,-5 40,-5 41,-10 40))",
                          "POLYGON((181 40,185 40,185 41,181 40))", "POLYGON((116 89,117 89,117 90,116 89))",
                          "POLYGON((116 -5,117 -5,117 -1,116 -5))", "POLYGON((-1 40,0 40,0 41,-1 40))",
                          "LINESTRING(116 88.5,117 89)", "POINT(1e308 1e308)",
                          "POLYGON((1e308 1e308,-1e308 1e308,1e308 1e300,1e308 1e308))"}) {
    const auto outside = std::make_shared<const Boundary>(Boundary::FromWkt(wkt));
    try {
      layers::CountCover(outside, Options());
      ADD_FAILURE() << wkt << " answered";
    } catch (const ShapeError& e) {
      EXPECT_NE(std::string(e.what()).find("wholly outside the series"), std::string::npos) << e.what();
    }
  }
  // NaN and infinite coordinates are named as such.
  OGRLineString infinite;
  infinite.addPoint(116, 40);
  infinite.addPoint(INFINITY, 40);
  try {
    Boundary::FromGeometry(infinite);
    ADD_FAILURE() << "infinity read";
  } catch (const ShapeError& e) {
    EXPECT_NE(std::string(e.what()).find("not a finite number"), std::string::npos) << e.what();
  }
  const OGRPoint nan_point(NAN, NAN);
  try {
    Boundary::FromGeometry(nan_point);
    ADD_FAILURE() << "NaN read";
  } catch (const ShapeError& e) {
    EXPECT_NE(std::string(e.what()).find("NaN"), std::string::npos) << e.what();
  }
}

TEST(Cover, PartsOutsideAndHugeVerticesAreClippedExactly) {
  // Each shape reaches far outside the series, with vertices up to 1e308;
  // inside it is the same as the shape clipped by hand.
  struct Case {
    std::string huge, clipped;
  };
  const double e = X(kC0 + 1), n = Y(kR0 + 1);
  const Case cases[] = {
      // y = x, from -1e308 to 1e308: the sheets along the diagonal.
      {"LINESTRING(-1e308 -1e308,1e308 1e308)", "LINESTRING(0 0,88 88)"},
      {"LINESTRING(-1e308 " + Xy(0, n).substr(2) + "," + Xy(e, n) + ")", "LINESTRING(0 " + Xy(0, n).substr(2) + "," + Xy(e, n) + ")"},
      // A triangle west of 0 whose east corner is inside.
      {"POLYGON((-1e300 " + std::to_string(40) + ",-1e300 41,1 40.5,-1e300 40))", ""},
      {"POLYGON((-3 -3,1e308 -3,1e308 1e308,-3 1e308,-3 -3))", "POLYGON((0 0,180 0,180 88,0 88,0 0))"},
  };
  for (const Case& c : cases) {
    const auto huge = std::make_shared<const Boundary>(Boundary::FromWkt(c.huge));
    const std::int64_t count = layers::CountCover(huge, Options(false, 1000000));
    if (c.clipped.empty()) {
      EXPECT_GT(count, 0) << c.huge;
      continue;
    }
    const auto clipped = std::make_shared<const Boundary>(Boundary::FromWkt(c.clipped));
    for (const std::int32_t scale : {1000000, 100000}) {
      for (bool touching : {false, true}) {
        if (scale == 100000 && c.clipped.starts_with("POLYGON")) continue;  // 63,360 sheets: the count will do
        EXPECT_EQ(CoverCodes(huge, Options(touching, scale)), CoverCodes(clipped, Options(touching, scale)))
            << c.huge << " 1:" << scale << " touching " << touching;
      }
    }
    EXPECT_EQ(layers::CountCover(huge, Options(false, 100000)), layers::CountCover(clipped, Options(false, 100000)));
  }
}

TEST(Cover, WkbAndWktGiveTheSameCover) {
  OGRGeometry* geometry = nullptr;
  const std::string wkt = "POLYGON((116.1 40.1,116.9 40.2,116.5 40.8,116.1 40.1))";
  ASSERT_EQ(OGRGeometryFactory::createFromWkt(wkt.c_str(), nullptr, &geometry), OGRERR_NONE);
  std::vector<unsigned char> wkb(static_cast<std::size_t>(geometry->WkbSize()));
  geometry->exportToWkb(wkbNDR, wkb.data());
  OGRGeometryFactory::destroyGeometry(geometry);
  EXPECT_EQ(CoverCodes(std::make_shared<const Boundary>(Boundary::FromWkb(wkb)), Options(false, 10000)),
            CoverCodes(std::make_shared<const Boundary>(Boundary::FromWkt(wkt)), Options(false, 10000)));
}

}  // namespace
