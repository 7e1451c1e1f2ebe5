// The writer of a tagged copy of a layer (tag_writer.h).
#include "layers/tag_writer.h"

#include <cctype>
#include <string_view>

#include <cpl_error.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include "layers/feature_reader.h"

namespace layers {

namespace fs = std::filesystem;

namespace {

// Features per transaction. A GeoPackage's commit takes about 5 ms per 1000
// features, out of reach of a stop: a tenth of ogr2ogr's 100,000 keeps it
// short.
constexpr std::int64_t kFeaturesPerTransaction = 10000;

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

TagWriter::TagWriter(const fs::path& input, const fs::path& output, const LayerChoice& choice,
                     const std::string& field)
    : field_(field) {
  RegisterOgrDrivers();
  if (field.empty()) throw ShapeError("The sheet field needs a name");
  in_name_ = Utf8(input);
  out_name_ = Utf8(output);
  if (SameFile(input, output)) throw ShapeError("The output " + out_name_ + " is the input");
  format_ = OutputFormatForPath(output);
  driver_ = GetGDALDriverManager()->GetDriverByName(format_.driver.c_str());
  if (driver_ == nullptr) throw ShapeError("GDAL has no " + format_.driver + " driver");
  source_ = OpenVector(in_name_, in_name_);
  in_layer_ = &ChooseBoundaryLayer(*source_, choice, in_name_, shown_);
  const OGRFeatureDefn& in_definition = *in_layer_->GetLayerDefn();
  for (int i = 0; i < in_definition.GetFieldCount(); ++i) {
    if (EqualsIgnoringCase(in_definition.GetFieldDefn(i)->GetNameRef(), field)) {
      throw ShapeError(shown_ + " already has a field " + in_definition.GetFieldDefn(i)->GetNameRef() +
                       ": choose another name for the sheet field");
    }
  }
  input_ = input;
  output_ = output;
  folder_ = output.parent_path().empty() ? fs::path(".") : output.parent_path();
}

TagWriter::~TagWriter() {
  out_.reset();
  target_.reset();
}

void TagWriter::Create(std::vector<std::string>& warnings) {
  OGRFeatureDefn& in_definition = *in_layer_->GetLayerDefn();
  // Every file the output writes or replaces, compared with every file of
  // the input (a Shapefile's .dbf, in another case, through a link).
  pending_ = std::make_unique<PendingLayerFile>(output_, format_, FilesOfInput(*source_, input_));
  target_.reset(driver_->Create(Utf8(pending_->TemporaryPath()).c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  if (!target_) throw ShapeError("Cannot create file " + out_name_ + ": " + GdalMessage());
  CPLStringList layer_options = LayerCreationOptions(format_);
  // FlatGeobuf's packed R-tree would reorder the features and leave out
  // those without geometry: the copy keeps both, without the index.
  if (format_.driver == "FlatGeobuf") layer_options.SetNameValue("SPATIAL_INDEX", "NO");
  OGRGeomFieldDefn* first_geometry = in_definition.GetGeomFieldDefn(0);
  if (format_.driver == "GPKG" && first_geometry->GetNameRef()[0] != '\0') {
    layer_options.SetNameValue("GEOMETRY_NAME", first_geometry->GetNameRef());
  }
  // A GeoPackage's spatial index is made before the first feature and
  // filled as they are written: GDAL would build it from every feature
  // when the file closes, out of reach of a stop (half a second per
  // 100,000 features, also for a copy that is given up).
  if (format_.driver == "GPKG") layer_options.SetNameValue("SPATIAL_INDEX", "NO");
  // The layer takes its own reference of the CRS copy.
  const OGRSpatialReference* crs = in_layer_->GetSpatialRef();
  const std::unique_ptr<OGRSpatialReference, void (*)(OGRSpatialReference*)> out_crs(
      crs != nullptr ? crs->Clone() : nullptr, [](OGRSpatialReference* c) {
        if (c != nullptr) c->Release();
      });
  out_layer_ = target_->CreateLayer(in_layer_->GetName(), out_crs.get(), in_layer_->GetGeomType(),
                                    layer_options.List());
  if (out_layer_ == nullptr) throw ShapeError("Cannot create file " + out_name_ + ": " + GdalMessage());
  // A format that keeps no geometry (a spreadsheet) would drop every one.
  if (out_layer_->GetLayerDefn()->GetGeomFieldCount() == 0) {
    throw ShapeError("Cannot write " + out_name_ + ": the " + format_.driver + " layer keeps no geometry");
  }
  if (format_.driver == "GPKG") {
    const std::string sql = "SELECT CreateSpatialIndex('" + EscapeSqlText(out_layer_->GetName()) + "', '" +
                            EscapeSqlText(out_layer_->GetGeometryColumn()) + "')";
    CPLErrorReset();
    if (OGRLayer* result = target_->ExecuteSQL(sql.c_str(), nullptr, nullptr)) target_->ReleaseResultSet(result);
    if (CPLGetLastErrorType() >= CE_Failure) throw ShapeError("Cannot create file " + out_name_ + ": " + GdalMessage());
  }
  for (int i = 1; i < in_definition.GetGeomFieldCount(); ++i) {
    if (out_layer_->CreateGeomField(in_definition.GetGeomFieldDefn(i)) != OGRERR_NONE) {
      throw ShapeError("Cannot add the geometry field " + std::string(in_definition.GetGeomFieldDefn(i)->GetNameRef()) +
                       " to " + out_name_ + ": " + GdalMessage());
    }
  }
  for (int i = 0; i < in_definition.GetFieldCount(); ++i) {
    if (out_layer_->CreateField(in_definition.GetFieldDefn(i)) != OGRERR_NONE) {
      throw ShapeError("Cannot add the field " + std::string(in_definition.GetFieldDefn(i)->GetNameRef()) + " to " +
                       out_name_ + ": " + GdalMessage());
    }
  }
  OGRFieldDefn sheet_field(field_.c_str(), OFTString);
  if (Shapefile()) sheet_field.SetWidth(kShapefileFieldWidth);
  if (out_layer_->CreateField(&sheet_field) != OGRERR_NONE) {
    throw ShapeError("Cannot add the field " + field_ + " to " + out_name_ + ": " + GdalMessage());
  }
  OGRFeatureDefn& out_definition = *out_layer_->GetLayerDefn();
  // A format that cuts or changes field names (a Shapefile keeps ten
  // characters) says so.
  for (int i = 0; i < out_definition.GetFieldCount(); ++i) {
    const std::string written = out_definition.GetFieldDefn(i)->GetNameRef();
    const std::string asked =
        i < in_definition.GetFieldCount() ? in_definition.GetFieldDefn(i)->GetNameRef() : field_;
    if (written != asked) {
      warnings.push_back("The field " + asked + " is written as " + written + " in " + out_name_ +
                         (Shapefile() ? " (a Shapefile keeps field names of at most 10 characters)" : ""));
    }
  }
  // The input's fields in the output (a driver may rename a field), and the
  // sheet field: the last one.
  field_map_.resize(static_cast<std::size_t>(in_definition.GetFieldCount()));
  for (int i = 0; i < in_definition.GetFieldCount(); ++i) field_map_[static_cast<std::size_t>(i)] = i;
  sheet_index_ = out_definition.GetFieldCount() - 1;
  const GIntBig total = in_layer_->GetFeatureCount(FALSE);
  total_ = total < 0 ? 0 : total;
  transactions_ = target_->TestCapability(ODsCTransactions) != 0;
  out_ = std::make_unique<OGRFeature>(&out_definition);
  in_layer_->ResetReading();
  CPLErrorReset();
}

void TagWriter::Copy(const OGRFeature& feature) {
  out_->SetFrom(&feature, field_map_.data(), TRUE);
}

void TagWriter::SetSheets(const char* text) { out_->SetField(sheet_index_, text); }

void TagWriter::SetNoSheet() { out_->SetFieldNull(sheet_index_); }

void TagWriter::Write(const OGRFeature& feature) {
  if (format_.driver == "FlatGeobuf") {
    const OGRGeometry* geometry = feature.GetGeomFieldRef(0);
    if (geometry == nullptr || geometry->IsEmpty()) {
      throw ShapeError(shown_ + ": feature " + std::to_string(feature.GetFID()) +
                       " has no geometry, which a FlatGeobuf file cannot hold: choose another format");
    }
  }
  if (transactions_ && !in_transaction_) {
    if (target_->StartTransaction() != OGRERR_NONE) {
      throw ShapeError("Cannot write " + out_name_ + ": " + WriteFailure(folder_, GdalMessage()));
    }
    in_transaction_ = true;
  }
  out_->SetFID(OGRNullFID);
  if (out_layer_->CreateFeature(out_.get()) != OGRERR_NONE) {
    throw ShapeError("Cannot write feature " + std::to_string(feature.GetFID()) + " of " + shown_ + " to " +
                     out_name_ + ": " + WriteFailure(folder_, GdalMessage()));
  }
  ++written_;
  if (in_transaction_ && ++in_this_transaction_ == kFeaturesPerTransaction) {
    in_transaction_ = false;
    in_this_transaction_ = 0;
    if (target_->CommitTransaction() != OGRERR_NONE) {
      throw ShapeError("Cannot write " + out_name_ + ": " + WriteFailure(folder_, GdalMessage()));
    }
  }
}

void TagWriter::Abandon() {
  if (in_transaction_) target_->RollbackTransaction();
  in_transaction_ = false;
}

void TagWriter::EndReading(const LayerChoice& choice) const {
  if (CPLGetLastErrorType() >= CE_Failure) {
    throw ShapeError(shown_ +
                     (choice.where.empty() ? std::string(": cannot read the features: ")
                                           : ": cannot read the features where clause \"" + choice.where +
                                                 "\" chooses: ") +
                     GdalMessage());
  }
}

bool TagWriter::Finish(Progress* progress, std::int64_t features_read) {
  if (in_transaction_ && target_->CommitTransaction() != OGRERR_NONE) {
    throw ShapeError("Cannot write " + out_name_ + ": " + WriteFailure(folder_, GdalMessage()));
  }
  in_transaction_ = false;
  if (progress != nullptr &&
      !progress->Report(static_cast<std::uint64_t>(features_read), static_cast<std::uint64_t>(features_read))) {
    return false;
  }
  out_.reset();
  CPLErrorReset();
  target_.reset();
  if (CPLGetLastErrorType() >= CE_Failure) {
    throw ShapeError("Cannot write " + out_name_ + ": " + WriteFailure(folder_, GdalMessage()));
  }
  // A full disk that a driver did not report.
  if (const std::optional<std::string> problem =
          WrittenLayerProblem(pending_->TemporaryPath(), format_.driver, written_, "features")) {
    throw ShapeError("Cannot write " + out_name_ + ": " + *problem);
  }
  pending_->Commit();
  return true;
}

void CheckJoinedSheets(const std::string& feature_shown, std::size_t count, std::size_t most, std::size_t bytes,
                       bool shapefile, const char* what) {
  if (count <= most && !(shapefile && bytes > static_cast<std::size_t>(kShapefileFieldWidth))) return;
  throw ShapeError(feature_shown + " meets " +
                   (count > most ? "more than " + std::to_string(most) + " sheets"
                                 : std::to_string(count) + " sheets, more " + what + " than a Shapefile field holds") +
                   ": tag with explode (one feature per feature and sheet) instead");
}

}  // namespace layers
