// ClipRaster on rasters made here: byte (no nodata: an alpha band is added),
// 16-bit and float DEMs with nodata, in CGCS2000 degrees and in a
// Gauss-Krüger zone. Every output pixel is checked against the source
// pixel it stands on and against the sheet's neatline (its centre taken to
// CGCS2000), and every valid source pixel must be in exactly one sheet.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include "frame/sheet.h"
#include "layers/clip.h"
#include "tests/layers/raster_fixtures.h"
#include "tests/test_files.h"

namespace {

namespace fs = std::filesystem;
using test_files::ScratchDir;
using raster_fixtures::Fixture;
using raster_fixtures::MakeRaster;

struct Raster {
  int width = 0, height = 0, bands = 0;
  double gt[6];
  std::vector<std::vector<double>> values;  // per band
  std::vector<unsigned char> mask;          // band 1's
};

Raster Read(const fs::path& path) {
  GDALDataset* ds = GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY);
  EXPECT_NE(ds, nullptr) << path;
  Raster r;
  if (ds == nullptr) return r;
  r.width = ds->GetRasterXSize();
  r.height = ds->GetRasterYSize();
  r.bands = ds->GetRasterCount();
  ds->GetGeoTransform(r.gt);
  const std::size_t n = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height);
  for (int b = 1; b <= r.bands; ++b) {
    r.values.emplace_back(n);
    EXPECT_EQ(ds->GetRasterBand(b)->RasterIO(GF_Read, 0, 0, r.width, r.height, r.values.back().data(), r.width,
                                             r.height, GDT_Float64, 0, 0, nullptr),
              CE_None);
  }
  r.mask.resize(n);
  EXPECT_EQ(ds->GetRasterBand(1)->GetMaskBand()->RasterIO(GF_Read, 0, 0, r.width, r.height, r.mask.data(), r.width,
                                                           r.height, GDT_Byte, 0, 0, nullptr),
            CE_None);
  GDALClose(ds);
  return r;
}

double Degrees(std::int32_t units) { return units / 28800.0; }

class Check {
 public:
  Check(const fs::path& source_path, int epsg) : source_(Read(source_path)) {
    OGRSpatialReference from, to;
    from.importFromEPSG(epsg);
    to.importFromEPSG(4490);
    from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    to.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    transform_.reset(OGRCreateCoordinateTransformation(&from, &to));
    claims_.assign(source_.mask.size(), 0);
  }

