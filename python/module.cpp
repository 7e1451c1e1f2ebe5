// The Python module velmorin: the strict sheet toolkit for Python, scalars on
// Python objects, arrays on numpy buffers with the GIL released.
//
// Python objects live only here; the loops over arrays are in sheet_arrays.h
// and the arithmetic in frame/. numpy's conventions hold for the arrays: the
// inputs broadcast together, masked input elements stay masked, a 0-d input
// gives a 0-d result, and out= takes an array to write into.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "calculator/progress.h"
#include "frame/coordinates.h"
#include "frame/sheet.h"
#include "layers/cover.h"
#include "python/array_arguments.h"
#include "python/clip_functions.h"
#include "python/lazy_grid.h"
#include "python/sheet_arrays.h"

namespace py = pybind11;

namespace velmorin_python {
// Runs from the module's init function while its pybind11 options object is alive, so functions
// registered there are also left without pybind11's own signature line and must carry their
// signature in the docstring themselves.
void RegisterPlaneSheets(py::module_& m);  // plane_module.cpp
}  // namespace velmorin_python

namespace {

using frame::Sheet;
using frame::Standard;

// CheckedScale compares the 64-bit value with these bounds before narrowing it. Without that,
// 4294972296 (2^32 + 5000) would wrap to 5000 and be taken as a scale the caller did not give.
constexpr std::int64_t kInt32Min = INT32_MIN;
constexpr std::int64_t kInt32Max = INT32_MAX;

Standard StandardOf(bool old) { return old ? Standard::Old : Standard::New; }
// The names are string literals, so the returned pointer needs no owner and stays valid for the
// life of the module.
const char* StandardName(Standard standard) { return standard == Standard::Old ? "old" : "new"; }


using velmorin_python::IsNumpyBool;
using velmorin_python::TypeName;

// ---- texts ----

// A str argument as UTF-8. A lone surrogate (which a file name read with
// errors="surrogateescape" may hold) is no character: ValueError saying so
// and where.
std::string Utf8(py::handle text, const char* what) {
  // The buffer belongs to the str object, so the bytes are copied into a std::string. The size is
  // passed along so that a NUL inside the text is kept instead of ending it.
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (data != nullptr) return std::string(data, static_cast<std::size_t>(size));
  // Another failure, such as running out of memory, goes to the caller as it is. An encoding error
  // is cleared first, because the calls below must not run with a Python exception pending and a
  // new ValueError takes its place.
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw py::error_already_set();
  PyErr_Clear();
  const Py_ssize_t length = PyUnicode_GetLength(text.ptr());
  Py_ssize_t at = 0;
  // Finds the first surrogate by character, not by byte, so that the position in the message
  // matches what the user sees. Python joins proper surrogate pairs into one character, so a code
  // from D800 to DFFF standing in a str has no partner.
  while (at < length) {
    const Py_UCS4 c = PyUnicode_ReadChar(text.ptr(), at);
    if (c >= 0xD800 && c <= 0xDFFF) break;
    ++at;
  }
  // Room for the longest result: a character code has at most six hex digits (10FFFF), plus the
  // terminating NUL.
  char hex[8];
  const Py_UCS4 c = at < length ? PyUnicode_ReadChar(text.ptr(), at) : 0;
  std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(c));
  throw py::value_error(std::string(what) + " holds a lone surrogate (U+" + hex + ") at character " +
                        std::to_string(at + 1) + ": it is not text (a surrogate escape of an undecodable byte?)");
}

// The text of a str or bytes argument.
std::string TextOf(py::handle value, const char* what) {
  // The caller must already have checked that the value is a str or bytes, since the borrow below
  // checks nothing. Bytes are passed on unchanged and need not be UTF-8; their reasons are then
  // reported in bytes too.
  if (PyUnicode_Check(value.ptr())) return Utf8(value, what);
  return std::string(py::reinterpret_borrow<py::bytes>(value));
}

// A toolkit reason about a str the user typed, with its characters as
// typed and counted as characters. The toolkit's readers see bytes: the
// code reader shows every byte that is not printable ASCII as \xNN and
// names a byte ("J50\xC3\x84: character 4 byte \xC3: ..."), the rule's
// reader quotes the first 40 bytes, which may end inside a character, and
// counts bytes ("\"1Ä\": expected a digit ... at byte 2").
std::string ShownReason(const std::string& why, py::handle typed) {
  // In ASCII text byte n is character n, and for bytes the byte is what was typed, so the reason
  // already fits. Code() relies on this as well: it passes None to have its reason returned
  // unchanged.
  if (!PyUnicode_Check(typed.ptr()) || PyUnicode_IS_ASCII(typed.ptr())) return why;
  const std::string utf8 = Utf8(typed, "the text");
  const auto length = static_cast<std::size_t>(PyUnicode_GetLength(typed.ptr()));
  // the characters that begin before byte b
  const auto characters_before = [&](std::size_t b) {
    // Counts the bytes that start a UTF-8 character by leaving out continuation bytes (10xxxxxx).
    // For "1Ä", the bytes 31 C3 84, b = 1 gives 1, while b = 2 and b = 3 both give 2.
    std::size_t n = 0;
    for (std::size_t i = 0; i < b && i < utf8.size(); ++i) n += (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80;
    return n;
  };
  // the first `limit` characters as repr shows them inside its quotes
  const auto shown = [&](std::size_t limit) {
    // The slice is taken on the Python str, so the cut falls between characters even where the
    // toolkit's cut by bytes fell inside one. repr then escapes control characters, and whichever
    // quote mark it chose is one character at either end, which the substr drops.
    const py::object head = typed[py::slice(0, static_cast<py::ssize_t>(std::min(limit, length)), 1)];
    const std::string r = py::repr(head).cast<std::string>();
    return r.substr(1, r.size() - 2) + (length > limit ? "..." : "");
  };
  constexpr const char* kHex = "0123456789ABCDEF";
  // Rebuilds the two ways the toolkit's readers begin a reason, so that the beginning can be
  // recognised and replaced as a whole. The limits (48 and 40 bytes) and the escaping must follow
  // those readers exactly; if they drift apart, no prefix matches and the bytes stay visible in
  // the message.
  std::string escaped, quoted = "\"";
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto u = static_cast<unsigned char>(utf8[i]);
    const bool printable_ascii = u >= 0x20 && u < 0x7f;
    if (i < 48) escaped += printable_ascii ? std::string(1, utf8[i]) : std::string("\\x") + kHex[u >> 4] + kHex[u & 15];
    // Reached only when there is a 41st byte, so a text of exactly 40 bytes gets no dots.
    if (i == 40) quoted += "...";
    // Unlike the escaped form, this one lets bytes from 0x80 up through unchanged, so "Ä" stays as
    // its two raw bytes here but becomes \xC3\x84 above.
    if (i < 40) quoted += u >= 0x20 && u != 0x7f ? std::string(1, utf8[i]) : std::string("\\x") + kHex[u >> 4] + kHex[u & 15];
  }
  if (utf8.size() > 48) escaped += "...";
  quoted += "\": ";
  std::string out = why;
  // Only a match at the very start is replaced, so a reason that quotes the text elsewhere, or not
  // at all, keeps its wording. For "J50Ä" the prefix J50\xC3\x84 turns into J50Ä and the rest of
  // the reason follows.
  if (out.rfind(escaped + ": ", 0) == 0) {
    out = shown(48) + out.substr(escaped.size());
  } else if (out.rfind(quoted, 0) == 0) {
    out = "\"" + shown(40) + "\": " + out.substr(quoted.size());
  }
  // a byte's number: the character's
  const auto number_before = [&](std::size_t end, std::size_t& start) {
    // Walks back over the digits that end just before `end` and leaves `start` on the first of
    // them. No digits, or a number too large for size_t, gives 0, which both callers treat as no
    // position since the toolkit counts bytes from 1.
    start = end;
    while (start > 0 && out[start - 1] >= '0' && out[start - 1] <= '9') --start;
    std::size_t n = 0;
    const auto [stop, error] = std::from_chars(out.data() + start, out.data() + end, n);
    return error == std::errc() && stop == out.data() + end ? n : std::size_t{0};
  };
  // Turns "character 4 byte \xC3" into "character 4 'Ä'" for "J50Ä": three characters begin before
  // byte 4, so the index is 3 and the number shown 4. The marker is eight characters long and two
  // hex digits follow it, hence the step of 10 past it.
  if (const std::size_t mark = out.find(" byte \\x"); mark != std::string::npos) {
    std::size_t start = 0;
    const std::size_t byte = number_before(mark, start);
    if (byte >= 1 && start >= 10 && out.compare(start - 10, 10, "character ") == 0) {
      const std::size_t character = characters_before(byte - 1);
      // Keeps the lookup below inside the str; an index at its end would raise an IndexError in
      // place of the reason.
      if (character < length) {
        const std::string c = py::repr(typed[py::int_(character)]).cast<std::string>();
        out = out.substr(0, start) + std::to_string(character + 1) + " " + c + out.substr(mark + 10);
      }
    }
  }
  // Looks from the end and requires the digits to follow the marker directly and close the reason,
  // so similar words in the quoted text are left alone. A position just past the end works too:
  // "at byte 4" for the three bytes of "1Ä" becomes "at character 3".
  if (const std::size_t mark = out.rfind(" at byte "); mark != std::string::npos) {
    std::size_t start = 0;
    const std::size_t byte = number_before(out.size(), start);
    if (byte >= 1 && start == mark + 9) {
      out = out.substr(0, mark) + " at character " + std::to_string(characters_before(byte - 1) + 1);
    }
  }
  return out;
}

