// The sheet field on a copy of the user's layer.
#include "layers/tag.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/layers/shape_fixtures.h"
#include "tests/test_files.h"

#if defined(__unix__)
#include <unistd.h>

#include "tests/layers/small_disk.h"
#endif

namespace {

using frame::Sheet;
using frame::Standard;
using layers::Boundary;
using layers::CoverOptions;
using layers::ShapeError;
using layers::TagLayer;
using layers::TagOptions;
using test_files::ScratchDir;
using namespace shape_fixtures;

// 1:10000 of the new standard: 3'45" x 2'30" (1800 x 1200 units).
constexpr std::int32_t kScale = 10000;
const double kW = Deg(1800), kH = Deg(1200);
// Column and row of a grid corner near 117 E, 39.5 N.
constexpr std::int32_t kC = 117 * 16, kR = 39 * 24 + 12;
double X(std::int32_t c) { return Deg(std::int64_t{c} * 1800); }
double Y(std::int32_t r) { return Deg(std::int64_t{r} * 1200); }
std::string Code(std::int32_t c, std::int32_t r) { return frame::SheetCode(Sheet{Standard::New, kScale, c, r}); }

TagOptions Options(bool explode = false) {
  TagOptions options;
  options.cover = CoverOptions{kScale, Standard::New, false};
  options.explode = explode;
  return options;
}

// Points on a corner, on a west edge, on a south edge and inside; a line
// along a row edge over two sheets; a polygon of two by two sheets; a
// feature without geometry; a point outside the series.
std::vector<std::string> Features() {
  const std::string polygon = "POLYGON((" + Xy(X(kC), Y(kR)) + "," + Xy(X(kC + 2), Y(kR)) + "," +
                              Xy(X(kC + 2), Y(kR + 2)) + "," + Xy(X(kC), Y(kR + 2)) + "," + Xy(X(kC), Y(kR)) + "))";
  return {
      "POINT(" + Xy(X(kC), Y(kR)) + ")",
      "POINT(" + Xy(X(kC), Y(kR) + kH / 2) + ")",
      "POINT(" + Xy(X(kC) + kW / 2, Y(kR)) + ")",
      "POINT(" + Xy(X(kC) + kW / 3, Y(kR) + kH / 3) + ")",
      "LINESTRING(" + Xy(X(kC), Y(kR + 1)) + "," + Xy(X(kC + 2), Y(kR + 1)) + ")",
      polygon,
      "",
      "POINT(-3 40)",
  };
}

// The sheet codes of the features above, comma-separated.
std::vector<std::string> ExpectedCodes() {
  return {Code(kC, kR),
          Code(kC, kR),
          Code(kC, kR),
          Code(kC, kR),
          Code(kC, kR + 1) + "," + Code(kC + 1, kR + 1),
          Code(kC, kR) + "," + Code(kC, kR + 1) + "," + Code(kC + 1, kR) + "," + Code(kC + 1, kR + 1),
          "",
          ""};
}

TEST(Tag, EveryFeatureGetsItsSheetsAndKeepsItsFieldsGeometryAndCrs) {
  ScratchDir dir;
  // In Gauss-Kruger zone 39: the field comes from the CGCS2000 position.
  WriteLayer(dir / "in.gpkg", "GPKG", 4527, Features(), true);
  // A point in the projected file lies a rounding from its corner; the
  // CGCS2000 file gives the exact answer, the projected one the same sheets
  // for the points inside.
  WriteLayer(dir / "exact.gpkg", "GPKG", 4490, Features());
  const ReadLayer input = ReadBack(dir / "in.gpkg");
  for (const char* name : {"out.gpkg", "out.geojson", "out.csv"}) {
    const auto summary = TagLayer(dir / "in.gpkg", dir / name, Options());
    ASSERT_TRUE(summary) << name;
    EXPECT_EQ(summary->features_read, 8);
    EXPECT_EQ(summary->features_written, 8);
    EXPECT_EQ(summary->features_without_sheet, 2);
    const ReadLayer out = ReadBack(dir / name);
    EXPECT_EQ(out.Column("name"), input.Column("name")) << name;
    EXPECT_EQ(out.Column("id"), input.Column("id")) << name;
    EXPECT_EQ(out.Column("sheet")[3], ExpectedCodes()[3]) << name;
    EXPECT_EQ(out.Column("sheet")[6], "") << name;
    EXPECT_EQ(out.Column("sheet")[7], "") << name;
    EXPECT_EQ(out.geometries, input.geometries) << name;
    // A CSV keeps the geometry as WKT, without a CRS.
    if (std::string(name) != "out.csv") {
      EXPECT_EQ(out.epsg, 4527) << name;
    }
  }
  ASSERT_TRUE(TagLayer(dir / "exact.gpkg", dir / "exact_out.geojson", Options()));
  EXPECT_EQ(ReadBack(dir / "exact_out.geojson").Column("sheet"), ExpectedCodes());
  // FlatGeobuf and Shapefile, with what they hold: no feature without
  // geometry, one geometry type.
  std::vector<std::string> points = Features();
  points.resize(4);
  WriteLayer(dir / "points.gpkg", "GPKG", 4490, points);
  for (const char* name : {"points.fgb", "points.shp"}) {
    ASSERT_TRUE(TagLayer(dir / "points.gpkg", dir / name, Options())) << name;
    const ReadLayer out = ReadBack(dir / name);
    EXPECT_EQ(out.Column("sheet"), std::vector<std::string>(4, Code(kC, kR))) << name;
    EXPECT_EQ(out.Column("name"), (std::vector<std::string>{"f1", "f2", "f3", "f4"})) << name;
  }
}

TEST(Tag, ExplodeWritesOneFeaturePerFeatureAndSheet) {
  ScratchDir dir;
  WriteLayer(dir / "in.gpkg", "GPKG", 4490, Features());
  TagOptions options = Options(true);
  options.field = "sheet10k";
  const auto summary = TagLayer(dir / "in.gpkg", dir / "out.gpkg", options);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->features_read, 8);
  EXPECT_EQ(summary->features_written, 4 + 2 + 4 + 2);
  const ReadLayer out = ReadBack(dir / "out.gpkg");
  std::vector<std::string> expected_codes, expected_ids;
  const std::vector<std::string> lists = ExpectedCodes();
  for (std::size_t i = 0; i < lists.size(); ++i) {
    std::string list = lists[i];
    do {
      const std::size_t comma = list.find(',');
      expected_codes.push_back(list.substr(0, comma));
      expected_ids.push_back(std::to_string(i + 1));
      list = comma == std::string::npos ? std::string() : list.substr(comma + 1);
    } while (!list.empty());
  }
  EXPECT_EQ(out.Column("sheet10k"), expected_codes);
  EXPECT_EQ(out.Column("id"), expected_ids);
}