  // Checks one sheet file; pixels whose centres lie within `margin` degrees
  // of the neatline are only checked against the source.
  void Sheet(const fs::path& file, const frame::Sheet& sheet, double margin) {
    SCOPED_TRACE(file.string());
    const Raster out = Read(file);
    ASSERT_GT(out.width, 0);
    // On the source's grid.
    const double ox = (out.gt[0] - source_.gt[0]) / source_.gt[1];
    const double oy = (out.gt[3] - source_.gt[3]) / source_.gt[5];
    ASSERT_NEAR(ox, std::round(ox), 1e-6);
    ASSERT_NEAR(oy, std::round(oy), 1e-6);
    ASSERT_DOUBLE_EQ(out.gt[1], source_.gt[1]);
    ASSERT_DOUBLE_EQ(out.gt[5], source_.gt[5]);
    const int dx = static_cast<int>(std::lround(ox)), dy = static_cast<int>(std::lround(oy));
    const double w = Degrees(sheet.West()), e = Degrees(sheet.East());
    const double s = Degrees(sheet.South()), n = Degrees(sheet.North());
    int wrong_outside = 0, wrong_inside = 0, differ = 0;
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x);
        const int sx = x + dx, sy = y + dy;
        const bool in_raster = sx >= 0 && sy >= 0 && sx < source_.width && sy < source_.height;
        const std::size_t si = in_raster ? static_cast<std::size_t>(sy) * static_cast<std::size_t>(source_.width) +
                                               static_cast<std::size_t>(sx)
                                         : 0;
        const bool source_valid = in_raster && source_.mask[si] != 0;
        const bool valid = out.mask[i] != 0;
        double lon = source_.gt[0] + (sx + 0.5) * source_.gt[1];
        double lat = source_.gt[3] + (sy + 0.5) * source_.gt[5];
        ASSERT_TRUE(transform_->Transform(1, &lon, &lat));
        const bool surely_in = lon > w + margin && lon < e - margin && lat > s + margin && lat < n - margin;
        const bool surely_out = lon < w - margin || lon > e + margin || lat < s - margin || lat > n + margin;
        if (valid && (surely_out || !source_valid)) ++wrong_outside;
        if (!valid && surely_in && source_valid) ++wrong_inside;
        if (valid && source_valid) {
          ++claims_[si];
          for (int b = 0; b < source_.bands; ++b) {
            if (out.values[static_cast<std::size_t>(b)][i] != source_.values[static_cast<std::size_t>(b)][si]) ++differ;
          }
        }
      }
    }
    EXPECT_EQ(wrong_outside, 0) << "valid pixels outside the neatline or the source's valid pixels";
    EXPECT_EQ(wrong_inside, 0) << "nodata pixels inside the neatline where the source is valid";
    EXPECT_EQ(differ, 0) << "pixels that differ from the source";
  }

  // Every valid source pixel in exactly one sheet.
  void Claims() const {
    int unclaimed = 0, shared = 0;
    for (std::size_t i = 0; i < claims_.size(); ++i) {
      if (source_.mask[i] != 0 && claims_[i] == 0) ++unclaimed;
      if (claims_[i] > 1) ++shared;
    }
    EXPECT_EQ(unclaimed, 0) << "valid source pixels in no sheet";
    EXPECT_EQ(shared, 0) << "source pixels in two sheets";
  }

  const Raster& Source() const { return source_; }

 private:
  Raster source_;
  std::unique_ptr<OGRCoordinateTransformation> transform_;
  std::vector<int> claims_;
};

struct Recorder final : layers::ClipObserver {
  int reports = 0;
  int stop_after = -1;  // sheets done before asking to stop; -1 never
  std::vector<std::string> failed;
  bool Report(std::int64_t done, std::int64_t, std::int64_t pixels) override {
    ++reports;
    return !(stop_after >= 0 && pixels >= 0 && done >= stop_after);
  }
  void Failed(const std::string& code, const std::string& reason) override { failed.push_back(code + ": " + reason); }
};

