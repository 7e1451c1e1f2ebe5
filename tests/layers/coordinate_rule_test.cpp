// The cover reads every vertex by the toolkit's coordinate rule and then
// decides exactly: checked against an exact reference in units, on
// triangles through sheet corners and on sheets given as perturbed or
// reprojected polygons.
#include <gtest/gtest.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "frame/coordinates.h"
#include "frame/sheet.h"
#include "layers/cover.h"
#include "tests/layers/shape_fixtures.h"
#include "tests/test_files.h"

namespace {

using frame::Sheet;
using frame::Standard;
using layers::Boundary;
using layers::CoverOptions;
using namespace shape_fixtures;

using Wide = __int128;
struct P {
  std::int64_t x, y;
};

// The exact reference for a convex polygon in units (counter-clockwise):
// a sheet is in when the interiors meet (touching: when the closed sets
// meet). Two convex sets' interiors meet exactly when no axis of either
// separates them, their projections overlapping by more than a point; the
// axes are the sheet's and the polygon's edge normals.
bool Meets(const std::vector<P>& polygon, std::int64_t west, std::int64_t east, std::int64_t south,
           std::int64_t north, bool touching) {
  const std::array<P, 4> box{{{west, south}, {east, south}, {east, north}, {west, north}}};
  const auto separated = [&](Wide nx, Wide ny) {
    Wide a_min = 0, a_max = 0, b_min = 0, b_max = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
      const Wide v = nx * polygon[i].x + ny * polygon[i].y;
      a_min = i == 0 ? v : std::min(a_min, v);
      a_max = i == 0 ? v : std::max(a_max, v);
    }
    for (std::size_t i = 0; i < box.size(); ++i) {
      const Wide v = nx * box[i].x + ny * box[i].y;
      b_min = i == 0 ? v : std::min(b_min, v);
      b_max = i == 0 ? v : std::max(b_max, v);
    }
    return touching ? (a_max < b_min || b_max < a_min) : (a_max <= b_min || b_max <= a_min);
  };
  if (separated(1, 0) || separated(0, 1)) return false;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const P& a = polygon[i];
    const P& b = polygon[(i + 1) % polygon.size()];
    if (separated(Wide{b.y} - a.y, Wide{a.x} - b.x)) return false;
  }
  return true;
}

std::vector<std::string> ExactCover(const std::vector<P>& polygon, const CoverOptions& options) {
  std::int32_t w = 0, h = 0;
  frame::SheetSize(options.scale, w, h);
  std::int64_t x0 = polygon[0].x, x1 = x0, y0 = polygon[0].y, y1 = y0;
  for (const P& p : polygon) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  const frame::SheetGrid grid(options.scale, options.standard, static_cast<std::int32_t>(x0 - w),
                              static_cast<std::int32_t>(x1 + w), static_cast<std::int32_t>(y0 - h),
                              static_cast<std::int32_t>(y1 + h));
  std::vector<std::string> codes;
  for (std::int64_t n = 1; n <= grid.Count(); ++n) {
    const Sheet s = grid.At(n);
    if (Meets(polygon, s.West(), s.East(), s.South(), s.North(), options.touching)) codes.push_back(frame::SheetCode(s));
  }
  return codes;
}

std::string PolygonWkt(const std::vector<std::pair<double, double>>& points) {
  std::string wkt = "POLYGON((";
  for (const auto& [x, y] : points) wkt += Xy(x, y) + ",";
  return wkt + Xy(points[0].first, points[0].second) + "))";
}

// The units the rule gives a double.
std::int64_t Rule(double degrees) {
  std::int64_t units = 0;
  EXPECT_TRUE(frame::DegreesToUnits(degrees, units));
  return units;
}

struct ScaleOf {
  std::int32_t scale;
  Standard standard;
};
const ScaleOf kScales[] = {{1000000, Standard::New}, {500000, Standard::New}, {250000, Standard::New},
                           {100000, Standard::New},  {50000, Standard::New},  {25000, Standard::New},
                           {10000, Standard::New},   {5000, Standard::New},   {2000, Standard::New},
                           {1000, Standard::New},    {500, Standard::New},    {5000, Standard::Old}};