// ---- scalar arguments ----

// The scale argument: an int (or a numpy integer), the scale's denominator.
// A bool, a float or a text is refused with the types it takes; an int that
// no standard has is a ValueError with the toolkit's reason.
std::int32_t CheckedScale(py::handle value, Standard standard) {
  PyObject* p = value.ptr();
  // The exact check keeps bool out, since bool is a subclass of int. A scale that fails here is
  // not refused yet: it falls through to the slower path, which works out the reason.
  if (PyLong_CheckExact(p)) {  // the common case, without the checks below
    int overflow = 0;
    const long long scale = PyLong_AsLongLongAndOverflow(p, &overflow);
    if (overflow == 0 && scale >= 1 && scale <= kInt32Max &&
        frame::IsSheetScale(static_cast<std::int32_t>(scale), standard)) {
      return static_cast<std::int32_t>(scale);
    }
  }
  // A numpy float64 is a Python float and is caught by PyFloat_Check. The ndim test is needed
  // because the numpy array type offers __index__ whatever its shape; a longer array is refused
  // here with a message about the scale instead of numpy's own.
  if (PyBool_Check(p) || IsNumpyBool(value) || PyFloat_Check(p) || !PyIndex_Check(p) ||
      (py::hasattr(value, "ndim") && py::int_(value.attr("ndim")).cast<int>() != 0)) {
    throw py::type_error("scale must be an int, the scale's denominator (5000 for 1:5000), not " + TypeName(value));
  }
  const auto index = py::reinterpret_steal<py::int_>(PyNumber_Index(p));
  if (!index) throw py::error_already_set();
  int overflow = 0;
  const long long scale = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  // -1 is both a valid result and the error mark, so the pending exception decides. On overflow
  // the call also returns -1 but sets no exception, which the next test handles.
  if (scale == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow != 0 || scale < kInt32Min || scale > kInt32Max) {
    // The text is made from the Python int, not from `scale`, because after an overflow `scale` no
    // longer holds the number the caller gave.
    throw py::value_error("1:" + py::str(index.ptr()).cast<std::string>() + " is not a scale of the " +
                          StandardName(standard) + " standard");
  }
  std::string why;
  // Asks for the sheet at 0, 0, a point inside the series for each standard, so a refusal can only
  // be about the scale and `why` then says so.
  if (!frame::SheetAt(static_cast<std::int32_t>(scale), standard, 0, 0, &why)) throw py::value_error(why);
  return static_cast<std::int32_t>(scale);
}

const char* const kAngleTypes = "degrees (a float or an int, or a numpy number or 0-d array of one) or an angle text";

// An angle as the toolkit's rule for real coordinates reads it
// (frame/coordinates.h): its units, and whether it was floored rather than
// taken as the unit within the tolerance.
struct Angle {
  // Whole eighths of an arc-second, 28800 to the degree, so 114.5625 degrees is 3299400 units.
  // Sheet edges are compared in these whole numbers, which keeps points on an edge exact.
  std::int64_t units = 0;
  // Must travel with the units: the series functions take it beside them for each coordinate, and
  // the units alone do not tell whether a remainder was dropped.
  bool floored = false;
  // what was given, for the reasons: a float or a text
  std::optional<double> degrees;
  // At most one of `degrees` and `text` is set, and an angle given as an integer sets neither.
  // Code() chooses by this how to word a refusal.
  std::optional<std::string> text;
};

// Keeps the double as given beside its units, so that a later refusal can show the caller's own
// number. The conversion fails for NaN and the infinities, and NaN is told apart by being the one
// value unequal to itself.
Angle DoubleAngle(double degrees) {
  Angle angle;
  angle.degrees = degrees;
  if (!frame::DegreesToUnits(degrees, angle.units, &angle.floored)) {
    const std::string text = py::repr(py::float_(degrees));
    throw py::value_error(text + (degrees != degrees ? ": not a number: expected degrees"
                                                     : ": an infinity: expected degrees"));
  }
  return angle;
}

// Whole degrees: exact units, saturated as the rule saturates floats.
Angle IntegerAngle(py::handle value) {
  const auto index = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  if (!index) throw py::error_already_set();
  int overflow = 0;
  long long degrees = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (degrees == -1 && PyErr_Occurred()) throw py::error_already_set();
  // An integer beyond 64 bits keeps only its sign, which picks the end of the range. The clamp
  // must come before the multiplication by the units per degree, as a value near the 64-bit limit
  // would overflow there. Such an angle is then far outside the series and is refused or clipped
  // like any other.
  if (overflow != 0) degrees = overflow > 0 ? frame::kSaturationDegrees : -frame::kSaturationDegrees;
  degrees = std::clamp<long long>(degrees, -frame::kSaturationDegrees, frame::kSaturationDegrees);
  Angle angle;
  angle.units = static_cast<std::int64_t>(degrees) * frame::kUnitsPerDegree;
  return angle;
}

