// Rasters for the clip tests, made through GDAL: a value per pixel and band
// that differs between neighbours, nodata where asked.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

namespace raster_fixtures {

namespace fs = std::filesystem;

struct Fixture {
  int epsg;
  GDALDataType type;
  int bands;
  std::optional<double> nodata;
  double x0, y0, pixel;  // upper-left corner and pixel size in the CRS
  int width, height;
  bool hole;  // nodata over the raster's eastern half's north half
};

// A value per pixel and band that differs between neighbours.
inline double Value(int x, int y, int band, GDALDataType type) {
  const int v = (x * (band + 2) + y * 7 + band * 31) % 250 + 1;
  return type == GDT_Float32 ? v * 0.25 + 1000 : v;
}

inline fs::path MakeRaster(const fs::path& path, const Fixture& f) {
  GDALAllRegister();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  const char* const options[] = {"TILED=YES", nullptr};
  GDALDataset* ds = driver->Create(path.c_str(), f.width, f.height, f.bands, f.type, const_cast<char**>(options));
  double gt[6] = {f.x0, f.pixel, 0, f.y0, 0, -f.pixel};
  ds->SetGeoTransform(gt);
  OGRSpatialReference crs;
  crs.importFromEPSG(f.epsg);
  ds->SetSpatialRef(&crs);
  std::vector<double> line(static_cast<std::size_t>(f.width));
  for (int b = 1; b <= f.bands; ++b) {
    GDALRasterBand* band = ds->GetRasterBand(b);
    if (f.nodata) band->SetNoDataValue(*f.nodata);
    for (int y = 0; y < f.height; ++y) {
      for (int x = 0; x < f.width; ++x) {
        const bool gone = f.hole && x > f.width / 2 && y < f.height / 2;
        line[static_cast<std::size_t>(x)] = gone ? *f.nodata : Value(x, y, b, f.type);
      }
      EXPECT_EQ(band->RasterIO(GF_Write, 0, y, f.width, 1, line.data(), f.width, 1, GDT_Float64, 0, 0, nullptr),
                CE_None);
    }
  }
  GDALClose(ds);
  return path;
}

}  // namespace raster_fixtures