std::vector<std::string> Files(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The index's rows: code -> location, valid share.
std::map<std::string, std::pair<std::string, double>> Index(const fs::path& file) {
  std::map<std::string, std::pair<std::string, double>> rows;
  GDALDataset* ds = GDALDataset::Open(file.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY);
  EXPECT_NE(ds, nullptr);
  if (ds == nullptr) return rows;
  OGRLayer* layer = ds->GetLayerByName("sheets");
  EXPECT_NE(layer, nullptr);
  if (layer != nullptr) {
    for (auto& feature : *layer) {
      rows[feature->GetFieldAsString("code")] = {feature->GetFieldAsString("location"),
                                                 feature->GetFieldAsDouble("valid")};
    }
  }
  GDALClose(ds);
  return rows;
}

// 1:2000 sheets near 116.9 E 39.9 N.
const Fixture kFixtures[] = {
    // byte RGB in CGCS2000 / 3-degree Gauss-Kruger zone 39, no nodata
    {4527, GDT_Byte, 3, std::nullopt, 39491448, 4418430, 2.0, 700, 600, false},
    // 16-bit in CGCS2000 degrees with nodata and a hole
    {4490, GDT_UInt16, 1, 0.0, 116.9001, 39.9003, 0.00005, 900, 700, true},
    // float DEM in the Gauss-Kruger zone with nodata and a hole
    {4527, GDT_Float32, 1, -9999.0, 39491001.5, 4418777.25, 3.0, 500, 450, true},
};

TEST(Clip, EveryPixelOnItsSheetAndNowhereElse) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE("EPSG:" + std::to_string(f.epsg) + " type " + GDALGetDataTypeName(f.type));
    ScratchDir dir;
    const fs::path source = MakeRaster(dir / "in.tif", f);
    fs::create_directory(dir / "out");
    layers::ClipOptions options;
    options.scale = 2000;
    options.folder = dir / "out";
    options.jobs = 3;
    Recorder recorder;
    const layers::ClipSummary summary = layers::ClipRaster(source, options, &recorder);
    EXPECT_TRUE(recorder.failed.empty()) << recorder.failed.front();
    EXPECT_FALSE(summary.stopped);
    EXPECT_GT(summary.written, 1);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(static_cast<std::size_t>(summary.written), summary.sheets.size());
    const std::vector<frame::Sheet> candidates = layers::RasterSheets(source, 2000, frame::Standard::New);
    EXPECT_EQ(summary.candidates, static_cast<std::int64_t>(candidates.size()));

    Check check(source, f.epsg);
    // 1/500 pixel in degrees, about.
    const double pixel_degrees = f.epsg == 4490 ? f.pixel : f.pixel / 111000.0 / 0.76;
    std::vector<std::string> expected_files{"sheets.gpkg", "sheets.vrt"};
    for (const layers::ClipSheet& sheet : summary.sheets) {
      EXPECT_EQ(sheet.file, options.folder / (frame::SheetCode(sheet.sheet) + ".tif"));
      EXPECT_EQ(sheet.code, frame::SheetCode(sheet.sheet));
      check.Sheet(sheet.file, sheet.sheet, pixel_degrees / 500);
      expected_files.push_back(sheet.file.filename().string());
      // An alpha band where the source has no nodata.
      EXPECT_EQ(Read(sheet.file).bands, f.nodata ? f.bands : f.bands + 1);
    }
    check.Claims();
    std::sort(expected_files.begin(), expected_files.end());
    EXPECT_EQ(Files(options.folder), expected_files);

    const auto index = Index(options.folder / "sheets.gpkg");
    ASSERT_EQ(index.size(), summary.sheets.size());
    for (const layers::ClipSheet& sheet : summary.sheets) {
      ASSERT_EQ(index.count(sheet.code), 1u) << sheet.code;
      EXPECT_EQ(index.at(sheet.code).first, sheet.code + ".tif");
      ASSERT_TRUE(sheet.valid_share);
      EXPECT_NEAR(index.at(sheet.code).second, *sheet.valid_share, 1e-9);
      EXPECT_GT(*sheet.valid_share, 0);
      EXPECT_LE(*sheet.valid_share, 1);
    }
    if (f.hole) {
      // Sheets that only the hole meets are not candidates.
      Fixture whole = f;
      whole.hole = false;
      const fs::path full = MakeRaster(dir / "full.tif", whole);
      EXPECT_LT(candidates.size(), layers::RasterSheets(full, 2000, frame::Standard::New).size());
    }
    // The mosaic, on the same grid.
    const Raster mosaic = Read(options.folder / "sheets.vrt");
    EXPECT_NEAR(mosaic.gt[1], check.Source().gt[1], 1e-12 * std::fabs(check.Source().gt[1]) + 1e-15);
  }
}

