// Exact integer division for the covers' run arithmetic (layers/cover.cpp,
// layers/plane_layer.cpp): coordinates are whole units or millimetres, and
// the crossings of a boundary's edges with grid lines are ratios of them.
// Internal to layers/.
#pragma once

#include <cstdint>

namespace layers {

using Wide = __int128;

// floor(a / b) and ceil(a / b) for b > 0; in 64 bits when both fit (a
// 128-bit division takes several times as long).
inline Wide FloorDiv(Wide a, Wide b) {
  if (a >= INT64_MIN && a <= INT64_MAX && b <= INT64_MAX) {
    const auto a64 = static_cast<std::int64_t>(a), b64 = static_cast<std::int64_t>(b);
    std::int64_t q = a64 / b64;
    if (a64 % b64 != 0 && a64 < 0) --q;
    return q;
  }
  Wide q = a / b;
  if (a % b != 0 && a < 0) --q;
  return q;
}
inline Wide CeilDiv(Wide a, Wide b) { return -FloorDiv(-a, b); }

}  // namespace layers
