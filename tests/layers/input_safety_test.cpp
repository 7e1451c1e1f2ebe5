// A layer is never written over a file of its input, through whatever name
// the output is given; a link is written through; what killed runs left is
// removed by every writer.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <cpl_error.h>

#include "layers/cover.h"
#include "layers/ogr_support.h"
#include "layers/sheet_layer.h"
#include "layers/tag.h"
#include "tests/layers/shape_fixtures.h"
#include "tests/test_files.h"

namespace {

namespace fs = std::filesystem;
using layers::CoverCursor;
using layers::CoverOptions;
using layers::ShapeError;
using test_files::ReadFile;
using test_files::ScratchDir;
using namespace shape_fixtures;

const std::vector<std::string> kWells = {"POINT(116.01 40.01)", "POINT(116.05 40.05)", "POINT(116.09 40.09)"};

std::int64_t FeatureCount(const fs::path& path) { return static_cast<std::int64_t>(ReadBack(path).values.size()); }

// The bytes of every file of the folder, by name.
std::vector<std::pair<std::string, std::string>> Contents(const ScratchDir& dir) {
  std::vector<std::pair<std::string, std::string>> contents;
  for (const std::string& name : dir.Names()) {
    contents.emplace_back(name, fs::is_directory(dir / name) ? std::string("folder") : ReadFile(dir / name));
  }
  return contents;
}

bool SaveCover(const fs::path& input, const fs::path& output) {
  CoverCursor cursor(std::make_shared<const layers::Boundary>(layers::ReadBoundary(input)),
                     CoverOptions{5000, frame::Standard::New, false});
  return layers::SaveCoverLayer(cursor, output);
}

bool Tag(const fs::path& input, const fs::path& output) {
  layers::TagOptions options;
  options.cover = CoverOptions{5000, frame::Standard::New, false};
  return layers::TagLayer(input, output, options).has_value();
}

struct Case {
  const char* input;   // the input's name, written as a layer
  const char* driver;
  const char* output;  // the name the output is given
};

// Every name below is, or would make the writer replace, a file of the input.
const Case kSameFiles[] = {
    {"area.gpkg", "GPKG", "area.gpkg"},
    {"area.gpkg", "GPKG", "./area.gpkg"},
    {"area.geojson", "GeoJSON", "area.geojson"},
    {"area.shp", "ESRI Shapefile", "area.shp"},
    {"wells.shp", "ESRI Shapefile", "wells.SHP"},     // its .shx, .dbf, .prj renamed onto the input's
    {"wells.shp", "ESRI Shapefile", "wells.dbf"},     // the Shapefile driver takes .dbf for its own
    {"wells.shp", "ESRI Shapefile", "sub/../wells.shp"},
    {"wells.shp", "ESRI Shapefile", "hard.gpkg"},     // a hard link to the .shp
    {"wells.shp", "ESRI Shapefile", "link.shp"},      // a symbolic link to the .shp
};

TEST(InputSafety, CoverAndTagRefuseEveryNameOfAnInputsFile) {
  for (const Case& c : kSameFiles) {
    for (const bool tag : {false, true}) {
      SCOPED_TRACE(std::string(tag ? "tag " : "cover ") + c.input + " -> " + c.output);
      ScratchDir dir;
      WriteLayer(dir / c.input, c.driver, 4490, kWells);
      fs::create_directory(dir / "sub");
      const std::string output = c.output;
      if (output == "hard.gpkg") fs::create_hard_link(dir / c.input, dir / output);
      if (output == "link.shp") fs::create_symlink(c.input, dir / output);
      const auto before = Contents(dir);
      const fs::path out = dir.path() / output;
      try {
        if (tag) {
          Tag(dir / c.input, out);
        } else {
          SaveCover(dir / c.input, out);
        }
        ADD_FAILURE() << "written over the input";
      } catch (const std::exception& e) {
        // GDAL has no driver for .dbf output: refused for the name or the harm.
        const std::string what = e.what();
        if (output != "wells.dbf") {
          EXPECT_TRUE(what.find("a file of the input") != std::string::npos ||
                      what.find("is the input") != std::string::npos)
              << what;
        }
      }
      EXPECT_EQ(Contents(dir), before);
      EXPECT_EQ(FeatureCount(dir / c.input), 3);
    }
  }
}

TEST(InputSafety, OutputsBesideTheInputAreWritten) {
  // Another stem, and the same stem in another format: no file in common.
  ScratchDir dir;
  WriteLayer(dir / "wells.shp", "ESRI Shapefile", 4490, kWells);
  EXPECT_TRUE(Tag(dir / "wells.shp", dir / "wells_tagged.shp"));
  EXPECT_TRUE(Tag(dir / "wells.shp", dir / "wells.gpkg"));
  EXPECT_TRUE(SaveCover(dir / "wells.shp", dir / "wells.fgb"));
  EXPECT_EQ(FeatureCount(dir / "wells.shp"), 3);
  EXPECT_EQ(FeatureCount(dir / "wells_tagged.shp"), 3);
}

TEST(InputSafety, OutputThroughASymbolicLinkWritesTheLinksTarget) {
  for (const char* name : {"sheets.gpkg", "sheets.shp", "sheets.geojson"}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    WriteLayer(dir / "area.gpkg", "GPKG", 4490, kWells);
    fs::create_directory(dir / "data");
    const std::string extension = fs::path(name).extension().string();
    // A dangling link: its target does not exist yet; then a link to a file.
    fs::create_symlink("data/real" + extension, dir / name);
    ASSERT_TRUE(SaveCover(dir / "area.gpkg", dir / name));
    EXPECT_TRUE(fs::is_symlink(dir / name));
    EXPECT_EQ(FeatureCount(dir / "data" / ("real" + extension)), 3);
    ASSERT_TRUE(Tag(dir / "area.gpkg", dir / name));
    EXPECT_TRUE(fs::is_symlink(dir / name));
    EXPECT_EQ(ReadBack(dir / "data" / ("real" + extension)).Column("sheet").size(), 3u);
  }
  ScratchDir dir;
  fs::create_symlink("loop.gpkg", dir / "loop.gpkg");
  WriteLayer(dir / "area.gpkg", "GPKG", 4490, kWells);
  EXPECT_THROW(SaveCover(dir / "area.gpkg", dir / "loop.gpkg"), ShapeError);
}

TEST(InputSafety, EveryWriterRemovesWhatKilledRunsLeft) {
  // A process id that no process has: a child that has ended.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  const std::string stem = std::string(layers::kTemporaryLayerPrefix) + layers::TemporaryNameHost() + "-" +
                           std::to_string(child) + "-0123456789abcdef";
  const std::vector<std::function<void(const ScratchDir&)>> writers = {
      [](const ScratchDir& dir) { SaveCover(dir / "area.gpkg", dir / "sheets.gpkg"); },
      [](const ScratchDir& dir) { Tag(dir / "area.gpkg", dir / "tagged.gpkg"); },
      [](const ScratchDir& dir) {
        layers::SaveBoxLayer(500, frame::Standard::New, "116", "116.01", "40", "40.01", dir / "box.gpkg");
      },
  };
  for (const auto& write : writers) {
    ScratchDir dir;
    WriteLayer(dir / "area.gpkg", "GPKG", 4490, kWells);
    for (const char* extension : {".gpkg", ".gpkg-journal", ".shp", ".dbf"}) {
      test_files::WriteFile(dir / (stem + extension), "left");
    }
    write(dir);
    for (const std::string& name : dir.Names()) EXPECT_EQ(name.find(stem), std::string::npos) << name;
  }
}

TEST(Messages, GdalReasonsAreOneLine) {
  // GEOS ends some of its reasons with a line end.
  const layers::QuietGdalErrors quiet;
  CPLError(CE_Failure, CPLE_AppDefined, "%s", "TopologyException: side location conflict\nat 116 40\n");
  EXPECT_EQ(layers::GdalMessage(), "TopologyException: side location conflict at 116 40");
  CPLErrorReset();
  EXPECT_EQ(layers::GdalMessage(), "GDAL gave no reason");
}

}  // namespace
