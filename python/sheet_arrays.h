// The Python module's number crunching, with no Python object in sight: the
// loops of codes(), bounds(),
// parents(), convert() and neighbours() over plain buffers. The module
// releases the GIL around every loop here.
//
// The loops read their inputs where they lie, whatever their element type
// and strides (a broadcast dimension has stride 0), a chunk at a time: a
// float32, integer or strided input is never copied whole. Between chunks
// they ask `keep_going` (the module checks for Ctrl+C there) and stop when it
// says no.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "frame/plane_sheet.h"
#include "frame/sheet.h"

namespace velmorin_python {

// The point's units as every array loop reads them, by the toolkit's rule
// for real coordinates (frame/coordinates.h: a value within 1e-9 degree of a
// unit is that unit, any other floored): false for a point the series does
// not hold (not a number, outside 0-180 E, 0-88 N).
bool PointUnits(double lon, double lat, std::int32_t& x, std::int32_t& y);
// frame::DegreesToUnits (with its floored flag) as the loops compute it:
// the same answer for every double, quicker for most.
bool LoopUnits(double degrees, std::int64_t& units, bool& floored);

// The width of the fixed-width code column of a scale and standard: the
// longest code of that scale ("J-50-144-(64)-d" at the old 1:5000: 15); 0 for a
// scale the standard does not have.
std::size_t CodeWidth(std::int32_t scale, frame::Standard standard);
// The longest code of any scale of either standard.
inline constexpr std::size_t kAnyCodeWidth = 15;

// Elements that the loops visit between two calls of keep_going.
inline constexpr std::size_t kChunk = 1 << 16;

// The element types of numeric inputs.
enum class NumberType : std::uint8_t { kFloat64, kFloat32, kInt8, kInt16, kInt32, kInt64, kUInt8, kUInt16, kUInt32, kUInt64 };

// An input over the loop's shape (the broadcast shape of all inputs): its
// first element and its step in bytes along each dimension.
struct StridedInput {
  const char* data = nullptr;
  std::vector<std::ptrdiff_t> strides;
};
struct NumberInput : StridedInput {
  NumberType type = NumberType::kFloat64;
};
// Codes in slots of `width` bytes, or of `width` UCS-4 code points (numpy's
// "S" and "U" arrays, the latter in this machine's byte order); trailing
// NULs are not part of a code.
struct CodeInput : StridedInput {
  std::size_t width = 0;
  bool ucs4 = false;
};

// Where codes are written: contiguous slots of `width` bytes or UCS-4 code
// points, NUL-padded; all NUL for a refused element.
struct CodeOutput {
  void* data = nullptr;
  std::size_t width = 0;
  bool ucs4 = false;
};

using KeepGoing = std::function<bool()>;

// codes(): the code of each point of `shape`, or a refused element (an empty
// slot, refused[i] set; `refused` is contiguous) where a mask input (numpy
// bools; data nullptr for none) is set, the point is not a number or outside
// the series. False when keep_going stopped the loop.
bool EncodeColumns(std::int32_t scale, frame::Standard standard, std::span<const std::ptrdiff_t> shape,
                   const NumberInput& lon, const NumberInput& lat, const StridedInput& lon_mask,
                   const StridedInput& lat_mask, const CodeOutput& out, bool* refused, const KeepGoing& keep_going);

// bounds(): the edges in degrees (units / 28800, the nearest double) of each
// code; NaN edges and refused[i] for a code the toolkit refuses (or a code
// point beyond one byte) or where the mask is set. Outputs contiguous.
struct EdgeColumns {
  double* west;
  double* east;
  double* south;
  double* north;
};
bool DecodeColumns(std::span<const std::ptrdiff_t> shape, const CodeInput& codes, const StridedInput& mask,
                   EdgeColumns out, bool* refused, const KeepGoing& keep_going);

// parents(), convert(), neighbours(): for each code, the codes `per_code`
// results (1, or 8 for neighbours) written one after the other; an empty
// slot and refused set for a refused code, a masked one, or where the
// result does not exist.
enum class Relation { kParent, kConvert, kNeighbours };
bool RelateColumns(Relation relation, std::int32_t parent_scale, std::span<const std::ptrdiff_t> shape,
                   const CodeInput& codes, const StridedInput& mask, const CodeOutput& out, bool* refused,
                   const KeepGoing& keep_going);

// plane_codes(): the number of the plane sheet that holds each point (x
// north, y east, metres read by frame::MetresToMillimetres), in the
// numberer's scheme, or a refused element where a mask input is set, a
// value is not a number or beyond the plane domain, or the scheme cannot
// name the sheet (outside the area). False when keep_going stopped it.
bool EncodePlaneColumns(const frame::PlaneNumberer& numberer, std::span<const std::ptrdiff_t> shape,
                        const NumberInput& x, const NumberInput& y, const StridedInput& x_mask,
                        const StridedInput& y_mask, const CodeOutput& out, bool* refused,
                        const KeepGoing& keep_going);
// The width of plane_codes()'s column: the longest number the numberer
// writes for any point of the domain (at least 1).
std::size_t PlaneNumberWidth(const frame::PlaneNumberer& numberer);

// The plain loops over contiguous float64 degrees and codes (the benchmark
// and the tests call these): as EncodeColumns and DecodeColumns without the
// chunks. They return the number refused.
std::size_t EncodePoints(std::int32_t scale, frame::Standard standard, const double* lon, const double* lat,
                         std::size_t n, char* out, std::size_t width, bool* refused);
std::size_t EncodePointsUcs4(std::int32_t scale, frame::Standard standard, const double* lon, const double* lat,
                             std::size_t n, std::uint32_t* out, std::size_t width, bool* refused);
std::size_t DecodeBounds(const char* codes, std::size_t width, std::size_t n, EdgeColumns out, bool* refused);
std::size_t DecodeBoundsUcs4(const std::uint32_t* codes, std::size_t width, std::size_t n, EdgeColumns out,
                             bool* refused);

// Units to float degrees, the nearest double.
inline double UnitsToDegrees(std::int32_t units) { return units / static_cast<double>(frame::kUnitsPerDegree); }

}  // namespace velmorin_python
