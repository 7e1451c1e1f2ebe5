// cover, tag and export: the sheets of a boundary, a sheet field on a layer,
// and the count page's layer of a box (layers/cover.h, layers/tag.h,
// layers/sheet_layer.h).
//
// This file is built twice. In velmorin-cli it only adds the verbs and their
// options (for --help, the man page and the completion) and checks them;
// the work is then handed, with the same arguments, to velmorin-cli-layers
// (exec, so the exit status, stdin and stdout are the same process's),
// which is built from this file with VELMORIN_CLI_LAYERS defined and
// cli/layers_main.cpp, and links GDAL. velmorin-cli itself does not: GDAL
// and its hundred libraries take some 60 ms to load at every start, longer
// than `code` takes for a million records.
//
// Exit status of these verbs: 0 done; 1 the input or the output was refused
// (a file OGR cannot open, no geometry, no or an unusable CRS, an empty
// boundary, a layer GDAL cannot write: the message names the file and the
// feature) and nothing was written; 2 a usage error (an output that exists
// without --overwrite, a missing input, velmorin-cli-layers not found);
// 128 + N stopped by signal N (Ctrl+C, SIGTERM, SIGHUP), with no layer file
// left behind.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/interrupt_guard.h"
#include "cli/plane_options.h"
#include "cli/platform.h"
#include "cli/scale_option.h"
#include "cli/system.h"
#include "cli/verbs.h"
#include "frame/coordinates.h"
#include "frame/sheet.h"

#ifdef VELMORIN_CLI_LAYERS
#include "layers/cover.h"
#include "layers/gis_export.h"
#include "layers/sheet_layer.h"
#include "layers/tag.h"
#endif

