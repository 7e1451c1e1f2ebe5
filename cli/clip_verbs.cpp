// clip and split: a raster cut into one file per sheet, a vector layer split
// into the features of each sheet (layers/clip.h, layers/split.h).
//
// Built twice as shape_verbs.cpp is: in velmorin-cli the verbs only check
// their options and hand the same arguments to velmorin-cli-layers (built
// with VELMORIN_CLI_LAYERS and linking GDAL), which does the work.
//
// Exit status: 0 every sheet written; 1 the input or the options refused
// (nothing written), or some sheets failed (each named on stderr, the others
// written); 2 a usage error; 128 + N stopped by signal N (130 Ctrl+C, 143 SIGTERM, 129 SIGHUP):
// the sheets finished are whole files under their names, the others are not
// there (no temporary file is left), and no index is written.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/interrupt_guard.h"
#include "cli/plane_options.h"
#include "cli/scale_option.h"
#include "cli/system.h"
#include "frame/plane_sheet.h"
#include "cli/verbs.h"

#ifdef VELMORIN_CLI_LAYERS
#include "layers/clip.h"
#include "layers/split.h"
#endif

namespace cli {

namespace {

// The options clip and split share: the sheets, and what is done with the
// files already there.
struct SheetArguments {
  // Checked by CheckSheetArguments in two ways: against the old or new standard, and, when a plane
  // grid is chosen, against the plane scales.
  ScaleOptions scale;
  // At most one of skip_existing and overwrite may be set; CheckSheetArguments refuses both
  // together. With neither, files already there are refused.
  bool skip_existing = false, overwrite = false, no_index = false;
  // 0 means one sheet at a time per core; a negative count is a usage error.
  int jobs = 0;
  PlaneOptions plane;  // --grid, --origin and --numbering
};

// What the command line fills in for clip. The defaults here are the ones the help texts name, so
// a change has to be made in both places.
struct ClipArguments {
  SheetArguments sheets;
  std::string raster, folder;
  std::string format = "COG";
  std::vector<std::string> creation;
  std::string target_crs;
  // In units of the output CRS. 0 stands for no --resolution, which leaves the sheets on the
  // raster's own grid unless --t_srs is given.
  double resolution = 0;
  std::string resampling = "near";
  // Optional because 0 is a valid nodata value: --nodata 0 must stay distinct from no --nodata,
  // where the raster's own value or an alpha band is used.
  std::optional<double> nodata;
  int cache = 0;
};

// What the command line fills in for split. With `layers` set, `output` names one GeoPackage file;
// otherwise it names a folder that must exist.
struct SplitArguments {
  SheetArguments sheets;
  std::string input, output;
  std::string format = "GPKG";
  bool layers = false, no_cut = false;
  std::string field = "sheet", layer, where;
};

#ifdef VELMORIN_CLI_LAYERS

// "clip: 37 of 130 sheets, 2.4 sheets/s, 21.3 Mpixel/s, 39 s left" on stderr
// when it is a terminal; failures on their own lines.
class SheetProgress final : public layers::ClipObserver {
 public:
  // `unit` is more than a label: "Mpixel" makes Report divide its third count by a million and
  // speak of rows of cells, and any other unit leaves the count as it is and speaks of features.
  explicit SheetProgress(std::string verb, std::string unit = "Mpixel")
      : verb_(std::move(verb)), unit_(std::move(unit)), terminal_(::isatty(STDERR_FILENO) == 1), start_(Clock::now()) {}
  // Ends an open progress line even when an exception that RunSheets does not catch leaves the
  // run, so the next message starts on its own line.
  ~SheetProgress() override { Finish(); }
  // Not copyable: a copy would carry shown_ along and end the same progress line a second time.
  SheetProgress(const SheetProgress&) = delete;
  SheetProgress& operator=(const SheetProgress&) = delete;

