// velmorin.clip and velmorin.split: layers/clip.h and layers/split.h for
// Python, with the GIL released while they run. A progress callable is
// called from the calling thread about 5 times a second; Ctrl+C stops a run
// (KeyboardInterrupt, the finished sheets kept whole, no index).
#include "python/clip_functions.h"

#include <pybind11/stl.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "layers/clip.h"
#include "layers/split.h"

namespace py = pybind11;

namespace velmorin_python {

namespace {

// Tells Python's progress callable how far a run is, and asks Python whether
// a signal came; failures are kept for the result.
class PythonObserver final : public layers::ClipObserver {
 public:
  // None is accepted for `progress`: the callable is then left out, while signals are still looked
  // for.
  explicit PythonObserver(py::object progress) : progress_(std::move(progress)) {}

  // Called from inside the run, where RunWithoutGil has released the GIL, so it takes the GIL for
  // its own duration. False asks the run to stop, and stop_ keeps that answer for StopRequested.
  bool Report(std::int64_t done, std::int64_t total, std::int64_t units) override {
    const py::gil_scoped_acquire acquire;
    // Signals come before the callable, so Ctrl+C is noticed even without one. The exception stays
    // set in Python and only a flag is kept here; RaiseIfPython throws it once the run has
    // returned.
    if (PyErr_CheckSignals() != 0) {
      interrupted_ = true;
      stop_ = true;
      return false;
    }
    // A report with negative units is not passed on to the callable; it serves only to look for
    // signals.
    if (!progress_.is_none() && units >= 0) {
      try {
        const py::object answer = progress_(done, total);
        // None means go on, so a callable that just prints and returns nothing does not stop the
        // run; False or 0 does.
        if (!answer.is_none() && !answer.cast<bool>()) {
          stop_ = true;
          return false;
        }
      } catch (py::error_already_set& e) {
        // Kept instead of thrown on, so that the exception does not unwind through the layer code
        // in the middle of a run.
        error_ = std::move(e);
        stop_ = true;
        return false;
      }
    }
    return true;
  }
  // Stores plain C++ strings, which needs no GIL; the Python tuples are made from them after the
  // run.
  void Failed(const std::string& code, const std::string& reason) override { failures_.emplace_back(code, reason); }
  // Reads only the atomic flag, so it can be asked without the GIL and while Report is setting it.
  bool StopRequested() const override { return stop_; }

  // Raises what stopped the run from Python: a signal's exception, or the
  // progress callable's.
  void RaiseIfPython() {
    // Needs the GIL, since copying the kept exception touches Python objects. A callable that
    // merely answered false sets neither member, so nothing is raised and the caller gets a
    // summary.
    if (error_) throw *error_;
    if (interrupted_) throw py::error_already_set();
  }
  const std::vector<std::pair<std::string, std::string>>& Failures() const { return failures_; }

