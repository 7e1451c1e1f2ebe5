// The Python module velmorin: the strict sheet toolkit for Python, scalars on
// Python objects, arrays on numpy buffers with the GIL released.
//
// Python objects live only here; the loops over arrays are in sheet_arrays.h
// and the arithmetic in frame/.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <memory>
#include <span>
#include <cstring>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "calculator/progress.h"
#include "frame/sheet.h"
#include "layers/cover.h"
#include "python/sheet_arrays.h"

namespace py = pybind11;

namespace {

using frame::Sheet;
using frame::Standard;

constexpr std::int64_t kInt32Min = INT32_MIN;
constexpr std::int64_t kInt32Max = INT32_MAX;

Standard StandardOf(bool old) { return old ? Standard::Old : Standard::New; }
const char* StandardName(Standard standard) { return standard == Standard::Old ? "old" : "new"; }

// The toolkit's reason for refusing a scale (SheetAt names it before it looks
// at the point); empty when the standard has the scale.
std::string ScaleRefusal(std::int64_t scale, Standard standard) {
  if (scale < kInt32Min || scale > kInt32Max) {
    return "1:" + std::to_string(scale) + " is not a scale of the " + StandardName(standard) + " standard";
  }
  std::string why;
  if (frame::SheetAt(static_cast<std::int32_t>(scale), standard, 0, 0, &why)) return {};
  return why;
}

std::int32_t CheckedScale(std::int64_t scale, Standard standard) {
  const std::string why = ScaleRefusal(scale, standard);
  if (!why.empty()) throw py::value_error(why);
  return static_cast<std::int32_t>(scale);
}

std::string TypeName(py::handle value) { return py::str(py::type::handle_of(value).attr("__name__")); }

// An angle argument in units: a str (or bytes) read by the toolkit's strict
// angle reader (decimal degrees or d/m/s, the decimal truncated toward zero to
// 1/8" exactly), an int as whole degrees, any other real number as a binary
// double read as DegreesToUnits says.
std::int32_t AngleArgument(py::handle value, const char* name) {
  PyObject* p = value.ptr();
  if (PyUnicode_Check(p) || PyBytes_Check(p)) {
    const std::string text = PyUnicode_Check(p) ? value.cast<std::string>() : std::string(py::reinterpret_borrow<py::bytes>(value));
    std::string why;
    const std::optional<std::int32_t> units = frame::ParseAngleUnits(text, &why);
    if (!units) throw py::value_error(why);
    return *units;
  }
  if (PyBool_Check(p)) {
    throw py::type_error(std::string(name) + " must be degrees (a float or an int) or an angle text, not bool");
  }
  if (PyLong_Check(p) || PyIndex_Check(p)) {
    const py::int_ index = py::reinterpret_steal<py::int_>(PyNumber_Index(p));
    if (!index) throw py::error_already_set();
    int overflow = 0;
    const long long degrees = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (degrees == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0 || degrees < -360 || degrees > 360) {
      throw py::value_error(py::str(index.ptr()).cast<std::string>() + ": the angle is beyond 360 degrees");
    }
    return static_cast<std::int32_t>(degrees) * frame::kUnitsPerDegree;
  }
  if (PyFloat_Check(p) || PyNumber_Check(p)) {
    const double degrees = PyFloat_AsDouble(p);
    if (degrees == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    std::int32_t units = 0;
    if (!velmorin_python::DegreesToUnits(degrees, units)) {
      const std::string text = py::repr(py::float_(degrees));
      throw py::value_error(text + (degrees != degrees ? ": not a number: expected degrees"
                                                       : ": the angle is beyond 360 degrees"));
    }
    return units;
  }
  throw py::type_error(std::string(name) + " must be degrees (a float or an int) or an angle text, not " +
                       TypeName(value));
}

std::string Code(std::int64_t scale, py::object lon, py::object lat, bool old) {
  const Standard standard = StandardOf(old);
  const std::int32_t s = CheckedScale(scale, standard);
  const std::int32_t x = AngleArgument(lon, "lon");
  const std::int32_t y = AngleArgument(lat, "lat");
  std::string why;
  const std::optional<Sheet> sheet = frame::SheetAt(s, standard, x, y, &why);
  if (!sheet) throw py::value_error(why);
  return frame::SheetCode(*sheet);
}

Sheet ParsedSheet(py::object code) {
  PyObject* p = code.ptr();
  if (!PyUnicode_Check(p) && !PyBytes_Check(p)) {
    throw py::type_error("a sheet code must be a str, not " + TypeName(code));
  }
  const std::string text = PyUnicode_Check(p) ? code.cast<std::string>() : std::string(py::reinterpret_borrow<py::bytes>(code));
  std::string why;
  const std::optional<Sheet> sheet = frame::ParseSheet(text, &why);
  if (!sheet) throw py::value_error(why);
  return *sheet;
}

py::tuple Polygon(const Sheet& s) {
  using velmorin_python::UnitsToDegrees;
  const double w = UnitsToDegrees(s.West()), e = UnitsToDegrees(s.East());
  const double so = UnitsToDegrees(s.South()), n = UnitsToDegrees(s.North());
  return py::make_tuple(py::make_tuple(w, so), py::make_tuple(e, so), py::make_tuple(e, n), py::make_tuple(w, n),
                        py::make_tuple(w, so));
}

// ---- the lazy grid ----

// Elements start, start + step, ... (length of them) of a SheetGrid, numbered
// from 0.
struct Grid {
  frame::SheetGrid grid;
  std::int64_t start = 0, step = 1, length = 0;

  std::int64_t Normalised(std::int64_t i) const {
    if (i < 0) i += length;
    if (i < 0 || i >= length) throw py::index_error("grid index out of range");
    return i;
  }
  // The running number in the whole grid (1 to Count()) of element i.
  std::int64_t Number(std::int64_t i) const { return start + i * step + 1; }
  // The element of a sheet, -1 for none.
  std::int64_t Find(const Sheet& sheet) const {
    const std::int64_t k = grid.IndexOf(sheet) - 1;
    if (k < 0 || (k - start) % step != 0) return -1;
    const std::int64_t i = (k - start) / step;
    return i >= 0 && i < length ? i : -1;
  }
};

struct GridIterator {
  Grid grid;
  std::int64_t next = 0;
};

Grid MakeGrid(std::int64_t scale, py::object west, py::object east, py::object south, py::object north, bool old) {
  const Standard standard = StandardOf(old);
  const std::int32_t s = CheckedScale(scale, standard);
  Grid g;
  g.grid = frame::SheetGrid(s, standard, AngleArgument(west, "west"), AngleArgument(east, "east"),
                            AngleArgument(south, "south"), AngleArgument(north, "north"));
  g.length = g.grid.Count();
  return g;
}

// ---- arrays ----

py::module_ Numpy() { return py::module_::import("numpy"); }

py::object Masked(py::array data, py::array mask) {
  return Numpy().attr("ma").attr("MaskedArray")(data, py::arg("mask") = mask, py::arg("copy") = false);
}

// A numeric array argument as contiguous float64.
py::array NumericArray(py::handle value, const char* name) {
  if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr())) {
    throw py::type_error(std::string(name) + " must be an array of degrees, not " + TypeName(value));
  }
  py::array a = Numpy().attr("asarray")(value);
  const char kind = a.dtype().kind();
  if (kind != 'f' && kind != 'i' && kind != 'u') {
    throw py::type_error(std::string(name) + " must be an array of degrees (floats or ints), not an array of dtype " +
                         std::string(py::str(a.dtype())));
  }
  return a;
}