namespace cli {

namespace {

struct ShapeOptions {
  std::int32_t scale = 0;
  bool old = false;
  bool touching = false;
  bool overwrite = false;
  double min_share = 0;
  std::string layer, where;
};

struct CoverArguments {
  ShapeOptions shape;
  PlaneOptions plane;
  std::string boundary;
  std::string output;
  bool count = false;
  Format format = Format::Text;
};

struct TagArguments {
  ShapeOptions shape;
  PlaneOptions plane;
  std::string input, output;
  std::string field = "sheet";
  bool explode = false;
};

struct ExportArguments {
  ShapeOptions shape;
  PlaneOptions plane;
  std::vector<std::string> box;
  std::string output;
};

void AddCommonOptions(CLI::App& verb, ShapeOptions& options, bool touching) {
  AddScaleOption(verb, options.scale);
  verb.add_flag("--old", options.old, "Old standard (\"J-50-24-(1)\"); default the new one");
  verb.add_flag("--overwrite", options.overwrite, "Replace the output layer file when it exists");
  if (touching) {
    verb.add_flag("--touching", options.touching,
                  "Also the sheets that share only an edge or a corner with the shape");
    verb.add_option("--min-share", options.min_share,
                    "The share of a sheet's area (0 to 1) that a polygon must cover, more than this, before the "
                    "sheet counts (default 0: any area); for boundaries that run along sheet edges within "
                    "centimetres. Not with --touching")
        ->check(CLI::Range(0.0, 1.0))
        ->option_text("SHARE");
  }
}

void AddChoiceOptions(CLI::App& verb, ShapeOptions& options) {
  verb.add_option("--layer", options.layer, "The file's layer to read (needed when it has several)");
  verb.add_option("--where", options.where, "OGR SQL where clause choosing the features (\"name = 'A'\")");
}

// The files of a layer at `path`: the path itself and, for a Shapefile
// (.shp), its .shx, .dbf, .prj and .cpg in either case, which a new layer
// there replaces too.
std::vector<std::string> LayerFiles(const std::string& path) {
  std::vector<std::string> files{path};
  const std::filesystem::path shp = PathFromArgument(path);
  std::string extension = shp.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension != ".shp") return files;
  for (const char* side : {".shx", ".dbf", ".prj", ".cpg", ".SHX", ".DBF", ".PRJ", ".CPG"}) {
    std::filesystem::path file = shp;
    // In UTF-8, as the arguments are (PathExists and SameFile read UTF-8).
    const std::u8string name = file.replace_extension(side).u8string();
    files.emplace_back(name.begin(), name.end());
  }
  return files;
}

// The first file of the layer `output` that is already there (a Shapefile's
// .dbf of another table beside a new .shp too), or "".
std::string ExistingOutputFile(const std::string& output) {
  for (const std::string& file : LayerFiles(output)) {
    if (PathExists(file)) return file;
  }
  return "";
}

// What both programs check before any work, as usage errors (status 2): the
// scale, an output that exists without --overwrite, an input file that is
// not there.
void CheckShapeUsage(const ShapeOptions& options, const std::string& output, const char* output_name) {
  CheckedStandard(options.scale, options.old);
  if (options.touching && options.min_share > 0) {
    throw CLI::ValidationError("--min-share", "counts sheets by the area they share: not with --touching");
  }
  if (output.empty() || options.overwrite) return;
  if (const std::string existing = ExistingOutputFile(output); existing == output) {
    throw CLI::ValidationError(std::string(output_name) + " " + output +
                               ": the file exists; add --overwrite to replace it (every layer in it is lost)");
  } else if (!existing.empty()) {
    throw CLI::ValidationError(std::string(output_name) + " " + output + ": " + existing +
                               " exists, and the Shapefile would replace it; add --overwrite to replace it");
  }
}

// The box of export read by the coordinate rule (frame/coordinates.h):
// refused (message, false) when it lies wholly outside the series; a side
// beyond the series is replaced by the series' edge, so that no sheet
// outside it is ever written. Sides inside are handed on as typed (the
// layer is the count page's save of them).
bool ClipToTheSeries(std::vector<std::string>& box) {
  std::string why;
  const std::optional<frame::UnitBox> clipped = frame::SeriesBoxText(box[0], box[1], box[2], box[3], &why);
  if (!clipped) {
    Refusals(false).Refuse("arguments", why);
    return false;
  }
  // Each pair in either order: the clipped sides by the typed ones' order.
  std::int64_t units[4] = {};
  for (std::size_t i = 0; i < 4; ++i) frame::TextToUnits(box[i], units[i]);
  const bool east_first = units[0] > units[1], north_first = units[2] > units[3];
  const std::int32_t sides[4] = {east_first ? clipped->east : clipped->west, east_first ? clipped->west : clipped->east,
                                 north_first ? clipped->north : clipped->south,
                                 north_first ? clipped->south : clipped->north};
  for (std::size_t i = 0; i < 4; ++i) {
    if (units[i] != sides[i]) box[i] = frame::UnitsToDmsText(sides[i]);
  }
  return true;
}

// A named input that is not there. Names with a ":" or starting with
// "/vsi" are left to OGR (connection strings, archives, URLs).
void CheckInputFile(const std::string& path) {
  if (path == "-" || path.find(':') != std::string::npos || path.starts_with("/vsi")) return;
  if (!PathExists(path)) throw RunError(path + ": No such file or directory");
}

// The list on stdout appended to the boundary's own file ("cover area.geojson
// >> area.geojson", or to a Shapefile's part) would spoil the layer:
// refused, status 2, before anything is read or written.
void CheckStdoutIsNotTheInput(const std::string& path) {
  if (path == "-" || !IsRegularFile(STDOUT_FILENO)) return;
  for (const std::string& file : LayerFiles(path)) {
    if (SameFile(STDOUT_FILENO, file)) throw RunError("stdout is " + file + ", a file of the input " + path);
  }
}

#ifdef VELMORIN_CLI_LAYERS

// Progress on stderr when it is a terminal, once the work has taken a
// second: "cover: 1,234 of 5,000 columns, 3,200/s, 1 s left". Every report
// answers whether to go on (no interrupt).
class TerminalProgress final : public Progress {
 public:
  TerminalProgress(std::string verb, std::string unit)
      : verb_(std::move(verb)), unit_(std::move(unit)), terminal_(::isatty(STDERR_FILENO) == 1),
        start_(Clock::now()) {}
  ~TerminalProgress() override { Finish(); }
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  bool Report(std::uint64_t done, std::uint64_t total) override {
    if (interrupted != 0) return false;
    if (!terminal_) return true;
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - start_).count();
    if (seconds < 1.0 || now - last_ < std::chrono::milliseconds(200)) return true;
    last_ = now;
    const double rate = static_cast<double>(done) / seconds;
    char line[160];
    if (total > 0 && rate > 0) {
      const double left = static_cast<double>(total - std::min(done, total)) / rate;
      std::snprintf(line, sizeof line, "\r%s: %llu of %llu %s, %.0f/s, %.0f s left   ", verb_.c_str(),
                    static_cast<unsigned long long>(done), static_cast<unsigned long long>(total), unit_.c_str(),
                    rate, left);
    } else {
      std::snprintf(line, sizeof line, "\r%s: %llu %s, %.0f/s   ", verb_.c_str(),
                    static_cast<unsigned long long>(done), unit_.c_str(), rate);
    }
    std::fputs(line, stderr);
    shown_ = true;
    return true;
  }

