/*
 * Each feature is read once, copied into the writer's single output feature, given its sheet codes
 * and written, so memory doesn't grow with the layer. Points are looked up directly; other
 * geometries become a Boundary that a CoverCursor walks sheet by sheet. The codes are either
 * joined into one field or, with explode, written one feature per sheet. The writer must be
 * created before the first write, and reading errors checked before it finishes. A stop asked
 * through the progress object rolls back and returns nothing, while failures throw.
 */
#include "layers/tag.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <cpl_error.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include "layers/ogr_support.h"
#include "layers/tag_writer.h"

namespace layers {

namespace fs = std::filesystem;

namespace {

// Features between progress reports.
constexpr std::int64_t kFeaturesPerReport = 10000;
// Features an exploded feature writes between two questions whether to go
// on (a GeoPackage takes some 10 ms for them).
constexpr std::int64_t kWritesPerCheck = 250;

}  // namespace

std::optional<TagSummary> TagLayer(const fs::path& input, const fs::path& output, const TagOptions& options,
                                   Progress* progress) {
  const QuietGdalErrors quiet;
  CheckCoverScale(options.cover.scale, options.cover.standard);
  TagWriter writer(input, output, options.choice, options.field);
  OGRLayer& in_layer = writer.Input();
  const std::string& shown = writer.Shown();
  // Built before the writer creates its output, so a CRS refused here throws with no temporary
  // file begun.
  const ToCgcs2000 transform(in_layer.GetSpatialRef(), shown);
  TagSummary summary;
  if (transform.Warning()) summary.warnings.push_back(*transform.Warning());
  {
    writer.Create(summary.warnings);
    std::string codes;
    std::vector<frame::Sheet> sheets;
    // WriteSheetCode returns the end of the code and adds no terminator; the extra byte is for the
    // '\0' set by the callers that need a C string.
    char code[frame::kMaxSheetCodeLength + 1];
    const auto write = [&](const OGRFeature& feature) {
      writer.Write(feature);
      ++summary.features_written;
    };
    // A stopped tag's copy is rolled back (and then removed).
    const auto abandon = [&] { writer.Abandon(); };
    // Asked between features and, within a feature's cover, every few
    // milliseconds of work.
    const auto go_on = [&] {
      // The total is 0 when the layer gives no count, so a progress object must not divide by it
      // unchecked.
      return progress == nullptr || progress->Report(static_cast<std::uint64_t>(summary.features_read),
                                                     static_cast<std::uint64_t>(writer.Total()));
    };
    std::optional<CoverCursor> cursor;
    // Features whose coordinates are refused (outside the area of their CRS,
    // or not coming back through the inverse) and features outside the
    // series get no code; the first few are named.
    constexpr std::int64_t kNamed = 10;
    std::int64_t refused = 0, outside_series = 0;
    const auto refuse = [&](const OGRFeature& feature) {
      if (++refused <= kNamed) {
        summary.warnings.push_back(shown + ": feature " + std::to_string(feature.GetFID()) +
                                   " cannot be transformed to CGCS2000 (EPSG:4490): " + transform.Reason() +
                                   "; it gets no sheet code");
      }
    };
    const auto outside = [&](const OGRFeature& feature) {
      if (++outside_series <= kNamed) {
        summary.warnings.push_back(shown + ": feature " + std::to_string(feature.GetFID()) +
                                   " lies outside the series (0 to 180 degrees east, 0 to 88 degrees north); it gets "
                                   "no sheet code");
      }
    };
    for (std::unique_ptr<OGRFeature> feature(in_layer.GetNextFeature()); feature;
         feature.reset(in_layer.GetNextFeature())) {
      ++summary.features_read;
      // With explode this one copy serves all the feature's sheets: only the code field changes
      // between writes, and Write clears the FID so each gets its own.
      writer.Copy(*feature);
      sheets.clear();
      cursor.reset();
      const OGRGeometry* geometry = feature->GetGeomFieldRef(0);
      if (geometry != nullptr && !geometry->IsEmpty()) {
        // Flattening drops Z and M, so a 3D point comes here too; a multipoint takes the cursor's
        // way.
        if (wkbFlatten(geometry->getGeometryType()) == wkbPoint) {
          double x = geometry->toPoint()->getX(), y = geometry->toPoint()->getY();
          if (!transform.Apply(x, y)) {
            refuse(*feature);
          } else {
            std::array<frame::Sheet, 4> found;
            const std::size_t n = SheetsOfPoint(x, y, options.cover, found);
            if (n == 0) outside(*feature);
            sheets.assign(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(n));
          }
        } else {
          // Apply changes the geometry it is given, hence the clone; what is written stays in the
          // layer's own CRS.
          std::unique_ptr<OGRGeometry> copy(geometry->clone());
          if (!transform.Apply(*copy)) {
            refuse(*feature);
          } else {
            const auto boundary = std::make_shared<const Boundary>(
                Boundary::FromGeometry(*copy, shown + ": feature " + std::to_string(feature->GetFID())));
            // A feature wholly outside the series has no sheet (null).
            if (boundary->OutsideSeries()) {
              outside(*feature);
            } else {
              cursor.emplace(boundary, options.cover);
            }
          }
        }
      }
      if (cursor) {
        cursor->SetStopCheck(go_on);
        if (options.explode) {
          // Each sheet is written as it comes: a feature's sheets are never
          // held, however many there are.
          bool any = false;
          while (const auto sheet = cursor->Next()) {
            any = true;
            *frame::WriteSheetCode(code, *sheet) = '\0';
            writer.SetSheets(code);
            write(*feature);
            if (summary.features_written % kWritesPerCheck == 0 && !go_on()) {
              abandon();
              return std::nullopt;
            }
          }
          // Next returns null both when the sheets run out and when the stop check ends the walk;
          // only Stopped tells them apart.
          if (cursor->Stopped()) {
            abandon();
            return std::nullopt;
          }
          cursor.reset();
          // A cursor that gave no sheet falls through to the null-field write below, so the
          // feature isn't lost. Otherwise the continue skips the loop's closing report, which is
          // why it is repeated here.
          if (any) {
            if (summary.features_read % kFeaturesPerReport == 0 && !go_on()) {
              abandon();
              return std::nullopt;
            }
            continue;
          }
        } else {
          while (const auto sheet = cursor->Next()) {
            sheets.push_back(*sheet);
            // One code over the limit is enough for CheckJoinedSheets to refuse the feature;
            // walking a huge cover further would be wasted.
            if (sheets.size() > kMaxTagCodes) break;
          }
          if (cursor->Stopped()) {
            abandon();
            return std::nullopt;
          }
          cursor.reset();
        }
      }
      if (sheets.empty()) {
        ++summary.features_without_sheet;
        writer.SetNoSheet();
        write(*feature);
      } else if (options.explode) {
        for (const frame::Sheet& sheet : sheets) {  // a point's (up to four)
          *frame::WriteSheetCode(code, sheet) = '\0';
          writer.SetSheets(code);
          write(*feature);
        }
      } else {
        codes.clear();
        for (const frame::Sheet& sheet : sheets) {
          if (!codes.empty()) codes += ',';
          codes.append(code, frame::WriteSheetCode(code, sheet));
        }
        // Throws before the field is set. With ten-character codes, 23 take 23 * 10 + 22 = 252
        // bytes and fit a Shapefile's 254; 24 take 263 and are refused.
        CheckJoinedSheets(shown + ": feature " + std::to_string(feature->GetFID()), sheets.size(), kMaxTagCodes,
                          codes.size(), writer.Shapefile(), "codes");
        writer.SetSheets(codes.c_str());
        write(*feature);
      }
      if (summary.features_read % kFeaturesPerReport == 0 && !go_on()) {
        abandon();
        return std::nullopt;
      }
    }
    // A null feature ends the loop at the layer's end and on a read error alike; this looks at
    // GDAL's error state, and must precede Finish, which clears it.
    writer.EndReading(options.choice);
    // The counters run on past the named ones: 13 refused features give ten warnings and one for
    // "3 more".
    if (refused > kNamed) {
      summary.warnings.push_back(std::to_string(refused - kNamed) + " more features of " + shown +
                                 " cannot be transformed and get no sheet code");
    }
    if (outside_series > kNamed) {
      summary.warnings.push_back(std::to_string(outside_series - kNamed) + " more features of " + shown +
                                 " lie outside the series and get no sheet code");
    }
    if (!writer.Finish(progress, summary.features_read)) return std::nullopt;
  }
  return summary;
}

}  // namespace layers