  // Returns false to ask the work to stop. A negative `pixels` marks the preparation, where done
  // and total count rows of cells or features; from 0 up they count sheets, and `pixels` is the
  // amount of work behind them.
  bool Report(std::int64_t done, std::int64_t total, std::int64_t pixels) override {
    // Tested before the terminal check, so a run whose stderr goes to a file can still be
    // interrupted.
    if (interrupted != 0) return false;
    if (!terminal_) return true;
    const Clock::time_point now = Clock::now();
    if (pixels < 0) {
      // The carriage return redraws the same line, and the trailing blanks cover what a slightly
      // longer text left behind.
      Show("\r" + verb_ + (unit_ == "Mpixel" ? ": reading the valid pixels, " : ": finding the sheets, ") +
           std::to_string(done) + " of " + std::to_string(total) +
           (unit_ == "Mpixel" ? " rows of cells   " : " features   "));
      return true;
    }
    // The rate's clock starts at the first report about sheets, not at construction, so a long
    // preparation does not lower the rate or stretch the time left.
    if (!sheets_started_) {
      sheets_started_ = true;
      sheets_start_ = now;
    }
    const double seconds = std::chrono::duration<double>(now - sheets_start_).count();
    char line[200];
    // Both divisors below must be above zero. The first report about sheets has seconds == 0,
    // since sheets_start_ was just set to `now`, and so takes the short form.
    if (done > 0 && seconds > 0) {
      const double rate = static_cast<double>(done) / seconds;
      // Assumes the remaining sheets go at the average rate so far: 37 of 130 sheets in 15.4 s is
      // 2.40 sheets/s, and the 93 left need about 39 s.
      const double left = static_cast<double>(total - done) / rate;
      const double per_second = static_cast<double>(pixels) / seconds / (unit_ == "Mpixel" ? 1e6 : 1.0);
      std::snprintf(line, sizeof line, "\r%s: %lld of %lld sheets, %.2f sheets/s, %.1f %s/s, %.0f s left   ",
                    verb_.c_str(), static_cast<long long>(done), static_cast<long long>(total), rate, per_second,
                    unit_.c_str(), left);
    } else {
      std::snprintf(line, sizeof line, "\r%s: %lld of %lld sheets   ", verb_.c_str(), static_cast<long long>(done),
                    static_cast<long long>(total));
    }
    Show(line);
    return true;
  }

  // Finish comes first so that the message does not run on behind the progress text. It is printed
  // whether or not stderr is a terminal, and the next Report draws the progress line anew below
  // it.
  void Failed(const std::string& code, const std::string& reason) override {
    Finish();
    std::fprintf(stderr, "%s: sheet %s: %s\n", kProgramName, code.c_str(), reason.c_str());
  }

  bool StopRequested() const override { return interrupted != 0; }

  // Clearing shown_ makes repeated calls harmless: Failed, RunSheets and the destructor may each
  // call it, and only the first after a Show prints the line end.
  void Finish() {
    if (shown_) std::fputs("\n", stderr);
    shown_ = false;
  }

  // Time since construction, preparation included, so the summary's seconds can exceed those the
  // progress rate was worked out from.
  double Seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

 private:
  using Clock = std::chrono::steady_clock;
  std::string verb_, unit_;
  bool terminal_;
  // sheets_start_ holds a meaningful time only once sheets_started_ is true.
  Clock::time_point start_, sheets_start_{};
  bool sheets_started_ = false;
  bool shown_ = false;

