// The float degrees conversion of the Python module: exact truncation to
// eighths of a second, agreeing with the window's whole seconds.
#include "python/sheet_arrays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "frame/angles.h"

namespace {

using velmorin_python::DegreesToUnits;

// Degrees worth testing: random ones, and the floats at and either side of
// unit and whole-second boundaries.
std::vector<double> Angles() {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> any(-360.0, 360.0);
  std::uniform_int_distribution<std::int32_t> unit(-360 * 28800, 360 * 28800);
  std::vector<double> out;
  for (int i = 0; i < 100000; ++i) {
    out.push_back(any(rng));
    // a unit, or a whole second
    const double boundary = i % 2 == 0 ? unit(rng) / 28800.0 : (unit(rng) / 8) / 3600.0;
    out.push_back(boundary);
    out.push_back(std::nextafter(boundary, -1000.0));
    out.push_back(std::nextafter(boundary, 1000.0));
  }
  for (const double d : {0.0, -0.0, 0.3, 39.3, -0.0001, -0.00001, 360.0, -360.0, 5e-324, -5e-324, 1e-300,
                         114.5625, 119.4532, 49.43213}) {
    out.push_back(d);
  }
  return out;
}

// The product of a double and 28800 needs at most 53 + 8 bits, which the
// x87 extended format's 64-bit significand holds exactly.
static_assert(std::numeric_limits<long double>::digits >= 61);

TEST(DegreesToUnits, IsTheExactProductTruncated) {
  for (const double d : Angles()) {
    std::int32_t units = 0;
    ASSERT_TRUE(DegreesToUnits(d, units)) << d;
    const long double exact = static_cast<long double>(d) * 28800.0L;
    EXPECT_EQ(units, static_cast<std::int32_t>(std::trunc(exact))) << d;
  }
}

TEST(DegreesToUnits, GivesTheWindowsSecondsTimesEight) {
  for (const double d : Angles()) {
    std::int32_t units = 0;
    ASSERT_TRUE(DegreesToUnits(d, units));
    // Integer division truncates toward zero, as the window's seconds do.
    EXPECT_EQ(units / 8, frame::DegreesToSeconds(d)) << d;
  }
}

TEST(DegreesToUnits, KnownValuesAndRefusals) {
  struct Case {
    double degrees;
    std::int32_t units;
  };
  const Case kCases[] = {
      {0.3, 8639},            // the float lies below 0.3
      {0.25, 7200},           // exact
      {-0.0001, -2},          // -2.88 toward zero
      {-0.00001, 0},          // -0.288 toward zero
      {360.0, 10368000},      // the largest accepted
      {-360.0, -10368000},
      {114.5625, 3299400},
      {5e-324, 0},
  };
  for (const Case& c : kCases) {
    std::int32_t units = 12345;
    ASSERT_TRUE(DegreesToUnits(c.degrees, units)) << c.degrees;
    EXPECT_EQ(units, c.units) << c.degrees;
  }
  for (const double d : {std::nan(""), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(), std::nextafter(360.0, 400.0), -1e300}) {
    std::int32_t units = 0;
    EXPECT_FALSE(DegreesToUnits(d, units)) << d;
  }
}

}  // namespace
