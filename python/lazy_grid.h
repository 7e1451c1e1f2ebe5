// A lazy grid of sheets as a Python sequence: the elements start, start +
// step, ... (length of them) of a grid whose sheets are numbered 1 to
// Count() and made only when asked for. Grid (geographic) and PlaneGrid
// share it.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "python/array_arguments.h"

namespace velmorin_python {

struct GridSlice {
  std::int64_t start = 0, step = 1, length = 0;

  explicit GridSlice(std::int64_t count = 0) : length(count) {}

  // Element i of a Python index (negative from the end); IndexError past
  // either end, however large.
  std::int64_t Normalised(py::handle index) const {
    PyObject* p = index.ptr();
    if (PyBool_Check(p) || IsNumpyBool(index) || !PyIndex_Check(p)) {
      throw py::type_error("grid indices must be integers or slices, not " + TypeName(index));
    }
    const auto whole = py::reinterpret_steal<py::int_>(PyNumber_Index(p));
    if (!whole) throw py::error_already_set();
    int overflow = 0;
    long long i = PyLong_AsLongLongAndOverflow(whole.ptr(), &overflow);
    if (i == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow == 0 && i < 0) i += length;
    if (overflow != 0 || i < 0 || i >= length) throw py::index_error("grid index out of range");
    return i;
  }
  // The running number in the whole grid (1 to Count()) of element i.
  std::int64_t Number(std::int64_t i) const { return start + i * step + 1; }
  // The element of the sheet with running number n (0: not in the grid),
  // -1 for none.
  std::int64_t Find(std::int64_t n) const {
    const std::int64_t k = n - 1;
    if (k < 0 || (k - start) % step != 0) return -1;
    const std::int64_t i = (k - start) / step;
    return i >= 0 && i < length ? i : -1;
  }
  // The elements a Python slice takes.
  GridSlice Sliced(py::handle index) const {
    const auto slice = py::reinterpret_borrow<py::slice>(index);
    py::ssize_t first = 0, stop = 0, by = 0, count = 0;
    if (!slice.compute(static_cast<py::ssize_t>(length), &first, &stop, &by, &count)) {
      throw py::error_already_set();
    }
    GridSlice view;
    view.start = start + first * step;
    // With two elements or more, |by| is at most the length, so the
    // product stays within the whole grid; with fewer the step is never
    // used and may be huge.
    view.step = count > 1 ? step * by : 1;
    view.length = count;
    return view;
  }
};

// The sequence methods of a grid class View (members `slice`, a GridSlice,
// and the grid) and its iterator class Iterator (members `grid`, a View,
// and `next`): len(), indexing and slices, iteration, `in` and count().
// sheet(view, n) makes the sheet with running number n; number(view,
// object) gives the running number of a Python object in the whole grid, 0
// when it is no sheet of it.
template <typename View, typename Iterator, typename Sheet, typename Number>
void AddSequence(py::class_<View>& cls, py::class_<Iterator>& iterator, Sheet sheet, Number number,
                 const char* count_doc) {
  cls.def("__len__", [](const View& g) { return g.slice.length; })
      .def("__getitem__",
           [sheet](const View& g, py::handle index) -> py::object {
             if (!PySlice_Check(index.ptr())) return sheet(g, g.slice.Number(g.slice.Normalised(index)));
             View view = g;
             view.slice = g.slice.Sliced(index);
             return py::cast(view);
           })
      .def("__iter__", [](const View& g) { return Iterator{g, 0}; })
      .def("__contains__", [number](const View& g, py::handle s) { return g.slice.Find(number(g, s)) >= 0; })
      .def(
          "count", [number](const View& g, py::handle s) { return g.slice.Find(number(g, s)) >= 0 ? 1 : 0; },
          py::arg("sheet"), count_doc);
  iterator.def("__iter__", [](Iterator& it) -> Iterator& { return it; })
      .def("__next__", [sheet](Iterator& it) {
        if (it.next >= it.grid.slice.length) throw py::stop_iteration();
        return sheet(it.grid, it.grid.slice.Number(it.next++));
      });
}

}  // namespace velmorin_python
