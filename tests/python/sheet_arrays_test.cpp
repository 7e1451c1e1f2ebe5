// The float degrees conversion of the Python module: exact truncation to
// eighths of a second, a unit's nearest double taken as the unit, and the
// window's whole seconds for every other double.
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

// The unit the rule gives: the exact product truncated toward zero, or the
// unit beyond it when `d` is that unit's nearest double.
// Whether d is the nearest double of `beyond` units is decided in long
// double, where |d| x 28800 and its distance to the unit are exact: that
// distance must be below half the gap to the next double on the unit's side
// (no unit lies halfway between two doubles: such a point is a binary
// fraction, which a unit beyond an exact product is not).
std::int32_t Expected(double d, bool& snapped) {
  const double a = std::fabs(d);
  const long double exact = static_cast<long double>(a) * 28800.0L;
  const auto truncated = static_cast<std::int32_t>(std::trunc(exact));
  const std::int32_t beyond = truncated + 1;
  const long double gap = std::nextafter(a, 1000.0) - a;  // the unit lies above a
  snapped = static_cast<long double>(beyond) - exact < gap * 28800.0L / 2;
  const std::int32_t units = snapped ? beyond : truncated;
  return d < 0 ? -units : units;
}

TEST(DegreesToUnits, IsTheExactProductTruncatedOrTheUnitItStandsFor) {
  int snaps = 0;
  for (const double d : Angles()) {
    std::int32_t units = 0;
    ASSERT_TRUE(DegreesToUnits(d, units)) << d;
    bool snapped = false;
    EXPECT_EQ(units, Expected(d, snapped)) << d;
    snaps += snapped;
  }
  EXPECT_GT(snaps, 10000);  // the boundaries' floats below their unit
}

TEST(DegreesToUnits, GivesTheWindowsSecondsTimesEight) {
  for (const double d : Angles()) {
    std::int32_t units = 0;
    ASSERT_TRUE(DegreesToUnits(d, units));
    bool snapped = false;
    Expected(d, snapped);
    // Integer division truncates toward zero, as the window's seconds do. A
    // float that stands for a whole second and lies below it is that second
    // here, one less in the window.
    if (snapped && units % 8 == 0) {
      EXPECT_EQ(units / 8, frame::DegreesToSeconds(d) + (d < 0 ? -1 : 1)) << d;
    } else {
      EXPECT_EQ(units / 8, frame::DegreesToSeconds(d)) << d;
    }
  }
}

TEST(DegreesToUnits, KnownValuesAndRefusals) {
  struct Case {
    double degrees;
    std::int32_t units;
  };
  const Case kCases[] = {
      {0.3, 8640},            // the float lies below 0.3 but stands for it
      {std::nextafter(0.3, 0.0), 8639},
      {1.0 / 3.0, 9600},      // 20', below 1/3 by a little
      {-1.0 / 3.0, -9600},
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