  // Ends the progress line.
  void Finish() {
    if (shown_) std::fputs("\n", stderr);
    shown_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::string verb_, unit_;
  bool terminal_;
  Clock::time_point start_, last_{};
  bool shown_ = false;
};

// A refusal of these verbs: its message on stderr and status 1.
int Refuse(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgramName, message.c_str());
  return kExitRefused;
}

int Interrupted(TerminalProgress& progress, const char* what) {
  progress.Finish();
  std::fprintf(stderr, "%s: interrupted; %s\n", kProgramName, what);
  return InterruptedStatus();
}


layers::CoverOptions Cover(const ShapeOptions& o) {
  layers::CoverOptions options{o.scale, o.old ? frame::Standard::Old : frame::Standard::New, o.touching};
  options.min_share = o.min_share;
  return options;
}

#endif  // VELMORIN_CLI_LAYERS

// ---- cover ----

#ifdef VELMORIN_CLI_LAYERS

int RunCover(const CoverArguments& a) {
  const InterruptGuard guard;
  TerminalProgress progress("cover", "columns");
  try {
    if (a.plane.Chosen()) {
      const int status = RunPlaneCover(a.plane, {a.shape.scale, a.shape.touching, a.boundary, a.output, a.shape.layer,
                                                 a.shape.where, a.count, a.format}, progress);
      if (status < 0) return Interrupted(progress, a.output.empty() ? "the list is cut short" : "no layer written");
      progress.Finish();
      return status;
    }
    layers::CheckCoverScale(a.shape.scale, Cover(a.shape).standard);
    const layers::LayerChoice choice{a.shape.layer, a.shape.where};
    // Reading a large layer stops when asked, as the cover does.
    auto boundary = std::make_shared<const layers::Boundary>(
        a.boundary == "-" ? layers::ReadBoundaryGeoJson(StandardInput(), choice, "standard input", &progress)
                          : layers::ReadBoundary(a.boundary, choice, &progress));
    Warn(boundary->Warnings());
    layers::CoverCursor cursor(boundary, Cover(a.shape), &progress);
    if (!a.output.empty()) {
      if (!layers::SaveCoverLayer(cursor, a.output, &progress)) return Interrupted(progress, "no layer written");
      return kExitOk;
    }
    Output out;
    if (a.count) {
      std::int64_t count = 0;
      layers::SheetRun run;
      while (cursor.NextRun(run)) {
        count += run.Count();
        if (!progress.Report(static_cast<std::uint64_t>(cursor.ColumnsDone()),
                             static_cast<std::uint64_t>(cursor.Columns()))) {
          return Interrupted(progress, "no count");
        }
      }
      if (cursor.Stopped()) return Interrupted(progress, "no count");
      progress.Finish();
      out.Put(std::to_string(count) + "\n");
      out.Flush();
      return kExitOk;
    }
    const RecordWriter writer(a.format, {"n", "code", "west", "east", "south", "north"});
    writer.Header(out.Buffer());
    char code[frame::kMaxSheetCodeLength];
    char edges[4][frame::kMaxUnitsTextLength];
    std::int64_t n = 0;
    layers::SheetRun run;
    while (cursor.NextRun(run)) {
      for (std::int32_t row = run.first_row; row <= run.last_row; ++row) {
        const frame::Sheet sheet{Cover(a.shape).standard, a.shape.scale, run.column, row};
        const std::string_view code_text(code, static_cast<std::size_t>(frame::WriteSheetCode(code, sheet) - code));
        ++n;
        if (a.format == Format::Text) {
          out.Buffer().append(code_text);
          out.Buffer() += '\n';
        } else {
          const std::int32_t units[4] = {sheet.West(), sheet.East(), sheet.South(), sheet.North()};
          std::string_view texts[4];
          for (int i = 0; i < 4; ++i) {
            texts[i] = std::string_view(edges[i], static_cast<std::size_t>(frame::WriteUnitsDms(edges[i], units[i]) - edges[i]));
          }
          const std::string number = std::to_string(n);
          writer.Record(out.Buffer(), {Field::Number(number), code_text, texts[0], texts[1], texts[2], texts[3]});
        }
        out.MaybeFlush();
      }
      if (!progress.Report(static_cast<std::uint64_t>(cursor.ColumnsDone()),
                           static_cast<std::uint64_t>(cursor.Columns()))) {
        out.Flush();
        return Interrupted(progress, "the list is cut short");
      }
    }
    // A stop inside a column ends the runs early: the list is not whole.
    if (cursor.Stopped()) {
      out.Flush();
      return Interrupted(progress, "the list is cut short");
    }
    progress.Finish();
    out.Flush();
    return kExitOk;
  } catch (const layers::ShapeCancelled&) {
    return Interrupted(progress, a.output.empty() ? "nothing listed" : "no layer written");
  } catch (const layers::ShapeError& e) {
    progress.Finish();
    return Refuse(e.what());
  }
}
int Run(const Invocation&, const CoverArguments& a) { return RunCover(a); }

