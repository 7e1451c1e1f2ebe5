// Boundaries read from layer files.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <cpl_error.h>
#include <cpl_vsi.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include "layers/cover.h"
#include "layers/feature_reader.h"
#include "layers/ogr_support.h"

namespace layers {

namespace {

// Features between two questions whether to go on.
constexpr std::int64_t kFeaturesPerReport = 1000;

// Shared tail of the file and GeoJSON entry points: picks the layer, settles the CRS, moves each
// geometry to CGCS2000 and builds the Boundary. `assumed_crs` counts only when the layer states no
// CRS of its own; with neither, ToCgcs2000 is built from a null CRS.
Boundary ReadOpened(GDALDataset& dataset, const LayerChoice& choice, const std::string& shown, Progress* progress,
                    std::string_view assumed_crs = {}) {
  std::string where_shown;
  OGRLayer& layer = ChooseBoundaryLayer(dataset, choice, shown, where_shown);
  const OGRSpatialReference* crs = layer.GetSpatialRef();
  // Lives in the outer scope because `crs` may point at it after the block below has ended.
  OGRSpatialReference assumed;
  if (crs == nullptr && !assumed_crs.empty()) {
    const std::string text(assumed_crs);
    if (assumed.SetFromUserInput(text.c_str()) != OGRERR_NONE) {
      throw ShapeError(where_shown + ": the CRS \"" + text + "\" given for it is not known");
    }
    // Keeps x as longitude or easting. A CRS such as EPSG:4326 set from user input would otherwise
    // follow its authority's latitude-first order and swap the coordinates.
    assumed.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    crs = &assumed;
  }
  const ToCgcs2000 transform(crs, where_shown);
  std::vector<std::unique_ptr<OGRGeometry>> geometries;
  ReadBoundaryGeometries(layer, choice, where_shown, progress,
                         [&](std::unique_ptr<OGRGeometry> geometry, std::int64_t fid) {
                           // The geometry is transformed in place, so one that fails ends the
                           // whole read; a boundary with a part left out would choose the wrong
                           // sheets.
                           if (!transform.Apply(*geometry)) {
                             throw ShapeError(where_shown + ": feature " + std::to_string(fid) +
                                              " cannot be transformed to CGCS2000 (EPSG:4490): " + transform.Reason());
                           }
                           geometries.push_back(std::move(geometry));
                         });
  // FromGeometries takes plain pointers; `geometries` keeps the ownership and has to outlive the
  // call.
  std::vector<const OGRGeometry*> list;
  list.reserve(geometries.size());
  for (const auto& geometry : geometries) list.push_back(geometry.get());
  Boundary boundary = Boundary::FromGeometries(list, where_shown);
  if (transform.Warning()) boundary.AddWarning(*transform.Warning());
  return boundary;
}

}  // namespace

// Sets `where_shown` ("<shown>, layer <name>") before its own checks, so these errors and the
// caller's later ones name the layer. The attribute filter stays set on the returned layer, and
// ReadBoundaryGeometries relies on that: it does not apply `choice.where` itself.
OGRLayer& ChooseBoundaryLayer(GDALDataset& dataset, const LayerChoice& choice, const std::string& shown,
                              std::string& where_shown) {
  OGRLayer& layer = ChooseLayer(dataset, choice.layer, shown);
  where_shown = shown + ", layer " + layer.GetName();
  if (layer.GetGeomType() == wkbNone || layer.GetLayerDefn()->GetGeomFieldCount() == 0) {
    throw ShapeError(where_shown + ": the layer has no geometry");
  }
  if (!choice.where.empty()) {
    CPLErrorReset();
    if (layer.SetAttributeFilter(choice.where.c_str()) != OGRERR_NONE) {
      throw ShapeError(where_shown + ": the where clause \"" + choice.where + "\" is refused: " + GdalMessage());
    }
  }
  return layer;
}

// Hands each non-empty geometry to `take`, with its ownership, in the layer's reading order.
// Throws ShapeCancelled when the observer says stop, and ShapeError on a read error or when no
// feature had a geometry.
void ReadBoundaryGeometries(OGRLayer& layer, const LayerChoice& choice, const std::string& where_shown,
                            Progress* progress,
                            const std::function<void(std::unique_ptr<OGRGeometry>, std::int64_t fid)>& take) {
  // FALSE asks for a count only if it is cheap, so the driver may answer -1; the report below then
  // passes 0 as the total.
  const GIntBig total = progress != nullptr ? layer.GetFeatureCount(FALSE) : 0;
  std::int64_t read = 0, with_geometry = 0;
  layer.ResetReading();
  // GetNextFeature returns null both at the end and on an error. Clearing the error state here
  // lets the check after the loop tell the two apart.
  CPLErrorReset();
  for (std::unique_ptr<OGRFeature> feature(layer.GetNextFeature()); feature; feature.reset(layer.GetNextFeature())) {
    // `read` advances only when there is a progress object; with 2500 features it is asked twice,
    // at 1000 and 2000.
    if (progress != nullptr && ++read % kFeaturesPerReport == 0 &&
        !progress->Report(static_cast<std::uint64_t>(read), static_cast<std::uint64_t>(total < 0 ? 0 : total))) {
      throw ShapeCancelled();
    }
    std::unique_ptr<OGRGeometry> geometry(feature->StealGeometry());
    if (!geometry || geometry->IsEmpty()) continue;
    ++with_geometry;
    take(std::move(geometry), feature->GetFID());
  }
  // Tested before the empty-boundary case, so that a failed read is not reported as a layer
  // without geometries.
  if (CPLGetLastErrorType() >= CE_Failure) {
    // Some drivers check a where clause only when reading.
    throw ShapeError(where_shown +
                     (choice.where.empty() ? std::string(": cannot read the features: ")
                                           : ": cannot read the features where clause \"" + choice.where +
                                                 "\" chooses: ") +
                     GdalMessage());
  }
  if (with_geometry == 0) ThrowEmptyBoundary(where_shown, choice);
}

void ThrowEmptyBoundary(const std::string& where_shown, const LayerChoice& choice) {
  throw ShapeError(where_shown + ": the boundary is empty (no feature with a geometry" +
                   (choice.where.empty() ? std::string(")") : " where " + choice.where + ")"));
}

// Opens the text as an in-memory file without copying it, so the caller's buffer must outlive this
// object. If opening fails, the destructor does not run, hence the unlink by hand before the
// throw.
GeoJsonText::GeoJsonText(std::string_view text, std::string_view shown) {
  RegisterOgrDrivers();
  // /vsimem is shared by the whole process; the atomic counter keeps two objects alive at once,
  // even on two threads, from using one path.
  static std::atomic<unsigned> counter{0};
  path_ = "/vsimem/velmorin-boundary-" + std::to_string(counter++) + ".geojson";
  // GDAL reads the text where it is; the buffer is not GDAL's to free.
  VSILFILE* file = VSIFileFromMemBuffer(path_.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(text.data())),
                                        static_cast<vsi_l_offset>(text.size()), FALSE);
  if (file == nullptr) throw ShapeError("Cannot read " + std::string(shown) + ": " + GdalMessage());
  VSIFCloseL(file);
  CPLErrorReset();
  const char* const drivers[] = {"GeoJSON", nullptr};
  dataset_.reset(GDALDataset::Open(path_.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr));
  if (!dataset_) {
    VSIUnlink(path_.c_str());
    // GDAL's GeoJSON driver gives no reason for text that is no GeoJSON at all.
    const bool reason = CPLGetLastErrorType() >= CE_Failure;
    std::string start;
    // Shows at most 24 bytes, with control and non-ASCII bytes as dots, so binary input cannot
    // garble the message.
    for (char c : text.substr(0, 24)) start += (c >= ' ' && c < 127) ? c : '.';
    throw ShapeError("Cannot read " + std::string(shown) + ": it is not a GeoJSON layer OGR reads" +
                     (reason ? " (" + GdalMessage() + ")"
                             : text.empty() ? std::string(" (it is empty)") : " (it starts with \"" + start + "\")"));
  }
}