 private:
  // A Python reference, so the observer must be made and destroyed with the GIL held; as a local
  // of Clip or Split, outside the released block, it is.
  py::object progress_;
  // Once true it is never reset, so an observer serves one run.
  std::atomic<bool> stop_{false};
  bool interrupted_ = false;
  std::optional<py::error_already_set> error_;
  std::vector<std::pair<std::string, std::string>> failures_;
};

py::list Failures(const PythonObserver& observer) {
  py::list failed;
  for (const auto& [code, reason] : observer.Failures()) failed.append(py::make_tuple(code, reason));
  return failed;
}

// An empty path in a summary becomes None in the result dict, never an empty string.
py::object PathOrNone(const std::filesystem::path& path) {
  return path.empty() ? py::object(py::none()) : py::object(py::str(path.string()));
}

// The options clip and split share, as those of layers::ClipOptions or
// layers::SplitOptions.
template <class Options>
void SetSheetOptions(Options& options, std::int32_t scale, bool old, bool skip_existing, bool overwrite, int jobs,
                     bool index) {
  // Checked before the run starts, so a contradictory call touches no file. Both being false is
  // accepted here.
  if (skip_existing && overwrite) throw py::value_error("skip_existing keeps the files there, overwrite replaces them");
  options.scale = scale;
  options.standard = old ? frame::Standard::Old : frame::Standard::New;
  options.skip_existing = skip_existing;
  options.overwrite = overwrite;
  options.jobs = jobs;
  options.index = index;
}

// The summary of `work` (a clip or a split told to `observer`), run without
// the GIL: its refusal as ValueError, a stop from Python as what stopped it.
template <class Work>
auto RunWithoutGil(PythonObserver& observer, Work work) {
  // Declared outside the try block so that it outlives the released scope; the summary type must
  // therefore be default-constructible.
  decltype(work()) summary;
  try {
    // The release lies inside the try block on purpose: when ShapeError unwinds, the GIL is taken
    // back before the handler runs and the exception reaches Python.
    const py::gil_scoped_release release;
    summary = work();
  } catch (const layers::ShapeError& e) {
    throw py::value_error(e.what());
  }
  // Comes after the GIL is back and before any result is built: after Ctrl+C or a failing callable
  // the summary is dropped and the exception raised instead.
  observer.RaiseIfPython();
  return summary;
}

// The keys of the result that clip and split share.
template <class Summary>
py::dict Result(const Summary& summary, const py::list& sheets, const PythonObserver& observer) {
  // Works for any summary with written, skipped, empty and stopped; Clip and Split add the keys of
  // their own to the returned dict.
  py::dict result;
  result["sheets"] = sheets;
  result["written"] = summary.written;
  result["skipped"] = summary.skipped;
  result["empty"] = summary.empty;
  result["failed"] = Failures(observer);
  result["stopped"] = summary.stopped;
  return result;
}

py::dict Clip(const std::string& raster, std::int32_t scale, const std::string& folder, bool old,
              const std::string& format, const std::vector<std::string>& creation_options,
              const std::optional<std::string>& t_srs, const std::optional<double>& resolution,
              const std::string& resampling, const std::optional<double>& nodata, bool skip_existing, bool overwrite,
              int jobs, int cache_mb, bool index, const py::object& progress) {
  layers::ClipOptions options;
  SetSheetOptions(options, scale, old, skip_existing, overwrite, jobs, index);
  options.folder = folder;
  options.format = format;
  options.creation = creation_options;
  options.target_crs = t_srs.value_or("");
  // None and 0 arrive as the same value here, unlike nodata below, which is handed on as an
  // optional because 0 is a usable nodata value and must differ from None.
  options.resolution = resolution.value_or(0);
  options.resampling = resampling;
  options.nodata = nodata;
  options.cache_megabytes = cache_mb;
  // Handed to the run by pointer and read again for the failures afterwards, so it has to live
  // until the result is built.
  PythonObserver observer(progress);
  const layers::ClipSummary summary =
      RunWithoutGil(observer, [&] { return layers::ClipRaster(raster, options, &observer); });
  py::list sheets;
  for (const layers::ClipSheet& sheet : summary.sheets) sheets.append(sheet.file.string());
  py::dict result = Result(summary, sheets, observer);
  result["index"] = PathOrNone(summary.index);
  result["mosaic"] = PathOrNone(summary.mosaic);
  return result;
}

py::dict Split(const std::string& input, std::int32_t scale, const std::string& output, bool old,
               const std::string& format, bool layers_, bool cut, const std::string& field,
               const std::optional<std::string>& layer, const std::optional<std::string>& where, bool skip_existing,
               bool overwrite, int jobs, bool index, const py::object& progress) {
  layers::SplitOptions options;
  SetSheetOptions(options, scale, old, skip_existing, overwrite, jobs, index);
  options.output = output;
  options.format = format;
  // The parameter carries an underscore because a plain `layers` would hide the namespace that
  // this function's body uses.
  options.layers = layers_;
  options.cut = cut;
  options.field = field;
  // An omitted layer name or where clause becomes an empty string in the choice.
  options.choice = layers::LayerChoice{layer.value_or(""), where.value_or("")};
  PythonObserver observer(progress);
  const layers::SplitSummary summary =
      RunWithoutGil(observer, [&] { return layers::SplitLayer(input, options, &observer); });
  py::list sheets;
  for (const layers::SplitSheet& sheet : summary.sheets) {
    // With layers=True the sheets share one GeoPackage, so the layer name is what tells them
    // apart; otherwise each has a file path.
    sheets.append(layers_ ? py::str(sheet.layer) : py::str(sheet.file.string()));
  }
  py::dict result = Result(summary, sheets, observer);
  result["features_read"] = summary.features_read;
  result["features_without_sheet"] = summary.features_without_sheet;
  result["index"] = PathOrNone(summary.index);
  return result;
}

}  // namespace

void AddClipFunctions(py::module_& m) {
  // The py::arg entries are matched to Clip's parameters by position, so the two lists must change
  // together. Those after kw_only can be passed by name only, which leaves raster, scale and
  // folder as the positional ones.
  m.def("clip", &Clip, py::arg("raster"), py::arg("scale"), py::arg("folder"), py::kw_only(), py::arg("old") = false,
        py::arg("format") = "COG", py::arg("creation_options") = std::vector<std::string>{},
        py::arg("t_srs") = py::none(), py::arg("resolution") = py::none(), py::arg("resampling") = "near",
        py::arg("nodata") = py::none(), py::arg("skip_existing") = false, py::arg("overwrite") = false,
        py::arg("jobs") = 0, py::arg("cache_mb") = 0, py::arg("index") = true, py::arg("progress") = py::none(),
        R"doc(clip(raster, scale, folder, *, old=False, format="COG", creation_options=[], t_srs=None, resolution=None, resampling="near", nodata=None, skip_existing=False, overwrite=False, jobs=0, cache_mb=0, index=True, progress=None)
--

Cuts a raster (any file GDAL reads, any CRS) into one file per sheet of
`scale` that its valid pixels meet, named by code ("J50I090055.tif") in
`folder` (which must exist), each cut on the sheet's neatline, as
`velmorin-cli clip` does: by default COG with DEFLATE, on the raster's own
grid, nodata (or an alpha band) outside the neatline; sheets.gpkg (the
index) and sheets.vrt (a mosaic) beside them. progress(done, total), if
given, is called about 5 times a second; a false answer stops the run.
Returns a dict: "sheets" (the files, written or kept), "written",
"skipped", "empty", "failed" (a list of (code, reason): the others are
written), "stopped", "index", "mosaic". ValueError for what cannot be cut
(a file GDAL cannot open, no CRS, outside the series, files already there
without skip_existing or overwrite, ...). The GIL is released; Ctrl+C
stops the run with KeyboardInterrupt, the finished sheets whole.

Example:
    >>> velmorin.clip("DOM.tif", 2000, "out")["written"]  # doctest: +SKIP
    16
    >>> velmorin.clip("no-such.tif", 2000, ".")
    Traceback (most recent call last):
    ...
    ValueError: Cannot open no-such.tif: there is no such file
)doc");

  // Python's names differ from Split's parameters: "layer" is its `input`, "layers" its `layers_`,
  // and "layer_name" its `layer`. So split("roads.gpkg", 5000, "out", layer_name="roads") opens
  // roads.gpkg as the input and puts roads into the LayerChoice.
  m.def("split", &Split, py::arg("layer"), py::arg("scale"), py::arg("output"), py::kw_only(), py::arg("old") = false,
        py::arg("format") = "GPKG", py::arg("layers") = false, py::arg("cut") = true, py::arg("field") = "sheet",
        py::arg("layer_name") = py::none(), py::arg("where") = py::none(), py::arg("skip_existing") = false,
        py::arg("overwrite") = false, py::arg("jobs") = 0, py::arg("index") = true, py::arg("progress") = py::none(),
        R"doc(split(layer, scale, output, *, old=False, format="GPKG", layers=False, cut=True, field="sheet", layer_name=None, where=None, skip_existing=False, overwrite=False, jobs=0, index=True, progress=None)
--

Splits a vector layer (any file OGR opens, any CRS) by the sheets of
`scale`, as `velmorin-cli split` does: the features of each sheet (by the
cover's rules), cut at its neatline unless cut=False, every field kept and
a `field` of the code added; one file per sheet in the folder `output`
(format: a GDAL vector driver), with the index sheets.gpkg, or with
layers=True one GeoPackage `output` with a layer per sheet and the index
layer "sheets". layer_name and where choose the input's layer and features.
progress as for clip. Returns a dict: "sheets" (files, or layer names),
"written", "skipped", "empty", "failed", "stopped", "features_read",
"features_without_sheet", "index". ValueError for what cannot be split.

Example:
    >>> velmorin.split("roads.gpkg", 5000, "out", layer_name="roads")["written"]  # doctest: +SKIP
    31
    >>> velmorin.split("no-such.gpkg", 5000, ".")
    Traceback (most recent call last):
    ...
    ValueError: Cannot open no-such.gpkg: there is no such file
)doc");
}

}  // namespace velmorin_python
