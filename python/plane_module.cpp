// The plane sheets of large-scale surveys (frame/plane_sheet.h) in the
// Python module: PlaneSheet, the lazy PlaneGrid and the functions
// plane_code, plane_codes (numpy arrays), plane_sheet, plane_grid and
// plane_cover. module.cpp registers them with RegisterPlaneSheets.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "frame/plane_sheet.h"
#include "layers/plane_layer.h"
#include "python/array_arguments.h"
#include "python/lazy_grid.h"
#include "python/sheet_arrays.h"

namespace py = pybind11;

namespace velmorin_python {

namespace {

// Pairs a sheet with the division it belongs to, because the sheet holds only its scale and
// corner: x 20000, y 60000 at 1:5000 is a different object on another origin or on the rectangular
// grid. The defaulted comparison covers both parts, and __hash__ below is built from the same two.
struct PlaneSheetObject {
  frame::PlaneDivision division;
  frame::PlaneSheet sheet;
  friend bool operator==(const PlaneSheetObject&, const PlaneSheetObject&) = default;
};

// A coordinate in metres by the toolkit's rule: a float as its exact value,
// an int as whole metres, a decimal text ("4410123.45").
std::int64_t Millimetres(py::handle value, const char* name) {
  std::int64_t mm = 0;
  // bool is a subclass of int in Python, so without this early test True would reach the integer
  // branch and be read as 1 metre.
  if (PyBool_Check(value.ptr())) throw py::type_error(std::string(name) + ": a number of metres, not bool");
  // Also takes subclasses of float, numpy.float64 among them. A numpy.float32 scalar is no such
  // subclass and has no __index__, so it falls through to the TypeError at the end.
  if (PyFloat_Check(value.ptr())) {
    if (!frame::MetresToMillimetres(value.cast<double>(), mm)) {
      throw py::value_error(std::string(name) + " " + std::string(py::str(value)) +
                            ": not finite or beyond the plane domain (+-1000000000 m)");
    }
    return mm;
  }
  // Text goes to its own parser and never through a double, so its digits are judged as written:
  // "20249.9999" keeps exactly four decimals, while the float of that name is slightly smaller.
  if (PyUnicode_Check(value.ptr())) {
    std::string why;
    if (!frame::TextToMillimetres(value.cast<std::string>(), mm, &why)) {
      throw py::value_error(std::string(name) + " " + why);
    }
    return mm;
  }
  // Accepts whatever implements __index__, numpy integers as well as int. PyNumber_Index hands
  // back a new reference, hence the steal.
  if (PyIndex_Check(value.ptr())) {
    const py::int_ whole = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
    // The range test runs on Python integers, which cannot overflow, so a huge int is refused here
    // before the cast to int64. kPlaneLimit is in millimetres and is divided to compare whole
    // metres; the limit itself is accepted on either side. Once past the test, a value times 1000
    // fits in int64 with much room to spare.
    const py::object limit = py::int_(frame::kPlaneLimit / 1000);
    if (whole > limit || whole < -limit) {
      throw py::value_error(std::string(name) + " " + py::str(static_cast<py::handle>(whole)).cast<std::string>() +
                            ": beyond the plane domain (+-1000000000 m)");
    }
    return whole.cast<std::int64_t>() * 1000;
  }
  throw py::type_error(std::string(name) + ": metres as a float, an int or a decimal text, not " + TypeName(value));
}

// Turns the grid= and origin= arguments into the division that the other helpers and the frame
// calls take. Names match exactly, case included. Both origin parts go through Millimetres, so
// floats, ints and decimal texts may be mixed.
frame::PlaneDivision Division(const std::string& grid, py::handle origin) {
  frame::PlaneDivision division;
  if (grid == "square") {
    division.shape = frame::PlaneShape::Square;
  } else if (grid == "rect") {
    division.shape = frame::PlaneShape::Rectangle;
  } else {
    throw py::value_error("grid: \"square\" or \"rect\", not \"" + grid + "\"");
  }
  // The borrow only wraps the pointer and checks nothing; len() is reached only after the sequence
  // test has passed. Text is excluded by hand because a str is a sequence too: "12" would
  // otherwise be taken as the pair "1" and "2".
  const py::sequence xy = py::reinterpret_borrow<py::sequence>(origin);
  if (!PySequence_Check(origin.ptr()) || PyUnicode_Check(origin.ptr()) || py::len(xy) != 2) {
    throw py::type_error("origin: a pair (x, y) of metres, x north, y east");
  }
  division.origin_x = Millimetres(xy[0], "origin x");
  division.origin_y = Millimetres(xy[1], "origin y");
  return division;
}

// Stricter than Millimetres: only a real int will do, so 500.0, "500" and numpy integers raise
// TypeError, and so does bool although it derives from int.
std::int32_t Scale(py::handle value) {
  if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr())) {
    throw py::type_error("scale: an int (5000, 2000, 1000, 500), not " + TypeName(value));
  }
  const long scale = value.cast<long>();
  if (!frame::IsPlaneScale(static_cast<std::int32_t>(scale)) || scale > INT32_MAX) {
    throw py::value_error("1:" + std::to_string(scale) + " is not a plane sheet scale (5000, 2000, 1000, 500)");
  }
  return static_cast<std::int32_t>(scale);
}

