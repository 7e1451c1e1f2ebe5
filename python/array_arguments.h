// The numpy side of the module's array functions, shared by the geographic
// and the plane faces: array arguments with their masks, broadcast without
// copies, the result arrays, and the call of a loop of sheet_arrays.h over
// two numeric columns with the GIL released.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "python/sheet_arrays.h"

namespace velmorin_python {

namespace py = pybind11;

// The name of an argument's type, for the reasons of a TypeError.
std::string TypeName(py::handle value);
// numpy's bool scalar type, without importing numpy for a call on floats:
// a numpy object has been made before one can be passed.
bool IsNumpyBool(py::handle value);

py::module_ Numpy();

// Asks Python between chunks whether Ctrl+C came; the loop stops when it
// did, with the KeyboardInterrupt set for the caller to raise.
bool NoSignal();

// An array argument and its mask (None when nothing is masked): a masked
// array's data and mask, anything else as numpy.asarray gives it.
struct MaskedInput {
  py::array data;
  py::object mask = py::none();
};
MaskedInput Unmasked(py::handle value);

// A numeric array argument, in a form the loops read where it lies (float64
// or float32, integers of every width, in this machine's byte order; others
// are converted). `unit` names what its numbers are ("degrees", "metres").
NumberType NumberTypeOf(py::array& a, const char* name, const char* unit);

std::vector<std::ptrdiff_t> StridesOf(const py::array& a);
StridedInput MaskView(const py::object& mask);
// The broadcast of the arguments (None stays None): views, no copies.
std::vector<py::object> Broadcast(const std::vector<py::object>& arrays);
py::object Masked(py::array data, py::array mask);

// The array codes are written into: `out` when given (checked: a writable,
// C-contiguous "S" or "U" array of the shape, wide enough; a masked array's
// data), else a new one.
py::array ResultArray(py::object out, const std::vector<py::ssize_t>& shape, std::size_t width, bool as_str);
// The result of an array function: a masked array over `data` (out itself
// when out is a masked array, its mask replaced).
py::object MaskedResult(py::object out, py::array data, py::array mask);

// The loop behind a function of two numeric columns: writes the text of
// each element of `shape` into `out`, sets refused[i] where it has none;
// false when keep_going stopped it.
using PointLoop = std::function<bool(std::span<const std::ptrdiff_t> shape, const NumberInput& first,
                                     const NumberInput& second, const StridedInput& first_mask,
                                     const StridedInput& second_mask, const CodeOutput& out, bool* refused,
                                     const KeepGoing& keep_going)>;
// Two numeric array arguments (`names`, numbers of `unit`) broadcast
// together, read where they lie, the loop run over them with the GIL
// released; the masked array of its texts, `width` wide.
py::object PointColumns(py::handle first, py::handle second, const char* const (&names)[2], const char* unit,
                        std::size_t width, bool as_str, py::object out, const PointLoop& loop);

}  // namespace velmorin_python