// An angle argument: a str (or bytes) read by the rule from all its digits
// (decimal degrees or d/m/s), an int as whole degrees, any other real
// number (a numpy scalar or 0-d array of any real dtype too) as a binary
// double, its exact value. Bools are refused, numpy's too.
Angle AngleArgument(py::handle value, const char* name) {
  PyObject* p = value.ptr();
  // The order of the tests matters. Python floats come first as the quick case, and numpy's
  // float64 takes this way too because it is a subclass of float.
  if (PyFloat_Check(p)) return DoubleAngle(PyFloat_AS_DOUBLE(p));
  if (PyUnicode_Check(p) || PyBytes_Check(p)) {
    const std::string text = TextOf(value, name);
    std::string why;
    Angle angle;
    // The flag and the units come from one reading of the text, so all its digits count; going
    // through a double first would lose them. On failure the reason is reworded in the characters
    // of the str that was passed.
    if (!frame::TextToUnits(text, angle.units, &why, &angle.floored)) throw py::value_error(ShownReason(why, value));
    angle.text = text;
    return angle;
  }
  // Must stand before the integer test: True is an int in Python and would otherwise be read as 1
  // degree.
  if (PyBool_Check(p) || IsNumpyBool(value)) {
    throw py::type_error(std::string(name) + " must be " + kAngleTypes + ", not bool");
  }
  if (PyLong_Check(p)) return IntegerAngle(value);
  if (py::hasattr(value, "dtype")) {  // a numpy scalar or array
    const py::object dtype = value.attr("dtype");
    const std::string kind = py::str(dtype.attr("kind"));
    // A one-element array of shape (1,) is refused as well, since ndim is tested and not the size;
    // only numpy scalars and 0-d arrays count as one angle.
    const int ndim = py::hasattr(value, "ndim") ? py::int_(value.attr("ndim")).cast<int>() : 0;
    if (ndim != 0) {
      throw py::type_error(std::string(name) + " must be one angle, not an array of " + std::to_string(ndim) +
                           " dimension(s): codes() takes arrays");
    }
    if (kind == "b") throw py::type_error(std::string(name) + " must be " + kAngleTypes + ", not bool");
    // item() turns the numpy value into a Python int, so an unsigned 64-bit number above the
    // signed range reaches the overflow handling in IntegerAngle instead of wrapping.
    if (kind == "i" || kind == "u") return IntegerAngle(value.attr("item")());
    if (kind == "f") {
      // A float32 is widened, not reread from its decimal form: float32 0.3 is taken as about
      // 0.3000000119. -1.0 is also a valid angle, so an error is known by the pending exception.
      const double degrees = PyFloat_AsDouble(p);
      if (degrees == -1.0 && PyErr_Occurred()) throw py::error_already_set();
      return DoubleAngle(degrees);
    }
    throw py::type_error(std::string(name) + " must be " + kAngleTypes + ", not " + TypeName(value) +
                         " of dtype " + std::string(py::str(dtype)));
  }
  // Other objects with __index__ are read as whole numbers before the float branch can see them,
  // which keeps them exact at any size.
  if (PyIndex_Check(p)) return IntegerAngle(value);
  // Takes what Python can turn into a float, such as Fraction or Decimal, with the rounding to a
  // double that this brings.
  if (PyNumber_Check(p) && !PyComplex_Check(p)) {
    const double degrees = PyFloat_AsDouble(p);
    if (degrees == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return DoubleAngle(degrees);
  }
  throw py::type_error(std::string(name) + " must be " + kAngleTypes + ", not " + TypeName(value));
}

// Arguments are checked in the order scale, lon, lat, so with several wrong ones the error is
// about the first. The angles become units once, and the point and the sheet are found from these
// units alone.
std::string Code(py::handle scale, py::handle lon, py::handle lat, bool old) {
  const Standard standard = StandardOf(old);
  const std::int32_t s = CheckedScale(scale, standard);
  const Angle x = AngleArgument(lon, "lon");
  const Angle y = AngleArgument(lat, "lat");
  std::string why;
  // the reason only for a refusal: it costs more than the test
  std::optional<frame::UnitPoint> point = frame::SeriesPoint(x.units, y.units, nullptr, x.floored, y.floored);
  // Runs the refused point again to get its reason. Two floats or two texts go through the
  // variants that take the original values; a mixed pair, or one with an integer, falls back to
  // the units with their flags.
  if (!point) {  // the reason shows the values as given where both are floats or both texts
    if (x.degrees && y.degrees) {
      frame::SeriesPoint(*x.degrees, *y.degrees, &why);
    } else if (x.text && y.text) {
      frame::SeriesPointText(*x.text, *y.text, &why);
    } else {
      frame::SeriesPoint(x.units, y.units, &why, x.floored, y.floored);
    }
    throw py::value_error(ShownReason(why, py::none()));
  }
  // The point's own units are used, not those of x and y, because SeriesPoint may return a
  // different unit from the one passed in.
  const std::optional<Sheet> sheet = frame::SheetAt(s, standard, point->longitude, point->latitude, &why);
  if (!sheet) throw py::value_error(why);
  return frame::SheetCode(*sheet);
}

// The one reader behind sheet(), Sheet.__new__ and Sheet.__init__, so they accept and refuse the
// same codes. A bytearray is refused: only str and bytes pass the test.
Sheet ParsedSheet(py::handle code) {
  PyObject* p = code.ptr();
  if (!PyUnicode_Check(p) && !PyBytes_Check(p)) {
    throw py::type_error("a sheet code must be a str (or bytes), not " + TypeName(code));
  }
  const std::string text = TextOf(code, "the code");
  std::string why;
  const std::optional<Sheet> sheet = frame::ParseSheet(text, &why);
  if (!sheet) throw py::value_error(ShownReason(why, code));
  return *sheet;
}

// Each edge is converted once and used for both corners on it, so the last point equals the first
// exactly and the ring closes. The corners run counter-clockwise, as GeoJSON wants an outer ring.
py::tuple Polygon(const Sheet& s) {
  using velmorin_python::UnitsToDegrees;
  const double w = UnitsToDegrees(s.West()), e = UnitsToDegrees(s.East());
  const double so = UnitsToDegrees(s.South()), n = UnitsToDegrees(s.North());
  return py::make_tuple(py::make_tuple(w, so), py::make_tuple(e, so), py::make_tuple(e, n), py::make_tuple(w, n),
                        py::make_tuple(w, so));
}

// ---- the lazy grid ----

// A SheetGrid, or the elements of a slice of it.
struct Grid {
  // A slice copies this whole grid unchanged and alters only `slice`. Running numbers therefore
  // refer to the whole grid at whatever depth of slicing, and IndexOf and At need to know nothing
  // of slices.
  frame::SheetGrid grid;
  velmorin_python::GridSlice slice;
};

struct GridIterator {
  // A copy, so the iterator keeps working after the Python Grid it came from is gone.
  Grid grid;
  // Position within the slice, from 0; it is turned into the running number of the whole grid when
  // a sheet is made.
  std::int64_t next = 0;
};

// Reads the scale and then the four sides in the order given, and leaves it to SeriesBox to order
// each pair and clip the box to the series. No sheet is made here, so a grid of millions costs no
// more than a small one.
Grid MakeGrid(py::handle scale, py::handle west, py::handle east, py::handle south, py::handle north, bool old) {
  const Standard standard = StandardOf(old);
  const std::int32_t s = CheckedScale(scale, standard);
  const Angle w = AngleArgument(west, "west"), e = AngleArgument(east, "east");
  const Angle so = AngleArgument(south, "south"), n = AngleArgument(north, "north");
  std::string why;
  const std::optional<frame::UnitBox> box =
      frame::SeriesBox(w.units, e.units, so.units, n.units, &why, w.floored, e.floored, so.floored, n.floored);
  if (!box) throw py::value_error(why);
  Grid g;
  g.grid = frame::SheetGrid(s, standard, box->west, box->east, box->south, box->north);
  // Has to follow the line above, as Count() depends on the grid just set. With 4 sheets the slice
  // is start 0, step 1, length 4, so element 0 has running number 1 and element 3 number 4.
  g.slice = velmorin_python::GridSlice(g.grid.Count());
  return g;
}

// ---- arrays ----

using velmorin_python::Broadcast;
using velmorin_python::Masked;
using velmorin_python::MaskedInput;
using velmorin_python::MaskView;
using velmorin_python::NoSignal;
using velmorin_python::Numpy;
using velmorin_python::StridesOf;
using velmorin_python::Unmasked;

// The scale is settled before the arrays are looked at, because the width of the result's elements
// follows from it and the standard. PointColumns prepares the inputs, the masks and the target and
// calls the lambda with them; the lambda adds just the scale and the standard.
py::object Codes(py::handle scale, py::handle lon, py::handle lat, bool old, bool as_str, py::object out) {
  const Standard standard = StandardOf(old);
  const std::int32_t s = CheckedScale(scale, standard);
  return velmorin_python::PointColumns(
      lon, lat, {"lon", "lat"}, "degrees", velmorin_python::CodeWidth(s, standard), as_str, out,
      [&](auto shape, const auto& x, const auto& y, const auto& xm, const auto& ym, const auto& target, bool* refused,
          const auto& keep_going) {
        return velmorin_python::EncodeColumns(s, standard, shape, x, y, xm, ym, target, refused, keep_going);
      });
}

// An array of codes as the loops read them, with its mask: "S" or "U"
// elements where they lie (a "U" array of the other byte order converted);
// an object array (a pandas column of str with None) copied into bytes, each
// str (UTF-8) or bytes element as it is, anything else (None, NaN) and
// anything longer than every code as a byte 0x01, which no code starts with,
// so that it is refused.
struct CodeArgument {
  py::array data;
  // None stands for no mask; Broadcast takes it in that form beside the data.
  py::object mask = py::none();
};

py::array ObjectCodes(py::array objects) {
  // Slots are as wide as the longest code of either standard, since the elements may mix scales
  // and standards.
  constexpr std::size_t kWidth = frame::kMaxSheetCodeLength;
  // ravel gives the elements in row order whatever the memory layout, and a 0-d array becomes one
  // element. The reshape at the end puts them back in the same order, down to a 0-d result.
  py::array flat = objects.attr("ravel")();
  const auto n = static_cast<std::size_t>(flat.size());
  py::array out(py::dtype("S" + std::to_string(kWidth)), std::vector<py::ssize_t>{flat.size()});
  char* slot = static_cast<char*>(out.mutable_data());
  for (std::size_t i = 0; i < n; ++i, slot += kWidth) {
    // The new array's memory is not cleared by numpy, and a shorter code must be followed by NUL
    // bytes, which numpy takes as padding of an "S" element.
    std::memset(slot, 0, kWidth);
    const py::object item = flat.attr("__getitem__")(i);
    PyObject* p = item.ptr();
    std::string text(1, '\x01');
    if (PyUnicode_Check(p)) {
      Py_ssize_t size = 0;
      const char* data = PyUnicode_AsUTF8AndSize(p, &size);
      if (data == nullptr) {
        // The error has to be cleared although the element is merely refused: an exception left
        // pending would surface in a later, unrelated Python call.
        PyErr_Clear();  // a lone surrogate: not a code
      } else {
        text.assign(data, static_cast<std::size_t>(size));
      }
    } else if (PyBytes_Check(p)) {
      text = std::string(py::reinterpret_borrow<py::bytes>(item));
    }
    // The size test also guards the memcpy below, which would otherwise run past the slot into the
    // next one. An empty text gets the mark too, so it is refused in the same way as None.
    if (text.empty() || text.size() > kWidth) text = "\x01";
    std::memcpy(slot, text.data(), text.size());
  }
  return out.attr("reshape")(objects.attr("shape"));
}

CodeArgument CodeArray(py::handle value, const char* function) {
  // numpy would turn a single str into a 0-d array and the call would succeed with a 0-d result,
  // so this likely slip is caught before the conversion.
  if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr())) {
    throw py::type_error(std::string(function) + "() takes an array of codes; for one code use sheet()");
  }
  py::module_ np = Numpy();
  MaskedInput in = Unmasked(value);
  py::array a = in.data;
  char kind = a.dtype().kind();
  // numpy gives an empty list the dtype float64, which the dtype test below would refuse. With no
  // elements the dtype tells nothing, so the array is made one of bytes and the result is simply
  // empty.
  if (a.size() == 0 && kind != 'S' && kind != 'U') {
    a = np.attr("asarray")(a, py::arg("dtype") = "S1");
    kind = 'S';
  }
  // The kind is read again on the next line, since an object array has become one of bytes and
  // must pass the test as such.
  if (kind == 'O') a = ObjectCodes(a);
  kind = a.dtype().kind();
  if (kind != 'S' && kind != 'U') {
    throw py::type_error(std::string(function) + "() takes an array of codes (bytes or str), not an array of dtype " +
                         std::string(py::str(a.dtype())));
  }
  // The loops read "U" elements as 32-bit numbers in the machine's own byte order. Byte strings
  // have no byte order and count as native, so they are not copied here.
  if (!py::bool_(a.dtype().attr("isnative"))) a = a.attr("astype")(a.dtype().attr("newbyteorder")("="));
  return CodeArgument{a, in.mask};
}

