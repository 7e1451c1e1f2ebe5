// Boundaries read from layer files.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <cpl_error.h>
#include <cpl_vsi.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include "layers/cover.h"
#include "layers/ogr_support.h"

namespace layers {

namespace {

// Features between two questions whether to go on.
constexpr std::int64_t kFeaturesPerReport = 1000;

Boundary ReadOpened(GDALDataset& dataset, const LayerChoice& choice, const std::string& shown, Progress* progress,
                    std::string_view assumed_crs = {}) {
  OGRLayer& layer = ChooseLayer(dataset, choice.layer, shown);
  const std::string where_shown = shown + ", layer " + layer.GetName();
  if (layer.GetGeomType() == wkbNone || layer.GetLayerDefn()->GetGeomFieldCount() == 0) {
    throw ShapeError(where_shown + ": the layer has no geometry");
  }
  if (!choice.where.empty()) {
    CPLErrorReset();
    if (layer.SetAttributeFilter(choice.where.c_str()) != OGRERR_NONE) {
      throw ShapeError(where_shown + ": the where clause \"" + choice.where + "\" is refused: " + GdalMessage());
    }
  }
  const OGRSpatialReference* crs = layer.GetSpatialRef();
  OGRSpatialReference assumed;
  if (crs == nullptr && !assumed_crs.empty()) {
    const std::string text(assumed_crs);
    if (assumed.SetFromUserInput(text.c_str()) != OGRERR_NONE) {
      throw ShapeError(where_shown + ": the CRS \"" + text + "\" given for it is not known");
    }
    assumed.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    crs = &assumed;
  }
  const ToCgcs2000 transform(crs, where_shown);
  std::vector<std::unique_ptr<OGRGeometry>> geometries;
  const GIntBig total = progress != nullptr ? layer.GetFeatureCount(FALSE) : 0;
  std::int64_t read = 0;
  layer.ResetReading();
  CPLErrorReset();
  for (std::unique_ptr<OGRFeature> feature(layer.GetNextFeature()); feature; feature.reset(layer.GetNextFeature())) {
    if (progress != nullptr && ++read % kFeaturesPerReport == 0 &&
        !progress->Report(static_cast<std::uint64_t>(read), static_cast<std::uint64_t>(total < 0 ? 0 : total))) {
      throw ShapeCancelled();
    }
    std::unique_ptr<OGRGeometry> geometry(feature->StealGeometry());
    if (!geometry || geometry->IsEmpty()) continue;
    if (!transform.Apply(*geometry)) {
      throw ShapeError(where_shown + ": feature " + std::to_string(feature->GetFID()) +
                       " cannot be transformed to CGCS2000 (EPSG:4490): " + transform.Reason());
    }
    geometries.push_back(std::move(geometry));
  }
  if (CPLGetLastErrorType() >= CE_Failure) {
    // Some drivers check a where clause only when reading.
    throw ShapeError(where_shown +
                     (choice.where.empty() ? std::string(": cannot read the features: ")
                                           : ": cannot read the features where clause \"" + choice.where +
                                                 "\" chooses: ") +
                     GdalMessage());
  }
  if (geometries.empty()) {
    throw ShapeError(where_shown + ": the boundary is empty (no feature with a geometry" +
                     (choice.where.empty() ? std::string(")") : " where " + choice.where + ")"));
  }
  std::vector<const OGRGeometry*> list;
  list.reserve(geometries.size());
  for (const auto& geometry : geometries) list.push_back(geometry.get());
  Boundary boundary = Boundary::FromGeometries(list, where_shown);
  if (transform.Warning()) boundary.AddWarning(*transform.Warning());
  return boundary;
}

}  // namespace

Boundary ReadBoundary(const std::filesystem::path& file, const LayerChoice& choice) {
  return ReadBoundary(file, choice, nullptr);
}

Boundary ReadBoundary(const std::filesystem::path& file, const LayerChoice& choice, Progress* progress) {
  const QuietGdalErrors quiet;
  const std::string name = Utf8(file);
  DatasetPtr dataset = OpenVector(name, name);
  Boundary boundary = ReadOpened(*dataset, choice, name, progress);
  boundary.SetSourceFiles(FilesOfInput(*dataset, file));
  return boundary;
}

Boundary ReadBoundary(const std::filesystem::path& file, const LayerChoice& choice, Progress* progress,
                      std::string_view assumed_crs) {
  const QuietGdalErrors quiet;
  const std::string name = Utf8(file);
  DatasetPtr dataset = OpenVector(name, name);
  Boundary boundary = ReadOpened(*dataset, choice, name, progress, assumed_crs);
  boundary.SetSourceFiles(FilesOfInput(*dataset, file));
  return boundary;
}

Boundary ReadBoundaryGeoJson(std::string_view text, const LayerChoice& choice, std::string_view shown) {
  return ReadBoundaryGeoJson(text, choice, shown, nullptr);
}

Boundary ReadBoundaryGeoJson(std::string_view text, const LayerChoice& choice, std::string_view shown,
                             Progress* progress) {
  const QuietGdalErrors quiet;
  RegisterOgrDrivers();
  static std::atomic<unsigned> counter{0};
  const std::string path = "/vsimem/velmorin-boundary-" + std::to_string(counter++) + ".geojson";
  // GDAL reads the text where it is; the buffer is not GDAL's to free.
  VSILFILE* file = VSIFileFromMemBuffer(path.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(text.data())),
                                        static_cast<vsi_l_offset>(text.size()), FALSE);
  if (file == nullptr) throw ShapeError("Cannot read " + std::string(shown) + ": " + GdalMessage());
  VSIFCloseL(file);
  struct Unlink {
    std::string path;
    ~Unlink() { VSIUnlink(path.c_str()); }
  } unlink{path};
  CPLErrorReset();
  const char* const drivers[] = {"GeoJSON", nullptr};
  DatasetPtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr));
  if (!dataset) {
    // GDAL's GeoJSON driver gives no reason for text that is no GeoJSON at all.
    const bool reason = CPLGetLastErrorType() >= CE_Failure;
    std::string start;
    for (char c : text.substr(0, 24)) start += (c >= ' ' && c < 127) ? c : '.';
    throw ShapeError("Cannot read " + std::string(shown) + ": it is not a GeoJSON layer OGR reads" +
                     (reason ? " (" + GdalMessage() + ")"
                             : text.empty() ? std::string(" (it is empty)") : " (it starts with \"" + start + "\")"));
  }
  return ReadOpened(*dataset, choice, std::string(shown), progress);
}

}  // namespace layers
