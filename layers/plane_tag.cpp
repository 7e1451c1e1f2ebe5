// A field of plane sheet numbers on a copy of a layer (plane_layer.h).
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include <cpl_error.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include "layers/ogr_support.h"
#include "layers/plane_layer.h"
#include "layers/tag_writer.h"

namespace layers {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kFeaturesPerReport = 10000;

}  // namespace

// Each feature becomes a PlaneBoundary of its own, whose PlaneCoverCursor yields the sheets it
// meets. Without explode their numbers are joined into one field and the feature is written once;
// with explode it is written once per sheet. The result is empty when progress stops the run.
std::optional<PlaneTagSummary> PlaneTagLayer(const fs::path& input, const fs::path& output,
                                             const PlaneTagOptions& options, Progress* progress) {
  const QuietGdalErrors quiet;
  TagWriter writer(input, output, options.choice, options.field);
  OGRLayer& in_layer = writer.Input();
  const std::string& shown = writer.Shown();
  // The transformation to the plane CRS, as the plane cover reads a boundary.
  const std::unique_ptr<OGRCoordinateTransformation> transform =
      PlaneTransformation(in_layer.GetSpatialRef(), options.epsg, shown);
  PlaneTagSummary summary;
  {
    writer.Create(summary.warnings);
    const auto write = [&](const OGRFeature& feature) {
      writer.Write(feature);
      ++summary.features_written;
    };
    const auto go_on = [&] {
      return progress == nullptr || progress->Report(static_cast<std::uint64_t>(summary.features_read),
                                                     static_cast<std::uint64_t>(writer.Total()));
    };
    // Both cancel points in the loop return through here, so the writer is abandoned before the
    // empty result goes back.
    const auto stop = [&] {
      writer.Abandon();
      return std::nullopt;
    };
    std::vector<std::string> numbers;
    std::string joined;
    // GetNextFeature hands over ownership, so reset frees the previous feature once the next has
    // been read.
    for (std::unique_ptr<OGRFeature> feature(in_layer.GetNextFeature()); feature;
         feature.reset(in_layer.GetNextFeature())) {
      ++summary.features_read;
      // Copied once per feature; the explode loop then changes only the sheet field between
      // writes.
      writer.Copy(*feature);
      numbers.clear();
      const std::string feature_shown = shown + ": feature " + std::to_string(feature->GetFID());
      const OGRGeometry* geometry = feature->GetGeomFieldRef(0);
      if (geometry != nullptr && !geometry->IsEmpty()) {
        // The transformation works on a clone, so the feature passed to write keeps its geometry
        // in the layer's own CRS.
        std::unique_ptr<OGRGeometry> copy(geometry->clone());
        if (transform && copy->transform(transform.get()) != OGRERR_NONE) {
          throw ShapeError(feature_shown + " cannot be transformed to EPSG:" + std::to_string(options.epsg) + ": " +
                           GdalMessage());
        }
        PlaneBoundary boundary;
        boundary.Add(*copy, feature_shown);
        // Finish throws when nothing was added, so a boundary still empty after Add skips it and
        // is handled as a feature without a sheet.
        if (!boundary.Empty()) {
          boundary.Finish(feature_shown);
          PlaneCoverCursor cursor(std::make_shared<const PlaneBoundary>(std::move(boundary)),
                                  options.numberer.division, options.numberer.scale, options.touching);
          // Counts this feature's sheets in explode mode only; features_read stands still while
          // they are written.
          std::int64_t looked = 0;
          while (const std::optional<frame::PlaneSheet> sheet = cursor.Next()) {
            std::string number = options.numberer.Number(*sheet);
            // A numberer that gives no text for a sheet falls back to the division's own number,
            // so an empty string does not reach the field from there.
            if (number.empty()) number = frame::PlaneSheetNumber(options.numberer.division, *sheet);
            if (options.explode) {
              writer.SetSheets(number.c_str());
              write(*feature);
              if (++looked % kFeaturesPerReport == 0 && !go_on()) return stop();
            } else {
              numbers.push_back(std::move(number));
              // Stops at 1001 numbers: one past the limit is enough for the check below, without
              // listing the rest of a huge polygon.
              if (numbers.size() > kMaxPlaneTagNumbers) break;
            }
          }
          // An exploded feature that met sheets is already written. One that met none goes on to
          // the branch below and is kept once.
          if (options.explode && looked > 0) continue;
        }
      }
      // Reached with no geometry, an empty one, or one that meets no sheet.
      if (numbers.empty()) {
        ++summary.features_without_sheet;
        writer.SetNoSheet();
        write(*feature);
      } else {
        joined.clear();
        for (const std::string& n : numbers) {
          if (!joined.empty()) joined += ',';
          joined += n;
        }
        // Checked on the finished text, as the commas count too: three numbers of 10 bytes make
        // 32.
        CheckJoinedSheets(feature_shown, numbers.size(), kMaxPlaneTagNumbers, joined.size(), writer.Shapefile(),
                          "numbers");
        writer.SetSheets(joined.c_str());
        write(*feature);
      }
      if (summary.features_read % kFeaturesPerReport == 0 && !go_on()) return stop();
    }
    writer.EndReading(options.choice);
    if (!writer.Finish(progress, summary.features_read)) return std::nullopt;
  }
  return summary;
}

}  // namespace layers