TEST(Clip, RefusesExistingFilesResumesAndStopsWithWholeFiles) {
  const Fixture& f = kFixtures[0];
  ScratchDir dir;
  const fs::path source = MakeRaster(dir / "in.tif", f);
  const fs::path out = dir / "out";
  fs::create_directory(out);
  layers::ClipOptions options;
  // 1:500: some 50 sheets, one at a time.
  options.scale = 500;
  options.folder = out;
  options.jobs = 1;

  // Stopped once a sheet is done: whole sheets only, no temporary file, no
  // index. (A machine that writes every sheet before the first report after
  // the start has nothing to stop.)
  Recorder stopper;
  stopper.stop_after = 1;
  const layers::ClipSummary stopped = layers::ClipRaster(source, options, &stopper);
  const std::vector<frame::Sheet> all = layers::RasterSheets(source, 500, frame::Standard::New);
  EXPECT_TRUE(stopped.stopped || stopped.written == static_cast<std::int64_t>(all.size()));
  for (const std::string& name : Files(out)) {
    EXPECT_TRUE(name.ends_with(".tif") && name[0] != '.') << name;
    EXPECT_EQ(Read(out / name).width > 0, true);
  }
  const std::size_t after_stop = Files(out).size();
  EXPECT_EQ(static_cast<std::int64_t>(after_stop), stopped.written);

  // Files there: refused without --skip-existing or --overwrite.
  if (after_stop > 0) {
    EXPECT_THROW(layers::ClipRaster(source, options, nullptr), layers::ShapeError);
  }
  // Resumed: the files there kept, the rest written.
  options.skip_existing = true;
  const layers::ClipSummary resumed = layers::ClipRaster(source, options, nullptr);
  EXPECT_FALSE(resumed.stopped);
  EXPECT_EQ(resumed.skipped, static_cast<std::int64_t>(after_stop));
  EXPECT_EQ(resumed.skipped + resumed.written, static_cast<std::int64_t>(resumed.sheets.size()));
  EXPECT_EQ(Index(out / "sheets.gpkg").size(), resumed.sheets.size());
  Check check(source, f.epsg);
  for (const layers::ClipSheet& sheet : resumed.sheets) check.Sheet(sheet.file, sheet.sheet, f.pixel / 111000 / 500);
  check.Claims();
  // Replaced.
  options.skip_existing = false;
  options.overwrite = true;
  const layers::ClipSummary again = layers::ClipRaster(source, options, nullptr);
  EXPECT_EQ(again.written, static_cast<std::int64_t>(resumed.sheets.size()));
  EXPECT_EQ(again.skipped, 0);
}

// The raster is never replaced by what it is cut into, even with
// overwrite: the raster itself (or a hard link to it) under a sheet's name
// in the folder, the folder's own mosaic sheets.vrt as the raster (its
// tiles are the sheet files). Refused before anything is written.
TEST(Clip, NeverReplacesTheRasterItCuts) {
  const Fixture& f = kFixtures[0];
  ScratchDir dir;
  const fs::path source = MakeRaster(dir / "in.tif", f);
  const fs::path out = dir / "out";
  fs::create_directory(out);
  layers::ClipOptions options;
  options.scale = 2000;
  options.folder = out;
  options.overwrite = true;
  const layers::ClipSummary first = layers::ClipRaster(source, options, nullptr);
  ASSERT_FALSE(first.sheets.empty());
  const fs::path sheet = first.sheets.front().file;
  const std::string original = test_files::ReadFile(source);
  const std::string mosaic = test_files::ReadFile(out / "sheets.vrt");
  const std::string tile = test_files::ReadFile(sheet);

  const auto refused = [&](const fs::path& raster) {
    SCOPED_TRACE(raster.string());
    try {
      layers::ClipRaster(raster, options, nullptr);
      ADD_FAILURE() << "not refused";
    } catch (const layers::ShapeError& e) {
      EXPECT_NE(std::string(e.what()).find("a file of the input"), std::string::npos) << e.what();
    }
  };
  refused(out / "sheets.vrt");
  EXPECT_EQ(test_files::ReadFile(out / "sheets.vrt"), mosaic);
  EXPECT_EQ(test_files::ReadFile(sheet), tile);
  fs::remove(sheet);
  fs::copy_file(source, sheet);
  refused(sheet);
  refused(out / "." / sheet.filename());
  EXPECT_EQ(test_files::ReadFile(sheet), original);
  fs::remove(sheet);
  fs::create_hard_link(source, sheet);
  refused(source);
  EXPECT_EQ(test_files::ReadFile(source), original);
}

