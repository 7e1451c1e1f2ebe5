// clip through the real executable: its files, its refusals and exit
// statuses, a sheet that fails while the others are written, and Ctrl+C.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "frame/plane_sheet.h"
#include "frame/sheet.h"
#include "layers/clip.h"
#include "tests/cli/run_cli.h"
#include "tests/layers/raster_fixtures.h"
#include "tests/layers/shape_fixtures.h"
#include "tests/test_files.h"

namespace {

namespace fs = std::filesystem;
using raster_fixtures::Fixture;
using raster_fixtures::MakeRaster;
using run_cli::RunCli;
using test_files::ScratchDir;

// Byte RGB in CGCS2000 / 3-degree Gauss-Kruger zone 39, 1.4 x 1.2 km.
const Fixture kOrthophoto{4527, GDT_Byte, 3, std::nullopt, 39491448, 4418430, 2.0, 700, 600, false};

// Directory iteration comes in no fixed order, so the names are sorted to compare equal with
// Expected(). Nothing is filtered: subfolders and names with a leading dot are listed too, so a
// leftover temporary file makes a comparison fail.
std::vector<std::string> SheetFiles(const ScratchDir& dir, const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir / folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The sheet names come from the library's own division of the raster, not from a fixed list, so a
// changed fixture needs no new names here. The index files sheets.gpkg and sheets.vrt are added
// before the sort, which must order names as SheetFiles() does.
std::vector<std::string> Expected(const fs::path& raster, std::int32_t scale) {
  std::vector<std::string> names{"sheets.gpkg", "sheets.vrt"};
  for (const frame::Sheet& sheet : layers::RasterSheets(raster, scale, frame::Standard::New)) {
    names.push_back(frame::SheetCode(sheet) + ".tif");
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The runs share one output folder and their order matters: the refusal and the --skip-existing
// run both need the sheets written by the first.
TEST(ClipVerb, WritesTheSheetsAndRefusesToReplaceThem) {
  ScratchDir dir;
  const fs::path raster = MakeRaster(dir / "dom.tif", kOrthophoto);
  fs::create_directory(dir / "out");
  const std::string out = (dir / "out").string();
  auto r = RunCli({"clip", "--scale", "2000", raster.string(), "-o", out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(SheetFiles(dir, "out"), Expected(raster, 2000));
  EXPECT_NE(r.err.find("sheets written"), std::string::npos) << r.err;

  // Again: refused, nothing changed.
  r = RunCli({"clip", "--scale", "2000", raster.string(), "-o", out});
  // Status 1 is a refusal of a well-formed command; the usage errors below end with 2.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("already there: --skip-existing"), std::string::npos) << r.err;
  r = RunCli({"clip", "--scale", "2000", "--skip-existing", raster.string(), "-o", out});
  EXPECT_EQ(r.status, 0) << r.err;
  // The leading space is part of the check: without it "10 sheets written" would match as well.
  EXPECT_NE(r.err.find(" 0 sheets written"), std::string::npos) << r.err;

  // Usage errors.
  EXPECT_EQ(RunCli({"clip", "--scale", "3000", raster.string(), "-o", out}).status, 2);
  // Each option is valid alone; together they contradict each other on what to do with a sheet
  // already there.
  EXPECT_EQ(RunCli({"clip", "--scale", "2000", "--skip-existing", "--overwrite", raster.string(), "-o", out}).status,
            2);
  // Refusals.
  r = RunCli({"clip", "--scale", "2000", (dir / "none.tif").string(), "-o", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("there is no such file"), std::string::npos) << r.err;
  r = RunCli({"clip", "--scale", "2000", "--format", "NoSuchDriver", raster.string(), "-o", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("NoSuchDriver"), std::string::npos) << r.err;
}

TEST(ClipVerb, ASheetThatFailsIsNamedAndTheOthersWritten) {
  ScratchDir dir;
  const fs::path raster = MakeRaster(dir / "dom.tif", kOrthophoto);
  fs::create_directory(dir / "out");
  const std::vector<frame::Sheet> sheets = layers::RasterSheets(raster, 2000, frame::Standard::New);
  // The test blocks sheets[1] and still needs others to be written around it, so the fixture has
  // to span several sheets at this scale.
  ASSERT_GT(sheets.size(), 2u);
  // A folder where one sheet's file goes.
  const std::string blocked = frame::SheetCode(sheets[1]);
  fs::create_directory(dir / "out" / (blocked + ".tif"));
  // The entry inside keeps the folder from being removed as an empty directory or replaced by a
  // rename, so this sheet fails even with --overwrite.
  fs::create_directory(dir / "out" / (blocked + ".tif") / "inside");
  const auto r = RunCli({"clip", "--scale", "2000", "--overwrite", raster.string(), "-o", (dir / "out").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("sheet " + blocked + ": "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(std::to_string(sheets.size() - 1) + " sheets written"), std::string::npos) << r.err;
  // The blocking folder bears the sheet's file name, so the listing is complete although that
  // sheet was not written. The comparison also shows that the two index files are made despite the
  // failure.
  EXPECT_EQ(SheetFiles(dir, "out"), Expected(raster, 2000));
}

// The program is spawned directly because the test needs its process id while it runs; RunCli
// gives back a result only after the exit.
TEST(ClipVerb, InterruptLeavesWholeSheetsAndAResumeFinishes) {
  ScratchDir dir;
  // 1:500: about 50 sheets, one at a time.
  const fs::path raster = MakeRaster(dir / "dom.tif", kOrthophoto);
  fs::create_directory(dir / "out");
  const std::string program = run_cli::Program().string();
  std::vector<std::string> args = {program, "clip", "--scale", "500", "--jobs", "1", raster.string(),
                                   "-o", (dir / "out").string()};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not grow or be changed from here until the
  // spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  const auto started = std::chrono::steady_clock::now();
  // A name without a leading dot counts as output in place; dotted names are passed over, so the
  // signal is not sent on their account.
  const auto sheet_written = [&] {
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
      if (entry.path().filename().string()[0] != '.') return true;
    }
    return false;
  };
  // The wait gives up after 30 seconds and the signal is sent all the same. If the program has
  // already ended, kill still succeeds, since the child keeps its process id until waitpid
  // collects it.
  while (!sheet_written() && std::chrono::steady_clock::now() - started < std::chrono::seconds(30)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The program has to handle SIGINT and exit by itself; death by the signal would fail here.
  ASSERT_TRUE(WIFEXITED(status));
  const std::vector<std::string> all = Expected(raster, 500);
  const std::vector<std::string> left = SheetFiles(dir, "out");
  // 130 is 128 + 2, the number of SIGINT. The signal races with the last sheets, so a finished run
  // with status 0 is accepted too.
  if (WEXITSTATUS(status) == 130) {
    EXPECT_LT(left.size(), all.size());
    for (const std::string& name : left) {
      // After an interrupt only sheets may be left: sheets.gpkg or sheets.vrt would fail this
      // check, as would a dotted name.
      EXPECT_TRUE(name.ends_with(".tif") && name[0] != '.') << name;
      // Whole: every pixel reads.
      GDALDataset* ds = GDALDataset::Open((dir / "out" / name).c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY);
      ASSERT_NE(ds, nullptr) << name;
      // Despite its name this records only whether the reads succeed. Opening a TIFF does not read
      // its pixels, so a file cut short could open and fail only in RasterIO.
      int checksum_ok = 1;
      for (int b = 1; b <= ds->GetRasterCount(); ++b) {
        // One byte per pixel, for one band at a time: it matches GDT_Byte and the zero spacings
        // below, which mean tightly packed pixels and lines.
        std::vector<unsigned char> pixels(static_cast<std::size_t>(ds->GetRasterXSize()) *
                                          static_cast<std::size_t>(ds->GetRasterYSize()));
        if (ds->GetRasterBand(b)->RasterIO(GF_Read, 0, 0, ds->GetRasterXSize(), ds->GetRasterYSize(), pixels.data(),
                                           ds->GetRasterXSize(), ds->GetRasterYSize(), GDT_Byte, 0, 0,
                                           nullptr) != CE_None) {
          checksum_ok = 0;
        }
      }
      EXPECT_EQ(checksum_ok, 1) << name;
      GDALClose(ds);
    }
  } else {
    // Every sheet was written before the interrupt came.
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  // The resume must complete the folder after either outcome above, including the index files that
  // an interrupted run lacks.
  const auto r = RunCli({"clip", "--scale", "500", "--skip-existing", raster.string(), "-o", (dir / "out").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(SheetFiles(dir, "out"), all);
}

TEST(SplitVerb, WritesOneFileOrOneLayerPerSheet) {
  ScratchDir dir;
  shape_fixtures::WriteLayer(dir / "roads.gpkg", "GPKG", 4527,
                             {"LINESTRING(116.005 40.005,116.2 40.1,116.1 40.12)", "POINT(116.13 40.1)", ""}, true);
  fs::create_directory(dir / "out");
  const std::string out = (dir / "out").string();
  auto r = RunCli({"split", "--scale", "10000", (dir / "roads.gpkg").string(), "-o", out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("1 of 3 features are in no sheet"), std::string::npos) << r.err;
  // This list is also the reference for the --layers run below, so both runs must keep the same
  // scale, source and cutting.
  const std::vector<std::string> files = SheetFiles(dir, "out");
  // The index is among the files, so this asks for at least three sheets. The line runs from
  // longitude 116.005 to 116.2, and a 1:10000 sheet is 0.0625 degrees wide, so it touches four
  // columns.
  EXPECT_GT(files.size(), 3u);
  for (const std::string& name : files) EXPECT_TRUE(name.ends_with(".gpkg")) << name;
  EXPECT_EQ(std::count(files.begin(), files.end(), "sheets.gpkg"), 1);
  // Refused again; the same with --skip-existing writes nothing.
  EXPECT_EQ(RunCli({"split", "--scale", "10000", (dir / "roads.gpkg").string(), "-o", out}).status, 1);
  r = RunCli({"split", "--scale", "10000", "--skip-existing", (dir / "roads.gpkg").string(), "-o", out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(" 0 sheets written"), std::string::npos) << r.err;
  // Shapefiles, whole features.
  fs::create_directory(dir / "shp");
  // Shapefiles of the line alone (a Shapefile holds one geometry type),
  // whole features.
  r = RunCli({"split", "--scale", "10000", "--no-cut", "--format", "ESRI Shapefile", "--where", "id = 1",
              (dir / "roads.gpkg").string(), "-o", (dir / "shp").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> shapefiles = SheetFiles(dir, "shp");
  const auto count = [&](const char* extension) {
    return std::count_if(shapefiles.begin(), shapefiles.end(),
                         [&](const std::string& n) { return n.ends_with(extension); });
  };
  EXPECT_GE(count(".shp"), 3);
  // A Shapefile is a set of files under one base name, so sheets are counted by extension rather
  // than by the number of files.
  EXPECT_EQ(count(".dbf"), count(".shp"));
  // The one GeoPackage is the index, which keeps its format whatever --format says.
  EXPECT_EQ(count(".gpkg"), 1);
  // One GeoPackage of layers.
  r = RunCli({"split", "--scale", "10000", "--layers", (dir / "roads.gpkg").string(), "-o",
              (dir / "by_sheet.gpkg").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  GDALDataset* ds = GDALDataset::Open((dir / "by_sheet.gpkg").c_str(), GDAL_OF_VECTOR);
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(ds->GetLayerCount(), static_cast<int>(files.size()));  // the sheets' and "sheets"
  GDALClose(ds);
  // x.gpkg does not exist, so the status comes from the pair of options and not from a file in the
  // way.
  EXPECT_EQ(RunCli({"split", "--scale", "10000", "--layers", "--skip-existing", (dir / "roads.gpkg").string(), "-o",
                    (dir / "x.gpkg").string()})
                .status,
            2);
}

TEST(ClipVerb, PlaneSheetsNamedByTheirNumbers) {
  ScratchDir dir;
  const fs::path raster = MakeRaster(dir / "dom.tif", kOrthophoto);
  fs::create_directory(dir / "out");
  auto r = RunCli({"clip", "--grid", "square", "--scale", "1000", "--origin", "100,250", raster.string(), "-o",
                   (dir / "out").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // Lengths here are in thousandths of a metre: --origin 100,250 becomes 100'000 and 250'000, and
  // the northing 4418430 becomes 4418430'000. Taking 1 from the northing moves the point just
  // inside the raster's north edge, so it could not fall to the sheet above if that edge were a
  // sheet line.
  const frame::PlaneDivision division{frame::PlaneShape::Square, 100'000, 250'000};
  // The raster's north-west corner, 39491448 E 4418430 N, is in this sheet.
  const frame::PlaneSheet corner = *frame::PlaneSheetAt(division, 1000, 4418430'000 - 1, 39491448'000);
  const std::vector<std::string> files = SheetFiles(dir, "out");
  EXPECT_EQ(std::count(files.begin(), files.end(), frame::PlaneSheetNumber(division, corner) + ".tif"), 1)
      << frame::PlaneSheetNumber(division, corner);
  EXPECT_EQ(std::count(files.begin(), files.end(), "sheets.gpkg"), 1);
  // Basic numbers name square sheets only; plane sheets are not warped.
  r = RunCli({"clip", "--grid", "rect", "--numbering", "basic", "--scale", "1000", raster.string(), "-o",
              (dir / "out").string()});
  // Each option is known by itself, so this is a refusal with status 1, unlike the two usage
  // errors after it.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("square sheets only"), std::string::npos) << r.err;
  EXPECT_EQ(RunCli({"clip", "--grid", "square", "--scale", "1000", "--t_srs", "EPSG:4490", raster.string(), "-o",
                    (dir / "out").string()})
                .status,
            2);
  // Split takes 1:10000 above, but with --grid square the same scale is a usage error.
  EXPECT_EQ(RunCli({"clip", "--grid", "square", "--scale", "10000", raster.string(), "-o", (dir / "out").string()})
                .status,
            2);
}

}  // namespace
