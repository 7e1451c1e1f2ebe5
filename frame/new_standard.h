// New-standard frame codes: row letter, zone number, scale letter, three-digit
// row (counted from the north) and column (from the west), "K49H192097".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/angles.h"

namespace frame {

// Code of the frame of `scale` that holds the point (longitude, latitude) in
// seconds; the empty text for a scale that is not one of the eight. Every
// pair of coordinates gives a code; negative ones go through truncating
// division ("A30D012-003").
std::string NewFrameCode(std::int32_t scale, std::int32_t longitude, std::int32_t latitude);
// The same for a point in tenths of a second: NewFrameCode(s, x, y) equals
// NewFrameCodeTenths(s, 10 * x, 10 * y).
std::string NewFrameCodeTenths(std::int32_t scale, std::int32_t longitude, std::int32_t latitude);

// The longest code the encoders can give.
inline constexpr std::size_t kMaxNewCodeLength = 40;
// The encoders writing to `out` (room for kMaxNewCodeLength bytes); returns the
// end of what was written. No allocation.
char* WriteNewFrameCode(char* out, std::int32_t scale, std::int32_t longitude, std::int32_t latitude);
char* WriteNewFrameCodeTenths(char* out, std::int32_t scale, std::int32_t longitude, std::int32_t latitude);

// Decodes any text: fewer than 9 bytes give {1, 0, 0, 0, 0}; otherwise the
// first five tokens (a letter each, or up to three digits each) are row
// letter, zone, scale letter, row and column, a missing one counting 0. A
// third token other than "A".."H" means 1:1,000,000. Edges in seconds, for
// Scale 5000 in tenths. No case folding. Never fails, never allocates.
//   "K49H192097" -> {5000, 3996000, 3997125, 1440000, 1440750}
//   "J-50-D-2-1" -> as "J50D002001";  "J50A0010" -> {1, 0, 0, 0, 0}
FrameRange ParseNewFrameCode(std::string_view code);

}  // namespace frame