// Exact, case-sensitive names. Parsed and Numberer both call this, so an unknown scheme raises the
// same ValueError whichever of them meets it first.
frame::PlaneNumbering Numbering(const std::string& numbering) {
  if (numbering == "coords") return frame::PlaneNumbering::Coordinates;
  if (numbering == "basic") return frame::PlaneNumbering::Basic;
  if (numbering == "running") return frame::PlaneNumbering::Running;
  if (numbering == "rowcol") return frame::PlaneNumbering::RowColumn;
  throw py::value_error("numbering: \"coords\", \"basic\", \"running\" or \"rowcol\", not \"" + numbering + "\"");
}

// The box (west, east, south, north) in metres: y, y, x, x.
frame::PlaneSheetGrid AreaGrid(const frame::PlaneDivision& division, std::int32_t scale, py::handle west,
                               py::handle east, py::handle south, py::handle north) {
  // The order changes here: Python callers give west, east, south, north, while the grid's
  // constructor wants the x range (south, north) before the y range (west, east). Swapping the
  // pairs would still compile, since all four are plain integers, and would transpose the area.
  return frame::PlaneSheetGrid(division, scale, Millimetres(south, "south"), Millimetres(north, "north"),
                               Millimetres(west, "west"), Millimetres(east, "east"));
}

// Gathers what is needed to write or read numbers under one scheme, and refuses combinations that
// make no sense before any point or number is looked at. The scale may be 0 when Parsed calls it
// for a basic number given without a scale.
frame::PlaneNumberer Numberer(const frame::PlaneDivision& division, std::int32_t scale,
                              const std::string& numbering, py::handle area, const std::string& prefix) {
  frame::PlaneNumberer numberer;
  numberer.division = division;
  numberer.scale = scale;
  numberer.numbering = Numbering(numbering);
  numberer.prefix = prefix;
  // These two schemes count sheets inside a given box, so the same sheet gets another number when
  // the area changes. The other two depend on the division and the sheet alone.
  const bool area_scheme = numberer.numbering == frame::PlaneNumbering::Running ||
                           numberer.numbering == frame::PlaneNumbering::RowColumn;
  // Checked here and not in Division, because a rectangular grid is fine with the other schemes.
  if (numberer.numbering == frame::PlaneNumbering::Basic && division.shape != frame::PlaneShape::Square) {
    throw py::value_error("basic numbers name square sheets only (grid=\"square\")");
  }
  if (area_scheme) {
    if (area.is_none()) throw py::value_error("numbering=\"" + numbering + "\" needs area=(west, east, south, north)");
    const py::sequence box = py::reinterpret_borrow<py::sequence>(area);
    if (!PySequence_Check(area.ptr()) || py::len(box) != 4) {
      throw py::type_error("area: (west, east, south, north) in metres");
    }
    // Set only for the counting schemes; under the others the numberer keeps its default area. The
    // box elements follow the rule of Millimetres, so a text or an int works as a side.
    numberer.area = AreaGrid(division, scale, box[0], box[1], box[2], box[3]);
  } else if (!area.is_none() || !prefix.empty()) {
    // An area or prefix that would have no effect is an error instead of being ignored. An empty
    // prefix counts as not given.
    throw py::value_error("area and prefix go with numbering=\"running\" or \"rowcol\"");
  }
  return numberer;
}

// Plane values in millimetres stay far below 2^53, so the conversion is exact and only the
// division rounds. The result is the double nearest to the decimal value, which Python prints in
// short form: 10400123 becomes 10400.123.
double Metres(std::int64_t mm) { return static_cast<double>(mm) / 1000.0; }

// Gives back the same words that Division accepts, so a sheet's grid property can be passed on as
// grid=.
const char* GridName(const frame::PlaneDivision& d) { return d.shape == frame::PlaneShape::Square ? "square" : "rect"; }

// Writes a call that reads back to an equal sheet: the number is in the default "coords" scheme,
// the scale is included because such a number does not carry it, and the grid and origin appear
// only where they differ from the defaults.
std::string Repr(const PlaneSheetObject& s) {
  std::string text = "PlaneSheet('" + frame::PlaneSheetNumber(s.division, s.sheet) + "', " +
                     std::to_string(s.sheet.scale);
  if (s.division.shape != frame::PlaneShape::Square) text += ", grid='rect'";
  // One non-zero part is enough to print the pair, as origin= takes both. Python's own repr of the
  // floats gives the shortest text that reads back to the same value.
  if (s.division.origin_x != 0 || s.division.origin_y != 0) {
    text += ", origin=(" + std::string(py::repr(py::float_(Metres(s.division.origin_x)))) + ", " +
            std::string(py::repr(py::float_(Metres(s.division.origin_y)))) + ")";
  }
  return text + ")";
}

