// What a layer file holds, for a face that lets the user choose among its
// layers before reading a boundary (layers/cover.h's LayerChoice).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace layers {

struct LayerSummary {
  std::string name;            // as OGR names it (LayerChoice::layer)
  std::int64_t features = -1;  // -1 where the driver cannot tell without reading all
  bool has_geometry = false;
  bool has_crs = false;        // false: LayerChoice::assumed_crs must say where it lies
  std::string crs_name;        // the CRS's name, empty without one
};

// The layers of a file OGR opens, in the file's order. Throws ShapeError as
// ReadBoundary does for a file OGR cannot open ("Cannot open /x/a.shp: ...").
std::vector<LayerSummary> ListLayers(const std::filesystem::path& file);

}  // namespace layers
