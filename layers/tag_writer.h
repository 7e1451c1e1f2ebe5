// The writer of a tagged copy of a layer, for both sheet systems (TagLayer in
// tag.h, PlaneTagLayer in plane_layer.h): the input's layer chosen and
// checked, a copy under a temporary name beside the output with every
// field, geometry field and the CRS and one more string field, each
// feature's copy written in transactions, and at the end the checks and the
// rename into place. Which sheets a feature meets is the caller's. Internal
// to layers/.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "calculator/progress.h"
#include "layers/cover.h"  // LayerChoice, ShapeError
#include "layers/ogr_support.h"

class OGRFeature;
class OGRLayer;

namespace layers {

// The widest string field of a Shapefile (dBASE).
inline constexpr int kShapefileFieldWidth = 254;

class TagWriter {
 public:
  // Opens the layer `choice` names of `input`, which must have geometry,
  // with its where clause; `field` must be a name the layer does not have
  // (in any case). Throws ShapeError. Nothing is written yet.
  TagWriter(const std::filesystem::path& input, const std::filesystem::path& output, const LayerChoice& choice,
            const std::string& field);
  ~TagWriter();
  TagWriter(const TagWriter&) = delete;
  TagWriter& operator=(const TagWriter&) = delete;

  OGRLayer& Input() { return *in_layer_; }
  // "<input>, layer <name>", and the output's name, for messages.
  const std::string& Shown() const { return shown_; }
  const std::string& OutName() const { return out_name_; }
  bool Shapefile() const { return format_.driver == "ESRI Shapefile"; }
  // The input layer's feature count as the driver knows it cheaply (0 when
  // it does not).
  std::int64_t Total() const { return total_; }

  // Creates the copy: the input layer's CRS, geometry type and fields, and
  // the sheet field last (254 bytes wide in a Shapefile). A field whose name
  // the format changes adds a warning.
  void Create(std::vector<std::string>& warnings);

  // The copy of `feature`'s fields, the sheet field unset.
  void Copy(const OGRFeature& feature);
  void SetSheets(const char* text);
  void SetNoSheet();
  // Writes the copy as it is, for `feature` of the input; a feature without
  // geometry is refused for a FlatGeobuf output (the format drops it).
  void Write(const OGRFeature& feature);
  std::int64_t Written() const { return written_; }
  // A stop: what this transaction wrote is rolled back (the copy is then
  // removed, the output untouched).
  void Abandon();
  // After the last feature: throws when the input could not be read.
  void EndReading(const LayerChoice& choice) const;
  // Commits, tells `progress` (read, read), closes and checks the copy and
  // renames it into place; false when `progress` stopped it.
  bool Finish(Progress* progress, std::int64_t features_read);

 private:
  std::string in_name_, out_name_, shown_;
  OutputFormat format_;
  GDALDriver* driver_ = nullptr;
  DatasetPtr source_;
  OGRLayer* in_layer_ = nullptr;
  std::unique_ptr<PendingLayerFile> pending_;
  std::filesystem::path input_, output_, folder_;
  DatasetPtr target_;
  OGRLayer* out_layer_ = nullptr;
  std::unique_ptr<OGRFeature> out_;
  std::vector<int> field_map_;
  int sheet_index_ = 0;
  std::int64_t total_ = 0, written_ = 0, in_this_transaction_ = 0;
  bool transactions_ = false, in_transaction_ = false;
  std::string field_;
};

// The sheets of a feature joined by commas into one field, or the
// ShapeError that names the feature when there are more than `most` (the
// caller stops collecting at most + 1) or, in a Shapefile, more bytes than
// its field holds. `what` is "codes" or "numbers".
void CheckJoinedSheets(const std::string& feature_shown, std::size_t count, std::size_t most, std::size_t bytes,
                       bool shapefile, const char* what);

}  // namespace layers