// The one path from a number to a sheet, shared by the PlaneSheet constructor and plane_sheet().
// It builds the division and the numberer, lets the numberer parse the text, then compares the
// scale found with the scale asked for.
PlaneSheetObject Parsed(const std::string& number, py::handle scale, const std::string& grid, py::handle origin,
                        const std::string& numbering, py::handle area, const std::string& prefix) {
  const frame::PlaneDivision division = Division(grid, origin);
  const frame::PlaneNumbering scheme = Numbering(numbering);
  // 0 stands for "no scale given". It gets past the next test only for basic numbers, whose length
  // tells the scale; a text such as "10.0-21.0" is written alike at 1:2000 and 1:1000 and needs it
  // spelled out.
  std::int32_t s = 0;
  if (!scale.is_none()) {
    s = Scale(scale);
  } else if (scheme != frame::PlaneNumbering::Basic) {
    throw py::value_error("scale is needed for numbering=\"" + numbering + "\" (basic numbers carry theirs)");
  }
  const frame::PlaneNumberer numberer = Numberer(division, s, numbering, area, prefix);
  std::string why;
  const std::optional<frame::PlaneSheet> sheet = numberer.Parse(number, &why);
  if (!sheet) throw py::value_error(why);
  // Matters for basic numbers given along with a scale. "20-60-IV" names a 1:2000 sheet, so asking
  // for it with scale=1000 is an error and not a silent change of scale. With s at 0 there is
  // nothing to compare.
  if (s != 0 && sheet->scale != s) {
    throw py::value_error(number + " is a 1:" + std::to_string(sheet->scale) + " sheet, not 1:" + std::to_string(s));
  }
  return PlaneSheetObject{division, *sheet};
}

// Makes every sheet at once, unlike PlaneGrid, so it suits the small grids of children(): a square
// 1:5000 sheet holds at most 8 x 8 = 64 sheets of 1:500. Running numbers start at 1, hence the
// loop from 1 up to and including Count().
py::list Sheets(const frame::PlaneDivision& division, const frame::PlaneSheetGrid& grid) {
  py::list out;
  for (std::int64_t n = 1; n <= grid.Count(); ++n) out.append(PlaneSheetObject{division, grid.At(n)});
  return out;
}

// A PlaneSheetGrid, or the elements of a slice of it.
struct PlaneGrid {
  // Stays the whole grid even when the object is a slice, so running numbers, columns and rows
  // keep their meaning; which elements the object shows is decided by the slice alone.
  frame::PlaneSheetGrid grid;
  GridSlice slice;
};

// Holds its grid by value, so an iterator goes on working after the Python PlaneGrid it came from
// is gone.
struct PlaneGridIterator {
  PlaneGrid grid;
  std::int64_t next = 0;
};

// The running number of a PlaneSheet in the whole grid; 0 for anything
// else, a sheet of another division among them.
std::int64_t PlaneGridNumber(const PlaneGrid& g, py::handle value) {
  // Running numbers start at 1, which leaves 0 free to mean "absent". A foreign type is answered
  // with 0 and not with an exception, so `in` and count() can take any object.
  if (!py::isinstance<PlaneSheetObject>(value)) return 0;
  const auto& s = value.cast<const PlaneSheetObject&>();
  // IndexOf sees only the bare sheet, without shape or origin. The division is compared first, or
  // a sheet of another grid with a fitting corner and scale could be taken for a member.
  return s.division == g.grid.Division() ? g.grid.IndexOf(s.sheet) : 0;
}

}  // namespace