TEST(Tag, WarningsSayWhatTheCopyChanged) {
  // A Shapefile keeps ten characters of a field name; points outside the
  // zone's area and outside the series get no code, and are named.
  ScratchDir dir;
  WriteLayer(dir / "in.gpkg", "GPKG", 4527, {Features()[0], "POINT(-3 40)", "POINT(116 88.5)"}, true);
  TagOptions options = Options();
  options.field = "sheet_code_5000";
  const auto summary = TagLayer(dir / "in.gpkg", dir / "out.shp", options);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->features_without_sheet, 2);
  const ReadLayer out = ReadBack(dir / "out.shp");
  ASSERT_EQ(out.fields.back().size(), 10u);
  const auto said = [&](const std::string& words) {
    for (const std::string& warning : summary->warnings) {
      if (warning.find(words) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(said("The field sheet_code_5000 is written as " + out.fields.back()));
  EXPECT_TRUE(said("feature 2 cannot be transformed"));
  EXPECT_TRUE(said("feature 3 cannot be transformed"));  // north of the zone's area too
  EXPECT_EQ(summary->warnings.size(), 3u);
  // In CGCS2000 degrees the point north of 88 N is outside the series.
  WriteLayer(dir / "deg.gpkg", "GPKG", 4490, {Features()[0], "POINT(116 88.5)"});
  const auto degrees = TagLayer(dir / "deg.gpkg", dir / "deg_out.gpkg", Options());
  ASSERT_TRUE(degrees);
  ASSERT_EQ(degrees->warnings.size(), 1u);
  EXPECT_NE(degrees->warnings[0].find("feature 2 lies outside the series"), std::string::npos) << degrees->warnings[0];
}

TEST(Tag, TouchingAndTheOldStandard) {
  ScratchDir dir;
  WriteLayer(dir / "in.gpkg", "GPKG", 4490, {Features()[0]});
  TagOptions options = Options();
  options.cover.touching = true;
  ASSERT_TRUE(TagLayer(dir / "in.gpkg", dir / "t.gpkg", options));
  EXPECT_EQ(ReadBack(dir / "t.gpkg").Column("sheet")[0], Code(kC - 1, kR - 1) + "," + Code(kC - 1, kR) + "," +
                                                             Code(kC, kR - 1) + "," + Code(kC, kR));
  options = Options();
  options.cover.standard = Standard::Old;
  ASSERT_TRUE(TagLayer(dir / "in.gpkg", dir / "o.gpkg", options));
  EXPECT_EQ(ReadBack(dir / "o.gpkg").Column("sheet")[0], frame::SheetCode(Sheet{Standard::Old, kScale, kC, kR}));
}

TEST(Tag, RefusalsWriteNothing) {
  ScratchDir dir;
  WriteLayer(dir / "in.gpkg", "GPKG", 4490, Features());
  // A polygon over 32 x 36 sheets: 1152 codes, past one field's limit.
  WriteLayer(dir / "big.gpkg", "GPKG", 4490, {"POLYGON((117 39,119 39,119 40.5,117 40.5,117 39))"});
  // A polygon of 8 x 3 sheets: 24 codes, 263 bytes, within the limit and
  // past a Shapefile's 254 bytes.
  WriteLayer(dir / "wide.gpkg", "GPKG", 4490, {"POLYGON((117 39,117.5 39,117.5 39.1,117 39.1,117 39))"});
  WriteLayer(dir / "nocrs.shp", "ESRI Shapefile", 0, {"POINT(117 39)"});
  const auto names = dir.Names();
  struct Case {
    const char* name;
    std::string in, out;
    TagOptions options;
    std::vector<std::string> words;
  };
  TagOptions existing = Options();
  existing.field = "NAME";
  TagOptions bad_scale = Options();
  bad_scale.cover.scale = 2000;
  bad_scale.cover.standard = Standard::Old;
  const Case cases[] = {
      {"field exists", "in.gpkg", "out.gpkg", existing, {"in.gpkg", "already has a field name"}},
      {"output is input", "in.gpkg", "in.gpkg", Options(), {"is the input"}},
      {"too many codes", "big.gpkg", "out.gpkg", Options(), {"big.gpkg", "feature 1", "more than 1000", "explode"}},
      {"Shapefile field", "wide.gpkg", "out.shp", Options(), {"wide.gpkg", "feature 1", "Shapefile", "explode"}},
      {"no CRS", "nocrs.shp", "out.gpkg", Options(), {"nocrs.shp", "has no CRS"}},
      {"missing input", "none.gpkg", "out.gpkg", Options(), {"Cannot open", "none.gpkg"}},
      {"unknown output format", "in.gpkg", "out.nolayer", Options(), {"out.nolayer"}},
      {"scale", "in.gpkg", "out.gpkg", bad_scale, {"1:2000", "old"}},
      {"no geometry in FlatGeobuf", "in.gpkg", "out.fgb", Options(), {"in.gpkg", "feature 7", "FlatGeobuf"}},
      {"a format without geometry", "in.gpkg", "out.xlsx", Options(), {"out.xlsx", "keeps no geometry"}},
      {"mixed types in a Shapefile", "in.gpkg", "out.shp", Options(), {"feature 5", "out.shp"}},
  };
  for (const Case& c : cases) {
    try {
      TagLayer(dir / c.in, dir / c.out, c.options);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const ShapeError& e) {
      for (const std::string& word : c.words) {
        EXPECT_NE(std::string(e.what()).find(word), std::string::npos) << c.name << ": " << e.what();
      }
    }
    EXPECT_EQ(dir.Names(), names) << c.name;
  }
  // With explode the big polygon is fine.
  const auto exploded = TagLayer(dir / "big.gpkg", dir / "big_out.fgb", Options(true));
  ASSERT_TRUE(exploded);
  EXPECT_EQ(exploded->features_written, 32 * 36);
  // And the wide one fits a GeoPackage's field.
  ASSERT_TRUE(TagLayer(dir / "wide.gpkg", dir / "wide_out.gpkg", Options()));
  EXPECT_EQ(ReadBack(dir / "wide_out.gpkg").Column("sheet")[0].size(), 263u);
}

TEST(Tag, CancelKeepsAnExistingOutput) {
  ScratchDir dir;
  std::vector<std::string> many;
  for (int i = 0; i < 25000; ++i) many.push_back("POINT(" + Xy(117 + i * 1e-5, 39.5) + ")");
  WriteLayer(dir / "in.gpkg", "GPKG", 4490, many);
  test_files::WriteFile(dir / "out.gpkg", "old");
  class Stop : public Progress {
   public:
    bool Report(std::uint64_t, std::uint64_t) override { return false; }
  } stop;
  EXPECT_FALSE(TagLayer(dir / "in.gpkg", dir / "out.gpkg", Options(), &stop));
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.gpkg", "out.gpkg"}));
  EXPECT_EQ(test_files::ReadFile(dir / "out.gpkg"), "old");
}

#if defined(__unix__)
// A real full disk (a 4 MB tmpfs; needs root, elsewhere the test is
// skipped): the copy fails, says the disk is full and leaves no file in
// every format, the text formats (written without a check of each write)
// too.
TEST(Tag, FullDiskFailsAndLeavesNoFile) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  ScratchDir input;
  // 40000 points, some 6 MB as GeoJSON.
  std::vector<std::string> points;
  for (int i = 0; i < 40000; ++i) {
    points.push_back("POINT(" + Xy(X(kC) + kW * (i % 200) / 200.0, Y(kR) + kH * (i / 200) / 200.0) + ")");
  }
  WriteLayer(input / "in.gpkg", "GPKG", 4490, points);
  for (const char* name : {"out.gpkg", "out.geojson", "out.kml", "out.fgb"}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    const std::optional<std::string> message =
        small_disk::SaveErrorOnSmallDisk(dir.path(), "size=4m", [&] {
          return TagLayer(input / "in.gpkg", dir / name, Options()).has_value();
        });
    if (!message) GTEST_SKIP() << "cannot mount a tmpfs here";
    EXPECT_NE(message->find("Cannot write"), std::string::npos) << *message;
    EXPECT_NE(message->find("the disk is full"), std::string::npos) << *message;
    EXPECT_EQ(message->find("files left"), std::string::npos) << *message;
    // A cut FlatGeobuf file reads back with a count of no meaning
    // (0xDEADBEEF), never one to show.
    EXPECT_EQ(message->find("3735928559"), std::string::npos) << *message;
  }
}
#endif

}  // namespace
