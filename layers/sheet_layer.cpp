#include "layers/sheet_layer.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <cpl_error.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include "frame/angles.h"
#include "frame/coordinates.h"
#include "frame/new_standard.h"
#include "frame/old_standard.h"
#include "layers/gis_export.h"
#include "layers/ogr_support.h"
#include "layers/sheet_writer.h"

namespace layers {

namespace fs = std::filesystem;

namespace {

constexpr int kCgcs2000Epsg = 4490;

double Degrees(std::int32_t units) { return static_cast<double>(units) / double{frame::kUnitsPerDegree}; }

// The count page's fields of geographic sheets from `next` (nothing at the
// end); `report` is called with the count written, and stops the save when
// it returns false. `most` bounds the count of sheets.
template <typename NextSheet, typename ReportCount>
class GeographicSheets final : public SheetFeatures {
 public:
  GeographicSheets(frame::Standard standard, std::int64_t most, NextSheet next, ReportCount report)
      : standard_(standard), most_(most), next_(std::move(next)), report_(std::move(report)) {}

  void AddFields(OGRLayer& layer, const OutputFormat& format, const std::string& shown) override {
    // KML knows no 64-bit integer: there the running number is a 32-bit
    // integer while the count allows.
    const OGRFieldType number_type = format.driver == "KML" && most_ <= INT32_MAX ? OFTInteger : OFTInteger64;
    const int code_width = static_cast<int>(standard_ == frame::Standard::New ? frame::kMaxNewCodeLength
                                                                              : frame::kMaxOldCodeLength);
    const int dms_width = static_cast<int>(frame::kMaxDmsTextLength);
    AddLayerField(layer, "n", number_type, 0, shown);
    AddLayerField(layer, "code", OFTString, code_width, shown);
    AddLayerField(layer, "scale", OFTInteger, 0, shown);
    AddLayerField(layer, "standard", OFTString, 3, shown);
    for (const char* name : {"west", "east", "south", "north"}) AddLayerField(layer, name, OFTReal, 0, shown);
    for (const char* name : {"west_dms", "east_dms", "south_dms", "north_dms"}) {
      AddLayerField(layer, name, OFTString, dms_width, shown);
    }
  }

  void Bind(const OGRFeatureDefn& definition, const std::string& shown) override {
    const auto index = [&](const char* name) { return LayerFieldIndex(definition, name, shown); };
    f_n_ = index("n"), f_code_ = index("code"), f_scale_ = index("scale"), f_standard_ = index("standard");
    const char* const edges[4] = {"west", "east", "south", "north"};
    const char* const dms[4] = {"west_dms", "east_dms", "south_dms", "north_dms"};
    for (int i = 0; i < 4; ++i) f_edges_[i] = index(edges[i]), f_dms_[i] = index(dms[i]);
  }

  bool Next(OGRFeature& feature, OGRLinearRing& ring, std::int64_t n) override {
    const std::optional<frame::Sheet> sheet = next_();
    if (!sheet) return false;
    if (!scale_set_) {
      feature.SetField(f_scale_, sheet->scale);
      feature.SetField(f_standard_, sheet->standard == frame::Standard::New ? "new" : "old");
      scale_set_ = true;
    }
    const std::int32_t edges[4] = {sheet->West(), sheet->East(), sheet->South(), sheet->North()};
    const double west = Degrees(edges[0]), east = Degrees(edges[1]);
    const double south = Degrees(edges[2]), north = Degrees(edges[3]);
    ring.setPoint(0, west, south);
    ring.setPoint(1, east, south);
    ring.setPoint(2, east, north);
    ring.setPoint(3, west, north);
    ring.setPoint(4, west, south);
    feature.SetField(f_n_, static_cast<GIntBig>(n));
    *frame::WriteSheetCode(code_, *sheet) = '\0';
    feature.SetField(f_code_, code_);
    for (int i = 0; i < 4; ++i) {
      feature.SetField(f_edges_[i], Degrees(edges[i]));
      *frame::WriteUnitsDms(dms_, edges[i]) = '\0';
      feature.SetField(f_dms_[i], dms_);
    }
    return true;
  }

  bool Report(std::int64_t written) override { return report_(written); }

