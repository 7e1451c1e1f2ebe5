// The writer of a layer of sheet rectangles (sheet_writer.h).
#include "layers/sheet_writer.h"

#include <optional>
#include <string>

#include <cpl_error.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include "layers/cover.h"
#include "layers/gis_export.h"
#include "layers/ogr_support.h"

namespace layers {

namespace fs = std::filesystem;

namespace {

// Features per transaction, where the driver has transactions, and between
// two progress reports.
constexpr std::int64_t kFeaturesPerTransaction = 20000;
// Half of kFeaturesPerTransaction, so every other report falls inside an open transaction.
constexpr std::int64_t kFeaturesPerReport = 10000;

}  // namespace

// `type` is an OGRFieldType passed as an int, which lets the header declare this without including
// GDAL's.
void AddLayerField(OGRLayer& layer, const char* name, int type, int width, const std::string& shown) {
  OGRFieldDefn field(name, static_cast<OGRFieldType>(type));
  if (width > 0) field.SetWidth(width);
  if (layer.CreateField(&field) != OGRERR_NONE) {
    throw ShapeError("Cannot add the field " + std::string(name) + " to " + shown + ": " + GdalMessage());
  }
}

int LayerFieldIndex(const OGRFeatureDefn& definition, const char* name, const std::string& shown) {
  const int i = definition.GetFieldIndex(name);
  if (i < 0) throw ShapeError("The field " + std::string(name) + " is missing from " + shown);
  return i;
}

// The block around `dataset` is there so that the file is closed before it is read back and
// renamed. The target is touched only by Commit at the very end; every return or throw before that
// leaves it as it was.
bool WriteSheetLayer(const SheetLayerTarget& request, SheetFeatures& features) {
  const QuietGdalErrors quiet;
  RegisterOgrDrivers();
  const fs::path& target = request.path;
  const OutputFormat format = OutputFormatForPath(target);
  const std::string shown = Utf8(target);
  if (format.driver == "ESRI Shapefile" && Utf8(target.extension()) != ".shp" &&
      Utf8(target.extension()) != ".SHP") {
    throw ShapeError("A Shapefile's name must end in .shp: " + shown);
  }
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(format.driver.c_str());
  if (driver == nullptr) throw ShapeError("GDAL has no " + format.driver + " driver");
  // Stays empty for EPSG 0, and the layer is then created with a null CRS.
  std::optional<OGRSpatialReference> crs;
  if (request.epsg > 0) {
    crs.emplace();
    if (crs->importFromEPSG(request.epsg) != OGRERR_NONE) {
      throw ShapeError("EPSG:" + std::to_string(request.epsg) + " is not a CRS PROJ knows: " + GdalMessage());
    }
    // EPSG:4490 defines latitude first. The rings hold x as east and y as north, so without this
    // the axes could be swapped on writing.
    crs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  }
  PendingLayerFile pending(target, format, request.inputs);
  const std::string file = Utf8(pending.TemporaryPath());
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  // The count page's layer name (a GeoPackage refuses some stems).
  const std::string layer_name = format.driver == "GPKG" ? LayerNameForPath(target, LayerFormat::GeoPackage)
                                                         : Utf8(target.stem());
  std::int64_t written = 0;
  {
    CPLStringList dataset_options;
    // A KML placemark's name is what readers label it with: the code.
    if (format.driver == "KML") dataset_options.SetNameValue("NameField", "code");
    DatasetPtr dataset(driver->Create(file.c_str(), 0, 0, 0, GDT_Unknown, dataset_options.List()));
    if (!dataset) throw ShapeError("Cannot create file " + shown + ": " + GdalMessage());
    CPLStringList layer_options = LayerCreationOptions(format);
    // The driver's own index is switched off because CreateGeoPackageSpatialIndex makes it below,
    // while the layer is still empty.
    if (format.driver == "GPKG") layer_options.SetNameValue("SPATIAL_INDEX", "NO");
    OGRLayer* layer = dataset->CreateLayer(layer_name.c_str(), crs ? &*crs : nullptr, wkbPolygon,
                                           layer_options.List());
    if (layer == nullptr) throw ShapeError("Cannot create file " + shown + ": " + GdalMessage());
    // Tested on the created layer, since only its definition shows whether the driver kept the
    // geometry column.
    if (layer->GetLayerDefn()->GetGeomFieldCount() == 0) {
      throw ShapeError("Cannot write " + shown + ": the " + format.driver + " layer keeps no geometry");
    }
    features.AddFields(*layer, format, shown);
    // Only for an exact count: when `most` is just an upper bound, refusing by it could turn away
    // a layer that would fit.
    if (request.exact && format.driver == "ESRI Shapefile") {
      if (const std::optional<std::string> reason = ShapefileLimitReason(*layer, request.most, "sheets")) {
        throw ShapeError("Cannot write " + shown + ": " + *reason);
      }
    }
    // After AddFields, because the indices come from the definition the driver really made.
    features.Bind(*layer->GetLayerDefn(), shown);
    // Destroyed before the dataset is closed.
    AbandonFlatGeobuf abandon(pending.TemporaryPath(), format.driver == "FlatGeobuf");
    if (format.driver == "GPKG" && !CreateGeoPackageSpatialIndex(*dataset, layer_name)) {
      throw ShapeError("Cannot create file " + shown + ": " + GdalMessage());
    }
    // One feature and its ring serve for all sheets; Next overwrites both each time.
    OGRFeature feature(layer->GetLayerDefn());
    OGRLinearRing& ring = SetRectangleGeometry(feature);
    const bool transactions = dataset->TestCapability(ODsCTransactions) != 0;
    bool in_transaction = false;
    while (features.Next(feature, ring, written + 1)) {
      // Opened only once Next has delivered a sheet, so with exactly 40000 sheets the second
      // commit is the last one and no empty transaction follows.
      if (transactions && !in_transaction) {
        if (dataset->StartTransaction() != OGRERR_NONE) {
          throw ShapeError("Cannot write " + shown + ": " + WriteFailure(folder, GdalMessage()));
        }
        in_transaction = true;
      }
      ++written;
      // CreateFeature stores the new id in the feature. Left there, it would be asked for again
      // for the next sheet.
      feature.SetFID(OGRNullFID);
      if (layer->CreateFeature(&feature) != OGRERR_NONE) {
        throw ShapeError("Cannot write sheet " + std::to_string(written) + " to " + shown + ": " +
                         WriteFailure(folder, GdalMessage()));
      }
      if (in_transaction && written % kFeaturesPerTransaction == 0) {
        in_transaction = false;
        if (dataset->CommitTransaction() != OGRERR_NONE) {
          throw ShapeError("Cannot write " + shown + ": " + WriteFailure(folder, GdalMessage()));
        }
      }
      // At 10000 sheets the transaction is still open and is rolled back; at 20000 the commit
      // above has just closed it.
      if (written % kFeaturesPerReport == 0 && !features.Report(written)) {
        if (in_transaction) dataset->RollbackTransaction();
        return false;
      }
    }
    if (in_transaction && dataset->CommitTransaction() != OGRERR_NONE) {
      throw ShapeError("Cannot write " + shown + ": " + WriteFailure(folder, GdalMessage()));
    }
    // Told once more at the end whatever the count, also for 0 sheets; a false here still gives up
    // the finished layer.
    if (!features.Report(written)) return false;
    abandon.Keep();
    // Closing flushes what the driver still holds and returns no status here, so the error state
    // is cleared first and read afterwards.
    CPLErrorReset();
    dataset.reset();
    if (CPLGetLastErrorType() >= CE_Failure) {
      throw ShapeError("Cannot write " + shown + ": " + WriteFailure(folder, GdalMessage()));
    }
  }
  // A full disk that a driver did not report.
  if (const std::optional<std::string> problem =
          WrittenLayerProblem(pending.TemporaryPath(), format.driver, written, "sheets")) {
    throw ShapeError("Cannot write " + shown + ": " + *problem);
  }
  pending.Commit();
  return true;
}

}  // namespace layers