GeoJsonText::~GeoJsonText() {
  // The dataset reads from the in-memory file, so it is closed before the file is unlinked.
  dataset_.reset();
  VSIUnlink(path_.c_str());
}

Boundary ReadBoundary(const std::filesystem::path& file, const LayerChoice& choice) {
  return ReadBoundary(file, choice, nullptr);
}

Boundary ReadBoundary(const std::filesystem::path& file, const LayerChoice& choice, Progress* progress) {
  return ReadLayerFile(file, [&](GDALDataset& dataset, const std::string& name) {
    return ReadOpened(dataset, choice, name, progress);
  });
}

Boundary ReadBoundary(const std::filesystem::path& file, const LayerChoice& choice, Progress* progress,
                      std::string_view assumed_crs) {
  return ReadLayerFile(file, [&](GDALDataset& dataset, const std::string& name) {
    return ReadOpened(dataset, choice, name, progress, assumed_crs);
  });
}

Boundary ReadBoundaryGeoJson(std::string_view text, const LayerChoice& choice, std::string_view shown) {
  return ReadBoundaryGeoJson(text, choice, shown, nullptr);
}

Boundary ReadBoundaryGeoJson(std::string_view text, const LayerChoice& choice, std::string_view shown,
                             Progress* progress) {
  const QuietGdalErrors quiet;
  // Declared before the read and destroyed after it, so the dataset stays open until the Boundary
  // has been built.
  GeoJsonText layer(text, shown);
  return ReadOpened(layer.Dataset(), choice, std::string(shown), progress);
}

}  // namespace layers