 private:
  frame::Standard standard_;
  std::int64_t most_;
  NextSheet next_;
  ReportCount report_;
  int f_n_ = 0, f_code_ = 0, f_scale_ = 0, f_standard_ = 0;
  int f_edges_[4] = {}, f_dms_[4] = {};
  bool scale_set_ = false;
  char code_[frame::kMaxSheetCodeLength + 1] = {};
  char dms_[frame::kMaxUnitsTextLength + 1] = {};
};

// Writes sheets from `next`; when `exact`, `most` is the count, and a
// Shapefile that it would take past 2 GB is refused before the first sheet
// is written.
template <typename Next, typename Report>
bool WriteSheets(const fs::path& target, frame::Standard standard, std::int64_t most, bool exact, Next next,
                 Report report, const std::vector<fs::path>& inputs = {}) {
  GeographicSheets<Next, Report> features(standard, most, std::move(next), std::move(report));
  return WriteSheetLayer(SheetLayerTarget{target, kCgcs2000Epsg, most, exact, inputs}, features);
}

// GDAL's FlatGeobuf writer keeps what it needs for its index until the file
// is closed: measured, a process writing sheets grows by about 370 bytes
// per sheet more than one writing a GeoPackage (34 MB for 99,648 sheets, 145
// MB for 398,592). At most this many sheets keep that within 64 MB.
constexpr std::int64_t kMostFlatGeobufSheets = 170000;
constexpr double kFlatGeobufBytesPerSheet = 370;

// Refuses a FlatGeobuf target of more sheets than its index holds in
// bounded memory, before anything is written.
void CheckFlatGeobufCount(const fs::path& target, std::int64_t count) {
  const QuietGdalErrors quiet;
  if (OutputFormatForPath(target).driver != "FlatGeobuf" || count <= kMostFlatGeobufSheets) return;
  char memory[32];
  std::snprintf(memory, sizeof memory, "%.0f MB", static_cast<double>(count) * kFlatGeobufBytesPerSheet / 1e6);
  throw ShapeError("Cannot write " + Utf8(target) + ": its " + std::to_string(count) +
                   " sheets would take about " + memory + " of memory while the FlatGeobuf index is built (at most " +
                   std::to_string(kMostFlatGeobufSheets) +
                   " sheets are written as FlatGeobuf); save them as GeoPackage (.gpkg)");
}

}  // namespace

bool SaveCoverLayer(CoverCursor& cursor, const fs::path& target, Progress* progress) {
  if (cursor.Shape() && cursor.ColumnsDone() == 0) {
    CheckFlatGeobufCount(target, CountCover(cursor.Shape(), cursor.Options()));
  }
  const auto next = [&] { return cursor.Next(); };
  // A cursor that stopped before its end (asked to) ends the save as a
  // cancel does: its sheets are not the cover.
  const auto report = [&](std::int64_t) {
    return !cursor.Stopped() &&
           (progress == nullptr || progress->Report(static_cast<std::uint64_t>(cursor.ColumnsDone()),
                                                    static_cast<std::uint64_t>(cursor.Columns())));
  };
  static const std::vector<fs::path> kNoInputs;
  const std::vector<fs::path>& inputs = cursor.Shape() ? cursor.Shape()->SourceFiles() : kNoInputs;
  return WriteSheets(target, cursor.Options().standard, cursor.Candidates(), false, next, report, inputs);
}

bool SaveGridLayer(const frame::SheetGrid& grid, const fs::path& target, Progress* progress) {
  CheckFlatGeobufCount(target, grid.Count());
  std::int64_t n = 0;
  const auto next = [&]() -> std::optional<frame::Sheet> {
    if (n >= grid.Count()) return std::nullopt;
    return grid.At(++n);
  };
  const auto report = [&](std::int64_t written) {
    return progress == nullptr ||
           progress->Report(static_cast<std::uint64_t>(written), static_cast<std::uint64_t>(grid.Count()));
  };
  return WriteSheets(target, grid.GetStandard(), grid.Count(), true, next, report);
}

bool SaveBoxLayer(std::int32_t scale, frame::Standard standard, std::string_view west, std::string_view east,
                  std::string_view south, std::string_view north, const fs::path& target, Progress* progress) {
  CheckCoverScale(scale, standard);
  const std::string_view texts[4] = {west, east, south, north};
  std::int64_t read[4] = {};
  for (int i = 0; i < 4; ++i) {
    std::string why;
    if (!frame::ParseAngleUnits(texts[i], &why)) throw ShapeError(std::string(texts[i]) + ": " + why);
    if (!frame::TextToUnits(texts[i], read[i], &why)) throw ShapeError(std::string(texts[i]) + ": " + why);
  }
  // The box by the toolkit's coordinate rule, clipped to the series; one
  // wholly outside it is refused (a box beyond 180 E or 88 N would
  // otherwise be written as sheets that do not exist).
  std::string why;
  const std::optional<frame::UnitBox> box = frame::SeriesBoxText(west, east, south, north, &why);
  if (!box) throw ShapeError("Cannot write " + Utf8(target) + ": " + why);
  const std::int32_t units[4] = {box->west, box->east, box->south, box->north};
  const bool clipped = std::int64_t{box->west} != std::min(read[0], read[1]) ||
                       std::int64_t{box->east} != std::max(read[0], read[1]) ||
                       std::int64_t{box->south} != std::min(read[2], read[3]) ||
                       std::int64_t{box->north} != std::max(read[2], read[3]);
  std::int32_t width = 0, height = 0;
  const bool window_scale = standard == frame::Standard::New ? frame::GetFrameSizeTenths(scale, width, height)
                                                              : frame::GetFrameSizeSeconds(scale, width, height);
  const std::optional<LayerFormat> window_format = LayerFormatForPath(target);
  if (window_scale && window_format && !clipped) {
    // The count page's own reading of the texts: whole seconds, decimal
    // degrees truncated. It reads no sign in a d/m/s text: where it reads
    // another angle than the toolkit (not the same one cut to whole
    // seconds), the toolkit's box is written.
    std::int32_t seconds[4] = {};
    bool same = true;
    for (int i = 0; i < 4; ++i) {
      seconds[i] = texts[i].find('/') != std::string_view::npos ? frame::DmsTextToSeconds(texts[i])
                                                                : frame::DegreeTextToSeconds(texts[i]);
      const std::int64_t apart = read[i] - std::int64_t{seconds[i]} * frame::kUnitsPerSecond;
      same = same && apart > -frame::kUnitsPerSecond && apart < frame::kUnitsPerSecond;
    }
    if (same) {
      const frame::FrameGrid grid(scale, seconds[0], seconds[1], seconds[2], seconds[3], standard);
      return SaveFrameLayer(grid, target, *window_format, progress);
    }
  }
  return SaveGridLayer(frame::SheetGrid(scale, standard, units[0], units[1], units[2], units[3]), target, progress);
}

}  // namespace layers