// The view borrows the array's memory and owns nothing, so the array must stay alive, and must not
// be replaced, while the view is in use.
velmorin_python::CodeInput CodeView(const py::array& a) {
  velmorin_python::CodeInput view;
  view.data = static_cast<const char*>(a.data());
  view.strides = StridesOf(a);
  view.ucs4 = a.dtype().kind() == 'U';
  // The width counts characters, not bytes: numpy stores "U" elements with 4 bytes per character,
  // so a U10 element of 40 bytes has width 10, as an S10 element of 10 bytes has.
  view.width = static_cast<std::size_t>(a.itemsize()) / (view.ucs4 ? 4 : 1);
  return view;
}

py::tuple Bounds(py::handle code_array) {
  CodeArgument in = CodeArray(code_array, "bounds");
  // Brings data and mask to one shape, so the loops can walk both with the same extents. `views`
  // must outlive the release below, as it holds the arrays that the raw pointers point into.
  const std::vector<py::object> views = Broadcast({in.data, in.mask});
  const py::array codes = views[0];
  const std::vector<py::ssize_t> shape(codes.shape(), codes.shape() + codes.ndim());
  std::array<py::array_t<double>, 4> edges{py::array_t<double>(shape), py::array_t<double>(shape),
                                           py::array_t<double>(shape), py::array_t<double>(shape)};
  py::array_t<bool> mask(shape);
  // The pointers are taken while the GIL is held, so the loop works on plain memory and touches no
  // Python object.
  const velmorin_python::EdgeColumns columns{edges[0].mutable_data(), edges[1].mutable_data(),
                                             edges[2].mutable_data(), edges[3].mutable_data()};
  const velmorin_python::CodeInput view = CodeView(codes);
  const velmorin_python::StridedInput masked = MaskView(views[1]);
  const std::vector<std::ptrdiff_t> extents(shape.begin(), shape.end());
  bool complete = true;
  {
    // The block ends before the result is tested, so the GIL is back when the exception is thrown
    // and the Python arrays are built.
    const py::gil_scoped_release release;
    complete = velmorin_python::DecodeColumns(extents, view, masked, columns, mask.mutable_data(), NoSignal);
  }
  // The loop stops early when NoSignal reports a signal; the Python exception is then already
  // pending, and this throws it on to the caller.
  if (!complete) throw py::error_already_set();
  // The first result takes the mask itself and the other three take copies. With one shared mask,
  // unmasking an element of the west edges would unmask it in the other three as well.
  return py::make_tuple(Masked(edges[0], mask), Masked(edges[1], mask.attr("copy")()),
                        Masked(edges[2], mask.attr("copy")()), Masked(edges[3], mask.attr("copy")()));
}

// parents(), convert(), neighbours() over an array of codes.
py::object Relate(velmorin_python::Relation relation, py::handle code_array, std::int32_t parent_scale,
                  std::size_t width, bool as_str, const char* function) {
  CodeArgument in = CodeArray(code_array, function);
  const std::vector<py::object> views = Broadcast({in.data, in.mask});
  const py::array codes = views[0];
  std::vector<py::ssize_t> shape(codes.shape(), codes.shape() + codes.ndim());
  // Copied before the shape grows: the loop runs over the codes, while the output and the mask get
  // a further axis of 8. Codes of shape (3,) give extents (3,) and a result of shape (3, 8).
  const std::vector<std::ptrdiff_t> extents(shape.begin(), shape.end());
  if (relation == velmorin_python::Relation::kNeighbours) shape.push_back(8);
  // One width for the whole array, so the caller must pass one that holds the longest code the
  // relation can give; nothing is measured here.
  py::array out(py::dtype((as_str ? "U" : "S") + std::to_string(width)), shape);
  py::array_t<bool> mask(shape);
  const velmorin_python::CodeInput view = CodeView(codes);
  const velmorin_python::StridedInput masked = MaskView(views[1]);
  const velmorin_python::CodeOutput target{out.mutable_data(), width, as_str};
  bool complete = true;
  {
    const py::gil_scoped_release release;
    complete = velmorin_python::RelateColumns(relation, parent_scale, extents, view, masked, target,
                                              mask.mutable_data(), NoSignal);
  }
  if (!complete) throw py::error_already_set();
  return Masked(out, mask);
}