// A sheet's side file already in the folder without its sheet (an
// .aux.xml, .ovr or .msk that a new sheet would replace or remove) is
// refused as the sheet would be, and kept byte for byte.
TEST(Clip, SideFilesOfASheetThereAreRefused) {
  const Fixture& f = kFixtures[0];
  ScratchDir dir;
  const fs::path source = MakeRaster(dir / "in.tif", f);
  layers::ClipOptions options;
  options.scale = 2000;
  options.folder = dir / "probe";
  fs::create_directory(options.folder);
  const std::string sheet = layers::ClipRaster(source, options, nullptr).sheets.at(0).file.filename().string();
  options.folder = dir / "out";
  for (const char* side : {".aux.xml", ".ovr", ".msk"}) {
    SCOPED_TRACE(side);
    fs::remove_all(options.folder);
    fs::create_directory(options.folder);
    const fs::path file = options.folder / (sheet + side);
    test_files::WriteFile(file, "of its own");
    try {
      layers::ClipRaster(source, options, nullptr);
      ADD_FAILURE() << "not refused";
    } catch (const layers::ShapeError& e) {
      EXPECT_NE(std::string(e.what()).find(sheet + side), std::string::npos) << e.what();
    }
    EXPECT_EQ(test_files::ReadFile(file), "of its own");
    EXPECT_EQ(Files(options.folder).size(), 1u);
  }
}

TEST(Clip, RefusesWhatItCannotCut) {
  ScratchDir dir;
  fs::create_directory(dir / "out");
  layers::ClipOptions options;
  options.folder = dir / "out";
  EXPECT_THROW(layers::ClipRaster(dir / "missing.tif", options, nullptr), layers::ShapeError);
  // West of the series.
  Fixture west = kFixtures[1];
  west.x0 = -10;
  const fs::path outside = MakeRaster(dir / "west.tif", west);
  try {
    layers::ClipRaster(outside, options, nullptr);
    ADD_FAILURE() << "no refusal";
  } catch (const layers::ShapeError& e) {
    EXPECT_NE(std::string(e.what()).find("of the series"), std::string::npos) << e.what();
  }
  const fs::path good = MakeRaster(dir / "good.tif", kFixtures[1]);
  options.format = "NoSuchDriver";
  EXPECT_THROW(layers::ClipRaster(good, options, nullptr), layers::ShapeError);
  options.format = "COG";
  options.folder = dir / "missing";
  EXPECT_THROW(layers::ClipRaster(good, options, nullptr), layers::ShapeError);
  options.folder = dir / "out";
  options.scale = 3000;
  EXPECT_THROW(layers::ClipRaster(good, options, nullptr), layers::ShapeError);
  // Nothing written by any of them.
  EXPECT_TRUE(Files(dir / "out").empty());
}

// Warped to CGCS2000 degrees on a grid of its own: pixel edges on multiples
// of the resolution, valid pixels only inside their neatline, none in two
// sheets.
TEST(Clip, WarpedToAnotherCrsOnItsOwnGrid) {
  ScratchDir dir;
  const fs::path source = MakeRaster(dir / "in.tif", kFixtures[0]);
  fs::create_directory(dir / "out");
  layers::ClipOptions options;
  options.scale = 2000;
  options.folder = dir / "out";
  options.target_crs = "EPSG:4490";
  options.resolution = 0.00002;
  options.format = "GTiff";
  const layers::ClipSummary summary = layers::ClipRaster(source, options, nullptr);
  ASSERT_GT(summary.written, 1);
  std::map<std::pair<long, long>, int> claims;
  int outside = 0, inside_valid = 0;
  for (const layers::ClipSheet& sheet : summary.sheets) {
    const Raster out = Read(sheet.file);
    EXPECT_DOUBLE_EQ(out.gt[1], options.resolution);
    const double column0 = out.gt[0] / options.resolution, row0 = -out.gt[3] / options.resolution;
    EXPECT_NEAR(column0, std::round(column0), 1e-6);
    EXPECT_NEAR(row0, std::round(row0), 1e-6);
    const double w = Degrees(sheet.sheet.West()), e = Degrees(sheet.sheet.East());
    const double s = Degrees(sheet.sheet.South()), n = Degrees(sheet.sheet.North());
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        if (out.mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x)] == 0) {
          continue;
        }
        const double lon = out.gt[0] + (x + 0.5) * out.gt[1], lat = out.gt[3] + (y + 0.5) * out.gt[5];
        if (lon < w || lon > e || lat < s || lat > n) ++outside;
        ++inside_valid;
        ++claims[{std::lround(column0) + x, std::lround(row0) + y}];
      }
    }
  }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inside_valid, 0);
  int shared = 0;
  for (const auto& [pixel, count] : claims) shared += count > 1 ? 1 : 0;
  EXPECT_EQ(shared, 0);
}

