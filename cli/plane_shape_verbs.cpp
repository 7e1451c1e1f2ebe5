// cover and export on the plane sheets (velmorin-cli-layers): the sheets of a
// boundary in a plane CRS, and the layer of a box, through
// layers/plane_layer.h. shape_verbs.cpp calls these when --grid names a
// plane system.
#include "cli/plane_options.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "layers/plane_layer.h"

namespace cli {

int RunPlaneCover(const PlaneOptions& plane, const PlaneCoverRequest& request, Progress& progress) {
  const int epsg = PlaneEpsgOf(plane);
  const frame::PlaneDivision division = PlaneDivisionOf(plane);
  // The CRS, origin and scale are checked before the boundary is read, so a mistake in them does
  // not first consume standard input. The numbering options are checked only after it, because
  // PlaneNumbererOf needs the cursor's grid.
  CheckPlaneScale(request.scale);
  const layers::LayerChoice choice{request.layer, request.where};
  auto boundary = std::make_shared<const layers::PlaneBoundary>(
      request.boundary == "-" ? layers::ReadPlaneBoundaryGeoJson(StandardInput(), choice, epsg)
                              : layers::ReadPlaneBoundary(request.boundary, choice, epsg));
  layers::PlaneCoverCursor cursor(boundary, division, request.scale, request.touching);
  // Running and row-column numbers count the sheets of --area, or of the
  // boundary's box.
  const frame::PlaneNumberer numberer = PlaneNumbererOf(plane, request.scale, &cursor.Grid());
  // With an output layer the cursor is handed over unread, and the count and format of the request
  // play no part.
  if (!request.output.empty()) {
    return layers::SavePlaneCoverLayer(cursor, numberer, request.output, &progress) ? kExitOk : -1;
  }
  Output out;
  // Progress is measured in rows of the cursor's grid, not in sheets, as the number of sheets is
  // known only once the cursor has run out. A false result means the run should stop.
  const auto report = [&] {
    return progress.Report(static_cast<std::uint64_t>(cursor.RowsDone()), static_cast<std::uint64_t>(cursor.Rows()));
  };
  if (request.count) {
    std::int64_t count = 0;
    while (cursor.Next()) {
      ++count;
      // Progress is asked once per 1,024 sheets. A stop leaves without printing anything, since
      // the count so far would be a wrong answer.
      if (count % 1024 == 0 && !report()) return -1;
    }
    out.Put(std::to_string(count) + "\n");
    out.Flush();
    return kExitOk;
  }
  const RecordWriter writer(request.format, {"n", "code", "x_min", "y_min", "x_max", "y_max"});
  writer.Header(out.Buffer());
  std::int64_t n = 0;
  while (const std::optional<frame::PlaneSheet> sheet = cursor.Next()) {
    ++n;
    std::string code = numberer.Number(*sheet);
    // The number is empty for a sheet outside a given --area; the coordinate number stands in, so
    // that each listed sheet still has a code.
    if (code.empty()) code = frame::PlaneSheetNumber(division, *sheet);
    if (request.format == Format::Text) {
      out.Buffer() += code + "\n";
    } else {
      // Field holds only a view, so the edge texts and the number are kept in locals that outlive
      // the Record call.
      const std::array<std::string, 4> edges = PlaneEdgesText(*sheet);
      const std::string number = std::to_string(n);
      writer.Record(out.Buffer(), {Field::Number(number), code, Field::Number(edges[0]), Field::Number(edges[1]),
                                   Field::Number(edges[2]), Field::Number(edges[3])});
    }
    out.MaybeFlush();
    if (n % 1024 == 0 && !report()) {
      // The sheets found so far are written out before leaving, because Output's destructor
      // discards what is still buffered.
      out.Flush();
      return -1;
    }
  }
  out.Flush();
  return kExitOk;
}

int RunPlaneTag(const PlaneOptions& plane, const PlaneCoverRequest& request, const std::string& field, bool explode,
                Progress& progress) {
  CheckPlaneScale(request.scale);
  if (PlaneNumberingOf(plane) == frame::PlaneNumbering::Running ||
      PlaneNumberingOf(plane) == frame::PlaneNumbering::RowColumn) {
    // PlaneNumbererOf would refuse this too, as it is given no default area below; testing here
    // first gives the message worded for tag.
    if (plane.area.empty()) {
      throw CLI::ValidationError("--area", "tag numbers running and row-column sheets of an --area only");
    }
  }
  layers::PlaneTagOptions options;
  options.numberer = PlaneNumbererOf(plane, request.scale);
  options.epsg = PlaneEpsgOf(plane);
  options.touching = request.touching;
  options.explode = explode;
  options.field = field;
  options.choice = layers::LayerChoice{request.layer, request.where};
  const std::optional<layers::PlaneTagSummary> summary =
      layers::PlaneTagLayer(request.boundary, request.output, options, &progress);
  if (!summary) return -1;
  Warn(summary->warnings);
  // Features without a sheet are only reported on stderr; the status stays 0.
  if (summary->features_without_sheet > 0) {
    std::fprintf(stderr, "%s: %lld of %lld features have no sheet (no geometry)\n", kProgramName,
                 static_cast<long long>(summary->features_without_sheet),
                 static_cast<long long>(summary->features_read));
  }
  return kExitOk;
}

int RunPlaneExport(const PlaneOptions& plane, std::int32_t scale, const std::vector<std::string>& box,
                   const std::string& output, Progress& progress) {
  CheckPlaneScale(scale);
  const int epsg = PlaneEpsgOf(plane);
  std::string why;
  const std::optional<PlaneBox> sides = box.size() == 4 ? ReadPlaneBox(box[0], box[1], box[2], box[3], why)
                                                        : std::nullopt;
  if (!sides) throw layers::ShapeError(why);
  // Both ends of the box are tested against the CRS's band. The upper side is moved in by 1 mm
  // because the band excludes its upper edge: in zone 39 a box may end at exactly 40,000,000 m.
  if (!PlaneEastingInZone(epsg, sides->y_min, why) || !PlaneEastingInZone(epsg, sides->y_max - 1, why)) {
    throw layers::ShapeError(why);
  }
  const frame::PlaneSheetGrid grid(PlaneDivisionOf(plane), scale, sides->x_min, sides->x_max, sides->y_min,
                                   sides->y_max);
  if (grid.Count() == 0) throw layers::ShapeError("the box lies beyond the plane domain (+-1000000000 m)");
  // The box's own grid is the default area, so running and row-column numbers count from the box
  // unless --area is given.
  const frame::PlaneNumberer numberer = PlaneNumbererOf(plane, scale, &grid);
  return layers::SavePlaneGridLayer(grid, numberer, epsg, output, &progress) ? kExitOk : -1;
}

}  // namespace cli
