// The Python module's number crunching, with no Python object in sight: the
// float degrees to units conversion, and the loops of codes() and bounds()
// over plain buffers. The module releases the GIL around every loop here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/sheet.h"

namespace velmorin_python {

// Degrees as a binary double to units (1/8"), truncated toward zero, with one
// rule for the floats that stand for a unit: a double that is the nearest
// double of a whole number of units (the float that 114.5625, 40 + 1/48 or
// 0.3 give) is that number; any other double is its own exact value times
// 28800, truncated toward zero, never rounded. So a point on a sheet edge,
// given as the edge's nearest float (as Sheet.south gives it), is on the edge
// even where that float lies below it (1/3 degree), and the rule is the one
// the layers use: a sheet holds x when west <= x < east, its edges being the
// nearest doubles of its exact edges. It departs from the window's truncation
// of the double (the double times 3600 in a 64-bit significand, truncated)
// only for these floats: 0.3 is 1080" here, 1079" in the window; every other
// double's units divided by 8 are the window's seconds. -0.00001 gives 0.
// False for NaN, an infinity or a value beyond +-360 degrees (the toolkit's
// limit for angle texts).
bool DegreesToUnits(double degrees, std::int32_t& units);

// The width of the fixed-width code column of a scale and standard: the
// longest code of that scale ("J-50-144-(64)-d" at the old 1:5000: 15); 0 for a
// scale the standard does not have.
std::size_t CodeWidth(std::int32_t scale, frame::Standard standard);

// codes(): for each of the n points, the code of the sheet that holds it,
// written into its slot of `width` bytes (CodeWidth to 16) and padded with NUL
// bytes; a refused point (not a number, outside the series, or a scale the
// standard does not have) leaves an all-NUL slot and sets refused[i]. Returns
// the number refused. The UCS-4 form writes each byte as a 32-bit code point,
// as numpy's "U" arrays hold them.
std::size_t EncodePoints(std::int32_t scale, frame::Standard standard, const double* lon, const double* lat,
                         std::size_t n, char* out, std::size_t width, bool* refused);
std::size_t EncodePointsUcs4(std::int32_t scale, frame::Standard standard, const double* lon, const double* lat,
                             std::size_t n, std::uint32_t* out, std::size_t width, bool* refused);

// bounds(): the edges in degrees (units / 28800, the nearest double) of each
// of the n codes held in slots of `width` bytes or code points, trailing NULs
// not part of the code (numpy's rule). A code the toolkit refuses, or a code
// point beyond one byte, gives NaN edges and sets refused[i]. Returns the
// number refused.
struct EdgeColumns {
  double* west;
  double* east;
  double* south;
  double* north;
};
std::size_t DecodeBounds(const char* codes, std::size_t width, std::size_t n, EdgeColumns out, bool* refused);
std::size_t DecodeBoundsUcs4(const std::uint32_t* codes, std::size_t width, std::size_t n, EdgeColumns out,
                             bool* refused);

// Units to float degrees, the nearest double.
inline double UnitsToDegrees(std::int32_t units) { return units / static_cast<double>(frame::kUnitsPerDegree); }

}  // namespace velmorin_python