py::object Codes(std::int64_t scale, py::object lon, py::object lat, bool old, bool as_str) {
  const Standard standard = StandardOf(old);
  const std::int32_t s = CheckedScale(scale, standard);
  py::module_ np = Numpy();
  const py::tuple both = np.attr("broadcast_arrays")(NumericArray(lon, "lon"), NumericArray(lat, "lat"));
  const auto contiguous = [&](py::handle a) {
    return py::array_t<double, py::array::c_style>(np.attr("ascontiguousarray")(a, py::arg("dtype") = "float64"));
  };
  const py::array_t<double, py::array::c_style> x = contiguous(both[0]);
  const py::array_t<double, py::array::c_style> y = contiguous(both[1]);
  const std::size_t width = velmorin_python::CodeWidth(s, standard);
  std::vector<py::ssize_t> shape(x.shape(), x.shape() + x.ndim());
  py::array out(py::dtype((as_str ? "U" : "S") + std::to_string(width)), shape);
  py::array_t<bool> mask(shape);
  const auto n = static_cast<std::size_t>(x.size());
  {
    const py::gil_scoped_release release;
    if (as_str) {
      velmorin_python::EncodePointsUcs4(s, standard, x.data(), y.data(), n,
                                        static_cast<std::uint32_t*>(out.mutable_data()), width,
                                        mask.mutable_data());
    } else {
      velmorin_python::EncodePoints(s, standard, x.data(), y.data(), n, static_cast<char*>(out.mutable_data()),
                                    width, mask.mutable_data());
    }
  }
  return Masked(out, mask);
}

