// Old-standard frame codes: a 1:1,000,000 frame "J-50" with each smaller frame
// hung off it by hyphens: "J-50-A", "J-50-(1)", "J-50-1", "J-50-1-A",
// "J-50-1-A-1", "J-50-1-(1)". There is no old-standard 1:5000 frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/angles.h"

namespace frame {

// Code of the frame of `scale` that holds the point, in seconds; the empty
// text for a scale that is not one of the seven.
std::string OldFrameCode(std::int32_t scale, std::int32_t longitude, std::int32_t latitude);

// The longest code the encoder can give.
inline constexpr std::size_t kMaxOldCodeLength = 64;
// The encoder writing to `out` (room for kMaxOldCodeLength bytes); returns the
// end of what was written. No allocation.
char* WriteOldFrameCode(char* out, std::int32_t scale, std::int32_t longitude, std::int32_t latitude);

// Decodes any text: "" gives {1, 0, 0, 0, 0}; every other text gives one of the
// seven scales, decided by the last token that sets it, and the edges (in
// seconds) that the grid formulas give for tokens T0..T4, where a token's
// index is the number of "-" before it. Digit runs keep their first ten
// digits (a value beyond 32 bits wraps modulo 2^32); letters keep their
// character code, no case folding. Sums and products wrap modulo 2^32.
//   "J-50-24-(1)" -> {10000, 430200, 430425, 142650, 142800}
//   " J - 50 - 1 " -> as "J-50-1";  "J-50-1(2)" -> as "J-50-(2)"
// Never fails, never allocates.
FrameRange ParseOldFrameCode(std::string_view code);

}  // namespace frame