// Plane sheets of a Gauss-Krueger zone (square, 1:1000, 500 m; an origin of
// its own) in the raster's own CRS: each sheet is the raster's pixels whose
// centres lie in its rectangle, every valid pixel in one sheet.
TEST(Clip, PlaneSheetsInTheRastersOwnCrs) {
  ScratchDir dir;
  const fs::path source = MakeRaster(dir / "in.tif", kFixtures[0]);
  fs::create_directory(dir / "out");
  layers::ClipOptions options;
  options.scale = 1000;
  options.folder = dir / "out";
  options.plane = frame::PlaneDivision{frame::PlaneShape::Square, 100'000, 250'000};  // 100 m, 250 m
  const layers::ClipSummary summary = layers::ClipRaster(source, options, nullptr);
  ASSERT_GT(summary.written, 3);
  const Raster in = Read(source);
  std::vector<int> claims(in.mask.size(), 0);
  for (const layers::ClipSheet& sheet : summary.sheets) {
    ASSERT_TRUE(sheet.plane);
    EXPECT_EQ(sheet.code, frame::PlaneSheetNumber(*options.plane, *sheet.plane));
    EXPECT_EQ(sheet.file, options.folder / (sheet.code + ".tif"));
    const Raster out = Read(sheet.file);
    const int dx = static_cast<int>(std::lround((out.gt[0] - in.gt[0]) / in.gt[1]));
    const int dy = static_cast<int>(std::lround((out.gt[3] - in.gt[3]) / in.gt[5]));
    int wrong = 0, differ = 0;
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x);
        const int sx = x + dx, sy = y + dy;
        const bool in_raster = sx >= 0 && sy >= 0 && sx < in.width && sy < in.height;
        const double east = in.gt[0] + (sx + 0.5) * in.gt[1], north = in.gt[3] + (sy + 0.5) * in.gt[5];
        const bool inside = east > static_cast<double>(sheet.plane->YMin()) / 1000.0 && east < static_cast<double>(sheet.plane->YMax()) / 1000.0 &&
                            north > static_cast<double>(sheet.plane->XMin()) / 1000.0 && north < static_cast<double>(sheet.plane->XMax()) / 1000.0;
        const bool valid = out.mask[i] != 0;
        if (valid != (inside && in_raster)) ++wrong;
        if (valid && in_raster) {
          const std::size_t si = static_cast<std::size_t>(sy) * static_cast<std::size_t>(in.width) + static_cast<std::size_t>(sx);
          ++claims[si];
          for (int b = 0; b < in.bands; ++b) {
            if (out.values[static_cast<std::size_t>(b)][i] != in.values[static_cast<std::size_t>(b)][si]) ++differ;
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0) << sheet.code;
    EXPECT_EQ(differ, 0) << sheet.code;
  }
  EXPECT_EQ(std::count(claims.begin(), claims.end(), 1), static_cast<long>(claims.size()))
      << "every pixel in exactly one sheet";
  // The index in the raster's CRS.
  GDALDataset* index = GDALDataset::Open((options.folder / "sheets.gpkg").c_str(), GDAL_OF_VECTOR);
  ASSERT_NE(index, nullptr);
  OGRLayer* layer = index->GetLayerByName("sheets");
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->GetFeatureCount(), summary.written);
  EXPECT_STREQ(layer->GetSpatialRef()->GetAuthorityCode(nullptr), "4527");
  GDALClose(index);
  // Not warped to another CRS.
  options.target_crs = "EPSG:4490";
  options.overwrite = true;
  EXPECT_THROW(layers::ClipRaster(source, options, nullptr), layers::ShapeError);
}

}  // namespace