// An object array of codes as fixed-width bytes: each str (UTF-8) or bytes
// element as it is, anything else (None, NaN) and anything longer than every
// code as a byte 0x01, which no code starts with, so that it is refused.
py::array ObjectCodes(py::array objects) {
  constexpr std::size_t kWidth = frame::kMaxSheetCodeLength;
  py::array flat = objects.attr("ravel")();
  const auto n = static_cast<std::size_t>(flat.size());
  py::array out(py::dtype("S" + std::to_string(kWidth)), std::vector<py::ssize_t>{flat.size()});
  char* slot = static_cast<char*>(out.mutable_data());
  for (std::size_t i = 0; i < n; ++i, slot += kWidth) {
    std::memset(slot, 0, kWidth);
    const py::object item = flat.attr("__getitem__")(i);
    PyObject* p = item.ptr();
    std::string text(1, '\x01');
    if (PyUnicode_Check(p)) {
      text = item.cast<std::string>();
    } else if (PyBytes_Check(p)) {
      text = std::string(py::reinterpret_borrow<py::bytes>(item));
    }
    if (text.empty() || text.size() > kWidth) text = "\x01";
    std::memcpy(slot, text.data(), text.size());
  }
  return out.attr("reshape")(objects.attr("shape"));
}

py::tuple Bounds(py::object codes) {
  py::module_ np = Numpy();
  if (PyUnicode_Check(codes.ptr()) || PyBytes_Check(codes.ptr())) {
    throw py::type_error("bounds() takes an array of codes; for one code use sheet()");
  }
  py::array a = np.attr("asarray")(codes);
  char kind = a.dtype().kind();
  if (a.size() == 0 && kind != 'S' && kind != 'U') {
    a = np.attr("asarray")(a, py::arg("dtype") = "S1");
    kind = 'S';
  }
  if (kind == 'O') a = ObjectCodes(a);  // a pandas column of str with None
  kind = a.dtype().kind();
  if (kind != 'S' && kind != 'U') {
    throw py::type_error("bounds() takes an array of codes (bytes or str), not an array of dtype " +
                         std::string(py::str(a.dtype())));
  }
  a = np.attr("ascontiguousarray")(a);
  std::vector<py::ssize_t> shape(a.shape(), a.shape() + a.ndim());
  std::array<py::array_t<double>, 4> edges{py::array_t<double>(shape), py::array_t<double>(shape),
                                           py::array_t<double>(shape), py::array_t<double>(shape)};
  py::array_t<bool> mask(shape);
  const auto n = static_cast<std::size_t>(a.size());
  const auto itemsize = static_cast<std::size_t>(a.itemsize());
  const velmorin_python::EdgeColumns columns{edges[0].mutable_data(), edges[1].mutable_data(),
                                             edges[2].mutable_data(), edges[3].mutable_data()};
  {
    const py::gil_scoped_release release;
    if (kind == 'S') {
      velmorin_python::DecodeBounds(static_cast<const char*>(a.data()), itemsize, n, columns, mask.mutable_data());
    } else {
      velmorin_python::DecodeBoundsUcs4(static_cast<const std::uint32_t*>(a.data()), itemsize / 4, n, columns,
                                        mask.mutable_data());
    }
  }
  return py::make_tuple(Masked(edges[0], mask), Masked(edges[1], mask.attr("copy")()),
                        Masked(edges[2], mask.attr("copy")()), Masked(edges[3], mask.attr("copy")()));
}

// ---- shapes ----

