// grid: the sheets of a scale that cover a box, as the count page numbers
// them, through the toolkit's SheetGrid (every scale of both standards; at
// the window's scales its lines are the count page's).
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "cli/plane_verbs.h"
#include "cli/scale_option.h"
#include "cli/system.h"
#include "cli/verbs.h"
#include "frame/coordinates.h"
#include "frame/enumeration.h"
#include "frame/sheet.h"

namespace cli {

namespace {

// Filled while the command line is parsed and read by the verb's callback afterwards. The sides
// stay as typed text because their meaning depends on the run: RunGrid reads them as degrees,
// while the plane grid gets the same four strings as metres.
struct GridOptions {
  ScaleOptions scale;
  std::array<std::string, 4> box;  // west, east, south, north
  bool count = false;
  Format format = Format::Text;
  bool progress = false;
  RecordOptions records;  // -o, --overwrite
};

// Works in two stages: every check on the scale and box comes first and returns the refusal
// status, and only then is the output set up and either one count or the full list written.
int RunGrid(const GridOptions& options) {
  const frame::Standard standard = CheckedStandard(options.scale);
  // Same order as the indexes of options.box, so that a refusal names the argument that failed.
  static constexpr const char* kNames[] = {"WEST", "EAST", "SOUTH", "NORTH"};
  std::array<std::int64_t, 4> box{};
  Refusals refusals(true);
  // Stops at the first side that cannot be read, so later ones are not reported.
  for (std::size_t i = 0; i < box.size(); ++i) {
    std::string why;
    if (!frame::TextToUnits(options.box[i], box[i], &why)) {
      refusals.Refuse(std::string("argument ") + kNames[i], why);  // the reason starts with the text
      return refusals.Status();
    }
  }
  // Clipped to the series, or refused when it lies wholly outside.
  std::string why;
  // The sides go in as typed, although WEST and EAST may come in either order; from here on only
  // the clipped box is used.
  const std::optional<frame::UnitBox> clipped = frame::SeriesBox(box[0], box[1], box[2], box[3], &why);
  if (!clipped) {
    refusals.Refuse("arguments", why);
    return refusals.Status();
  }
  const frame::SheetGrid grid(options.scale.scale, standard, clipped->west, clipped->east, clipped->south,
                              clipped->north);
  // Constructed after the last refusal, so a bad box returns before any output is set up.
  RecordFiles files(options.records);
  Output& out = files.Out();
  // For the footer's example the sides span 225" by 150" and a sheet is 112.5" by 75", so the
  // count is 2 x 2 = 4.
  if (options.count) {
    const RecordWriter writer(options.format, {"count"});
    const std::string count = std::to_string(grid.Count());
    writer.Header(out.Buffer());
    writer.Record(out.Buffer(), {Field::Number(count)});
    out.Flush();
    return kExitOk;
  }
  const RecordWriter writer(options.format, {"n", "code", "west", "east", "south", "north"});
  writer.Header(out.Buffer());
  std::string& buffer = out.Buffer();
  ProgressLine progress("grid", "sheets", options.progress);
  // Sheet numbers start at 1 and include Count(); with a count of 0 only the header step runs.
  for (std::int64_t n = 1; n <= grid.Count(); ++n) {
    // True once every 65536 sheets, which keeps the check cheap; a shorter list neither polls for
    // a signal nor reports progress here. The check precedes the sheet's own output, so a stop at
    // n = 65536 leaves 65535 whole records.
    if ((n & 0xffff) == 0) {
      // A stop signal ends the list after whole lines.
      if (const int signal = StopSignal()) {
        progress.Clear();
        out.Flush();
        throw Stopped(signal);
      }
      progress.Report(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(grid.Count()));
    }
    if (options.format == Format::Text) {
      // Text lines are built in this stack buffer, without the strings the other formats need; the
      // extra byte holds the newline put at the end WriteLine returns.
      char line[frame::kMaxFrameLineLength + 1];
      char* end = grid.WriteLine(line, n);
      *end++ = '\n';
      buffer.append(line, static_cast<std::size_t>(end - line));
    } else {
      const frame::Sheet sheet = grid.At(n);
      const std::string number = std::to_string(n);
      const std::string code = frame::SheetCode(sheet);
      // West, east, south, north, matching the column names given to the writer.
      const std::string edges[] = {frame::UnitsToDmsText(sheet.West()), frame::UnitsToDmsText(sheet.East()),
                                   frame::UnitsToDmsText(sheet.South()), frame::UnitsToDmsText(sheet.North())};
      // Only n is marked as a number; the sides are text such as 116/1/52.5.
      writer.Record(buffer, {Field::Number(number), code, edges[0], edges[1], edges[2], edges[3]});
    }
    // Called between records, so a flush here ends after a whole one.
    out.MaybeFlush();
  }
  progress.Clear();
  out.Flush();
  return kExitOk;
}

}  // namespace

// Only declares the verb; the work happens in the callback during parsing, so `invocation` must
// outlive the parse.
void AddGridVerbs(CLI::App& app, Invocation& invocation) {
  CLI::App* verb = app.add_subcommand("grid", "The numbered sheets of a scale that cover a box");
  // Shared with the callback, since the options bound below are written after this function has
  // returned.
  auto options = std::make_shared<GridOptions>();
  AddScaleOptions(*verb, options->scale);
  // Positional arguments fill in the order they are declared, so these four calls must keep the
  // order of the box indexes.
  verb->add_option("WEST", options->box[0], "West side (either order with EAST)")->required();
  verb->add_option("EAST", options->box[1], "East side")->required();
  verb->add_option("SOUTH", options->box[2], "South side (either order with NORTH)")->required();
  verb->add_option("NORTH", options->box[3], "North side")->required();
  verb->add_flag("--count", options->count, "Only the number of sheets");
  AddFormatOption(*verb, options->format);
  AddProgressOption(*verb, options->progress);
  verb->add_option("-o,--output", options->records.output, "Write to FILE instead of stdout (an existing one only "
                                                           "with --overwrite)")
      ->option_text("FILE");
  verb->add_flag("--overwrite", options->records.overwrite, "Replace the -o file when it exists");
  verb->footer(
      "The lines of the window's count page, column by column from the west, each from the south:\n"
      "running number, code, west, east, south, north. The sides are read by the coordinate rule\n"
      "(within 1e-9 degree of a multiple of 1/8\" is that multiple, else floored; README, \"How\n"
      "coordinates are read\"). An east or north side on a sheet edge adds no sheet beyond it; a side\n"
      "exactly on 180 degrees east or 88 north ends in the last sheet. The box is clipped to the\n"
      "series (0-180 degrees east, 0-88 north); a box wholly outside it is refused (status 1).\n\n"
      "Example:\n"
      "  velmorin-cli grid --scale 5000 116/0/0 116/3/45 40/0/0 40/2/30\n"
      "  1: K50H192065, 116/0/0, 116/1/52.5, 40/0/0, 40/1/15\n"
      "  2: K50H191065, 116/0/0, 116/1/52.5, 40/1/15, 40/2/30\n"
      "  3: K50H192066, 116/1/52.5, 116/3/45, 40/0/0, 40/1/15\n"
      "  4: K50H191066, 116/1/52.5, 116/3/45, 40/1/15, 40/2/30");
  auto plane = std::make_shared<PlaneOptions>();
  AddPlaneOptions(*verb, *plane, false, "The CRS of the box; a CGCS2000 Gauss-Krueger zone refuses eastings outside it",
                  "  velmorin-cli grid --grid square --scale 500 60000 60500 20000 20250\n"
                  "  1: 20.00-60.00, 20000, 60000, 20250, 60250\n"
                  "  2: 20.00-60.25, 20000, 60250, 20250, 60500\n"
                  "(with --grid: WEST EAST are y, SOUTH NORTH x, in metres; row by row from the north;\n"
                  "fields n, code, x_min, y_min, x_max, y_max)");
  // The callback returns nothing, so the status travels through `invocation`; the shared pointers
  // are captured by value to keep both option sets alive.
  verb->callback([&invocation, options, plane] {
    invocation.status = plane->Chosen() ? RunPlaneGrid(*plane, options->scale.scale, options->box, options->count,
                                                       options->format, options->records)
                                        : RunGrid(*options);
  });
}

}  // namespace cli