py::object Parents(py::handle code_array, py::handle scale, bool as_str) {
  // the parent's scale is of either standard: a code of the old standard
  // has its parent in the old one
  std::int32_t s = 0;
  // A scale is accepted if either standard has it, and codes of the other standard are masked one
  // by one in the loop. A TypeError is not caught, so a wrong type is reported at once. When both
  // standards refuse, the reason of the old one reaches the caller.
  try {
    s = CheckedScale(scale, Standard::New);
  } catch (const py::value_error&) {
    s = CheckedScale(scale, Standard::Old);
  }
  // The wider of the two standards' codes counts, because one input array may mix them and each
  // parent is written in its own code's standard.
  std::size_t width = 0;
  for (const Standard standard : {Standard::New, Standard::Old}) {
    width = std::max(width, velmorin_python::CodeWidth(s, standard));
  }
  return Relate(velmorin_python::Relation::kParent, code_array, s, width, as_str, "parents");
}

// ---- shapes ----

// An attribute that may be missing (nothing then); an exception its getter
// raises goes to the caller, with a note of where it came from.
std::optional<py::object> OptionalAttribute(py::handle object, const char* name) {
  PyObject* value = PyObject_GetAttrString(object.ptr(), name);
  if (value != nullptr) return py::reinterpret_steal<py::object>(value);
  // A getter that itself raises AttributeError looks the same as a missing attribute and is
  // treated so, as Python's hasattr does.
  if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
    PyErr_Clear();
    return std::nullopt;
  }
  PyObject *type = nullptr, *error = nullptr, *trace = nullptr;
  // Takes the exception out of the interpreter, because the call below must not run with one
  // pending. It may be held as a bare type and arguments until it is normalised; only then is
  // there an object that can take a note.
  PyErr_Fetch(&type, &error, &trace);
  PyErr_NormalizeException(&type, &error, &trace);
  if (error != nullptr) {
    const std::string note = std::string("raised by the geometry's ") + name + " (a " + TypeName(object) +
                             "), which cover() read";
    PyObject* done = PyObject_CallMethod(error, "add_note", "s", note.c_str());
    // add_note came with Python 3.11. Where it is missing, or fails, its error is dropped so that
    // the getter's own exception is the one restored.
    if (done == nullptr) PyErr_Clear();
    Py_XDECREF(done);
  }
  // Gives back the three references taken by the fetch, so they must not be released here as well.
  PyErr_Restore(type, error, trace);
  throw py::error_already_set();
}

[[noreturn]] void NotFinite() { throw py::value_error("the geometry: a coordinate is not a finite number"); }

// Well-known text: no NUL (OGR would stop reading there) and no coordinate
// that reads as NaN or an infinity (OGR refuses those without a reason).
void CheckWkt(std::string_view wkt) {
  // Tested on the whole text before the scan for numbers. The position is given from 1 and counts
  // bytes of the UTF-8 text, which are characters as long as the text before it is ASCII.
  const std::size_t nul = wkt.find('\0');
  if (nul != std::string_view::npos) {
    throw py::value_error("the geometry: the well-known text holds a NUL character (at character " +
                          std::to_string(nul + 1) + "), which no well-known text has");
  }
  std::size_t i = 0;
  while (i < wkt.size()) {
    const auto separator = [&](char c) { return c == ' ' || c == '(' || c == ')' || c == ',' || c == '\t' ||
                                                c == '\n' || c == '\r'; };
    while (i < wkt.size() && separator(wkt[i])) ++i;
    // Splits at blanks, brackets and commas, so "POINT (nan 40)" yields the tokens POINT, nan and
    // 40. No grammar is checked; that is left to the reader of the text.
    std::size_t end = i;
    while (end < wkt.size() && !separator(wkt[end])) ++end;
    const std::string_view token = wkt.substr(i, end - i);
    if (!token.empty()) {
      double value = 0;
      const char* first = token.data();
      // std::from_chars does not accept a leading plus sign, so "+inf" would pass unnoticed
      // without this step.
      if (*first == '+') ++first;
      // from_chars reads the words nan, inf and infinity as numbers, and the test below demands
      // that the whole token was used, so a keyword that merely starts like one is left alone. A
      // number too large for a double, such as 1e999, is reported as out of range and refused too.
      const auto [stop, error] = std::from_chars(first, token.data() + token.size(), value);
      if (stop == token.data() + token.size() &&
          (error == std::errc::result_out_of_range || (error == std::errc() && !std::isfinite(value)))) {
        NotFinite();
      }
    }
    i = end;
  }
}

// Well-known binary: any coordinate NaN or infinite. Types it does not know
// (curves) are left to OGR.
class WkbScan {
 public:
  // Borrows the bytes, which must outlive the scan. The scan throws only for a coordinate that is
  // not finite; malformed or cut-off data just ends it, and the reader that runs afterwards gives
  // the reason.
  explicit WkbScan(std::string_view wkb) : wkb_(wkb) {}
  void Geometry(int depth = 0) {
    // Five bytes are one for the byte order and four for the type. The depth limit keeps deeply
    // nested collections from exhausting the stack.
    if (depth > 32 || at_ + 5 > wkb_.size()) return Stop();
    // Every geometry has its own byte order mark, nested ones too, so this is set anew for each.
    // The number of parts is read before the nested ones can change it.
    little_ = wkb_[at_] == 1;
    ++at_;
    std::uint32_t type = Word();
    int dims = 2;
    // Extended WKB marks the SRID, Z and M with high bits of the type. This step may go past the
    // end of the data; the next read tests its position and stops there.
    if (type & 0x20000000u) at_ += 4;  // EWKB's SRID
    if (type & 0x80000000u) ++dims;
    if (type & 0x40000000u) ++dims;
    type &= 0x0FFFFFFFu;
    // ISO WKB adds 1000 for Z, 2000 for M and 3000 for both. Type 3002 is thus a line (2) with 2 +
    // 2 = 4 numbers per point. A wrong count here would shift every coordinate that follows.
    if (type >= 1000) {
      dims += type / 1000 == 3 ? 2 : 1;
      type %= 1000;
    }
    if (stopped_) return;
    switch (type) {
      case 1: return Points(1, dims);
      case 2: return Points(Word(), dims);
      case 3: {
        const std::uint32_t rings = Word();
        // The count comes from the data and may be absurdly large, but each ring takes at least
        // the four bytes of its own count, so the loop ends with the data at the latest.
        for (std::uint32_t r = 0; r < rings && !stopped_; ++r) Points(Word(), dims);
        return;
      }
      // The parts of multi-geometries and collections are complete geometries with their own
      // header, so the same method reads them, one level deeper.
      case 4: case 5: case 6: case 7: {
        const std::uint32_t parts = Word();
        for (std::uint32_t k = 0; k < parts && !stopped_; ++k) Geometry(depth + 1);
        return;
      }
      default: return Stop();
    }
  }

 private:
  std::string_view wkb_;
  std::size_t at_ = 0;
  // Once set, `stopped_` is not reset: Word() then returns 0 and the loops over rings, parts and
  // points end.
  bool little_ = true, stopped_ = false;

  void Stop() { stopped_ = true; }
  std::uint32_t Word() {
    if (stopped_ || at_ + 4 > wkb_.size()) {
      Stop();
      return 0;
    }
    unsigned char b[4];
    std::memcpy(b, wkb_.data() + at_, 4);
    at_ += 4;
    // Picks the bytes from the lowest upwards for either order, so the sum does not depend on the
    // machine. The big-endian bytes 00 00 00 03 give at(0) = b[3] = 3 and the rest 0, which makes
    // 3.
    const auto at = [&](int k) { return std::uint32_t{b[little_ ? k : 3 - k]}; };
    return at(0) | at(1) << 8 | at(2) << 16 | at(3) << 24;
  }
  void Points(std::uint32_t count, int dims) {
    for (std::uint32_t k = 0; k < count && !stopped_; ++k) {
      // Z and M are read to keep the position in step but are not tested, since only longitude and
      // latitude matter here. A NaN passes when the point stands alone, while an infinity is
      // refused even then.
      for (int d = 0; d < dims; ++d) {
        if (at_ + 8 > wkb_.size()) return Stop();
        unsigned char b[8];
        std::memcpy(b, wkb_.data() + at_, 8);
        at_ += 8;
        // The bytes are brought into little-endian order, and the copy into the double then takes
        // that to be the machine's own order.
        if (!little_) std::reverse(b, b + 8);
        double v;
        std::memcpy(&v, b, 8);
        // an empty point is written as NaN coordinates
        if (d < 2 && !std::isfinite(v) && !(count == 1 && std::isnan(v))) NotFinite();
      }
    }
  }
};