#endif  // VELMORIN_CLI_LAYERS

void AddCoverVerb(CLI::App& app, Invocation& invocation) {
  CLI::App* verb = app.add_subcommand(
      "cover", "The sheets of a boundary (polygons with their holes, lines, points of any layer file): those "
               "whose area meets the shape's, in the count page's order");
  auto a = std::make_shared<CoverArguments>();
  AddCommonOptions(*verb, a->shape, true);
  verb->add_option("BOUNDARY", a->boundary, "Any vector file OGR opens (.shp .gpkg .geojson .kml .fgb ...), "
                                            "\"-\" for GeoJSON on stdin")
      ->required();
  verb->add_option("-o,--output", a->output,
                   "Write a layer of the sheets instead of the codes (format by extension: .gpkg .shp .geojson "
                   ".kml .fgb ...)");
  verb->add_flag("--count", a->count, "Print the number of sheets only");
  AddFormatOption(*verb, a->format);
  AddChoiceOptions(*verb, a->shape);
  verb->footer(
      "The boundary is transformed from its CRS to CGCS2000 (EPSG:4490); WGS 84 is taken as CGCS2000.\n"
      "A polygon's sheets share an area with it; --touching adds those that share only an edge or a\n"
      "corner. A line's sheets hold a piece of it (a sheet holds its west and south edges), a point's\n"
      "the sheet that holds it. --format tsv/csv/json gives n, code and the edges as d/m/s.\n"
      "An existing output is replaced only with --overwrite. Exit status as \"velmorin-cli --help\"\n"
      "lists: 1 refused (the message names the file and feature; nothing written), 128+N stopped\n"
      "by signal N (no layer left behind).\n\n"
      "Example:\n"
      "  echo '{\"type\":\"Point\",\"coordinates\":[116.2,40.1]}' | velmorin-cli cover --scale 5000 -\n"
      "  K50H188071\n"
      "  velmorin-cli cover --scale 10000 county.shp -o county_sheets.gpkg");
  AddPlaneOptions(*verb, a->plane, false, "The plane CRS the boundary is transformed to (default the layer's own)",
                  "  velmorin-cli cover --grid square --scale 500 --crs EPSG:4527 district.gpkg -o sheets.gpkg\n"
                  "(sheets as polygons in the plane CRS, fields code, scale, x_min, y_min, x_max, y_max;\n"
                  "every vertex read by the rule to the millimetre after the transformation)");
  verb->callback([&invocation, a] {
    CheckShapeUsage(a->shape, a->output, "-o");
    CheckInputFile(a->boundary);
    if (a->output.empty()) CheckStdoutIsNotTheInput(a->boundary);
    if (a->count && (!a->output.empty() || a->format != Format::Text)) {
      throw CLI::ValidationError("--count", "prints a number only: not with -o or --format");
    }
    if (!a->output.empty() && a->format != Format::Text) {
      throw CLI::ValidationError("--format", "is for the list on stdout: not with -o");
    }
    invocation.status = Run(invocation, *a);
  });
}

// ---- tag ----

#ifdef VELMORIN_CLI_LAYERS

