/*
 * Opens a vector file for reading and copies each layer's name, quick feature count, geometry flag
 * and CRS name into plain values, so the result holds nothing that belongs to the dataset, which
 * closes on return.
 */
#include "layers/layer_list.h"

#include <ogrsf_frmts.h>

#include "layers/cover.h"
#include "layers/ogr_support.h"

namespace layers {

std::vector<LayerSummary> ListLayers(const std::filesystem::path& file) {
  const QuietGdalErrors quiet;
  const std::string name = Utf8(file);
  DatasetPtr dataset = OpenVector(name, name);
  std::vector<LayerSummary> layers;
  for (int i = 0; i < dataset->GetLayerCount(); ++i) {
    OGRLayer* layer = dataset->GetLayer(i);
    if (layer == nullptr) continue;
    LayerSummary summary;
    summary.name = layer->GetName();
    // FALSE forbids a full scan: a driver without a ready count answers -1.
    summary.features = layer->GetFeatureCount(FALSE);
    summary.has_geometry = layer->GetGeomType() != wkbNone && layer->GetLayerDefn()->GetGeomFieldCount() > 0;
    if (const OGRSpatialReference* crs = layer->GetSpatialRef()) {
      summary.has_crs = true;
      summary.crs_name = crs->GetName() != nullptr ? crs->GetName() : "";
    }
    layers.push_back(std::move(summary));
  }
  return layers;
}

}  // namespace layers