// The boundary of a geometry argument: WKT (str), WKB (bytes-like), a shapely
// geometry (its WKB) or anything with __geo_interface__ or a GeoJSON-like
// mapping (its JSON text).
layers::Boundary GeometryBoundary(py::handle geometry) {
  PyObject* p = geometry.ptr();
  if (PyUnicode_Check(p)) return layers::Boundary::FromWkt(geometry.cast<std::string>());
  if (PyBytes_Check(p) || PyByteArray_Check(p) || PyMemoryView_Check(p)) {
    const auto bytes = py::reinterpret_steal<py::bytes>(PyBytes_FromObject(p));
    if (!bytes) throw py::error_already_set();
    const std::string wkb = bytes;
    return layers::Boundary::FromWkb(
        std::span(reinterpret_cast<const unsigned char*>(wkb.data()), wkb.size()));
  }
  py::object mapping = py::reinterpret_borrow<py::object>(geometry);
  if (py::hasattr(geometry, "wkb") && PyBytes_Check(geometry.attr("wkb").ptr())) {
    return GeometryBoundary(geometry.attr("wkb"));  // shapely: exact coordinates, no text
  }
  if (py::hasattr(geometry, "__geo_interface__")) mapping = geometry.attr("__geo_interface__");
  if (!py::isinstance(mapping, py::module_::import("collections.abc").attr("Mapping"))) {
    throw py::type_error("cover() takes WKT (str), WKB (bytes) or a GeoJSON-like mapping or object with "
                         "__geo_interface__, not " + TypeName(geometry));
  }
  const std::string json = py::str(py::module_::import("json").attr("dumps")(py::dict(mapping)));
  return layers::ReadBoundaryGeoJson(json, {}, "the geometry");
}

// Lets Ctrl+C stop a long cover: every report takes the GIL for a moment and
// asks Python whether a signal came.
class SignalCheck final : public Progress {
 public:
  bool Report(std::uint64_t, std::uint64_t) override {
    const py::gil_scoped_acquire acquire;
    interrupted_ = PyErr_CheckSignals() != 0;
    return !interrupted_;
  }
  bool Interrupted() const { return interrupted_; }

 private:
  bool interrupted_ = false;
};

py::array Cover(py::object geometry, std::int64_t scale, bool old, bool touching, bool as_str) {
  const Standard standard = StandardOf(old);
  const std::int32_t s = CheckedScale(scale, standard);
  const layers::CoverOptions options{s, standard, touching};
  const std::size_t width = velmorin_python::CodeWidth(s, standard);
  try {
    auto boundary = std::make_shared<const layers::Boundary>(GeometryBoundary(geometry));
    SignalCheck signals;
    layers::SheetCover cover;
    {
      const py::gil_scoped_release release;
      cover = layers::SheetCover(boundary, options, &signals);
    }
    if (signals.Interrupted()) throw py::error_already_set();
    py::array out(py::dtype((as_str ? "U" : "S") + std::to_string(width)),
                  std::vector<py::ssize_t>{static_cast<py::ssize_t>(cover.Count())});
    {
      const py::gil_scoped_release release;
      char* bytes = static_cast<char*>(out.mutable_data());
      auto* points = static_cast<std::uint32_t*>(out.mutable_data());
      char buffer[frame::kMaxSheetCodeLength];
      for (const layers::SheetRun& run : cover.Runs()) {
        for (std::int32_t row = run.first_row; row <= run.last_row; ++row) {
          const char* end = frame::WriteSheetCode(buffer, Sheet{standard, s, run.column, row});
          const auto length = static_cast<std::size_t>(end - buffer);
          if (as_str) {
            for (std::size_t k = 0; k < width; ++k) points[k] = k < length ? static_cast<unsigned char>(buffer[k]) : 0;
            points += width;
          } else {
            std::memcpy(bytes, buffer, length);
            std::memset(bytes + length, 0, width - length);
            bytes += width;
          }
        }
      }
    }
    return out;
  } catch (const layers::ShapeError& e) {
    throw py::value_error(e.what());
  }
}

}  // namespace