int RunTag(const TagArguments& a) {
  const InterruptGuard guard;
  TerminalProgress progress("tag", "features");
  try {
    if (a.plane.Chosen()) {
      const int status = RunPlaneTag(a.plane, {a.shape.scale, a.shape.touching, a.input, a.output, a.shape.layer,
                                               a.shape.where, false, Format::Text}, a.field, a.explode, progress);
      if (status < 0) return Interrupted(progress, "no layer written");
      progress.Finish();
      return status;
    }
    layers::TagOptions options;
    options.cover = Cover(a.shape);
    options.field = a.field;
    options.explode = a.explode;
    options.choice = layers::LayerChoice{a.shape.layer, a.shape.where};
    const std::optional<layers::TagSummary> summary = layers::TagLayer(a.input, a.output, options, &progress);
    progress.Finish();
    if (!summary) return Interrupted(progress, "no layer written");
    Warn(summary->warnings);
    if (summary->features_without_sheet > 0) {
      std::fprintf(stderr, "%s: %lld of %lld features have no sheet (no geometry, or outside 0-180 E, 0-88 N)\n",
                   kProgramName, static_cast<long long>(summary->features_without_sheet),
                   static_cast<long long>(summary->features_read));
    }
    return kExitOk;
  } catch (const layers::ShapeCancelled&) {
    return Interrupted(progress, "no layer written");
  } catch (const layers::ShapeError& e) {
    progress.Finish();
    return Refuse(e.what());
  }
}
int Run(const Invocation&, const TagArguments& a) { return RunTag(a); }

#endif  // VELMORIN_CLI_LAYERS

void AddTagVerb(CLI::App& app, Invocation& invocation) {
  CLI::App* verb = app.add_subcommand(
      "tag", "A copy of a layer with a field of sheet codes: a point's sheet, the sheets a line or polygon meets");
  auto a = std::make_shared<TagArguments>();
  AddCommonOptions(*verb, a->shape, true);
  verb->add_option("IN", a->input, "Any vector file OGR opens")->required();
  verb->add_option("OUT", a->output, "The copy (format by extension: .gpkg .shp .geojson .kml .fgb .csv ...)")
      ->required();
  verb->add_option("--field", a->field, "Name of the new field (default sheet)");
  verb->add_flag("--explode", a->explode, "One feature per feature and sheet, each with one code");
  AddChoiceOptions(*verb, a->shape);
  verb->footer(
      "Every field, geometry and the CRS are kept. A line's or polygon's codes are comma-separated in\n"
      "the count page's order, at most 1000 per feature (254 bytes in a Shapefile); past that use\n"
      "--explode. A feature without geometry or outside the series gets no code (null).\n\n"
      "Example:\n"
      "  velmorin-cli tag --scale 5000 wells.gpkg wells_tagged.gpkg\n"
      "  velmorin-cli tag --scale 10000 --explode roads.shp roads_by_sheet.gpkg --field sheet10k");
  AddPlaneOptions(*verb, a->plane, false, "The plane CRS the features are transformed to (default the layer's own)",
                  "  velmorin-cli tag --grid square --scale 500 wells_4527.gpkg wells_tagged.gpkg\n"
                  "(the numbers of the plane sheets each feature meets; the features stay in their own CRS)");
  verb->callback([&invocation, a] {
    CheckShapeUsage(a->shape, a->output, "OUT");
    CheckInputFile(a->input);
    invocation.status = Run(invocation, *a);
  });
}

// ---- export ----

#ifdef VELMORIN_CLI_LAYERS

int RunExport(const ExportArguments& a) {
  const InterruptGuard guard;
  TerminalProgress progress("export", "sheets");
  try {
    if (a.plane.Chosen()) {
      const int status = RunPlaneExport(a.plane, a.shape.scale, a.box, a.output, progress);
      if (status < 0) return Interrupted(progress, "no layer written");
      progress.Finish();
      return status;
    }
    const bool done = layers::SaveBoxLayer(a.shape.scale, Cover(a.shape).standard, a.box[0], a.box[1], a.box[2],
                                           a.box[3], a.output, &progress);
    progress.Finish();
    if (!done) return Interrupted(progress, "no layer written");
    return kExitOk;
  } catch (const layers::ShapeError& e) {
    progress.Finish();
    return Refuse(e.what());
  } catch (const LayerError& e) {
    progress.Finish();
    return Refuse(e.what());
  }
}
int Run(const Invocation&, const ExportArguments& a) { return RunExport(a); }

#endif  // VELMORIN_CLI_LAYERS

