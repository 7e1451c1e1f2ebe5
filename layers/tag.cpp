#include "layers/tag.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <cpl_error.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include "layers/ogr_support.h"

namespace layers {

namespace fs = std::filesystem;

namespace {

// Features per transaction and between progress reports. A GeoPackage's
// commit takes about 5 ms per 1000 features, out of reach of a stop: a
// tenth of ogr2ogr's 100,000 keeps it short.
constexpr std::int64_t kFeaturesPerTransaction = 10000;
constexpr std::int64_t kFeaturesPerReport = 10000;
// Features an exploded feature writes between two questions whether to go
// on (a GeoPackage takes some 10 ms for them).
constexpr std::int64_t kWritesPerCheck = 250;
// The widest string field of a Shapefile (dBASE).
constexpr int kShapefileFieldWidth = 254;

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

std::optional<TagSummary> TagLayer(const fs::path& input, const fs::path& output, const TagOptions& options,
                                   Progress* progress) {
  const QuietGdalErrors quiet;
  RegisterOgrDrivers();
  CheckCoverScale(options.cover.scale, options.cover.standard);
  if (options.field.empty()) throw ShapeError("The sheet field needs a name");
  const std::string in_name = Utf8(input);
  const std::string out_name = Utf8(output);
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
  for (int i = 0; i < in_definition.GetFieldCount(); ++i) {
    if (EqualsIgnoringCase(in_definition.GetFieldDefn(i)->GetNameRef(), options.field)) {
      throw ShapeError(shown + " already has a field " + in_definition.GetFieldDefn(i)->GetNameRef() +
                       ": choose another name for the sheet field");
    }
  }
  const OGRSpatialReference* crs = in_layer.GetSpatialRef();
  const ToCgcs2000 transform(crs, shown);
  TagSummary summary;
  if (transform.Warning()) summary.warnings.push_back(*transform.Warning());
  const bool shapefile = format.driver == "ESRI Shapefile";
  const bool flatgeobuf = format.driver == "FlatGeobuf";

  // Every file the output writes or replaces, compared with every file of
  // the input (a Shapefile's .dbf, in another case, through a link).
  PendingLayerFile pending(output, format, FilesOfInput(*source, input));
  const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
  {
    DatasetPtr target(driver->Create(Utf8(pending.TemporaryPath()).c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!target) throw ShapeError("Cannot create file " + out_name + ": " + GdalMessage());
    CPLStringList layer_options = LayerCreationOptions(format);
    // FlatGeobuf's packed R-tree would reorder the features and leave out
    // those without geometry: the copy keeps both, without the index.
    if (format.driver == "FlatGeobuf") layer_options.SetNameValue("SPATIAL_INDEX", "NO");
    OGRGeomFieldDefn* first_geometry = in_definition.GetGeomFieldDefn(0);
    if (format.driver == "GPKG" && first_geometry->GetNameRef()[0] != '\0') {
      layer_options.SetNameValue("GEOMETRY_NAME", first_geometry->GetNameRef());
    }
    // A GeoPackage's spatial index is made before the first feature and
    // filled as they are written: GDAL would build it from every feature
    // when the file closes, out of reach of a stop (half a second per
    // 100,000 features, also for a copy that is given up).
    if (format.driver == "GPKG") layer_options.SetNameValue("SPATIAL_INDEX", "NO");
    // The layer takes its own reference of the CRS copy.
    const std::unique_ptr<OGRSpatialReference, void (*)(OGRSpatialReference*)> out_crs(
        crs->Clone(), [](OGRSpatialReference* c) { c->Release(); });
    OGRLayer* out_layer =
        target->CreateLayer(in_layer.GetName(), out_crs.get(), in_layer.GetGeomType(), layer_options.List());
    if (out_layer == nullptr) throw ShapeError("Cannot create file " + out_name + ": " + GdalMessage());
    // A format that keeps no geometry (a spreadsheet) would drop every one.
    if (out_layer->GetLayerDefn()->GetGeomFieldCount() == 0) {
      throw ShapeError("Cannot write " + out_name + ": the " + format.driver + " layer keeps no geometry");
    }
    if (format.driver == "GPKG") {
      const std::string sql = "SELECT CreateSpatialIndex('" + EscapeSqlText(out_layer->GetName()) + "', '" +
                              EscapeSqlText(out_layer->GetGeometryColumn()) + "')";
      CPLErrorReset();
      if (OGRLayer* result = target->ExecuteSQL(sql.c_str(), nullptr, nullptr)) target->ReleaseResultSet(result);
      if (CPLGetLastErrorType() >= CE_Failure) throw ShapeError("Cannot create file " + out_name + ": " + GdalMessage());
    }
    for (int i = 1; i < in_definition.GetGeomFieldCount(); ++i) {
      if (out_layer->CreateGeomField(in_definition.GetGeomFieldDefn(i)) != OGRERR_NONE) {
        throw ShapeError("Cannot add the geometry field " + std::string(in_definition.GetGeomFieldDefn(i)->GetNameRef()) +
                         " to " + out_name + ": " + GdalMessage());
      }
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
    // A format that cuts or changes field names (a Shapefile keeps ten
    // characters) says so.
    for (int i = 0; i < out_definition.GetFieldCount(); ++i) {
      const std::string written = out_definition.GetFieldDefn(i)->GetNameRef();
      const std::string asked =
          i < in_definition.GetFieldCount() ? in_definition.GetFieldDefn(i)->GetNameRef() : options.field;
      if (written != asked) {
        summary.warnings.push_back("The field " + asked + " is written as " + written + " in " + out_name +
                                   (shapefile ? " (a Shapefile keeps field names of at most 10 characters)" : ""));
      }
    }
    // The input's fields in the output (a driver may rename a field), and the
    // sheet field: the last one.
    std::vector<int> field_map(static_cast<std::size_t>(in_definition.GetFieldCount()));
    for (int i = 0; i < in_definition.GetFieldCount(); ++i) field_map[static_cast<std::size_t>(i)] = i;
    const int sheet_index = out_definition.GetFieldCount() - 1;

    const std::int64_t total = in_layer.GetFeatureCount(FALSE);
    const bool transactions = target->TestCapability(ODsCTransactions) != 0;
    bool in_transaction = false;
    std::int64_t in_this_transaction = 0;
    OGRFeature out(&out_definition);
    std::string codes;
    std::vector<frame::Sheet> sheets;
    char code[frame::kMaxSheetCodeLength + 1];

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

    // A stopped tag's copy is rolled back (and then removed).
    const auto abandon = [&] {
      if (in_transaction) target->RollbackTransaction();
      in_transaction = false;
    };
    // Asked between features and, within a feature's cover, every few
    // milliseconds of work.
    const auto go_on = [&] {
      return progress == nullptr || progress->Report(static_cast<std::uint64_t>(summary.features_read),
                                                     static_cast<std::uint64_t>(total < 0 ? 0 : total));
    };
    std::optional<CoverCursor> cursor;
    // Features whose coordinates are refused (outside the area of their CRS,
    // or not coming back through the inverse) and features outside the
    // series get no code; the first few are named.
    constexpr std::int64_t kNamed = 10;
    std::int64_t refused = 0, outside_series = 0;
    const auto refuse = [&](const OGRFeature& feature) {
      if (++refused <= kNamed) {
        summary.warnings.push_back(shown + ": feature " + std::to_string(feature.GetFID()) +
                                   " cannot be transformed to CGCS2000 (EPSG:4490): " + transform.Reason() +
                                   "; it gets no sheet code");
      }
    };
    const auto outside = [&](const OGRFeature& feature) {
      if (++outside_series <= kNamed) {
        summary.warnings.push_back(shown + ": feature " + std::to_string(feature.GetFID()) +
                                   " lies outside the series (0 to 180 degrees east, 0 to 88 degrees north); it gets "
                                   "no sheet code");
      }
    };
    in_layer.ResetReading();
    CPLErrorReset();
    for (std::unique_ptr<OGRFeature> feature(in_layer.GetNextFeature()); feature;
         feature.reset(in_layer.GetNextFeature())) {
      ++summary.features_read;
      out.SetFrom(feature.get(), field_map.data(), TRUE);
      sheets.clear();
      cursor.reset();
      const OGRGeometry* geometry = feature->GetGeomFieldRef(0);
      if (geometry != nullptr && !geometry->IsEmpty()) {
        if (wkbFlatten(geometry->getGeometryType()) == wkbPoint) {
          double x = geometry->toPoint()->getX(), y = geometry->toPoint()->getY();
          if (!transform.Apply(x, y)) {
            refuse(*feature);
          } else {
            std::array<frame::Sheet, 4> found;
            const std::size_t n = SheetsOfPoint(x, y, options.cover, found);
            if (n == 0) outside(*feature);
            sheets.assign(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(n));
          }
        } else {
          std::unique_ptr<OGRGeometry> copy(geometry->clone());
          if (!transform.Apply(*copy)) {
            refuse(*feature);
          } else {
            const auto boundary = std::make_shared<const Boundary>(
                Boundary::FromGeometry(*copy, shown + ": feature " + std::to_string(feature->GetFID())));
            // A feature wholly outside the series has no sheet (null).
            if (boundary->OutsideSeries()) {
              outside(*feature);
            } else {
              cursor.emplace(boundary, options.cover);
            }
          }
        }
      }
      if (cursor) {
        cursor->SetStopCheck(go_on);
        if (options.explode) {
          // Each sheet is written as it comes: a feature's sheets are never
          // held, however many there are.
          bool any = false;
          while (const auto sheet = cursor->Next()) {
            any = true;
            *frame::WriteSheetCode(code, *sheet) = '\0';
            out.SetField(sheet_index, code);
            write(*feature);
            if (summary.features_written % kWritesPerCheck == 0 && !go_on()) {
              abandon();
              return std::nullopt;
            }
          }
          if (cursor->Stopped()) {
            abandon();
            return std::nullopt;
          }
          cursor.reset();
          if (any) {
            if (summary.features_read % kFeaturesPerReport == 0 && !go_on()) {
              abandon();
              return std::nullopt;
            }
            continue;
          }
        } else {
          while (const auto sheet = cursor->Next()) {
            sheets.push_back(*sheet);
            if (sheets.size() > kMaxTagCodes) break;
          }
          if (cursor->Stopped()) {
            abandon();
            return std::nullopt;
          }
          cursor.reset();
        }
      }
      if (flatgeobuf && (geometry == nullptr || geometry->IsEmpty())) {
        throw ShapeError(shown + ": feature " + std::to_string(feature->GetFID()) +
                         " has no geometry, which a FlatGeobuf file cannot hold: choose another format");
      }
      if (sheets.empty()) {
        ++summary.features_without_sheet;
        out.SetFieldNull(sheet_index);
        write(*feature);
      } else if (options.explode) {
        for (const frame::Sheet& sheet : sheets) {  // a point's (up to four)
          *frame::WriteSheetCode(code, sheet) = '\0';
          out.SetField(sheet_index, code);
          write(*feature);
        }
      } else {
        codes.clear();
        for (const frame::Sheet& sheet : sheets) {
          if (!codes.empty()) codes += ',';
          codes.append(code, frame::WriteSheetCode(code, sheet));
        }
        if (sheets.size() > kMaxTagCodes || (shapefile && codes.size() > static_cast<std::size_t>(kShapefileFieldWidth))) {
          throw ShapeError(shown + ": feature " + std::to_string(feature->GetFID()) + " meets " +
                           (sheets.size() > kMaxTagCodes ? "more than " + std::to_string(kMaxTagCodes) + " sheets"
                                                         : std::to_string(sheets.size()) +
                                                               " sheets, more codes than a Shapefile field holds") +
                           ": tag with explode (one feature per feature and sheet) instead");
        }
        out.SetField(sheet_index, codes.c_str());
        write(*feature);
      }
      if (summary.features_read % kFeaturesPerReport == 0 && !go_on()) {
        abandon();
        return std::nullopt;
      }
    }
    if (CPLGetLastErrorType() >= CE_Failure) {
      throw ShapeError(shown +
                       (options.choice.where.empty() ? std::string(": cannot read the features: ")
                                                     : ": cannot read the features where clause \"" +
                                                           options.choice.where + "\" chooses: ") +
                       GdalMessage());
    }
    if (refused > kNamed) {
      summary.warnings.push_back(std::to_string(refused - kNamed) + " more features of " + shown +
                                 " cannot be transformed and get no sheet code");
    }
    if (outside_series > kNamed) {
      summary.warnings.push_back(std::to_string(outside_series - kNamed) + " more features of " + shown +
                                 " lie outside the series and get no sheet code");
    }
    if (in_transaction && target->CommitTransaction() != OGRERR_NONE) {
      throw ShapeError("Cannot write " + out_name + ": " + WriteFailure(folder, GdalMessage()));
    }
    if (progress != nullptr && !progress->Report(static_cast<std::uint64_t>(summary.features_read),
                                                 static_cast<std::uint64_t>(summary.features_read))) {
      return std::nullopt;
    }
    CPLErrorReset();
    target.reset();
    if (CPLGetLastErrorType() >= CE_Failure) {
      throw ShapeError("Cannot write " + out_name + ": " + WriteFailure(folder, GdalMessage()));
    }
  }
  // A full disk that a driver did not report.
  if (const std::optional<std::string> problem =
          WrittenLayerProblem(pending.TemporaryPath(), format.driver, summary.features_written, "features")) {
    throw ShapeError("Cannot write " + out_name + ": " + *problem);
  }
  pending.Commit();
  return summary;
}

}  // namespace layers