PYBIND11_MODULE(velmorin, m) {
  m.doc() = R"doc(China's national basic-scale topographic map sheets, exactly.

Sheet codes of the new standard ("J50B001001") and the old one ("J-50-A")
at every scale from 1:1,000,000 to 1:500, computed in whole eighths of an
arc-second, so points on sheet edges land in the right sheet. Scalars take
Python objects; codes() and bounds() work on numpy arrays with the GIL
released; refused elements are masked, never raised halfway.

Angles are degrees: a text read strictly ("114.5625", "114/33/45",
"114/33/54.375"; decimals truncated toward zero to 1/8" exactly), an int,
or a float: the unit of 1/8" whose nearest float it is (so 0.3 is 0.3
degrees and 40 + 1/48, a sheet edge, is on the edge), any other float its
exact value truncated toward zero to 1/8", never rounded.

Example:
    >>> import velmorin
    >>> velmorin.code(500000, "114/33/45", "39/22/30")
    'J50B001001'
    >>> velmorin.sheet("J50B001001").north_dms
    '40/0/0'
)doc";
  m.attr("__version__") = VELMORIN_VERSION;

  py::class_<Sheet>(m, "Sheet", R"doc(One map sheet of the series: a standard, a scale and its place.

Sheet(code) reads a code of either standard, as sheet() does.

Example:
    >>> s = velmorin.Sheet("j50b001001")
    >>> s.code, s.scale, s.standard, s.west, s.west_dms
    ('J50B001001', 500000, 'new', 114.0, '114/0/0')
)doc")
      .def(py::init([](py::object code) { return ParsedSheet(code); }), py::arg("code"))
      .def_property_readonly(
          "code", [](const Sheet& s) { return frame::SheetCode(s); },
          "The canonical code, as the window writes it.\n\nExample:\n    >>> velmorin.sheet(\"j-50-[1]\").code\n"
          "    'J-50-(1)'")
      .def_readonly("scale", &Sheet::scale, "The scale's denominator.\n\nExample:\n    >>> velmorin.sheet(\"J50\").scale\n    1000000")
      .def_property_readonly(
          "standard", [](const Sheet& s) { return StandardName(s.standard); },
          "\"new\" or \"old\".\n\nExample:\n    >>> velmorin.sheet(\"J-50-A\").standard\n    'old'")
      .def_readonly("column", &Sheet::column,
                    "Sheets of this scale east of 0 degrees before this one.\n\nExample:\n"
                    "    >>> velmorin.sheet(\"J50B001001\").column\n    38")
      .def_readonly("row", &Sheet::row,
                    "Sheets of this scale north of the equator before this one.\n\nExample:\n"
                    "    >>> velmorin.sheet(\"J50B001001\").row\n    19")
      .def_property_readonly(
          "west", [](const Sheet& s) { return velmorin_python::UnitsToDegrees(s.West()); },
          "West edge in degrees (the nearest float; west_dms is exact).\n\nExample:\n"
          "    >>> velmorin.sheet(\"J50K03600217\").west\n    114.5625")
      .def_property_readonly(
          "east", [](const Sheet& s) { return velmorin_python::UnitsToDegrees(s.East()); },
          "East edge in degrees.\n\nExample:\n    >>> velmorin.sheet(\"J50B001001\").east\n    117.0")
      .def_property_readonly(
          "south", [](const Sheet& s) { return velmorin_python::UnitsToDegrees(s.South()); },
          "South edge in degrees.\n\nExample:\n    >>> velmorin.sheet(\"J50B001001\").south\n    38.0")
      .def_property_readonly(
          "north", [](const Sheet& s) { return velmorin_python::UnitsToDegrees(s.North()); },
          "North edge in degrees.\n\nExample:\n    >>> velmorin.sheet(\"J50B001001\").north\n    40.0")
      .def_property_readonly(
          "west_dms", [](const Sheet& s) { return frame::UnitsToDmsText(s.West()); },
          "West edge as exact d/m/s text.\n\nExample:\n    >>> velmorin.sheet(\"J50K03600217\").west_dms\n"
          "    '114/33/45'")
      .def_property_readonly(
          "east_dms", [](const Sheet& s) { return frame::UnitsToDmsText(s.East()); },
          "East edge as exact d/m/s text.\n\nExample:\n    >>> velmorin.sheet(\"J50K03600217\").east_dms\n"
          "    '114/33/54.375'")
      .def_property_readonly(
          "south_dms", [](const Sheet& s) { return frame::UnitsToDmsText(s.South()); },
          "South edge as exact d/m/s text.\n\nExample:\n    >>> velmorin.sheet(\"J50K03600217\").south_dms\n"
          "    '39/22/30'")
      .def_property_readonly(
          "north_dms", [](const Sheet& s) { return frame::UnitsToDmsText(s.North()); },
          "North edge as exact d/m/s text.\n\nExample:\n    >>> velmorin.sheet(\"J50K03600217\").north_dms\n"
          "    '39/22/36.25'")
      .def(
          "neighbours",
          [](const Sheet& s) {
            const auto around = frame::SheetNeighbours(s);
            py::tuple out(around.size());
            for (std::size_t i = 0; i < around.size(); ++i) {
              out[i] = around[i] ? py::cast(*around[i]) : py::none();
            }
            return out;
          },
          R"doc(The eight neighbours N, NE, E, SE, S, SW, W, NW (north first, then
clockwise), across 1:1,000,000 and zone edges; None past the series' edges.