// A GeoJSON-like mapping: a float that is NaN or infinite anywhere but in
// a feature's properties.
void CheckMapping(py::handle value, int depth = 0) {
  // Ends the descent silently, which also covers a container that holds itself and would otherwise
  // be followed without end.
  if (depth > 64) return;
  if (PyFloat_Check(value.ptr())) {
    if (!std::isfinite(PyFloat_AS_DOUBLE(value.ptr()))) NotFinite();
    return;
  }
  if (PyDict_Check(value.ptr())) {
    for (const auto& [key, item] : py::reinterpret_borrow<py::dict>(value)) {
      // The type of the key is tested first because the keys of a Python dict need not be text.
      // Attribute values such as a missing height given as NaN are no coordinates, so they must
      // not refuse the shape.
      if (PyUnicode_Check(key.ptr()) && py::str(key).cast<std::string>() == "properties") continue;
      CheckMapping(item, depth + 1);
    }
    return;
  }
  if (PyList_Check(value.ptr()) || PyTuple_Check(value.ptr())) {
    for (const py::handle item : value) CheckMapping(item, depth + 1);
  }
}

// The boundary of a geometry argument: WKT (str), WKB (bytes-like), a shapely
// geometry (its WKB) or anything with __geo_interface__ or a GeoJSON-like
// mapping (its JSON text).
layers::Boundary GeometryBoundary(py::handle geometry) {
  // Sorts the argument from the most definite form to the loosest: text, bytes, refused scalars,
  // then objects asked for their attributes. Text and bytes are checked for non-finite coordinates
  // before they are parsed.
  PyObject* p = geometry.ptr();
  if (PyUnicode_Check(p)) {
    const std::string wkt = Utf8(geometry, "the well-known text");
    CheckWkt(wkt);
    return layers::Boundary::FromWkt(wkt);
  }
  if (PyBytes_Check(p) || PyByteArray_Check(p) || PyMemoryView_Check(p)) {
    // Makes one contiguous copy, also from a memoryview with gaps, so that the scan and the reader
    // can run over a plain range of bytes. For a bytearray it also means that later changes do not
    // matter.
    const auto bytes = py::reinterpret_steal<py::bytes>(PyBytes_FromObject(p));
    if (!bytes) throw py::error_already_set();
    const std::string wkb = bytes;
    WkbScan(wkb).Geometry();
    return layers::Boundary::FromWkb(
        std::span(reinterpret_cast<const unsigned char*>(wkb.data()), wkb.size()));
  }
  if (PyBool_Check(p) || PyFloat_Check(p) || PyLong_Check(p) || p == Py_None) {
    throw py::type_error("cover() takes WKT (str), WKB (bytes) or a GeoJSON-like mapping or object with "
                         "__geo_interface__, not " + TypeName(geometry));
  }
  // Asked for before __geo_interface__, so a shapely geometry goes this way although it has both.
  // A `wkb` attribute that is not bytes is passed over. The call below recurses once, into the
  // branch for bytes.
  const std::optional<py::object> wkb = OptionalAttribute(geometry, "wkb");
  if (wkb && PyBytes_Check(wkb->ptr())) return GeometryBoundary(*wkb);  // shapely: exact coordinates, no text
  py::object mapping = py::reinterpret_borrow<py::object>(geometry);
  if (const std::optional<py::object> interface = OptionalAttribute(geometry, "__geo_interface__")) {
    mapping = *interface;
  }
  // Tests against the abstract Mapping, so mappings other than dict are accepted too.
  if (!py::isinstance(mapping, py::module_::import("collections.abc").attr("Mapping"))) {
    throw py::type_error("cover() takes WKT (str), WKB (bytes) or a GeoJSON-like mapping or object with "
                         "__geo_interface__, not " + TypeName(geometry));
  }
  // json.dumps writes dicts but not other mappings, so the outer one is copied into a dict.
  const py::dict plain(mapping);
  // Has to come before the JSON text is made: json.dumps writes NaN and Infinity as bare words
  // instead of refusing them, and the error would then come from the JSON reader with a less
  // helpful reason.
  CheckMapping(plain);
  const std::string json = py::str(py::module_::import("json").attr("dumps")(plain));
  return layers::ReadBoundaryGeoJson(json, {}, "the geometry");
}

// Lets Ctrl+C stop a long cover: every report takes the GIL for a moment and
// asks Python whether a signal came.
class SignalCheck final : public Progress {
 public:
  // The progress numbers are not used; the call serves as a regular chance to look for a signal.
  // Returning false asks the running cover to stop, and the Python exception stays pending until
  // Cover() holds the GIL again and throws it.
  bool Report(std::uint64_t, std::uint64_t) override {
    interrupted_ = !NoSignal();
    return !interrupted_;
  }
  bool Interrupted() const { return interrupted_; }

 private:
  bool interrupted_ = false;
};

