// The index that clip and split write beside their sheets: layer "sheets",
// one rectangle per sheet (a geographic sheet's edges in CGCS2000 degrees, a
// plane sheet's in the plane's CRS) with the fields code, location and
// scale, then the writer's own fields. Internal to layers/.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_spatialref.h>

#include "frame/plane_sheet.h"
#include "frame/sheet.h"

namespace layers {

struct IndexField {
  const char* name;
  OGRFieldType type;
};

// One row of the index: a plane sheet's rectangle when `plane` is set, else
// the geographic sheet's.
struct IndexRow {
  const frame::Sheet* sheet = nullptr;
  const frame::PlaneSheet* plane = nullptr;
  const std::string* code = nullptr;
  std::string location;
};

// Row i of the index; sets the writer's own fields of `feature` too.
using IndexRowFill = std::function<IndexRow(std::size_t i, OGRFeature& feature)>;

// Adds layer "sheets" to `dataset`, the file `target` (named in errors), with
// rows 0 .. count-1, in one transaction; `plane_crs` is the CRS of plane
// sheets (nothing for geographic ones). Throws ShapeError (layers/cover.h).
void WriteIndexLayer(GDALDataset& dataset, const std::filesystem::path& target, const OGRSpatialReference* plane_crs,
                     const std::vector<IndexField>& fields, std::size_t count, const IndexRowFill& row);

// The same as a GeoPackage of its own at `target`, through a temporary file
// that is renamed once the layer reads back whole: an existing index is
// replaced, a file of `inputs` never.
void WriteIndexFile(const std::filesystem::path& target, const std::vector<std::filesystem::path>& inputs,
                    const OGRSpatialReference* plane_crs, const std::vector<IndexField>& fields, std::size_t count,
                    const IndexRowFill& row);

}  // namespace layers