Example:
    >>> [n.code if n else None for n in velmorin.sheet("A31").neighbours()]
    ['B31A001001', 'B32A001001', 'A32A001001', None, None, None, None, None]
)doc")
      .def(
          "parents",
          [](const Sheet& s) {
            std::array<Sheet, 10> parents{};
            const std::size_t count = frame::SheetParents(s, parents);
            py::list out;
            for (std::size_t i = 0; i < count; ++i) out.append(py::cast(parents[i]));
            return out;
          },
          R"doc(The sheets of every larger scale that hold this one, 1:1,000,000 first.

Example:
    >>> [p.code for p in velmorin.sheet("J50D002002").parents()]
    ['J50A001001', 'J50B001001', 'J50C001001']
)doc")
      .def(
          "convert",
          [](const Sheet& s) {
            const std::optional<Sheet> other = frame::ConvertSheet(s);
            if (!other) {
              throw py::value_error(frame::SheetCode(s) + ": the old standard has no 1:" + std::to_string(s.scale) +
                                    " sheets");
            }
            return *other;
          },
          R"doc(The same sheet in the other standard. ValueError for 1:2000, 1:1000 and
1:500, which the old standard does not have.

Example:
    >>> velmorin.sheet("J50D002002").convert().code
    'J-50-14'
)doc")
      .def("polygon", &Polygon, R"doc(The sheet's outline as a closed five-point ring of (lon, lat) degrees:
south-west, south-east, north-east, north-west, south-west.

Example:
    >>> velmorin.sheet("J50B001001").polygon()
    ((114.0, 38.0), (117.0, 38.0), (117.0, 40.0), (114.0, 40.0), (114.0, 38.0))
)doc")
      .def_property_readonly(
          "__geo_interface__",
          [](const Sheet& s) {
            py::dict d;
            d["type"] = "Polygon";
            d["coordinates"] = py::make_tuple(Polygon(s));
            return d;
          },
          "The outline as a GeoJSON-like mapping, so shapely.geometry.shape(sheet) works.\n\nExample:\n"
          "    >>> velmorin.sheet(\"J50\").__geo_interface__[\"type\"]\n    'Polygon'")
      .def("__eq__", [](const Sheet& a, const Sheet& b) { return a == b; })
      .def("__eq__", [](const Sheet&, py::handle) { return false; })
      .def("__hash__", [](const Sheet& s) { return py::hash(py::str(frame::SheetCode(s))); })
      .def("__str__", [](const Sheet& s) { return frame::SheetCode(s); })
      .def("__repr__", [](const Sheet& s) { return "Sheet('" + frame::SheetCode(s) + "')"; })
      .def(py::pickle([](const Sheet& s) { return py::make_tuple(frame::SheetCode(s)); },
                      [](const py::tuple& t) { return ParsedSheet(t[0]); }));

  py::class_<Grid>(m, "Grid", R"doc(The sheets of one scale that cover a box, lazily: each sheet is made
when asked for. Column by column from the west, and within a column from
the south, as the count page lists them. Supports len(), indexing
(negative too), slices (lazy again), iteration, `in` and index().

Example:
    >>> g = velmorin.grid(5000, "116", "116/3/45", "40", "40/2/30")
    >>> len(g), g[0].code, g[-1].code
    (4, 'K50H192065', 'K50H191066')
)doc")
      .def("__len__", [](const Grid& g) { return g.length; })
      .def("__getitem__",
           [](const Grid& g, const py::slice& slice) {
             py::ssize_t start = 0, stop = 0, step = 0, count = 0;
             if (!slice.compute(static_cast<py::ssize_t>(g.length), &start, &stop, &step, &count)) {
               throw py::error_already_set();
             }
             Grid view = g;
             view.start = g.start + start * g.step;
             // With two elements or more, |step| is at most the length, so
             // the product stays within the whole grid; with fewer the step
             // is never used and may be huge.
             view.step = count > 1 ? g.step * step : 1;
             view.length = count;
             return view;
           })
      .def("__getitem__", [](const Grid& g, std::int64_t i) { return g.grid.At(g.Number(g.Normalised(i))); })
      .def("__iter__", [](const Grid& g) { return GridIterator{g, 0}; })
      .def("__contains__", [](const Grid& g, const Sheet& s) { return g.Find(s) >= 0; })
      .def("__contains__", [](const Grid&, py::handle) { return false; })
      .def(
          "index",
          [](const Grid& g, const Sheet& s) {
            const std::int64_t i = g.Find(s);
            if (i < 0) throw py::value_error(frame::SheetCode(s) + " is not in the grid");
            return i;
          },
          py::arg("sheet"),
          "The position of a sheet, found by arithmetic.\n\nExample:\n"
          "    >>> g = velmorin.grid(5000, 116, \"116/3/45\", 40, \"40/2/30\")\n"
          "    >>> g.index(velmorin.sheet(\"K50H191066\"))\n    3")
      .def(
          "count", [](const Grid& g, py::handle s) { return py::isinstance<Sheet>(s) && g.Find(s.cast<Sheet>()) >= 0 ? 1 : 0; },
          py::arg("sheet"),
          "1 if the sheet is in the grid, else 0.\n\nExample:\n"
          "    >>> velmorin.grid(1000000, 0, 180, 0, 88).count(velmorin.sheet(\"J50\"))\n    1")
      .def(
          "line",
          [](const Grid& g, std::int64_t i) { return g.grid.Line(g.Number(g.Normalised(i))); },
          py::arg("i"),
          R"doc(Element i as the count page's line, numbered by its place in the whole grid.

Example:
    >>> velmorin.grid(5000, 116, "116/3/45", 40, "40/2/30").line(0)
    '1: K50H192065, 116/0/0, 116/1/52.5, 40/0/0, 40/1/15'
)doc")
      .def_property_readonly("scale", [](const Grid& g) { return g.grid.Scale(); }, "The scale's denominator.\n\nExample:\n    >>> velmorin.grid(5000, 116, 117, 40, 41).scale\n    5000")
      .def_property_readonly(
          "standard", [](const Grid& g) { return StandardName(g.grid.GetStandard()); }, "\"new\" or \"old\".\n\nExample:\n    >>> velmorin.grid(5000, 116, 117, 40, 41, old=True).standard\n    'old'")
      .def_property_readonly("columns", [](const Grid& g) { return g.grid.Columns(); },
                             "Columns of the whole grid (before any slice).\n\nExample:\n"
                             "    >>> velmorin.grid(5000, 116, 117, 40, 41).columns\n    32")
      .def_property_readonly("rows", [](const Grid& g) { return g.grid.Rows(); },
                             "Rows of the whole grid (before any slice).\n\nExample:\n"
                             "    >>> velmorin.grid(5000, 116, 117, 40, 41).rows\n    48")
      .def("__repr__", [](const Grid& g) {
        return "<velmorin.Grid 1:" + std::to_string(g.grid.Scale()) + " " + StandardName(g.grid.GetStandard()) +
               ", " + std::to_string(g.length) + " sheets>";
      });

  py::class_<GridIterator>(m, "GridIterator")
      .def("__iter__", [](GridIterator& it) -> GridIterator& { return it; })
      .def("__next__", [](GridIterator& it) {
        if (it.next >= it.grid.length) throw py::stop_iteration();
        return it.grid.grid.At(it.grid.Number(it.next++));
      });
  py::module_::import("collections.abc").attr("Sequence").attr("register")(m.attr("Grid"));

  m.def("cover", &Cover, py::arg("geometry"), py::arg("scale"), py::kw_only(), py::arg("old") = false,
        py::arg("touching") = false, py::arg("as_str") = false,
        R"doc(cover(geometry, scale, *, old=False, touching=False, as_str=False) -> numpy.ndarray

The codes of the sheets of `scale` that a shape meets, in the count page's
order (column by column from the west, within a column from the south), as
a numpy array of fixed-width bytes (str with as_str=True). geometry: WKT
(str), WKB (bytes), a shapely or GeoPandas object (anything with
__geo_interface__) or a GeoJSON-like mapping, in CGCS2000 (EPSG:4490)
degrees, longitude first (WGS 84 taken as equal). A polygon's sheets are
those that share an area with it (holes kept); with touching=True also
those that share only an edge or a corner. A line's sheets hold a piece of
it; a point's sheet holds it. The GIL is released; Ctrl+C stops a long
cover. ValueError for a geometry that cannot be read or is empty and for a
scale the standard lacks; TypeError for other argument types.

Example:
    >>> velmorin.cover("POLYGON ((116 40, 116.0625 40, 116.0625 40.0416, 116 40))", 5000, as_str=True)
    array(['K50H192065', 'K50H192066', 'K50H191066'], dtype='<U10')
    >>> box = "POLYGON ((116 40, 116.0625 40, 116.0625 40.0625, 116 40.0625, 116 40))"
    >>> len(velmorin.cover(box, 5000)), len(velmorin.cover(box, 5000, touching=True))
    (6, 20)
)doc");

  m.def("code", &Code, py::arg("scale"), py::arg("lon"), py::arg("lat"), py::kw_only(), py::arg("old") = false,
        R"doc(code(scale, lon, lat, *, old=False) -> str

The code of the sheet of `scale` that holds the point, in the new standard
or (old=True) the old one. West and south edges belong to the sheet; a point
on 180 degrees east or 88 degrees north to the last sheet. lon and lat: a
float (the 1/8" unit whose nearest float it is, else its exact value
truncated toward zero to 1/8"), an int, or an angle text ("114.5625",
"114/33/45"). A sheet's own float edges give the sheet:
code(s.scale, s.west, s.south) == s.code. ValueError with the toolkit's reason for a
scale the standard lacks, a bad angle text or a point outside 0-180 E,
0-88 N; TypeError for other argument types.

Example:
    >>> velmorin.code(500, 114.5625, "39/22/30")
    'J50K03600217'
    >>> velmorin.code(10000, 114.5625, 39.375, old=True)
    'J-50-14-(50)'
)doc");

  m.def("sheet", &ParsedSheet, py::arg("code"),
        R"doc(sheet(code) -> Sheet

Reads a code of either standard (upper or lower case, "J50" or "J50A001001",
"J-50-(1)" or "J-50-[1]"). ValueError naming the first wrong character and
what was expected there; TypeError if code is not a str or bytes.

Example:
    >>> s = velmorin.sheet("J50H030019")
    >>> s.scale, s.south_dms, s.north_dms
    (5000, '39/22/30', '39/23/45')
)doc");

  m.def("grid", &MakeGrid, py::arg("scale"), py::arg("west"), py::arg("east"), py::arg("south"), py::arg("north"),
        py::kw_only(), py::arg("old") = false,
        R"doc(grid(scale, west, east, south, north, *, old=False) -> Grid

The sheets of `scale` that cover the box (each pair in either order), as a
lazy sequence. An east or north side on a sheet edge does not pull in the
sheet beyond it; the box is clipped to the series, and a box outside it has
no sheets. Angles as for code(). ValueError for a scale the standard lacks.

Example:
    >>> g = velmorin.grid(1000000, 0, 180, 0, 88)
    >>> len(g), g[0].code, g[-1].code
    (660, 'A31A001001', 'V60A001001')
)doc");

  m.def("codes", &Codes, py::arg("scale"), py::arg("lon_array"), py::arg("lat_array"), py::kw_only(),
        py::arg("old") = false, py::arg("as_str") = false,
        R"doc(codes(scale, lon_array, lat_array, *, old=False, as_str=False) -> numpy.ma.MaskedArray

The code of each point, as code() gives it for floats, over numpy arrays
(any shape; the two are broadcast together; int or float dtypes). The result
has fixed-width bytes ("S10", "S15", ...) or, with as_str=True, str ("U")
elements, no Python object per element, and is computed with the GIL
released. A refused point (NaN, outside the series) is masked (its element
is empty); nothing is raised halfway. ValueError only for a scale the
standard lacks, TypeError for non-numeric arrays.

Example:
    >>> import numpy as np
    >>> c = velmorin.codes(500, np.array([114.5625, 200.0]), np.array([39.375, 39.375]))
    >>> c.data, c.mask
    (array([b'J50K03600217', b''], dtype='|S12'), array([False,  True]))
)doc");

  m.def("bounds", &Bounds, py::arg("code_array"),
        R"doc(bounds(code_array) -> (west, east, south, north)

The edges in degrees of each code of an array (bytes or str elements, any
shape, codes of either standard), as four float64 masked arrays; a code
the toolkit refuses is masked (NaN). The GIL is released.

Example:
    >>> w, e, s, n = velmorin.bounds(["J50B001001", "J-50-14", "X"])
    >>> w
    masked_array(data=[114.0, 114.5, --],
                 mask=[False, False,  True],
           fill_value=1e+20)
)doc");

}
