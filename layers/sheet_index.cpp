/*
 * Writes a polygon layer "sheets" with one rectangle per row, the rows being pulled one at a time
 * from the caller's callback. WriteIndexLayer fills a dataset that is already open. WriteIndexFile
 * creates a GeoPackage at a temporary path, has WriteIndexLayer fill it, closes it, checks what
 * was written and only then commits it to the target. Failures are thrown as ShapeError naming the
 * target, not the temporary file.
 */
#include "layers/sheet_index.h"

#include <cstdint>

#include <ogrsf_frmts.h>

#include "layers/cover.h"
#include "layers/ogr_support.h"

namespace layers {

namespace fs = std::filesystem;

namespace {

constexpr int kCgcs2000Epsg = 4490;

// CreateField copies the definition, so the local one may go out of scope on return.
void AddField(OGRLayer& layer, const char* name, OGRFieldType type, const std::string& shown) {
  OGRFieldDefn field(name, type);
  if (layer.CreateField(&field) != OGRERR_NONE) {
    throw ShapeError("Cannot add the field " + std::string(name) + " to " + shown + ": " + GdalMessage());
  }
}

}  // namespace

void WriteIndexLayer(GDALDataset& dataset, const fs::path& target, const OGRSpatialReference* plane_crs,
                     const std::vector<IndexField>& fields, std::size_t count, const IndexRowFill& row) {
  const std::string shown = Utf8(target);
  // A bare file name such as index.gpkg has an empty parent path; "." stands for its folder in the
  // WriteFailure calls.
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  OGRSpatialReference crs;
  if (plane_crs != nullptr) {
    crs = *plane_crs;
  } else {
    crs.importFromEPSG(kCgcs2000Epsg);
  }
  // Keeps longitude or easting as the first coordinate. EPSG:4490 itself puts latitude first,
  // which would not match the west, south, east, north order used below.
  crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  const char* const layer_options[] = {"GEOMETRY_NAME=geom", nullptr};
  OGRLayer* layer = dataset.CreateLayer("sheets", &crs, wkbPolygon, const_cast<char**>(layer_options));
  if (layer == nullptr) throw ShapeError("Cannot create " + shown + ": " + GdalMessage());
  AddField(*layer, "code", OFTString, shown);
  AddField(*layer, "location", OFTString, shown);
  AddField(*layer, "scale", OFTInteger, shown);
  for (const IndexField& field : fields) AddField(*layer, field.name, field.type, shown);
  if (dataset.StartTransaction() != OGRERR_NONE) throw ShapeError("Cannot write " + shown + ": " + GdalMessage());
  // Built after the last AddField, since a feature takes its fields from the layer definition.
  // This one feature and its ring serve every row, so a value the callback sets stays for later
  // rows until it is set again.
  OGRFeature feature(layer->GetLayerDefn());
  OGRLinearRing& ring = SetRectangleGeometry(feature);
  for (std::size_t i = 0; i < count; ++i) {
    // The callback runs before code, location and scale are set, so those three overwrite anything
    // it put there. Its pointers are used only within this pass.
    const IndexRow sheet = row(i, feature);
    double w = sheet.sheet->West() / double{frame::kUnitsPerDegree};
    double e = sheet.sheet->East() / double{frame::kUnitsPerDegree};
    double s = sheet.sheet->South() / double{frame::kUnitsPerDegree};
    double n = sheet.sheet->North() / double{frame::kUnitsPerDegree};
    if (sheet.plane != nullptr) {
      // Plane sheets have x to the north and y to the east, so the y edges become west and east.
      // Millimetres become metres: 500000123 gives 500000.123.
      w = static_cast<double>(sheet.plane->YMin()) / 1000.0;
      e = static_cast<double>(sheet.plane->YMax()) / 1000.0;
      s = static_cast<double>(sheet.plane->XMin()) / 1000.0;
      n = static_cast<double>(sheet.plane->XMax()) / 1000.0;
    }
    SetRectangle(ring, w, s, e, n);
    // CreateFeature stores the new row's id in the feature; without this reset the next row would
    // ask for the same id.
    feature.SetFID(OGRNullFID);
    feature.SetField("code", sheet.code->c_str());
    feature.SetField("location", sheet.location.c_str());
    feature.SetField("scale", sheet.plane != nullptr ? sheet.plane->scale : sheet.sheet->scale);
    if (layer->CreateFeature(&feature) != OGRERR_NONE) {
      throw ShapeError("Cannot write " + shown + ": " + WriteFailure(folder, GdalMessage()));
    }
  }
  if (dataset.CommitTransaction() != OGRERR_NONE) {
    throw ShapeError("Cannot write " + shown + ": " + WriteFailure(folder, GdalMessage()));
  }
}

void WriteIndexFile(const fs::path& target, const std::vector<fs::path>& inputs, const OGRSpatialReference* plane_crs,
                    const std::vector<IndexField>& fields, std::size_t count, const IndexRowFill& row) {
  const QuietGdalErrors quiet;
  const std::string shown = Utf8(target);
  PendingLayerFile pending(target, OutputFormat{"GPKG", ".gpkg"}, inputs);
  {
    // The dataset lives only in this block, so the file is closed before it is read back and
    // committed.
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    // The zero sizes and GDT_Unknown ask for a dataset without raster bands.
    DatasetPtr dataset(driver->Create(Utf8(pending.TemporaryPath()).c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!dataset) throw ShapeError("Cannot create " + shown + ": " + GdalMessage());
    WriteIndexLayer(*dataset, target, plane_crs, fields, count, row);
  }
  // Compares the closed file with the expected row count, so a short write ends in an error before
  // the commit.
  if (const auto problem =
          WrittenLayerProblem(pending.TemporaryPath(), "GPKG", static_cast<std::int64_t>(count), "sheets")) {
    throw ShapeError("Cannot write " + shown + ": " + *problem);
  }
  pending.Commit();
}

}  // namespace layers