TEST(CoordinateRule, TrianglesThroughSheetCornersMatchTheExactReference) {
  // Four triangles whose long side runs through the corner of two by two
  // sheets, at eight places of every scale, their corners given as the
  // doubles nearest the degrees (40 + 1/24 is 40.041666666666664), exactly,
  // 1e-10 degree off (the rule puts them back) and, for the reference, in
  // units.
  std::mt19937 random(20261225);
  for (const ScaleOf& s : kScales) {
    std::int32_t w = 0, h = 0;
    frame::SheetSize(s.scale, w, h);
    std::uniform_int_distribution<std::int32_t> column(100 * 28800 / w, 120 * 28800 / w);
    std::uniform_int_distribution<std::int32_t> row(20 * 28800 / h, 45 * 28800 / h);
    for (int place = 0; place < 8; ++place) {
      const std::int64_t x = std::int64_t{column(random)} * w, y = std::int64_t{row(random)} * h;
      // Counter-clockwise, in units: each has its hypotenuse through (x + w, y + h).
      const std::vector<std::vector<P>> triangles = {
          {{x, y}, {x + 2 * w, y + 2 * h}, {x, y + 2 * h}},
          {{x, y}, {x + 2 * w, y}, {x + 2 * w, y + 2 * h}},
          {{x + 2 * w, y}, {x + 2 * w, y + 2 * h}, {x, y + 2 * h}},
          {{x, y}, {x + 2 * w, y}, {x, y + 2 * h}},
      };
      for (const std::vector<P>& triangle : triangles) {
        for (const double off : {0.0, 1e-10, -1e-10}) {
          std::vector<std::pair<double, double>> degrees;
          for (const P& p : triangle) degrees.emplace_back(Deg(p.x) + off, Deg(p.y) - off);
          for (std::size_t k = 0; k < triangle.size(); ++k) {  // every corner reads as its unit
            ASSERT_EQ(Rule(degrees[k].first), triangle[k].x);
            ASSERT_EQ(Rule(degrees[k].second), triangle[k].y);
          }
          const std::string wkt = PolygonWkt(degrees);
          const auto boundary = std::make_shared<const Boundary>(Boundary::FromWkt(wkt));
          for (const bool touching : {false, true}) {
            const CoverOptions options{s.scale, s.standard, touching};
            EXPECT_EQ(Difference(CoverCodes(boundary, options), ExactCover(triangle, options)), "")
                << "1:" << s.scale << " touching " << touching << " off " << off << "\n" << wkt;
          }
        }
      }
    }
  }
}

TEST(CoordinateRule, TheIssuesTriangleAtOneTo5000) {
  // 116 40, 116.0625 40.041666666666664, 116 40.041666666666664 meets
  // K50H192066 only at its corner (116.03125, 40.020833...).
  const auto boundary = std::make_shared<const Boundary>(
      Boundary::FromWkt("POLYGON((116 40,116.0625 40.041666666666664,116 40.041666666666664,116 40))"));
  const std::vector<std::string> plain = CoverCodes(boundary, CoverOptions{5000, Standard::New, false});
  EXPECT_EQ(plain, (std::vector<std::string>{"K50H192065", "K50H191065", "K50H191066"}));
  const std::vector<std::string> touching = CoverCodes(boundary, CoverOptions{5000, Standard::New, true});
  EXPECT_NE(std::find(touching.begin(), touching.end(), "K50H192066"), touching.end());
}

// A sheet's polygon, each corner moved by up to 1e-10 degree (and more
// points on its edges), covers that sheet and no other, touching off.
std::vector<std::pair<double, double>> PerturbedSheet(const Sheet& sheet, std::mt19937& random) {
  std::uniform_real_distribution<double> off(-1e-10, 1e-10);
  const double w = Deg(sheet.West()), e = Deg(sheet.East()), s = Deg(sheet.South()), n = Deg(sheet.North());
  return {{w + off(random), s + off(random)},       {(w + e) / 2 + off(random), s + off(random)},
          {e + off(random), s + off(random)},       {e + off(random), (s + n) / 2 + off(random)},
          {e + off(random), n + off(random)},       {w + off(random), n + off(random)}};
}

