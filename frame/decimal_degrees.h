// The quick reading of the most common angle texts, decimal degrees, for
// loops that find the fields of their records themselves (velmorin-cli's
// code over millions of lines). Inline, as it runs twice per record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/sheet.h"  // kUnitsPerDegree

namespace frame {

namespace detail {

// 10^(16-n): n decimals widened to 16.
inline constexpr std::uint64_t kWidenDecimals[17] = {
    10'000'000'000'000'000, 1'000'000'000'000'000, 100'000'000'000'000, 10'000'000'000'000,
    1'000'000'000'000,      100'000'000'000,       10'000'000'000,      1'000'000'000,
    100'000'000,            10'000'000,            1'000'000,           100'000,
    10'000,                 1'000,                 100,                 10,
    1};

}  // namespace detail

// At [p, end): decimal degrees with an optional sign, one to three digits
// and, after a ".", one to 16 decimals, at most 360. Returns where the angle
// ends, with its value in `units`, or nullptr when the bytes at p are not
// such an angle or it goes on with a digit. When the field ends where the
// returned pointer points, ParseAngleUnits reads it to the same value; for
// any other field (d/m/s, more digits, another byte after the angle) the
// caller asks ParseAngleUnits, which also gives the reasons.
//
// The decimals f (n of them) are widened to 16 digits, g = f x 10^(16-n) <
// 10^16, which are g / 10^16 degrees, g x 28800 / 10^16 units = g x 288 /
// 10^14 units: below 10^16 x 288 < 2^64, so one exact division by a constant
// (a multiplication) truncates as ParseAngleUnits's long arithmetic does.
[[gnu::always_inline]] inline const char* ReadDecimalDegrees(const char* p, const char* end, std::int32_t& units) {
  static_assert(kUnitsPerDegree == 28800);
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) {
    negative = *p == '-';
    ++p;
  }
  const auto digit = [](char c) { return static_cast<std::uint32_t>(static_cast<unsigned char>(c)) - '0'; };
  if (p == end || digit(*p) > 9) return nullptr;
  std::uint32_t degrees = digit(*p++);
  for (int k = 0; k < 2 && p < end && digit(*p) <= 9; ++k) degrees = degrees * 10 + digit(*p++);
  if (p < end && digit(*p) <= 9) return nullptr;
  std::uint64_t f = 0;  // the decimals
  std::size_t n = 0;    // how many
  if (p < end && *p == '.') {
    const char* const begin = ++p;
    const char* const stop = end - begin > 16 ? begin + 16 : end;
    while (p < stop && digit(*p) <= 9) f = f * 10 + digit(*p++);
    n = static_cast<std::size_t>(p - begin);
    if (n == 0 || (p < end && digit(*p) <= 9)) return nullptr;
  }
  if (degrees > 360 || (degrees == 360 && f != 0)) return nullptr;
  const auto fraction = static_cast<std::uint32_t>(f * detail::kWidenDecimals[n] * 288 / 100'000'000'000'000);
  const auto value = static_cast<std::int32_t>(degrees * 28800u + fraction);
  units = negative ? -value : value;
  return p;
}

// The same angles read by the coordinate rule (frame/coordinates.h): units =
// floor(28800 x (degrees + 1e-9)), exact. Only angles without a "-" (the
// series lies east and north of 0): for a "-" it returns nullptr, and the
// caller reads the field with TextToUnits, which also knows that -1e-10 is 0.
// `floored` tells, as TextToUnits's flag does, whether the value lies more
// than the tolerance above `units` (180.00003 floors to 180 degrees but lies
// east of the series).
//
// With the 16-digit decimals g as above, 1e-9 degree is 10^7 of g, so
// 28800 x (degrees + 1e-9) = 28800 x degrees + (g + 10^7) x 288 / 10^14, and
// (g + 10^7) x 288 < 2^64: one exact division again. Its remainder r (in
// 10^-14 units) gives the flag: the value lies 28800 x 1e-9 = 2.88e9 / 10^14
// units below the rule's product, so it lies more than the tolerance above
// the floor when r > 2 x 2.88e9.
[[gnu::always_inline]] inline const char* ReadSeriesDegrees(const char* p, const char* end, std::int32_t& units,
                                                             bool& floored) {
  static_assert(kUnitsPerDegree == 28800);
  if (p < end && *p == '+') ++p;
  const auto digit = [](char c) { return static_cast<std::uint32_t>(static_cast<unsigned char>(c)) - '0'; };
  if (p == end || digit(*p) > 9) return nullptr;
  std::uint32_t degrees = digit(*p++);
  for (int k = 0; k < 2 && p < end && digit(*p) <= 9; ++k) degrees = degrees * 10 + digit(*p++);
  if (p < end && digit(*p) <= 9) return nullptr;
  std::uint64_t f = 0;
  std::size_t n = 0;
  if (p < end && *p == '.') {
    const char* const begin = ++p;
    const char* const stop = end - begin > 16 ? begin + 16 : end;
    while (p < stop && digit(*p) <= 9) f = f * 10 + digit(*p++);
    n = static_cast<std::size_t>(p - begin);
    if (n == 0 || (p < end && digit(*p) <= 9)) return nullptr;
  }
  if (degrees > 360 || (degrees == 360 && f != 0)) return nullptr;
  constexpr std::uint64_t kUnit = 100'000'000'000'000;  // 10^14
  const std::uint64_t scaled = (f * detail::kWidenDecimals[n] + 10'000'000) * 288;
  const std::uint64_t whole = scaled / kUnit;
  floored = scaled - whole * kUnit > 5'760'000'000;
  units = static_cast<std::int32_t>(degrees * 28800u + static_cast<std::uint32_t>(whole));
  return p;
}

}  // namespace frame
