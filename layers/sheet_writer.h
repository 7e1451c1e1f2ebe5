// The writer of a layer of sheet rectangles, for both sheet systems (the
// geographic sheets of sheet_layer.h and the plane sheets of plane_layer.h):
// the format from the target's extension, a temporary file beside it renamed
// into place at the end, the CRS, transactions, progress, and the refusals
// (a Shapefile's name, a format that keeps no geometry, a Shapefile past 2
// GB, a target that is an input, a full disk). What a sheet's fields are is
// the caller's. Internal to layers/.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class OGRFeature;
class OGRFeatureDefn;
class OGRLayer;
class OGRLinearRing;

namespace layers {

struct OutputFormat;

// What a layer of sheets holds: its fields and, one after the other, its
// sheets.
class SheetFeatures {
 public:
  virtual ~SheetFeatures() = default;
  // Adds the fields to the new layer (`shown` names the target).
  virtual void AddFields(OGRLayer& layer, const OutputFormat& format, const std::string& shown) = 0;
  // Takes the fields' indices from the layer as written.
  virtual void Bind(const OGRFeatureDefn& definition, const std::string& shown) = 0;
  // The next sheet's rectangle (`ring`, five points, counter-clockwise from
  // the south-west corner, in the layer's CRS) and fields in `feature`, `n`
  // its running number from 1; false when there is none.
  virtual bool Next(OGRFeature& feature, OGRLinearRing& ring, std::int64_t n) = 0;
  // Told the count written every 10000 sheets and at the end; false stops
  // the save.
  virtual bool Report(std::int64_t written) = 0;
};

struct SheetLayerTarget {
  std::filesystem::path path;
  int epsg = 0;                              // the layer's CRS; none for 0
  std::int64_t most = 0;                     // the most sheets there can be
  bool exact = false;                        // `most` is the count: a Shapefile past 2 GB is refused before
  std::vector<std::filesystem::path> inputs;  // files the target must not write over
};

// Writes the sheets; false when Report stopped it (nothing is left behind,
// an existing target stays). Throws ShapeError.
bool WriteSheetLayer(const SheetLayerTarget& target, SheetFeatures& features);

// Adds a field of `type` (and `width`, when above 0), or throws ShapeError.
void AddLayerField(OGRLayer& layer, const char* name, int type, int width, const std::string& shown);
// The index of a field of the layer, or throws ShapeError.
int LayerFieldIndex(const OGRFeatureDefn& definition, const char* name, const std::string& shown);

}  // namespace layers