// The min_share argument: a real number (a bool refused), checked by the
// cover.
double MinShare(py::handle value) {
  // The range is not tested here, so -1.0 is returned as a value like any other number. A text
  // such as "0.5" is refused, not converted.
  PyObject* p = value.ptr();
  if (PyBool_Check(p) || IsNumpyBool(value) || PyUnicode_Check(p) || PyBytes_Check(p) || !PyNumber_Check(p) ||
      PyComplex_Check(p)) {
    throw py::type_error("min_share must be a float (the share of a sheet's area, 0 to 1), not " + TypeName(value));
  }
  const double share = PyFloat_AsDouble(p);
  if (share == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  return share;
}

py::array Cover(py::handle geometry, py::handle scale, bool old, bool touching, py::handle min_share, bool as_str) {
  const Standard standard = StandardOf(old);
  const std::int32_t s = CheckedScale(scale, standard);
  layers::CoverOptions options{s, standard, touching};
  options.min_share = MinShare(min_share);
  const std::size_t width = velmorin_python::CodeWidth(s, standard);
  // Spans both the reading of the geometry and the cover, since either may throw a ShapeError,
  // which becomes a ValueError. Python exceptions thrown inside, such as a TypeError for the
  // argument, pass through untouched.
  try {
    // Built while the GIL is held because it reads Python objects; from here on the boundary is
    // plain C++ data and the cover can be computed without the GIL.
    auto boundary = std::make_shared<const layers::Boundary>(GeometryBoundary(geometry));
    SignalCheck signals;
    layers::SheetCover cover;
    {
      const py::gil_scoped_release release;
      cover = layers::SheetCover(boundary, options, &signals);
    }
    // Tested before the array is made, as an interrupted cover is incomplete and must not be
    // returned as a result.
    if (signals.Interrupted()) throw py::error_already_set();
    // Sized by Count(), and the loop below writes without testing for the end, so the runs must
    // yield exactly that many sheets in all.
    py::array out(py::dtype((as_str ? "U" : "S") + std::to_string(width)),
                  std::vector<py::ssize_t>{static_cast<py::ssize_t>(cover.Count())});
    {
      const py::gil_scoped_release release;
      char* bytes = static_cast<char*>(out.mutable_data());
      // A second pointer to the same memory for the "U" form, where an element is `width` 32-bit
      // numbers. Depending on as_str one of the two pointers is moved along and the other stays
      // unused.
      auto* points = static_cast<std::uint32_t*>(out.mutable_data());
      char buffer[frame::kMaxSheetCodeLength];
      // A run is one column with a stretch of rows, both ends included: rows 3 to 5 give three
      // codes. Writing run by run keeps the order of the cover.
      for (const layers::SheetRun& run : cover.Runs()) {
        for (std::int32_t row = run.first_row; row <= run.last_row; ++row) {
          const char* end = frame::WriteSheetCode(buffer, Sheet{standard, s, run.column, row});
          const auto length = static_cast<std::size_t>(end - buffer);
          if (as_str) {
            // Codes are ASCII, so each byte is its own code point and is widened as it stands. The
            // rest of the element is zeroed because the array's memory is not cleared, and numpy
            // leaves trailing zeros out of the text.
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
  // Each docstring starts with its signature in the form inspect.signature()
  // reads ("code(scale, lon, lat, *, old=False)" and a line "--").
  py::options options;
  // Holds for as long as `options` lives, so it must be declared before the first definition. It
  // stays in force until the end of this function, including for the bindings added by the calls
  // to other source files.
  options.disable_function_signatures();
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

The plane sheets of large-scale surveys (1:5000 to 1:500, square or
rectangular, cut by the grid lines of a Gauss-Krueger zone or a city's own
plane system) are the second sheet system: PlaneSheet, plane_code(),
plane_codes() over numpy arrays, plane_sheet(), plane_grid() (a lazy
PlaneGrid) and plane_cover(), in metres read to the millimetre.

Example:
    >>> import velmorin
    >>> velmorin.code(500000, "114/33/45", "39/22/30")
    'J50B001001'
    >>> velmorin.sheet("J50B001001").north_dms
    '40/0/0'
)doc";
  m.attr("__version__") = VELMORIN_VERSION;
  velmorin_python::RegisterPlaneSheets(m);

  // Python sees a Sheet as unchangeable: its fields are read-only, and equality and hash follow
  // from what it is. It can therefore be a dict key or a set member without moving under its hash.
  // Grid methods return it by value, so a sheet does not keep its grid alive.
  py::class_<Sheet>(m, "Sheet", py::is_final(), R"doc(Sheet(code)
--

One map sheet of the series: a standard, a scale and its place.

Sheet(code) reads a code of either standard, as sheet() does.

Example:
    >>> s = velmorin.Sheet("j50b001001")
    >>> s.code, s.scale, s.standard, s.west, s.west_dms
    ('J50B001001', 500000, 'new', 114.0, '114/0/0')
)doc")
      // Made whole by __new__, so that Sheet.__new__(Sheet, code) is a
      // sheet too and no Sheet exists without one; __init__ then finds the
      // instance made and does nothing.
      .def_static(
          "__new__", [](py::handle, py::handle code) { return py::cast(ParsedSheet(code)); }, py::arg("cls"),
          py::arg("code"), "__new__(cls, code)\n--\n\nReads the code.")
      .def(py::init([](py::handle code) { return ParsedSheet(code); }), py::arg("code"),
           "__init__(self, code)\n--\n\nReads the code.")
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
            // The tuple is created with empty slots, so each one must be filled, with None where
            // there is no neighbour. That way the position alone tells the direction.
            py::tuple out(around.size());
            for (std::size_t i = 0; i < around.size(); ++i) {
              out[i] = around[i] ? py::cast(*around[i]) : py::none();
            }
            return out;
          },
          R"doc(neighbours(self)
--

The eight neighbours N, NE, E, SE, S, SW, W, NW (north first, then
clockwise), across 1:1,000,000 and zone edges; None past the series' edges.

Example:
    >>> [n.code if n else None for n in velmorin.sheet("A31").neighbours()]
    ['B31A001001', 'B32A001001', 'A32A001001', None, None, None, None, None]
)doc")
      .def(
          "parents",
          [](const Sheet& s) {
            std::array<Sheet, 10> parents{};
            // The array has room for the longest chain and only the first `count` entries are
            // filled; the rest are default sheets and must not be handed out.
            const std::size_t count = frame::SheetParents(s, parents);
            py::list out;
            for (std::size_t i = 0; i < count; ++i) out.append(py::cast(parents[i]));
            return out;
          },
          R"doc(parents(self)
--

The sheets of every larger scale that hold this one, 1:1,000,000 first.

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
          R"doc(convert(self)
--

The same sheet in the other standard. ValueError for 1:2000, 1:1000 and
1:500, which the old standard does not have.

Example:
    >>> velmorin.sheet("J50D002002").convert().code
    'J-50-14'
)doc")
      .def("polygon", &Polygon, R"doc(polygon(self)
--

The sheet's outline as a closed five-point ring of (lon, lat) degrees:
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
            // GeoJSON wants a list of rings, so the single outline is wrapped in a tuple of one.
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
      .def("__reduce__", [](py::handle self) {
        // Pickling and copying store the class and the canonical code, and loading calls the class
        // with that code. A sheet thus survives because its own code reads back as the same sheet;
        // the inner fields are not part of the stored form.
        return py::make_tuple(py::type::handle_of(self), py::make_tuple(frame::SheetCode(self.cast<const Sheet&>())));
      });

  // Gives the grid classes a __new__ that refuses whatever it is called with, so Python code
  // cannot obtain an instance without a grid behind it. The lambda keeps just the pointer to the
  // name, so callers must pass a string literal or other text that lives as long as the module.
  const auto made_by = [](const char* maker) {
    return [maker](py::args, py::kwargs) -> py::object {
      throw py::type_error(std::string("these objects are made by ") + maker);
    };
  };
  py::class_<Grid> grid_class(m, "Grid", py::is_final(), R"doc(The sheets of one scale that cover a box, lazily: each sheet is made
when asked for. Column by column from the west, and within a column from
the south, as the count page lists them. Supports len(), indexing
(negative too), slices (lazy again), iteration, `in` and index().

Example:
    >>> g = velmorin.grid(5000, "116", "116/3/45", "40", "40/2/30")
    >>> len(g), g[0].code, g[-1].code
    (4, 'K50H192065', 'K50H191066')
)doc");
  grid_class.def_static("__new__", made_by("velmorin.grid()"))
      .def(
          "index",
          [](const Grid& g, const Sheet& s) {
            // IndexOf gives the number in the whole grid, 0 for none, and Find turns it into the
            // position in this slice. In g[::2] of 4 sheets (start 0, step 2, length 2), number 3
            // gives k = 2 and position 1, while number 2 gives k = 1, which the step does not hit,
            // so -1.
            const std::int64_t i = g.slice.Find(g.grid.IndexOf(s));
            if (i < 0) throw py::value_error(frame::SheetCode(s) + " is not in the grid");
            return i;
          },
          py::arg("sheet"),
          "index(self, sheet)\n--\n\nThe position of a sheet, found by arithmetic.\n\nExample:\n"
          "    >>> g = velmorin.grid(5000, 116, \"116/3/45\", 40, \"40/2/30\")\n"
          "    >>> g.index(velmorin.sheet(\"K50H191066\"))\n    3")
      .def(
          "line",
          [](const Grid& g, py::handle i) { return g.grid.Line(g.slice.Number(g.slice.Normalised(i))); },
          py::arg("i"),
          R"doc(line(self, i)
--

Element i as the count page's line, numbered by its place in the whole grid.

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
        // Shows the length of the slice, not of the whole grid, so that it agrees with len().
        return "<velmorin.Grid 1:" + std::to_string(g.grid.Scale()) + " " + StandardName(g.grid.GetStandard()) +
               ", " + std::to_string(g.slice.length) + " sheets>";
      });

  py::class_<GridIterator> grid_iterator(m, "GridIterator", py::is_final());
  grid_iterator.def_static("__new__", made_by("iter() of a velmorin.Grid"));
  // Needs both classes, as __iter__ of one returns the other. An object that is not a Sheet gets
  // the number 0, which Find answers with -1, so `in` gives False and count() gives 0 without
  // raising, as for a Python list.
  velmorin_python::AddSequence(
      grid_class, grid_iterator, [](const Grid& g, std::int64_t n) { return py::cast(g.grid.At(n)); },
      [](const Grid& g, py::handle s) { return py::isinstance<Sheet>(s) ? g.grid.IndexOf(s.cast<Sheet>()) : 0; },
      "count(self, sheet)\n--\n\n1 if the sheet is in the grid, else 0.\n\nExample:\n"
      "    >>> velmorin.grid(1000000, 0, 180, 0, 88).count(velmorin.sheet(\"J50\"))\n    1");
  // Makes isinstance(grid, Sequence) true but adds no methods, which is why index() and count()
  // are defined by hand. reversed() works without one, through __len__ and __getitem__.
  py::module_::import("collections.abc").attr("Sequence").attr("register")(m.attr("Grid"));

  // The names are matched to the parameters of Cover() by position, so this list and the
  // function's parameters must keep the same order. The same holds for the definitions below.
  m.def("cover", &Cover, py::arg("geometry"), py::arg("scale"), py::kw_only(), py::arg("old") = false,
        py::arg("touching") = false, py::arg("min_share") = 0.0, py::arg("as_str") = false,
        R"doc(cover(geometry, scale, *, old=False, touching=False, min_share=0.0, as_str=False)
--

The codes of the sheets of `scale` that a shape meets, in the count page's
order (column by column from the west, within a column from the south), as
a numpy array of fixed-width bytes (str with as_str=True). geometry: WKT
(str), WKB (bytes), a shapely or GeoPandas object (anything with
__geo_interface__) or a GeoJSON-like mapping, in CGCS2000 (EPSG:4490)
degrees, longitude first (WGS 84 taken as equal). A polygon's sheets are
those that share an area with it (holes kept); with touching=True also
those that share only an edge or a corner; with min_share (0 to 1, without
touching) only those of which the polygons cover more than that share of
the area, for boundaries digitised in another CRS that run along sheet
edges within centimetres. A line's sheets hold a piece of it; a point's
sheet holds it. Vertices are read by the coordinate rule (within 1e-9
degree of a sheet edge on it). The GIL is released; Ctrl+C stops a long
cover. ValueError for a geometry that cannot be read, is empty or lies
wholly outside the series, for a scale the standard lacks and for a
min_share outside 0 to 1; TypeError for other argument types.

Example:
    >>> velmorin.cover("POLYGON ((116 40, 116.0625 40, 116.0625 40.0416, 116 40))", 5000, as_str=True)
    array(['K50H192065', 'K50H192066', 'K50H191066'], dtype='<U10')
    >>> box = "POLYGON ((116 40, 116.0625 40, 116.0625 40.0625, 116 40.0625, 116 40))"
    >>> len(velmorin.cover(box, 5000)), len(velmorin.cover(box, 5000, touching=True))
    (6, 20)
)doc");

  m.def("code", &Code, py::arg("scale"), py::arg("lon"), py::arg("lat"), py::kw_only(), py::arg("old") = false,
        R"doc(code(scale, lon, lat, *, old=False)
--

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
        R"doc(sheet(code)
--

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
        R"doc(grid(scale, west, east, south, north, *, old=False)
--

The sheets of `scale` that cover the box (each pair in either order), as a
lazy sequence. An east or north side on a sheet edge does not pull in the
sheet beyond it; the box is clipped to the series, and a box outside it has
no sheets. Angles as for code(). ValueError for a scale the standard lacks.

Example:
    >>> g = velmorin.grid(1000000, 0, 180, 0, 88)
    >>> len(g), g[0].code, g[-1].code
    (660, 'A31A001001', 'V60A001001')
)doc");

  // With `out` left at None the result is a new array.
  m.def("codes", &Codes, py::arg("scale"), py::arg("lon_array"), py::arg("lat_array"), py::kw_only(),
        py::arg("old") = false, py::arg("as_str") = false, py::arg("out") = py::none(),
        R"doc(codes(scale, lon_array, lat_array, *, old=False, as_str=False, out=None)
--

The code of each point, as code() gives it for floats, over numpy arrays
(any shape, 0-d too; the two are broadcast together; int or float dtypes,
float64, float32 and ints read where they lie, a chunk at a time, never
copied whole). The result
has the broadcast shape and fixed-width bytes ("S10", "S15", ...) or, with
as_str=True, str ("U") elements, no Python object per element, and is
computed with the GIL released; Ctrl+C stops it. A refused point (NaN,
outside the series) and a point masked in either input (numpy.ma) are
masked (their element empty); nothing is raised halfway. out: an array of
that shape and dtype (or a wider one) to write the codes into, returned
with its new mask (a masked array's mask is replaced). ValueError only
for a scale the standard lacks, TypeError for non-numeric arrays.

Example:
    >>> import numpy as np
    >>> c = velmorin.codes(500, np.array([114.5625, 200.0]), np.array([39.375, 39.375]))
    >>> c.data, c.mask
    (array([b'J50K03600217', b''], dtype='|S12'), array([False,  True]))
)doc");

  m.def("bounds", &Bounds, py::arg("code_array"),
        R"doc(bounds(code_array)
--

The edges in degrees of each code of an array (bytes, str or object
elements, any shape, 0-d too, codes of either standard), as four float64
masked arrays; a code the toolkit refuses and a masked element are masked
(NaN). The GIL is released; Ctrl+C stops it.

Example:
    >>> w, e, s, n = velmorin.bounds(["J50B001001", "J-50-14", "X"])
    >>> w
    masked_array(data=[114.0, 114.5, --],
                 mask=[False, False,  True],
           fill_value=1e+20)
)doc");

  m.def("parents", &Parents, py::arg("code_array"), py::arg("scale"), py::kw_only(), py::arg("as_str") = false,
        R"doc(parents(code_array, scale, *, as_str=False)
--

The code of the sheet of the larger `scale` that holds each sheet of an
array of codes (as bounds() reads them), in the code's own standard, as a
masked array of the same shape; masked where the code is refused or
masked, or where `scale` is not larger or not of the code's standard.

Example:
    >>> p = velmorin.parents(["J50D002002", "J-50-14-C", "J50"], 500000, as_str=True)
    >>> p.tolist()
    ['J50B001001', 'J-50-A', None]
)doc");

  m.def(
      "convert",
      [](py::handle codes, bool as_str) {
        // The parent scale is given as 0 because this relation has none. The width must hold any
        // code, since the scales in the array are not known before the loop reads them; short
        // codes are padded.
        return Relate(velmorin_python::Relation::kConvert, codes, 0, velmorin_python::kAnyCodeWidth, as_str,
                      "convert");
      },
      py::arg("code_array"), py::kw_only(), py::arg("as_str") = false,
      R"doc(convert(code_array, *, as_str=False)
--

Each code of an array in the other standard, as a masked array of the
same shape; masked where the code is refused or masked, and for 1:2000,
1:1000 and 1:500, which the old standard does not have.

Example:
    >>> velmorin.convert(["J50D002002", "J-50-14", "J50I090055"], as_str=True).tolist()
    ['J-50-14', 'J50D002002', None]
)doc");

  m.def(
      "neighbours",
      [](py::handle codes, bool as_str) {
        // Neighbours have the scale of their sheet, but one array may mix scales, so the general
        // width is needed here as well. Relate() adds the last axis of 8 itself for this relation.
        return Relate(velmorin_python::Relation::kNeighbours, codes, 0, velmorin_python::kAnyCodeWidth, as_str,
                      "neighbours");
      },
      py::arg("code_array"), py::kw_only(), py::arg("as_str") = false,
      R"doc(neighbours(code_array, *, as_str=False)
--

The eight neighbours of each code of an array, N, NE, E, SE, S, SW, W, NW
(as Sheet.neighbours()), along a new last axis of length 8: a masked array
of shape code_array.shape + (8,), masked past the series' edges and where
the code is refused or masked.

Example:
    >>> velmorin.neighbours(["A31"], as_str=True)[0].tolist()
    ['B31A001001', 'B32A001001', 'A32A001001', None, None, None, None, None]
)doc");

  // Other sheet systems add their bindings below, one line each.
  velmorin_python::AddClipFunctions(m);
}