TEST(CoordinateRule, PerturbedSheetsCoverExactlyThemselves) {
  std::mt19937 random(1225);
  for (const ScaleOf& s : kScales) {
    std::int32_t w = 0, h = 0;
    frame::SheetSize(s.scale, w, h);
    std::uniform_int_distribution<std::int32_t> column(0, frame::kSeriesEast / w - 1);
    std::uniform_int_distribution<std::int32_t> row(0, frame::kSeriesNorth / h - 1);
    for (int i = 0; i < 40; ++i) {
      const Sheet sheet{s.standard, s.scale, column(random), row(random)};
      const std::string wkt = PolygonWkt(PerturbedSheet(sheet, random));
      const auto boundary = std::make_shared<const Boundary>(Boundary::FromWkt(wkt));
      EXPECT_EQ(CoverCodes(boundary, CoverOptions{s.scale, s.standard, false}),
                std::vector<std::string>{frame::SheetCode(sheet)})
          << wkt;
    }
  }
}

TEST(CoordinateRule, SheetsThroughAGaussKruegerZoneAndBackCoverExactlyThemselves) {
  // Sheets of zone 39 (115.5 to 118.5 E) of every scale, written in
  // EPSG:4527 as a projection moves them, read back through the cover's own
  // transformation: each covers itself alone, and a whole 1:5000 block of
  // them covers the block.
  test_files::ScratchDir dir;
  std::mt19937 random(4527);
  std::vector<std::string> wkts, expected;
  for (const ScaleOf& s : kScales) {
    std::int32_t w = 0, h = 0;
    frame::SheetSize(s.scale, w, h);
    // (A 1:1,000,000 sheet is wider than the zone: the one over it.)
    std::uniform_int_distribution<std::int32_t> column(116 * 28800 / w, std::max(116 * 28800 / w, 118 * 28800 / w - 1));
    std::uniform_int_distribution<std::int32_t> row(30 * 28800 / h, 45 * 28800 / h);
    for (int i = 0; i < 10; ++i) {
      const Sheet sheet{s.standard, s.scale, column(random), row(random)};
      const std::string wkt = PolygonWkt(PerturbedSheet(sheet, random));
      const std::filesystem::path file = dir / ("sheet" + std::to_string(wkts.size()) + ".gpkg");
      WriteLayer(file, "GPKG", 4527, {wkt}, true);
      const auto boundary = std::make_shared<const Boundary>(layers::ReadBoundary(file));
      EXPECT_EQ(CoverCodes(boundary, CoverOptions{s.scale, s.standard, false}),
                std::vector<std::string>{frame::SheetCode(sheet)})
          << "1:" << s.scale << " " << wkt;
      wkts.push_back(wkt);
    }
  }
  // A 1:5000 grid of 12 by 10 sheets as 120 polygons, as a sheet layer
  // reprojected to the zone holds them.
  std::vector<std::string> grid;
  std::vector<std::string> codes;
  const frame::SheetGrid block(5000, Standard::New, 116 * 28800 + 900 * 5, 116 * 28800 + 900 * 17, 39 * 28800 + 600 * 3,
                               39 * 28800 + 600 * 13);
  for (std::int64_t n = 1; n <= block.Count(); ++n) {
    const Sheet sheet = block.At(n);
    grid.push_back(PolygonWkt({{Deg(sheet.West()), Deg(sheet.South())},
                               {Deg(sheet.East()), Deg(sheet.South())},
                               {Deg(sheet.East()), Deg(sheet.North())},
                               {Deg(sheet.West()), Deg(sheet.North())}}));
    codes.push_back(frame::SheetCode(sheet));
  }
  WriteLayer(dir / "grid.gpkg", "GPKG", 4527, grid, true);
  const auto boundary = std::make_shared<const Boundary>(layers::ReadBoundary(dir / "grid.gpkg"));
  EXPECT_EQ(CoverCodes(boundary, CoverOptions{5000, Standard::New, false}), codes);
}

}  // namespace
