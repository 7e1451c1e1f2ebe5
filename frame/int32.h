// Signed 32-bit arithmetic with wrap-around, as the frame arithmetic defines
// it, written so that it is defined behaviour in C++: every operation is done
// in 64 bits (or unsigned) and brought back modulo 2^32 (a conversion that
// C++20 defines). Division truncates toward zero and the remainder takes the
// sign of the dividend, as C++'s / and % do; the one quotient that leaves the
// range, INT32_MIN / -1, wraps to INT32_MIN with remainder 0.
#pragma once

#include <cstdint>

namespace frame::i32 {

constexpr std::int32_t Wrap(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}
constexpr std::int32_t Add(std::int32_t a, std::int32_t b) { return Wrap(std::int64_t{a} + b); }
constexpr std::int32_t Sub(std::int32_t a, std::int32_t b) { return Wrap(std::int64_t{a} - b); }
constexpr std::int32_t Mul(std::int32_t a, std::int32_t b) { return Wrap(std::int64_t{a} * b); }
// Truncating division; b is never 0 in the frame arithmetic (all divisors are
// frame sizes or grid constants).
// The 32-bit operators are used except for b == -1, whose one overflowing
// case they would leave undefined (and 32-bit division is the fast one).
constexpr std::int32_t Div(std::int32_t a, std::int32_t b) { return b == -1 ? Wrap(-std::int64_t{a}) : a / b; }
constexpr std::int32_t Rem(std::int32_t a, std::int32_t b) { return b == -1 ? 0 : a % b; }

}  // namespace frame::i32