// Adds the classes and functions to the module. The classes come first: a C++ value can be turned
// into a Python object only once its type is registered, and the Sequence registration below looks
// PlaneGrid up in the module.
void RegisterPlaneSheets(py::module_& m) {
  py::options options;
  // The docstrings begin with their own signature and a "--" line, the form from which Python's
  // help and inspect read a signature; pybind11's generated line would stand before it. The
  // setting ends with the options object when this function returns.
  options.disable_function_signatures();
  // One tuple serves as the default origin of the constructor and the functions. Sharing it is
  // harmless because a tuple of ints cannot be changed.
  const py::tuple zero = py::make_tuple(0, 0);

  py::class_<PlaneSheetObject>(m, "PlaneSheet", py::is_final(), R"doc(PlaneSheet(number, scale=None, *, grid='square', origin=(0, 0), numbering='coords')
--

One sheet of a large-scale survey's plane grid: square sheets (1:5000
2 km, 1:2000 1 km, 1:1000 500 m, 1:500 250 m) or, with grid="rect",
rectangular ones (2 x 2.5 km, 0.8 x 1 km, 400 x 500 m, 200 x 250 m), edges
every sheet size from the origin (x north, y east, metres). Read from its
number as plane_sheet() reads it.

Example:
    >>> s = velmorin.PlaneSheet("6230.0-10.0", 1000)
    >>> s.number, s.x_min, s.y_min, s.x_max, s.y_max
    ('6230.0-10.0', 6230000.0, 10000.0, 6230500.0, 10500.0)
)doc")
      .def(py::init([](const std::string& number, py::handle scale, const std::string& grid, py::handle origin,
                       const std::string& numbering) {
             // The constructor takes no area, so "running" and "rowcol" end in Numberer's
             // ValueError about the missing area. Sheets numbered that way are read with
             // plane_sheet().
             return Parsed(number, scale, grid, origin, numbering, py::none(), "");
           }),
           py::arg("number"), py::arg("scale") = py::none(), py::kw_only(), py::arg("grid") = "square",
           py::arg("origin") = zero, py::arg("numbering") = "coords",
           "__init__(self, number, scale=None, *, grid='square', origin=(0, 0), numbering='coords')\n--\n\n"
           "Reads the number.")
      .def_property_readonly(
          "number", [](const PlaneSheetObject& s) { return frame::PlaneSheetNumber(s.division, s.sheet); },
          "The number by the south-west corner in km, x first: \"20-60\", \"10.0-21.0\", \"10.40-27.75\".\n\n"
          "Example:\n    >>> velmorin.PlaneSheet(\"20-60-IV\", numbering=\"basic\").number\n    '20.0-61.0'")
      .def_property_readonly(
          "basic",
          [](const PlaneSheetObject& s) -> py::object {
            // An empty string from the frame means that the sheet has no basic number; Python gets
            // None for it, so the caller can test for it plainly.
            const std::string basic = frame::PlaneBasicNumber(s.division, s.sheet);
            return basic.empty() ? py::object(py::none()) : py::object(py::str(basic));
          },
          "The number from the 1:5000 sheet (square sheets; None for rectangular ones).\n\n"
          "Example:\n    >>> velmorin.PlaneSheet(\"20.25-61.25\", 500).basic\n    '20-60-IV-III-II'")
      .def_property_readonly(
          "scale", [](const PlaneSheetObject& s) { return s.sheet.scale; },
          "The scale denominator.\n\nExample:\n    >>> velmorin.PlaneSheet(\"20-60\", 5000).scale\n    5000")
      .def_property_readonly(
          "grid", [](const PlaneSheetObject& s) { return GridName(s.division); },
          "\"square\" or \"rect\".\n\nExample:\n    >>> velmorin.PlaneSheet(\"20-62.5\", 5000, grid=\"rect\").grid\n"
          "    'rect'")
      .def_property_readonly("x_min", [](const PlaneSheetObject& s) { return Metres(s.sheet.XMin()); },
                             "South edge in metres.")
      .def_property_readonly("y_min", [](const PlaneSheetObject& s) { return Metres(s.sheet.YMin()); },
                             "West edge in metres.")
      .def_property_readonly("x_max", [](const PlaneSheetObject& s) { return Metres(s.sheet.XMax()); },
                             "North edge in metres.")
      .def_property_readonly("y_max", [](const PlaneSheetObject& s) { return Metres(s.sheet.YMax()); },
                             "East edge in metres.")
      .def(
          "neighbours",
          [](const PlaneSheetObject& s) {
            py::list out;
            // A missing neighbour keeps its place as None, so the position in the list always
            // tells the direction: index 0 is north, 2 is east, 4 is south.
            for (const std::optional<frame::PlaneSheet>& n : frame::PlaneSheetNeighbours(s.division, s.sheet)) {
              out.append(n ? py::cast(PlaneSheetObject{s.division, *n}) : py::object(py::none()));
            }
            return out;
          },
          R"doc(neighbours(self)
--

The eight sheets around, N, NE, E, SE, S, SW, W, NW (None past the domain).

Example:
    >>> [n.number for n in velmorin.PlaneSheet("20-60", 5000).neighbours()][:3]
    ['22-60', '22-62', '20-62']
)doc")
      .def(
          "parents",
          [](const PlaneSheetObject& s) {
            // Three places are enough, since a 1:500 sheet has just 1:5000, 1:2000 and 1:1000
            // above it. Only the first n entries are filled; n is smaller for larger sheets and
            // for a rectangular sheet that crosses a larger one's edge.
            std::array<frame::PlaneSheet, 3> parents;
            const std::size_t n = frame::PlaneSheetParents(s.division, s.sheet, parents);
            py::list out;
            for (std::size_t i = 0; i < n; ++i) out.append(PlaneSheetObject{s.division, parents[i]});
            return out;
          },
          R"doc(parents(self)
--

The sheets of every larger scale that hold this one wholly, 1:5000 first
(a rectangular sheet across a larger one's edge has none there).

Example:
    >>> [p.number for p in velmorin.PlaneSheet("20.25-61.25", 500).parents()]
    ['20-60', '20.0-61.0', '20.0-61.0']
)doc")
      .def(
          "children",
          [](const PlaneSheetObject& s, py::handle scale) {
            const std::int32_t to = Scale(scale);
            // The comparison is between denominators, so a larger scale is a smaller number: from
            // 1:2000, 1000 and 500 pass, while 2000 itself and 5000 are refused.
            if (to >= s.sheet.scale) {
              throw py::value_error("1:" + std::to_string(to) + " is not a larger scale than 1:" +
                                    std::to_string(s.sheet.scale));
            }
            // Over takes all sheets needed to cover this one, not just those inside it. A
            // rectangular 1:5000 sheet is 2 x 2.5 km and a 1:2000 one 0.8 x 1 km, so 2.5 rows and
            // 2.5 columns are needed: for the sheet at the origin that makes 3 x 3 = 9, the last
            // ones reaching over its edges.
            return Sheets(s.division, frame::PlaneSheetGrid::Over(s.division, s.sheet, to));
          },
          py::arg("scale"), R"doc(children(self, scale)
--

The sheets of the larger `scale` that cover this one, row by row from the
north (for a rectangular 1:5000 sheet also those across its edges).

Example:
    >>> [c.basic for c in velmorin.PlaneSheet("20-60", 5000).children(2000)]
    ['20-60-I', '20-60-II', '20-60-III', '20-60-IV']
)doc")
      .def(
          "polygon",
          [](const PlaneSheetObject& s) {
            const double x0 = Metres(s.sheet.XMin()), x1 = Metres(s.sheet.XMax());
            const double y0 = Metres(s.sheet.YMin()), y1 = Metres(s.sheet.YMax());
            // Each pair puts y first, since y is the easting here. The first corner is repeated at
            // the end because GIS polygon rings must be closed.
            return py::make_tuple(py::make_tuple(y0, x0), py::make_tuple(y1, x0), py::make_tuple(y1, x1),
                                  py::make_tuple(y0, x1), py::make_tuple(y0, x0));
          },
          R"doc(polygon(self)
--

The corners as (easting, northing), as GIS layers order them,
counter-clockwise from the south-west and back to it.

Example:
    >>> velmorin.PlaneSheet("20.00-60.00", 500).polygon()[:2]
    ((60000.0, 20000.0), (60250.0, 20000.0))
)doc")
      .def_property_readonly(
          "__geo_interface__",
          [](const PlaneSheetObject& s) {
            // Calls the Python method polygon() so that both always give the same corners. The
            // ring becomes a list and is the only member of coordinates, that is, an outer ring
            // without holes. plane_cover() looks for this attribute, so a PlaneSheet can itself be
            // passed there as a geometry.
            py::object ring = py::module_::import("builtins").attr("list")(py::cast(s).attr("polygon")());
            py::dict d;
            d["type"] = "Polygon";
            d["coordinates"] = py::make_tuple(ring);
            return d;
          })
      .def("__eq__", [](const PlaneSheetObject& a, const PlaneSheetObject& b) { return a == b; })
      .def("__eq__", [](const PlaneSheetObject&, py::handle) { return false; })
      .def("__hash__",
           [](const PlaneSheetObject& s) {
             // Built from the shape, origin, scale and corner, so equal sheets hash equally, as
             // sets and dict keys require. pybind11 makes a class with __eq__ but no __hash__
             // unhashable, so this must stay, and must follow any change to what equality
             // compares.
             return py::hash(py::make_tuple(static_cast<int>(s.division.shape), s.division.origin_x,
                                            s.division.origin_y, s.sheet.scale, s.sheet.x, s.sheet.y));
           })
      .def("__str__", [](const PlaneSheetObject& s) { return frame::PlaneSheetNumber(s.division, s.sheet); })
      .def("__repr__", &Repr);

  // Makes a __new__ that refuses every call and names the right way to get the object; it takes
  // any arguments, so the message does not depend on them. Only the pointer is captured, so the
  // maker text must outlive the module's functions, as a string literal does.
  const auto made_by = [](const char* maker) {
    return [maker](py::args, py::kwargs) -> py::object {
      throw py::type_error(std::string("these objects are made by ") + maker);
    };
  };
  // Only what is special to plane sheets is defined on the class here; the common sequence
  // behaviour is added by AddSequence further down, which is why the class object is kept in a
  // variable.
  py::class_<PlaneGrid> grid_class(m, "PlaneGrid", py::is_final(), R"doc(The plane sheets of one scale that cover a box, lazily: each sheet is
made when asked for, row by row from the north, each row west to east (the
running numbers' order). Supports len(), indexing (negative too), slices
(lazy again), iteration, `in`, index() and count().

Example:
    >>> g = velmorin.plane_grid(1000, 10000, 11000, 6230000, 6231000)
    >>> len(g), g[0].number, g[-1].number, [s.number for s in g[1::2]]
    (4, '6230.5-10.0', '6230.0-10.5', ['6230.5-10.5', '6230.0-10.5'])
)doc");
  grid_class.def_static("__new__", made_by("velmorin.plane_grid()"))
      .def(
          "index",
          [](const PlaneGrid& g, const PlaneSheetObject& s) {
            // Two steps: the sheet's running number in the whole grid, then its position within
            // the slice, negative if the slice leaves it out. In the four-sheet example above,
            // '6230.0-10.5' has running number 4, so its index is 3 in g but 1 in g[1::2].
            const std::int64_t i = g.slice.Find(g.grid.IndexOf(s.sheet));
            // The division test is needed besides the position, because the lookup saw only the
            // bare sheet and may have found a place for one from another grid.
            if (i < 0 || !(s.division == g.grid.Division())) {
              throw py::value_error(frame::PlaneSheetNumber(s.division, s.sheet) + " is not in the grid");
            }
            return i;
          },
          py::arg("sheet"),
          "index(self, sheet)\n--\n\nThe position of a sheet, found by arithmetic; ValueError if it is not in "
          "the grid.\n\nExample:\n"
          "    >>> g = velmorin.plane_grid(500, 39000000, 39500000, 4000000, 4500000)\n"
          "    >>> g.index(velmorin.PlaneSheet(\"4000.00-39499.75\", 500))\n    3999999")
      .def_property_readonly(
          "scale", [](const PlaneGrid& g) { return g.grid.Scale(); },
          "The scale's denominator.\n\nExample:\n    >>> velmorin.plane_grid(500, 0, 1000, 0, 1000).scale\n    500")
      .def_property_readonly(
          "grid", [](const PlaneGrid& g) { return GridName(g.grid.Division()); },
          "\"square\" or \"rect\".\n\nExample:\n"
          "    >>> velmorin.plane_grid(500, 0, 1000, 0, 1000, grid=\"rect\").grid\n"
          "    'rect'")
      .def_property_readonly("columns", [](const PlaneGrid& g) { return g.grid.Columns(); },
                             "Columns of the whole grid (before any slice), west to east.\n\nExample:\n"
                             "    >>> velmorin.plane_grid(500, 0, 1000, 0, 1000, grid=\"rect\").columns\n    4")
      .def_property_readonly("rows", [](const PlaneGrid& g) { return g.grid.Rows(); },
                             "Rows of the whole grid (before any slice), north to south.\n\nExample:\n"
                             "    >>> velmorin.plane_grid(500, 0, 1000, 0, 1000, grid=\"rect\").rows\n    5")
      .def("__repr__", [](const PlaneGrid& g) {
        // Counts the sheets of the slice, so g[1::2] of a four-sheet grid reports 2 although its
        // columns and rows still describe all four.
        return "<velmorin.PlaneGrid 1:" + std::to_string(g.grid.Scale()) + " " + GridName(g.grid.Division()) +
               ", " + std::to_string(g.slice.length) + " sheets>";
      });
  // The iterator type needs its own registration before AddSequence can work with it, and is
  // closed to direct construction like the grid.
  py::class_<PlaneGridIterator> grid_iterator(m, "PlaneGridIterator", py::is_final());
  grid_iterator.def_static("__new__", made_by("iter() of a velmorin.PlaneGrid"));
  // The two callbacks are inverse to each other: the first makes the sheet with a given running
  // number, the second finds the number of a sheet. Both count from 1 over the whole grid, not
  // over the slice, and the division is added back since At returns a bare sheet.
  AddSequence(
      grid_class, grid_iterator,
      [](const PlaneGrid& g, std::int64_t n) { return py::cast(PlaneSheetObject{g.grid.Division(), g.grid.At(n)}); },
      &PlaneGridNumber,
      "count(self, sheet)\n--\n\n1 if the sheet is in the grid, else 0.\n\nExample:\n"
      "    >>> velmorin.plane_grid(500, 0, 1000, 0, 1000).count(velmorin.PlaneSheet(\"0.75-0.25\", 500))\n    1");
  // Makes isinstance(g, collections.abc.Sequence) true. Registering adds no methods, so everything
  // a Sequence promises has to be defined on the class itself.
  py::module_::import("collections.abc").attr("Sequence").attr("register")(m.attr("PlaneGrid"));

  m.def(
      "plane_code",
      [](py::handle scale, py::handle x, py::handle y, const std::string& grid, py::handle origin,
         const std::string& numbering, py::handle area, const std::string& prefix) {
        const frame::PlaneDivision division = Division(grid, origin);
        const std::int32_t s = Scale(scale);
        // Built before the point is read, so a wrong scheme, area or prefix is reported ahead of a
        // bad coordinate.
        const frame::PlaneNumberer numberer = Numberer(division, s, numbering, area, prefix);
        std::string why;
        // The sheet is found from the point alone; the scheme only decides how it is written. With
        // x 4410123.4 at 1:1000, the south edge is the multiple of 500 m at or below it, 4410000,
        // hence "4410.0" in the number.
        const std::optional<frame::PlaneSheet> sheet =
            frame::PlaneSheetAt(division, s, Millimetres(x, "x"), Millimetres(y, "y"), &why);
        if (!sheet) throw py::value_error(why);
        std::string number = numberer.Number(*sheet);
        // An empty number means that the sheet exists but the area does not hold it. In the
        // docstring's "C-2", the area has rows of 250 m down from 21000: x 20300 lies in the
        // third, 20250 to 20500, and y 60300 in the second column from 60000.
        if (number.empty()) {
          throw py::value_error("the sheet " + frame::PlaneSheetNumber(division, *sheet) + " is outside the area");
        }
        return number;
      },
      py::arg("scale"), py::arg("x"), py::arg("y"), py::kw_only(), py::arg("grid") = "square",
      py::arg("origin") = zero, py::arg("numbering") = "coords", py::arg("area") = py::none(),
      py::arg("prefix") = "",
      R"doc(plane_code(scale, x, y, *, grid='square', origin=(0, 0), numbering='coords', area=None, prefix='')
--

The number of the plane sheet of `scale` that holds the point: x north,
y east, in metres of the plane CRS (a Gauss-Krueger zone's y keeps its
zone number when the CRS's false easting has it: EPSG:4513-4533). A float
is read as its exact value, a text from all its digits; within 1e-4 m of
a whole millimetre is that millimetre, else floored. South and west edges
belong to a sheet. numbering: "coords" (south-west corner in km), "basic"
(from the 1:5000 sheet), "running" ("XX-8" with prefix="XX") or "rowcol"
("A-1"), the last two counting the sheets of area=(west, east, south,
north) row by row from the north. ValueError for a scale that is not
5000, 2000, 1000 or 500, a point beyond +-1e9 m, or outside the area.

Example:
    >>> velmorin.plane_code(1000, 4410123.4, 39512873.2)
    '4410.0-39512.5'
    >>> velmorin.plane_code(500, "20249.9999", 61250, numbering="basic")
    '20-60-IV-III-II'
    >>> velmorin.plane_code(500, 20300, 60300, numbering="rowcol", area=(60000, 60750, 20000, 21000))
    'C-2'
)doc");

  m.def(
      "plane_sheet",
      [](const std::string& number, py::handle scale, const std::string& grid, py::handle origin,
         const std::string& numbering, py::handle area, const std::string& prefix) {
        // Unlike the constructor this passes the area and prefix on, so all four schemes can be
        // read.
        return Parsed(number, scale, grid, origin, numbering, area, prefix);
      },
      py::arg("number"), py::arg("scale") = py::none(), py::kw_only(), py::arg("grid") = "square",
      py::arg("origin") = zero, py::arg("numbering") = "coords", py::arg("area") = py::none(),
      py::arg("prefix") = "",
      R"doc(plane_sheet(number, scale=None, *, grid='square', origin=(0, 0), numbering='coords', area=None, prefix='')
--

The PlaneSheet a number names, read strictly: only the number the
toolkit writes for a sheet of the grid ("20-60" at 1:5000, "10.0-21.0" at
1:2000 and 1:1000, "10.40-27.75" at 1:500). scale is needed but for
basic numbers, which carry theirs. ValueError with the reason otherwise.

Example:
    >>> velmorin.plane_sheet("20-60-IV-III-II", numbering="basic")
    PlaneSheet('20.25-61.25', 500)
    >>> velmorin.plane_sheet("21-60", 5000)
    Traceback (most recent call last):
    ...
    ValueError: 21-60: x 21 km is not a south edge of the 1:5000 square sheets (every 2 km from 0)
)doc");

  m.def(
      "plane_grid",
      [](py::handle scale, py::handle west, py::handle east, py::handle south, py::handle north,
         const std::string& grid, py::handle origin) {
        const frame::PlaneDivision division = Division(grid, origin);
        PlaneGrid g;
        g.grid = AreaGrid(division, Scale(scale), west, east, south, north);
        // Starts as a slice over the full count, so the grid must be set first. Nothing is made
        // per sheet: 500 km by 500 km at 1:500 is 2000 rows of 2000 columns, yet only the bounds
        // are stored.
        g.slice = GridSlice(g.grid.Count());
        return g;
      },
      py::arg("scale"), py::arg("west"), py::arg("east"), py::arg("south"), py::arg("north"), py::kw_only(),
      py::arg("grid") = "square", py::arg("origin") = zero,
      R"doc(plane_grid(scale, west, east, south, north, *, grid='square', origin=(0, 0))
--

The sheets that cover a box (metres: west and east are y, south and north
x), row by row from the north, each row west to east, as a lazy PlaneGrid:
a sheet is made only when asked for, so the 1:500 grid of a province
costs no more than that of a street. A north or east side on a sheet edge
adds no sheet beyond it.

Example:
    >>> [s.number for s in velmorin.plane_grid(500, 60000, 60500, 20000, 20250)]
    ['20.00-60.00', '20.00-60.25']
    >>> len(velmorin.plane_grid(500, 39000000, 39500000, 4000000, 4500000))
    4000000
)doc");

  m.def(
      "plane_codes",
      [](py::handle scale, py::handle x, py::handle y, const std::string& grid, py::handle origin,
         const std::string& numbering, py::handle area, const std::string& prefix, bool as_str, py::object out) {
        const frame::PlaneDivision division = Division(grid, origin);
        // All argument errors are raised here, before the arrays are touched; later a bad point is
        // only masked.
        const frame::PlaneNumberer numberer = Numberer(division, Scale(scale), numbering, area, prefix);
        // The width of the longest possible number is worked out in advance, because numpy's "S"
        // and "U" arrays have one fixed element size.
        return PointColumns(
            x, y, {"x", "y"}, "metres", PlaneNumberWidth(numberer), as_str, out,
            [&numberer](auto shape, const auto& xs, const auto& ys, const auto& xm, const auto& ym,
                        const auto& target, bool* refused, const auto& keep_going) {
              return EncodePlaneColumns(numberer, shape, xs, ys, xm, ym, target, refused, keep_going);
            });
      },
      py::arg("scale"), py::arg("x"), py::arg("y"), py::kw_only(), py::arg("grid") = "square",
      py::arg("origin") = zero, py::arg("numbering") = "coords", py::arg("area") = py::none(),
      py::arg("prefix") = "", py::arg("as_str") = false, py::arg("out") = py::none(),
      R"doc(plane_codes(scale, x, y, *, grid='square', origin=(0, 0), numbering='coords', area=None, prefix='', as_str=False, out=None)
--

The number of each point's plane sheet, as plane_code() gives it for
floats, over numpy arrays (or anything numpy.asarray reads: lists, pandas
Series; any shape, 0-d too; x and y broadcast together; int or float
dtypes, read where they lie, a chunk at a time, never copied whole). x is
north, y east, in metres; each value is read by the rule of plane_code():
a float (a float32 too) as its exact binary value, within 1e-4 m of a
whole millimetre that millimetre, else floored; an int as whole metres.
The result has the broadcast shape and fixed-width bytes ("S" as wide as
the longest number of the scale and scheme) or, with as_str=True, str
("U"): no Python object per element, computed with the GIL released;
Ctrl+C stops it. A refused point (NaN, infinite, beyond +-1e9 m, outside
the area of numbering="running" or "rowcol") and a point masked in either
input (numpy.ma) are masked (their element empty); nothing is raised
halfway. out: an array of that shape and dtype (or a wider one) to write
the numbers into, as for codes(). ValueError only for the arguments
(scale, grid, numbering, area, origin, out's shape), TypeError for
non-numeric arrays.

Example:
    >>> import numpy as np
    >>> c = velmorin.plane_codes(1000, np.array([6230000.0, np.nan]), 10000)
    >>> c.data, c.mask
    (array([b'6230.0-10.0', b''], dtype='|S21'), array([False,  True]))
    >>> # the float 20249.9999 is 20249.999899999998888...: more than 1e-4 m below the edge
    >>> velmorin.plane_codes(500, [20249.99995, 20249.9999], 61250, numbering="basic", as_str=True).tolist()
    ['20-60-IV-III-II', '20-60-IV-III-IV']
)doc");

  m.def(
      "plane_cover",
      [](py::handle geometry, py::handle scale, const std::string& grid, py::handle origin, bool touching) {
        const frame::PlaneDivision division = Division(grid, origin);
        const std::int32_t s = Scale(scale);
        std::shared_ptr<const layers::PlaneBoundary> boundary;
        // Both readers report an unusable shape as ShapeError, which becomes a ValueError here;
        // the TypeError for a wrong kind of argument passes through unchanged.
        try {
          if (PyUnicode_Check(geometry.ptr())) {
            boundary = std::make_shared<const layers::PlaneBoundary>(
                layers::PlaneBoundary::FromWkt(geometry.cast<std::string>()));
          } else {
            py::object shape = py::reinterpret_borrow<py::object>(geometry);
            // Tried before the dict test, so that a shapely geometry or a PlaneSheet is replaced
            // by its mapping. A plain dict has no such attribute and is used as it is.
            if (py::hasattr(geometry, "__geo_interface__")) shape = geometry.attr("__geo_interface__");
            if (!py::isinstance<py::dict>(shape)) {
              throw py::type_error("geometry: WKT, a GeoJSON-like mapping or an object with __geo_interface__, not " +
                                   TypeName(geometry));
            }
            // Going through JSON text lets the C++ side read one format only. Tuples and lists
            // both come out as arrays, and Python writes floats with enough digits to read back to
            // the same value, so vertices are not changed on the way.
            const std::string json = py::module_::import("json").attr("dumps")(shape).cast<std::string>();
            boundary = std::make_shared<const layers::PlaneBoundary>(layers::PlaneBoundary::FromGeoJson(json));
          }
        } catch (const layers::ShapeError& e) {
          throw py::value_error(e.what());
        }
        // Plain C++ strings, because no Python object may be created while the GIL is released;
        // the conversion to a list happens on return.
        std::vector<std::string> numbers;
        {
          // The inner block ends the release before the return value is converted. From here to
          // the closing brace only C++ data is used: the geometry was already copied into the
          // boundary.
          const py::gil_scoped_release release;
          // The cursor yields one sheet at a time until it has no more. In the docstring's
          // triangle, the long side passes exactly through (60250, 20250), so the sheet
          // 20.25-60.25 meets it in that corner only: left out by default, included with
          // touching=True.
          layers::PlaneCoverCursor cursor(boundary, division, s, touching);
          while (const std::optional<frame::PlaneSheet> sheet = cursor.Next()) {
            numbers.push_back(frame::PlaneSheetNumber(division, *sheet));
          }
        }
        return numbers;
      },
      py::arg("geometry"), py::arg("scale"), py::kw_only(), py::arg("grid") = "square", py::arg("origin") = zero,
      py::arg("touching") = false,
      R"doc(plane_cover(geometry, scale, *, grid='square', origin=(0, 0), touching=False)
--

The numbers of the plane sheets a shape meets, row by row from the north:
a polygon's share an area with it (touching=True: also an edge or a
corner), a line's hold a piece of it inside, a point's holds it. geometry:
WKT, a GeoJSON-like mapping or anything with __geo_interface__ (shapely),
in metres of the plane CRS, easting first; every vertex read by the rule.

Example:
    >>> velmorin.plane_cover("POLYGON ((60000 20000, 60500 20000, 60000 20500, 60000 20000))", 500)
    ['20.25-60.00', '20.00-60.00', '20.00-60.25']
)doc");
}

}  // namespace velmorin_python
