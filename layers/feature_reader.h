// Reading the features of a layer file for a boundary, for both sheet
// systems (ReadBoundary in cover.h, ReadPlaneBoundary in plane_layer.h): the
// layer chosen and filtered, every feature's geometry in turn, and GeoJSON
// text held in memory as a layer. Internal to layers/.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "calculator/progress.h"
#include "layers/cover.h"  // LayerChoice, ShapeError
#include "layers/ogr_support.h"

class GDALDataset;
class OGRGeometry;
class OGRLayer;

namespace layers {

// The layer `choice` names, with its where clause; throws ShapeError for a
// layer without geometry or a clause the driver refuses. `where_shown`
// becomes "<shown>, layer <name>", the layer's name in messages.
OGRLayer& ChooseBoundaryLayer(GDALDataset& dataset, const LayerChoice& choice, const std::string& shown,
                              std::string& where_shown);

// Gives every feature's geometry that is not empty to `take` (with the
// feature's id), in the layer's order; `progress` is asked every 1000
// features (ShapeCancelled when it says stop). Throws ShapeError when the
// driver fails to read, and when no feature has a geometry.
void ReadBoundaryGeometries(OGRLayer& layer, const LayerChoice& choice, const std::string& where_shown,
                            Progress* progress,
                            const std::function<void(std::unique_ptr<OGRGeometry>, std::int64_t fid)>& take);

// Opens a layer file, reads it with read(dataset, name) and notes the
// files it is made of in what that returns (SetSourceFiles).
template <typename Read>
auto ReadLayerFile(const std::filesystem::path& file, Read read) {
  const QuietGdalErrors quiet;
  const std::string name = Utf8(file);
  DatasetPtr dataset = OpenVector(name, name);
  auto boundary = read(*dataset, name);
  boundary.SetSourceFiles(FilesOfInput(*dataset, file));
  return boundary;
}

// Throws the ShapeError of a layer whose features give an empty boundary.
[[noreturn]] void ThrowEmptyBoundary(const std::string& where_shown, const LayerChoice& choice);

// GeoJSON text as a layer GDAL reads where the text is (it is not copied):
// the text must outlive this. Throws ShapeError naming `shown` for text
// that is not a GeoJSON layer, with the reason.
class GeoJsonText {
 public:
  GeoJsonText(std::string_view text, std::string_view shown);
  ~GeoJsonText();
  GeoJsonText(const GeoJsonText&) = delete;
  GeoJsonText& operator=(const GeoJsonText&) = delete;
  GDALDataset& Dataset() { return *dataset_; }

 private:
  std::string path_;
  DatasetPtr dataset_;
};

}  // namespace layers