void AddExportVerb(CLI::App& app, Invocation& invocation) {
  CLI::App* verb = app.add_subcommand(
      "export", "The count page's layer of a box: one rectangle per sheet, the window's fields and features");
  auto a = std::make_shared<ExportArguments>();
  AddCommonOptions(*verb, a->shape, false);
  verb->add_option("WEST EAST SOUTH NORTH", a->box,
                   "The box's edges, decimal degrees (\"116.5\") or d/m/s (\"116/30/0\")")
      ->expected(4)
      ->required()
      ->allow_extra_args(false);
  verb->add_option("-o,--output", a->output, "The layer (format by extension: .gpkg .shp .geojson .kml .fgb ...)")
      ->required();
  verb->footer(
      "At the window's scales the layer is the count page's save of the same box, feature for feature\n"
      "(decimal degrees are truncated to whole seconds there, as the window does).\n\n"
      "Example:\n"
      "  velmorin-cli export --scale 50000 116 117 39.5 40.5 -o beijing_50k.gpkg");
  AddPlaneOptions(*verb, a->plane, false, "The layer's plane CRS (none for a local grid)",
                  "  velmorin-cli export --grid square --scale 500 --crs EPSG:4527 39500000 39520000 4400000 4420000 \\\n"
                  "    -o city_500.gpkg\n"
                  "(WEST EAST are y, SOUTH NORTH x, in metres)");
  verb->callback([&invocation, a] {
    CheckShapeUsage(a->shape, a->output, "-o");
    if (!a->plane.Chosen() && !ClipToTheSeries(a->box)) {
      invocation.status = kExitRefused;
      return;
    }
    invocation.status = Run(invocation, *a);
  });
}

}  // namespace

void AddShapeVerbs(CLI::App& app, Invocation& invocation) {
  AddCoverVerb(app, invocation);
  AddTagVerb(app, invocation);
  AddExportVerb(app, invocation);
}

#ifndef VELMORIN_CLI_LAYERS

namespace {

// velmorin-cli-layers: next to this program (the build folder), or where
// the installation puts it.
std::string LayersProgram() {
  std::string self(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size());
  std::string folder = ".";
  if (n > 0 && static_cast<std::size_t>(n) < self.size()) {
    self.resize(static_cast<std::size_t>(n));
    folder = self.substr(0, self.rfind('/'));
  }
  std::string tried;
  for (const std::string& path : {folder + "/velmorin-cli-layers",
                                  folder + "/" VELMORIN_CLI_LAYERS_FOLDER "/velmorin-cli-layers"}) {
    if (::access(path.c_str(), X_OK) == 0) return path;
    tried += (tried.empty() ? "" : ", ") + path;
  }
  throw RunError("this verb runs in velmorin-cli-layers, which is not installed (looked for " + tried + ")");
}

}  // namespace

void RunInLayersProgram(const Invocation& invocation) {
  const std::string program = LayersProgram();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (int i = 1; i < invocation.argc; ++i) argv.push_back(invocation.argv[i]);
  argv.push_back(nullptr);
  std::fflush(nullptr);
  ::execv(program.c_str(), argv.data());
  throw RunError("cannot start " + program + ": " + std::strerror(errno));
}

#endif  // VELMORIN_CLI_LAYERS

#ifdef VELMORIN_CLI_LAYERS

std::atomic<int> interrupted{0};

namespace {
extern "C" void OnInterrupt(int signal) { interrupted = signal; }
}  // namespace

InterruptGuard::InterruptGuard() {
  interrupted = 0;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  // System calls under way (SQLite's writes) go on instead of failing with
  // EINTR: the work stops at its next progress check.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &old_int_);
  sigaction(SIGTERM, &action, &old_term_);
  sigaction(SIGHUP, &action, &old_hup_);
}

InterruptGuard::~InterruptGuard() {
  sigaction(SIGINT, &old_int_, nullptr);
  sigaction(SIGTERM, &old_term_, nullptr);
  sigaction(SIGHUP, &old_hup_, nullptr);
}

int InterruptedStatus() {
  const int signal = interrupted.load();
  return StopStatus(signal != 0 ? signal : SIGINT);
}

void Warn(const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) std::fprintf(stderr, "%s: warning: %s\n", kProgramName, warning.c_str());
}

std::string StandardInput() {
  std::string text;
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
    if (n > 0) {
      text.append(block, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return text;
    } else if (errno != EINTR) {
      throw layers::ShapeError(std::string("Cannot read standard input: ") + std::strerror(errno));
    }
  }
}

#endif  // VELMORIN_CLI_LAYERS

}  // namespace cli
