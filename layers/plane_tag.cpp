// A field of plane sheet numbers on a copy of a layer (plane_layer.h).
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include <cpl_error.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include "layers/ogr_support.h"
#include "layers/plane_layer.h"

namespace layers {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kFeaturesPerTransaction = 100000;
constexpr std::int64_t kFeaturesPerReport = 10000;
constexpr int kShapefileFieldWidth = 254;

}  // namespace

std::optional<PlaneTagSummary> PlaneTagLayer(const fs::path& input, const fs::path& output,
                                             const PlaneTagOptions& options, Progress* progress) {
  const QuietGdalErrors quiet;
  RegisterOgrDrivers();
  if (options.field.empty()) throw ShapeError("The sheet field needs a name");
  const std::string in_name = Utf8(input), out_name = Utf8(output);
  if (SameFile(input, output)) throw ShapeError("The output " + out_name + " is the input");
  const OutputFormat format = OutputFormatForPath(output);
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(format.driver.c_str());
  if (driver == nullptr) throw ShapeError("GDAL has no " + format.driver + " driver");
  DatasetPtr source = OpenVector(in_name, in_name);
  OGRLayer& in_layer = ChooseLayer(*source, options.choice.layer, in_name);
  const std::string shown = in_name + ", layer " + in_layer.GetName();
  OGRFeatureDefn& in_definition = *in_layer.GetLayerDefn();
  if (in_layer.GetGeomType() == wkbNone || in_definition.GetGeomFieldCount() == 0) {
    throw ShapeError(shown + ": the layer has no geometry");
  }
  if (!options.choice.where.empty() && in_layer.SetAttributeFilter(options.choice.where.c_str()) != OGRERR_NONE) {
    throw ShapeError(shown + ": the where clause \"" + options.choice.where + "\" is refused: " + GdalMessage());
  }
  if (in_definition.GetFieldIndex(options.field.c_str()) >= 0) {
    throw ShapeError(shown + " already has a field " + options.field + ": choose another name for the sheet field");
  }
  // The transformation to the plane CRS, as the plane cover reads a boundary.
  const OGRSpatialReference* crs = in_layer.GetSpatialRef();
  std::unique_ptr<OGRCoordinateTransformation> transform;
  if (options.epsg > 0) {
    OGRSpatialReference target;
    if (target.importFromEPSG(options.epsg) != OGRERR_NONE || !target.IsProjected()) {
      throw ShapeError("EPSG:" + std::to_string(options.epsg) + " is not a plane (projected) CRS PROJ knows");
    }
    target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (crs != nullptr && !crs->IsSame(&target)) {
      OGRSpatialReference from(*crs);
      from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
      transform.reset(OGRCreateCoordinateTransformation(&from, &target));
      if (!transform) {
        throw ShapeError(shown + ": its CRS cannot be transformed to EPSG:" + std::to_string(options.epsg) + ": " +
                         GdalMessage());
      }
    }
  } else if (crs != nullptr && !crs->IsProjected()) {
    throw ShapeError(shown + ": the layer's CRS is not a plane one; give the plane CRS (--crs EPSG:4527)");
  }
  const bool shapefile = format.driver == "ESRI Shapefile";
  PendingLayerFile pending(output, format, FilesOfInput(*source, input));
  const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
  PlaneTagSummary summary;
  {
    DatasetPtr target(driver->Create(Utf8(pending.TemporaryPath()).c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!target) throw ShapeError("Cannot create file " + out_name + ": " + GdalMessage());
    CPLStringList layer_options = LayerCreationOptions(format);
    if (format.driver == "FlatGeobuf") layer_options.SetNameValue("SPATIAL_INDEX", "NO");
    std::unique_ptr<OGRSpatialReference, void (*)(OGRSpatialReference*)> out_crs(
        crs != nullptr ? crs->Clone() : nullptr, [](OGRSpatialReference* c) {
          if (c != nullptr) c->Release();
        });
    OGRLayer* out_layer =
        target->CreateLayer(in_layer.GetName(), out_crs.get(), in_layer.GetGeomType(), layer_options.List());
    if (out_layer == nullptr) throw ShapeError("Cannot create file " + out_name + ": " + GdalMessage());
    if (out_layer->GetLayerDefn()->GetGeomFieldCount() == 0) {
      throw ShapeError("Cannot write " + out_name + ": the " + format.driver + " layer keeps no geometry");
    }
    for (int i = 0; i < in_definition.GetFieldCount(); ++i) {
      if (out_layer->CreateField(in_definition.GetFieldDefn(i)) != OGRERR_NONE) {
        throw ShapeError("Cannot add the field " + std::string(in_definition.GetFieldDefn(i)->GetNameRef()) + " to " +
                         out_name + ": " + GdalMessage());
      }
    }
    OGRFieldDefn sheet_field(options.field.c_str(), OFTString);
    if (shapefile) sheet_field.SetWidth(kShapefileFieldWidth);
    if (out_layer->CreateField(&sheet_field) != OGRERR_NONE) {
      throw ShapeError("Cannot add the field " + options.field + " to " + out_name + ": " + GdalMessage());
    }
    OGRFeatureDefn& out_definition = *out_layer->GetLayerDefn();
    std::vector<int> field_map(static_cast<std::size_t>(in_definition.GetFieldCount()));
    for (int i = 0; i < in_definition.GetFieldCount(); ++i) field_map[static_cast<std::size_t>(i)] = i;
    const int sheet_index = out_definition.GetFieldCount() - 1;
    const std::int64_t total = in_layer.GetFeatureCount(FALSE);
    const bool transactions = target->TestCapability(ODsCTransactions) != 0;
    bool in_transaction = false;
    std::int64_t in_this_transaction = 0;
    OGRFeature out(&out_definition);
    const auto write = [&](const OGRFeature& feature) {
      if (transactions && !in_transaction) {
        if (target->StartTransaction() != OGRERR_NONE) {
          throw ShapeError("Cannot write " + out_name + ": " + WriteFailure(folder, GdalMessage()));
        }
        in_transaction = true;
      }
      out.SetFID(OGRNullFID);
      if (out_layer->CreateFeature(&out) != OGRERR_NONE) {
        throw ShapeError("Cannot write feature " + std::to_string(feature.GetFID()) + " of " + shown + " to " +
                         out_name + ": " + WriteFailure(folder, GdalMessage()));
      }
      ++summary.features_written;
      if (in_transaction && ++in_this_transaction == kFeaturesPerTransaction) {
        in_transaction = false;
        in_this_transaction = 0;
        if (target->CommitTransaction() != OGRERR_NONE) {
          throw ShapeError("Cannot write " + out_name + ": " + WriteFailure(folder, GdalMessage()));
        }
      }
    };
    const auto go_on = [&] {
      return progress == nullptr || progress->Report(static_cast<std::uint64_t>(summary.features_read),
                                                     static_cast<std::uint64_t>(total < 0 ? 0 : total));
    };
    const auto stop = [&] {
      if (in_transaction) target->RollbackTransaction();
      return std::nullopt;
    };
    std::vector<std::string> numbers;
    std::string joined;
    in_layer.ResetReading();
    CPLErrorReset();
    for (std::unique_ptr<OGRFeature> feature(in_layer.GetNextFeature()); feature;
         feature.reset(in_layer.GetNextFeature())) {
      ++summary.features_read;
      out.SetFrom(feature.get(), field_map.data(), TRUE);
      numbers.clear();
      const std::string feature_shown = shown + ": feature " + std::to_string(feature->GetFID());
      const OGRGeometry* geometry = feature->GetGeomFieldRef(0);
      if (geometry != nullptr && !geometry->IsEmpty()) {
        std::unique_ptr<OGRGeometry> copy(geometry->clone());
        if (transform && copy->transform(transform.get()) != OGRERR_NONE) {
          throw ShapeError(feature_shown + " cannot be transformed to EPSG:" + std::to_string(options.epsg) + ": " +
                           GdalMessage());
        }
        PlaneBoundary boundary;
        boundary.Add(*copy, feature_shown);
        if (!boundary.Empty()) {
          boundary.Finish(feature_shown);
          PlaneCoverCursor cursor(std::make_shared<const PlaneBoundary>(std::move(boundary)),
                                  options.numberer.division, options.numberer.scale, options.touching);
          std::int64_t looked = 0;
          while (const std::optional<frame::PlaneSheet> sheet = cursor.Next()) {
            std::string number = options.numberer.Number(*sheet);
            if (number.empty()) number = frame::PlaneSheetNumber(options.numberer.division, *sheet);
            if (options.explode) {
              out.SetField(sheet_index, number.c_str());
              write(*feature);
              if (++looked % kFeaturesPerReport == 0 && !go_on()) return stop();
            } else {
              numbers.push_back(std::move(number));
              if (numbers.size() > kMaxPlaneTagNumbers) break;
            }
          }
          if (options.explode && looked > 0) continue;
        }
      }
      if (numbers.empty()) {
        ++summary.features_without_sheet;
        out.SetFieldNull(sheet_index);
        write(*feature);
      } else {
        joined.clear();
        for (const std::string& n : numbers) {
          if (!joined.empty()) joined += ',';
          joined += n;
        }
        if (numbers.size() > kMaxPlaneTagNumbers ||
            (shapefile && joined.size() > static_cast<std::size_t>(kShapefileFieldWidth))) {
          throw ShapeError(feature_shown + " meets " +
                           (numbers.size() > kMaxPlaneTagNumbers
                                ? "more than " + std::to_string(kMaxPlaneTagNumbers) + " sheets"
                                : std::to_string(numbers.size()) + " sheets, more numbers than a Shapefile field holds") +
                           ": tag with explode (one feature per feature and sheet) instead");
        }
        out.SetField(sheet_index, joined.c_str());
        write(*feature);
      }
      if (summary.features_read % kFeaturesPerReport == 0 && !go_on()) return stop();
    }
    if (CPLGetLastErrorType() >= CE_Failure) throw ShapeError(shown + ": cannot read the features: " + GdalMessage());
    if (in_transaction && target->CommitTransaction() != OGRERR_NONE) {
      throw ShapeError("Cannot write " + out_name + ": " + WriteFailure(folder, GdalMessage()));
    }
    if (!go_on()) return std::nullopt;
    CPLErrorReset();
    target.reset();
    if (CPLGetLastErrorType() >= CE_Failure) {
      throw ShapeError("Cannot write " + out_name + ": " + WriteFailure(folder, GdalMessage()));
    }
  }
  if (const std::optional<std::string> problem =
          WrittenLayerProblem(pending.TemporaryPath(), format.driver, summary.features_written, "features")) {
    throw ShapeError("Cannot write " + out_name + ": " + *problem);
  }
  pending.Commit();
  return summary;
}

}  // namespace layers
