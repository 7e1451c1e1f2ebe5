/*
 * Turns numpy arguments into raw pointers and strides for loops that know nothing of Python, and
 * wraps what the loops write as masked arrays. PointColumns drives the path: each argument is
 * split into data and mask, its element type settled, everything broadcast to one shape, and the
 * result memory checked or made before the GIL is released. The type has to be settled before the
 * broadcast, since settling it may replace the array by a converted one. The views only borrow
 * memory, so the arrays behind them must outlive the loop.
 */
#include "python/array_arguments.h"

#include <string>
#include <vector>

namespace velmorin_python {

std::string TypeName(py::handle value) { return py::str(py::type::handle_of(value).attr("__name__")); }

// Both names are tested because numpy calls this type bool_ or bool depending on its release. The
// module test then tells it from Python's own bool, whose module is builtins.
bool IsNumpyBool(py::handle value) {
  const std::string name = TypeName(value);
  if (name != "bool_" && name != "bool") return false;
  const py::object module = py::type::handle_of(value).attr("__module__");
  return py::str(module).cast<std::string>() == "numpy";
}

py::module_ Numpy() { return py::module_::import("numpy"); }

// Takes the GIL itself, since the loop calls it while PointColumns has released it.
bool NoSignal() {
  const py::gil_scoped_acquire acquire;
  return PyErr_CheckSignals() == 0;
}

MaskedInput Unmasked(py::handle value) {
  py::module_ np = Numpy();
  MaskedInput in;
  if (py::isinstance(value, np.attr("ma").attr("MaskedArray"))) {
    in.data = np.attr("asarray")(value.attr("data"));
    const py::object mask = np.attr("ma").attr("getmask")(value);
    // For an array without a mask getmask gives the nomask singleton, not an array; in.mask then
    // stays None and Broadcast passes it over.
    if (!mask.is(np.attr("ma").attr("nomask"))) in.mask = np.attr("asarray")(mask, py::arg("dtype") = "bool");
  } else {
    in.data = np.attr("asarray")(value);
  }
  return in;
}

// Takes `a` by reference because a type the loops cannot read is replaced in the caller's variable
// by a float64 copy; the returned type describes the array as it is afterwards. Float16, for
// example, comes back as kFloat64 with new data behind it.
NumberType NumberTypeOf(py::array& a, const char* name, const char* unit) {
  const py::dtype dtype = a.dtype();
  const char kind = dtype.kind();
  if (kind == 'b') {
    throw py::type_error(std::string(name) + " must be an array of " + unit + " (floats or ints), not of bools");
  }
  if (kind != 'f' && kind != 'i' && kind != 'u') {
    throw py::type_error(std::string(name) + " must be an array of " + unit +
                         " (floats or ints), not an array of dtype " + std::string(py::str(dtype.ptr())));
  }
  const bool native = py::bool_(dtype.attr("isnative"));
  const auto size = dtype.itemsize();
  if (native) {
    if (kind == 'f' && size == 8) return NumberType::kFloat64;
    if (kind == 'f' && size == 4) return NumberType::kFloat32;
    if (kind == 'i' && size == 1) return NumberType::kInt8;
    if (kind == 'i' && size == 2) return NumberType::kInt16;
    if (kind == 'i' && size == 4) return NumberType::kInt32;
    if (kind == 'i' && size == 8) return NumberType::kInt64;
    if (kind == 'u' && size == 1) return NumberType::kUInt8;
    if (kind == 'u' && size == 2) return NumberType::kUInt16;
    if (kind == 'u' && size == 4) return NumberType::kUInt32;
    if (kind == 'u' && size == 8) return NumberType::kUInt64;
  }
  // float16, long double, the other byte order: converted (rare)
  a = a.attr("astype")("float64");
  return NumberType::kFloat64;
}

// Strides are in bytes and signed: 0 along a broadcast axis, negative for a reversed slice.
std::vector<std::ptrdiff_t> StridesOf(const py::array& a) {
  return std::vector<std::ptrdiff_t>(a.strides(), a.strides() + a.ndim());
}

StridedInput MaskView(const py::object& mask) {
  StridedInput view;
  if (mask.is_none()) return view;
  const py::array a = mask;
  view.data = static_cast<const char*>(a.data());
  view.strides = StridesOf(a);
  return view;
}

std::vector<py::object> Broadcast(const std::vector<py::object>& arrays) {
  py::list present;
  for (const py::object& a : arrays) {
    if (!a.is_none()) present.append(a);
  }
  const py::tuple views(Numpy().attr("broadcast_arrays")(*present));  // a list or a tuple, by numpy version
  std::vector<py::object> out;
  std::size_t k = 0;
  // k moves on only for arguments that are not None. With {x, y, None, m} the broadcast gives
  // three views, and m takes views[2] but lands in slot 3.
  for (const py::object& a : arrays) out.push_back(a.is_none() ? py::none() : py::object(views[k++]));
  return out;
}

// With copy=False the masked array lies over the very memory the loop wrote.
py::object Masked(py::array data, py::array mask) {
  return Numpy().attr("ma").attr("MaskedArray")(data, py::arg("mask") = mask, py::arg("copy") = false);
}

namespace {

py::tuple ShapeTuple(const std::vector<py::ssize_t>& shape) {
  py::tuple t(shape.size());
  for (std::size_t i = 0; i < shape.size(); ++i) t[i] = shape[i];
  return t;
}

NumberInput NumberView(const py::array& a, NumberType type) {
  NumberInput view;
  view.data = static_cast<const char*>(a.data());
  view.strides = StridesOf(a);
  view.type = type;
  return view;
}

}  // namespace

py::array ResultArray(py::object out, const std::vector<py::ssize_t>& shape, std::size_t width, bool as_str) {
  const std::string dtype = (as_str ? "U" : "S") + std::to_string(width);
  if (out.is_none()) return py::array(py::dtype(dtype), shape);
  py::module_ np = Numpy();
  if (!py::isinstance(out, np.attr("ndarray"))) {
    throw py::type_error("out must be a numpy array (or masked array) of dtype " + dtype + ", not " + TypeName(out));
  }
  py::array a = py::isinstance(out, np.attr("ma").attr("MaskedArray")) ? py::array(out.attr("data")) : py::array(out);
  const char kind = a.dtype().kind();
  // Numpy stores 4 bytes per character in a "U" array and 1 in an "S" array, so a U12 item of 48
  // bytes has a slot of 12.
  const auto slot = static_cast<std::size_t>(a.itemsize()) / (kind == 'U' ? 4 : 1);
  if (kind != (as_str ? 'U' : 'S') || slot < width || !py::bool_(a.dtype().attr("isnative"))) {
    throw py::type_error("out must have dtype " + dtype + " (or a wider " + (as_str ? "U" : "S") + "), not " +
                         std::string(py::str(a.dtype())));
  }
  if (std::vector<py::ssize_t>(a.shape(), a.shape() + a.ndim()) != shape) {
    throw py::value_error("out has shape " + std::string(py::str(py::tuple(out.attr("shape")))) +
                          ", the result has shape " + std::string(py::str(ShapeTuple(shape))));
  }
  // The loop gets one pointer and a slot width for the output, no strides, so the elements must
  // lie in order without gaps.
  if (!(a.flags() & py::array::c_style) || !a.writeable()) {
    throw py::value_error("out must be a writable C-contiguous array");
  }
  return a;
}

// A masked `out` is returned as the same object; a plain ndarray `out` is wrapped in a new masked
// array that shares its memory.
py::object MaskedResult(py::object out, py::array data, py::array mask) {
  if (!out.is_none() && py::isinstance(out, Numpy().attr("ma").attr("MaskedArray"))) {
    out.attr("mask") = mask;
    return out;
  }
  return Masked(data, mask);
}

py::object PointColumns(py::handle first, py::handle second, const char* const (&names)[2], const char* unit,
                        std::size_t width, bool as_str, py::object out, const PointLoop& loop) {
  for (const auto& [value, name] : {std::pair{first, names[0]}, std::pair{second, names[1]}}) {
    if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr())) {
      throw py::type_error(std::string(name) + " must be an array of " + unit + ", not " + TypeName(value));
    }
  }
  MaskedInput x = Unmasked(first), y = Unmasked(second);
  const NumberType x_type = NumberTypeOf(x.data, names[0], unit);
  const NumberType y_type = NumberTypeOf(y.data, names[1], unit);
  const std::vector<py::object> views = Broadcast({x.data, y.data, x.mask, y.mask});
  const py::array bx = views[0], by = views[1];
  const std::vector<py::ssize_t> shape(bx.shape(), bx.shape() + bx.ndim());
  py::array texts = ResultArray(out, shape, width, as_str);
  py::array_t<bool> mask(shape);
  const NumberInput xin = NumberView(bx, x_type), yin = NumberView(by, y_type);
  const StridedInput xm = MaskView(views[2]), ym = MaskView(views[3]);
  // Taken from the array, not from `width`: a given `out` may be wider, and the step from one
  // element to the next is its real item size.
  const auto slot = static_cast<std::size_t>(texts.itemsize()) / (as_str ? 4 : 1);
  const CodeOutput target{texts.mutable_data(), slot, as_str};
  const std::vector<std::ptrdiff_t> extents(shape.begin(), shape.end());
  bool complete = true;
  {
    const py::gil_scoped_release release;
    complete = loop(extents, xin, yin, xm, ym, target, mask.mutable_data(), NoSignal);
  }
  // The loop stops early only when NoSignal returned false, which leaves Python's exception set;
  // this picks it up. A given `out` may be partly written by then.
  if (!complete) throw py::error_already_set();
  return MaskedResult(out, texts, mask);
}

}  // namespace velmorin_python