  // Writes no line end, so the cursor stays on the line for the next redraw; shown_ records that
  // Finish owes one.
  void Show(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    shown_ = true;
  }
};

// Forms the plural by adding "s", so 1 gives "1 sheet" and 0 gives "0 sheets"; a noun with an
// irregular plural would come out wrong.
std::string Count(std::int64_t n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// The shared options as those of layers::ClipOptions or layers::SplitOptions.
template <class Options>
void SetSheetOptions(const SheetArguments& a, Options& options) {
  options.scale = a.scale.scale;
  options.standard = a.scale.old ? frame::Standard::Old : frame::Standard::New;
  options.skip_existing = a.skip_existing;
  options.overwrite = a.overwrite;
  options.jobs = a.jobs;
  options.index = !a.no_index;
  // Left at the library's default unless a plane grid was asked for. CheckSheetArguments has
  // already called PlaneDivisionOf on the same options, so a bad --origin has been reported as a
  // usage error before this point.
  if (a.plane.Chosen()) options.plane = PlaneDivisionOf(a.plane);
  options.basic_numbers = a.plane.numbering == "basic";
}

// Runs `work` (a clip or a split, with `progress`) and says on stderr how it
// ended: the sheets written, kept, `empty` (those without anything to write)
// and failed; `before` adds lines about the summary first.
template <class Work, class Before>
int RunSheets(SheetProgress& progress, const char* empty, Work work, Before before) {
  // Created before the work starts and held until the last line is printed; it is released on
  // every way out, exceptions included.
  const InterruptGuard guard;
  try {
    // The summary's type differs between clip and split; both need the fields stopped, written,
    // skipped, empty and failed.
    const auto summary = work();
    progress.Finish();
    // A stopped run returns before `before` is called, so split's note on features without a sheet
    // appears only for a run that reached its end.
    if (summary.stopped) {
      std::fprintf(stderr, "%s: interrupted; %s written, no index\n", kProgramName,
                   Count(summary.written, "sheet").c_str());
      return InterruptedStatus();
    }
    before(summary);
    std::fprintf(stderr, "%s: %s written, %lld kept, %lld %s, %lld failed, in %.1f s\n", kProgramName,
                 Count(summary.written, "sheet").c_str(), static_cast<long long>(summary.skipped),
                 static_cast<long long>(summary.empty), empty, static_cast<long long>(summary.failed),
                 progress.Seconds());
    // Only failed sheets turn the status to 1; kept sheets and those with nothing to write count
    // as success.
    return summary.failed > 0 ? kExitRefused : kExitOk;
  } catch (const layers::ShapeError& e) {
    progress.Finish();
    std::fprintf(stderr, "%s: %s\n", kProgramName, e.what());
    return kExitRefused;
  }
}

int Run(const Invocation&, const ClipArguments& a) {
  SheetProgress progress("clip");
  return RunSheets(
      progress, "without valid pixels",
      [&] {
        // Filled inside the work function, so a ShapeError thrown from here on is caught by
        // RunSheets and becomes a message and status 1.
        layers::ClipOptions options;
        SetSheetOptions(a.sheets, options);
        options.folder = a.folder;
        options.format = a.format;
        options.creation = a.creation;
        options.target_crs = a.target_crs;
        options.resolution = a.resolution;
        options.resampling = a.resampling;
        options.nodata = a.nodata;
        options.cache_megabytes = a.cache;
        return layers::ClipRaster(a.raster, options, &progress);
      },
      [](const layers::ClipSummary&) {});
}

int Run(const Invocation&, const SplitArguments& a) {
  // "features" makes Report show the third count unscaled, as features per second.
  SheetProgress progress("split", "features");
  return RunSheets(
      progress, "without a feature",
      [&] {
        layers::SplitOptions options;
        SetSheetOptions(a.sheets, options);
        options.output = a.output;
        options.format = a.format;
        options.layers = a.layers;
        options.cut = !a.no_cut;
        options.field = a.field;
        options.choice = layers::LayerChoice{a.layer, a.where};
        return layers::SplitLayer(a.input, options, &progress);
      },
      [&a](const layers::SplitSummary& summary) {
        // Such features are not an error and leave the exit status alone. The reason given depends
        // on the division in use, since a plane grid and the geographic sheets cover different
        // areas.
        if (summary.features_without_sheet > 0) {
          std::fprintf(stderr, "%s: %lld of %lld features are in no sheet (no geometry, or %s)\n", kProgramName,
                       static_cast<long long>(summary.features_without_sheet),
                       static_cast<long long>(summary.features_read),
                       a.sheets.plane.Chosen() ? "beyond the plane grid" : "outside 0-180 E, 0-88 N");
        }
      });
}

#endif  // VELMORIN_CLI_LAYERS

// Adds the options of `a` after the verb's own: `input` is what is cut
// ("raster", "layer"), `no_index` says what --no-index leaves out.
void AddSheetOptions(CLI::App& verb, SheetArguments& a, const std::string& input, const char* no_index) {
  // The options are bound to the fields of `a`, which are filled when the command line is parsed,
  // after this returns; `a` must therefore live until then.
  verb.add_flag("--skip-existing", a.skip_existing, "Keep the sheet files already there (resume a stopped run)");
  verb.add_flag("--overwrite", a.overwrite, "Replace the files already there");
  verb.add_flag("--no-index", a.no_index, no_index);
  verb.add_option("-j,--jobs", a.jobs, "Sheets at a time (default: one per core)");
  AddPlaneGridOptions(verb, a.plane, false, "; plane sheets are in the " + input + "'s own plane CRS");
}

// Throws the usage error of options that do not fit together.
void CheckSheetArguments(const SheetArguments& a) {
  // Called for its check alone; SetSheetOptions later derives the standard from the same fields.
  CheckedStandard(a.scale);
  if (a.skip_existing && a.overwrite) {
    throw CLI::ValidationError("--skip-existing", "keeps the files there; --overwrite replaces them: not both");
  }
  if (a.plane.Chosen()) {
    // The old standard is refused along with a scale such as 10000, because plane sheets exist
    // only in the four scales named.
    if (a.scale.old || !frame::IsPlaneScale(a.scale.scale)) {
      throw CLI::ValidationError("--scale", "plane sheets have the scales 5000, 2000, 1000 and 500");
    }
    PlaneDivisionOf(a.plane);  // a usage error for an --origin that is none
  }
  if (a.jobs < 0) throw CLI::ValidationError("--jobs", "must be 1 or more (0: one per core)");
}

void AddClipVerb(CLI::App& app, Invocation& invocation) {
  CLI::App* verb = app.add_subcommand(
      "clip", "A raster cut into sheets: one file per sheet that its valid pixels meet, named by code, each cut "
              "on the sheet's neatline");
  // Shared with the callback, which holds its own copy of the pointer: this function returns
  // before parsing, and the bound fields must outlast it.
  auto a = std::make_shared<ClipArguments>();
  AddScaleOptions(*verb, a->sheets.scale);
  verb->add_option("RASTER", a->raster, "Any raster GDAL reads (.tif .vrt .img .jp2 ...), in any CRS")->required();
  verb->add_option("-o,--output", a->folder, "The folder of the sheets (it must exist)")->required();
  verb->add_option("--format", a->format, "GDAL raster driver of the sheets (default COG; GTiff, PNG, JPEG, ...)");
  verb->add_option("--co", a->creation,
                   "Creation option NAME=VALUE, repeatable (default for COG and GTiff: COMPRESS=DEFLATE)");
  verb->add_option("--t_srs", a->target_crs, "Warp each sheet to this CRS (EPSG:4527, WKT, PROJ text)");
  verb->add_option("--resolution", a->resolution, "Pixel size in the output CRS's units (square pixels)");
  verb->add_option("-r,--resampling", a->resampling,
                   "near (default), bilinear, cubic, cubicspline, lanczos, average, mode, ...");
  verb->add_option("--nodata", a->nodata, "Nodata value outside the neatline (default: the raster's, else alpha)");
  verb->add_option("--cache", a->cache, "GDAL block cache in MB (default GDAL's, GDAL_CACHEMAX)");
  AddSheetOptions(*verb, a->sheets, "raster", "Write no sheets.gpkg index and no sheets.vrt mosaic");
  verb->footer(
      "Every sheet whose neatline holds a valid pixel of the raster is written: the pixels whose\n"
      "centres lie inside the neatline (its edges, meridians and parallels of CGCS2000, kept straight\n"
      "to 1/1000 pixel in the raster's CRS), unchanged on the raster's own grid unless --t_srs or\n"
      "--resolution is given; outside it nodata (the raster's nodata value, else an alpha band).\n"
      "Beside the sheets: sheets.gpkg (code, location, scale, pixel size, share of valid pixels) and\n"
      "sheets.vrt, a mosaic of them. Files already there are refused unless --skip-existing or\n"
      "--overwrite. Exit status: 0 done, 1 refused or some sheets failed (each named), 2 usage,\n"
      "128+N stopped by signal N, 130 by Ctrl+C (the finished sheets whole, no others, no index).\n\n"
      "Example:\n"
      "  velmorin-cli clip --scale 2000 DOM.tif -o out/\n"
      "  velmorin-cli clip --scale 5000 dem.vrt -o sheets/ --format GTiff --t_srs EPSG:4527 --resolution 1\n"
      "  velmorin-cli clip --grid square --scale 500 DOM_4527.tif -o sheets500/");
  // The checks throw before Run, so a usage error leaves no sheet half written. `invocation` is
  // captured by reference and has to outlive the parsing; its status is set only when Run returns.
  verb->callback([&invocation, a] {
    CheckSheetArguments(a->sheets);
    if (a->sheets.plane.Chosen() && !a->target_crs.empty()) {
      throw CLI::ValidationError("--t_srs", "plane sheets are cut in the raster's own CRS: not with --grid");
    }
    if (a->resolution < 0) throw CLI::ValidationError("--resolution", "must be positive");
    invocation.status = Run(invocation, *a);
  });
}

void AddSplitVerb(CLI::App& app, Invocation& invocation) {
  CLI::App* verb = app.add_subcommand(
      "split", "A vector layer split by sheet: the features of each sheet, cut at its neatline, one file per "
               "sheet named by code (or one layer per sheet)");
  // Kept alive by the callback's copy of the pointer, as for clip.
  auto a = std::make_shared<SplitArguments>();
  AddScaleOptions(*verb, a->sheets.scale);
  verb->add_option("LAYER", a->input, "Any vector file OGR opens (.gpkg .shp .geojson .fgb ...), in any CRS")
      ->required();
  verb->add_option("-o,--output", a->output,
                   "The folder of the sheet files (it must exist); with --layers the GeoPackage file")
      ->required();
  verb->add_option("--format", a->format, "GDAL vector driver of the sheet files (default GPKG; "
                                          "\"ESRI Shapefile\", FlatGeobuf, GeoJSON, ...)");
  verb->add_flag("--layers", a->layers, "One GeoPackage (-o FILE.gpkg) with a layer per sheet");
  verb->add_flag("--no-cut", a->no_cut, "Keep whole features in every sheet they meet");
  verb->add_option("--field", a->field, "Name of the code field added (default sheet)");
  verb->add_option("--layer", a->layer, "The file's layer to read (needed when it has several)");
  verb->add_option("--where", a->where, "OGR SQL where clause choosing the features");
  AddSheetOptions(*verb, a->sheets, "layer", "Write no sheets.gpkg index");
  verb->footer(
      "A feature goes to the sheets the cover gives it (a polygon to those it shares an area with, a\n"
      "line to those holding a piece of it, a point to the one holding it), cut at each neatline in\n"
      "the layer's own CRS (edges densified to 0.1 mm) unless --no-cut; fields kept, the code added.\n"
      "Beside the files: sheets.gpkg (code, location, scale, features). Files already there are\n"
      "refused unless --skip-existing or --overwrite. Exit status as for clip.\n\n"
      "Example:\n"
      "  velmorin-cli split --scale 5000 roads.gpkg -o out/\n"
      "  velmorin-cli split --scale 2000 --layers parcels.shp -o parcels_by_sheet.gpkg\n"
      "  velmorin-cli split --grid square --scale 500 parcels_4527.gpkg -o sheets500/");
  verb->callback([&invocation, a] {
    CheckSheetArguments(a->sheets);
    // Sheets become layers of a single file here, so there are no separate sheet files to keep;
    // --overwrite remains allowed.
    if (a->layers && a->sheets.skip_existing) {
      throw CLI::ValidationError("--skip-existing", "a GeoPackage of layers is written whole: not with --layers");
    }
    invocation.status = Run(invocation, *a);
  });
}

}  // namespace

// Has to be called before `app` parses the command line, and `invocation` must still exist then,
// since both verbs' callbacks write their status to it.
void AddClipVerbs(CLI::App& app, Invocation& invocation) {
  AddClipVerb(app, invocation);
  AddSplitVerb(app, invocation);
}

}  // namespace cli
