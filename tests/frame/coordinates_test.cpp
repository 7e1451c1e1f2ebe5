// The coordinate rule: values within 1e-9 degree of a unit are that unit,
// others are floored; the series' four sides alike; boxes clipped or refused.
#include "frame/coordinates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "frame/sheet.h"

namespace {

using frame::DegreesToUnits;
using frame::SeriesBox;
using frame::SeriesBoxText;
using frame::SeriesPoint;
using frame::SeriesPointText;
using frame::TextToUnits;

// A unit is an eighth of a second, 8 * 3600 = 28800 to the degree, as the 1.0 / 28800 bounds and
// the d/m/s rows below rely on.
constexpr std::int64_t kDegree = frame::kUnitsPerDegree;

// A refused text is reported here but does not end the test. The caller then compares -7777, which
// no row expects, so a refusal cannot pass for a correct value. RefusedTexts checks that a refusal
// leaves the units as they were.
std::int64_t FromText(std::string_view text, bool* floored = nullptr) {
  std::int64_t units = -7777;
  std::string why;
  EXPECT_TRUE(TextToUnits(text, units, &why, floored)) << text << ": " << why;
  return units;
}

// Same contract as FromText, for the double overload. The pointer to the floored flag may be left
// null when a test does not look at it.
std::int64_t FromDouble(double value, bool* floored = nullptr) {
  std::int64_t units = -7777;
  EXPECT_TRUE(DegreesToUnits(value, units, floored)) << value;
  return units;
}

// The exact decimal expansion of a double (every double has one; 100
// decimals hold it whole for the magnitudes here).
std::string Exact(double value) {
  // A value near 200 needs a sign, three digits, the point and 100 decimals, 105 characters in
  // all, so 512 bytes leave ample room. snprintf would cut a longer text silently.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.100f", value);
  return buffer;
}

// Each case as a text and as the double nearest to it, and the units both
// must give.
TEST(CoordinateRule, TextsAndFloatsGiveTheSameUnits) {
  struct Case {
    std::string_view text;
    std::int64_t units;
    // True only if the value had to drop to the unit below it. Snapping to a unit within the
    // tolerance does not count, even when it moves the value down, as 40.0000000005 shows.
    bool floored;
  };
  // Worked example: 0.583333333 * 28800 = 16799.9999904, which is 3.3e-10 degree short of 16800
  // and therefore snaps up to it. By contrast -0.00001 is -0.288 unit, beyond the tolerance, and
  // flooring takes it to -1, not to 0.
  const Case cases[] = {
      {"116", 116 * kDegree, false},
      {"39.041666666666664", 39 * kDegree + 1200, false},  // 39 + 1/24, as Python writes it
      {"40.020833333333336", 40 * kDegree + 600, false},   // 40 + 1/48 as a double's text
      {"39.583333333", 39 * kDegree + 16800, false},        // nine decimals of an extent widget
      {"40.416666667", 40 * kDegree + 12000, false},
      {"39.999999998", 40 * kDegree - 1, true},             // 2e-9 below an edge: floored
      {"39.9999999999", 40 * kDegree, false},               // 1e-10 below: snapped
      {"40.0000000005", 40 * kDegree, false},               // 5e-10 above
      {"-0.0000000001", 0, false},                          // snapped to 0
      {"-0.000000002", -1, true},                           // west of 0
      {"-0.00001", -1, true},
      {"180.0000000001", 180 * kDegree, false},
      {"88.000000002", 88 * kDegree, true},
      {"180.00003", 180 * kDegree, true},
      {"0.0000347222", 1, false},                           // 0.99999936 unit: within 1e-9 degree of one
      {"0.00003472", 0, true},                              // 0.999936 unit: 2.2e-9 degree below one
      {"1.5e-05", 0, true},
      {"4E1", 40 * kDegree, false},
      {"4.0e+1", 40 * kDegree, false},
      {"-1", -kDegree, false},
      {"-0.5", -kDegree / 2, false},
      {"-0.50000000001", -kDegree / 2, false},
      {"-0.500000002", -kDegree / 2 - 1, true},
      {"0", 0, false},
      // On the tolerance's own bound: 1e-9 exactly is within it; the double
      // nearest 1e-9 is 6e-26 degree beyond it.
      {"-0.000000001", 0, false},
      {"-0.0000000010000000000000000623", -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    bool text_floored = false, double_floored = false;
    EXPECT_EQ(FromText(c.text, &text_floored), c.units);
    EXPECT_EQ(text_floored, c.floored);
    // The nearest double lies just beyond the tolerance and would give -1 with the flag set, so
    // this row holds for the text alone. The last row spells out that double's value and covers
    // the float side.
    if (c.text == "-0.000000001") continue;  // no double holds it
    const double value = std::strtod(std::string(c.text).c_str(), nullptr);
    EXPECT_EQ(FromDouble(value, &double_floored), c.units);
    EXPECT_EQ(double_floored, c.floored);
  }
  // Doubles just either side of the bounds, where one rounding would decide.
  for (const double bound : {1e-9, -1e-9, 40 - 1e-9, 40 + 1e-9, 1.0 / 28800 - 1e-9, 1.0 / 28800 + 1e-9}) {
    // Each bound is tried with the adjacent double below and above it. The text reader, given the
    // exact decimals, serves as the reference for the double reader.
    for (const double value : {std::nextafter(bound, -1e9), bound, std::nextafter(bound, 1e9)}) {
      bool text_floored = false, double_floored = false;
      // The two calls may run in either order within the macro, so each has its own flag, and the
      // flags are compared only in the next statement.
      EXPECT_EQ(FromDouble(value, &double_floored), FromText(Exact(value), &text_floored)) << Exact(value);
      EXPECT_EQ(double_floored, text_floored) << Exact(value);
    }
  }
}

// In d/m/s texts a second is 8 units and the tolerance of 1e-9 degree is 3.6e-6 second.
TEST(CoordinateRule, DmsTexts) {
  struct Case {
    std::string_view text;
    std::int64_t units;
  };
  // 11.25 seconds are 90 units, written as 11 * 8 + 2. A minus before zero degrees still applies
  // to the whole value: -0/0/1.5 is -12. 0.12499 second is 1e-5 below a unit and floors to 0,
  // while 0.1249999 is only 1e-7 below and snaps to 1.
  const Case cases[] = {
      {"119/27/11.25", ((119 * 60 + 27) * 60 + 11) * 8 + 2},
      {"116/0/0", 116 * kDegree},
      {"115/59/59.9999999", 116 * kDegree},       // 1e-7 second is within 3.6e-6
      {"115/59/59.99999", 116 * kDegree - 1},      // 1e-5 second is not
      {"-0/0/1.5", -12},
      {"-0/0/0.0000001", 0},
      {"-0/0/0.00001", -1},
      {"0/0/0.12499", 0},
      {"0/0/0.1249999", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(FromText(c.text), c.units) << c.text;
}

// A number needs digits on both sides of its point and after its exponent mark, and no spaces
// around it. A d/m/s text needs all three parts, with minutes and seconds below 60: 1/60/0 is
// refused, not carried over to 2 degrees.
TEST(CoordinateRule, RefusedTexts) {
  const std::string_view texts[] = {"", "-", "+", ".5", "5.", "1e", "1e+", "12a", "1 ", " 1",
                                    "1/60/0", "1/0/60", "1/0", "1/0/", "1/0/0.", "nan", "inf", "1,5"};
  for (const std::string_view text : texts) {
    // Starts at a value that can be recognised afterwards, so that a reader writing a partial
    // result before refusing is caught.
    std::int64_t units = 5;
    std::string why;
    EXPECT_FALSE(TextToUnits(text, units, &why)) << text;
    EXPECT_EQ(units, 5) << text;
    EXPECT_FALSE(why.empty()) << text;
  }
  std::string why;
  std::int64_t units = 0;
  // The explicit length of 5 covers the digit, the escape byte and the three characters after it.
  // The text is refused, and its reason must not carry the raw byte to a terminal.
  EXPECT_FALSE(TextToUnits(std::string_view("1\x1b[2J", 5), units, &why));
  EXPECT_EQ(why.find('\x1b'), std::string::npos) << why;  // control bytes are escaped
}

TEST(CoordinateRule, HugeAndTinyValuesNeitherOverflowNorWrap) {
  // Values too large to convert are held at this bound. 1e15 degrees would be 2.88e19 units, more
  // than the 9.2e18 a signed 64-bit integer can hold.
  const std::int64_t far = frame::kSaturationDegrees * kDegree;
  EXPECT_EQ(FromDouble(1e308), far);
  EXPECT_EQ(FromDouble(-1e308), -far);
  EXPECT_EQ(FromDouble(1e15), far);
  EXPECT_EQ(FromDouble(5e-324), 0);
  EXPECT_EQ(FromDouble(-5e-324), 0);
  EXPECT_EQ(FromText("1e308"), far);
  // The exponent itself does not fit 32 bits, so it must be bounded while it is read. The same
  // holds for the negative one below, whose value falls to 0.
  EXPECT_EQ(FromText("1e999999999999"), far);
  EXPECT_EQ(FromText("99999999999999999999999"), far);
  EXPECT_EQ(FromText("-99999999999999999999999/0/0"), -far);
  EXPECT_EQ(FromText("1e-999999999999"), 0);
  // Smaller than any double, and negative. It lies within the tolerance of 0, so it must not floor
  // to -1.
  EXPECT_EQ(FromText("-1e-400"), 0);
  std::int64_t units = 0;
  // Only finite values saturate. Infinities are refused like NaN, although 1e308 is accepted.
  EXPECT_FALSE(DegreesToUnits(std::numeric_limits<double>::quiet_NaN(), units));
  EXPECT_FALSE(DegreesToUnits(std::numeric_limits<double>::infinity(), units));
  EXPECT_FALSE(DegreesToUnits(-std::numeric_limits<double>::infinity(), units));
}

// A double's units equal its exact decimal expansion's.
TEST(CoordinateRule, FloatsReadAsTheirExactValue) {
  // A fixed seed makes a failure repeatable with the same standard library.
  std::mt19937_64 random(18);
  std::uniform_real_distribution<double> anywhere(-200.0, 200.0);
  std::uniform_int_distribution<std::int64_t> unit(-200 * kDegree, 200 * kDegree);
  // Three times the tolerance on each side, so the values near a unit fall both inside and outside
  // the snapping range.
  std::uniform_real_distribution<double> offset(-3e-9, 3e-9);
  for (int i = 0; i < 20000; ++i) {
    // Half anywhere, half near a unit, where the tolerance decides.
    const double value = i % 2 == 0 ? anywhere(random)
                                    : static_cast<double>(unit(random)) / kDegree + offset(random);
    bool text_floored = false, double_floored = false;
    const std::string exact = Exact(value);
    ASSERT_EQ(FromDouble(value, &double_floored), FromText(exact, &text_floored)) << exact;
    ASSERT_EQ(double_floored, text_floored) << exact;
  }
}

TEST(SeriesPoint, FourSidesAlike) {
  struct Case {
    std::string_view lon, lat;
    bool inside;
    std::string_view reason;  // a part of the reason
  };
  const Case cases[] = {
      {"116", "40", true, ""},
      {"0", "0", true, ""},
      {"180", "88", true, ""},
      {"-0.0000000001", "-0.0000000001", true, ""},
      {"180.0000000001", "88.0000000001", true, ""},
      {"-0.00001", "40", false, "longitude -0.00001 is west of the series"},
      {"-0.000000002", "40", false, "west"},
      {"180.00003", "40", false, "longitude 180.00003 is east of the series"},
      {"180.000000002", "40", false, "east"},
      {"116", "-0.000000002", false, "latitude -0.000000002 is south of the series"},
      {"116", "88.000000002", false, "latitude 88.000000002 is north of the series"},
      {"1e308", "40", false, "east"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lon) + " " + std::string(c.lat));
    std::string why;
    const auto text_point = SeriesPointText(c.lon, c.lat, &why);
    EXPECT_EQ(text_point.has_value(), c.inside);
    // Rows inside the series have an empty reason, which find matches in any text, so this checks
    // the refused rows only.
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    const double lon = std::strtod(std::string(c.lon).c_str(), nullptr);
    const double lat = std::strtod(std::string(c.lat).c_str(), nullptr);
    const auto double_point = SeriesPoint(lon, lat, &why);
    EXPECT_EQ(double_point.has_value(), c.inside);
    // The expectations above do not stop the test, so both results are checked before they are
    // dereferenced.
    if (text_point && double_point) {
      EXPECT_EQ(*text_point, *double_point);
    }
  }
  std::string why;
  EXPECT_FALSE(SeriesPoint(std::nan(""), 40.0, &why));
  EXPECT_EQ(why, "a coordinate is not a finite number");
  EXPECT_FALSE(SeriesPointText("116", "40x", &why));
  // rfind from position 0 can match only at the start, so this asks that the reason begin with the
  // axis and the quoted text.
  EXPECT_EQ(why.rfind("latitude \"40x\"", 0), 0u) << why;
  // Units read elsewhere: on the edges inside, floored onto them outside.
  EXPECT_TRUE(SeriesPoint(frame::kSeriesEast, frame::kSeriesNorth));
  EXPECT_FALSE(SeriesPoint(frame::kSeriesEast, 0, nullptr, true, false));
  EXPECT_FALSE(SeriesPoint(0, frame::kSeriesNorth, nullptr, false, true));
  // West and south need no flag, since anything beyond them is already negative after flooring.
  EXPECT_FALSE(SeriesPoint(-1, 0));
}

TEST(SeriesBox, ClippedOrRefusedOnEverySide) {
  struct Case {
    std::string_view west, east, south, north;
    bool inside;
    frame::UnitBox box;
  };
  const std::int32_t e = frame::kSeriesEast, n = frame::kSeriesNorth;
  const std::int32_t d = static_cast<std::int32_t>(kDegree);
  // A box that extends beyond a side must also reach inside it; sharing only the edge is refused.
  // A box lying wholly on the edge is accepted, as 180/180 and 88/88 show. 180.0000001 floors to
  // the same unit as 180, so the flags alone tell the two situations apart.
  const Case cases[] = {
      {"116", "117", "39", "40", true, {116 * d, 117 * d, 39 * d, 40 * d}},
      {"117", "116", "40", "39", true, {116 * d, 117 * d, 39 * d, 40 * d}},  // pairs in either order
      {"-10", "-5", "40", "41", false, {}},
      {"-10", "0", "40", "41", false, {}},                                     // touches 0 from the west
      {"-10", "1", "40", "41", true, {0, d, 40 * d, 41 * d}},
      {"180", "181", "0", "1", false, {}},
      {"180.00003", "180.00004", "0", "1", false, {}},
      {"179", "181", "0", "1", true, {179 * d, e, 0, d}},
      {"170", "175", "88", "89", false, {}},
      {"170", "175", "88.000000002", "88.000000003", false, {}},
      {"170", "175", "88", "88.0000001", false, {}},                           // only the edge, and beyond it
      {"170", "175", "88.0000001", "88", false, {}},
      {"180.0000001", "180", "40", "41", false, {}},
      {"180", "180.0000001", "40", "41", false, {}},
      {"179", "180.0000001", "40", "41", true, {179 * d, e, 40 * d, 41 * d}},
      {"170", "175", "87", "89", true, {170 * d, 175 * d, 87 * d, n}},
      {"116", "117", "-5", "-1", false, {}},
      {"116", "117", "-5", "0", false, {}},
      {"116", "117", "-5", "0.5", true, {116 * d, 117 * d, 0, d / 2}},
      {"180", "180", "88", "88", true, {e, e, n, n}},                          // a point on the corner
      {"0", "0", "0", "0", true, {0, 0, 0, 0}},
      {"-1e308", "1e308", "-1e308", "1e308", true, {0, e, 0, n}},
      {"116.093750000", "117.312500000", "39.583333333", "40.416666667", true,
       {116 * d + 2700, 117 * d + 9000, 39 * d + 16800, 40 * d + 12000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.west) + " " + std::string(c.east) + " " + std::string(c.south) + " " +
                 std::string(c.north));
    std::string why;
    const auto box = SeriesBoxText(c.west, c.east, c.south, c.north, &why);
    ASSERT_EQ(box.has_value(), c.inside) << why;
    if (box) {
      EXPECT_EQ(*box, c.box);
    } else {
      EXPECT_NE(why.find("lies"), std::string::npos) << why;
    }
    // strtod needs a terminated string, which a string_view does not promise, hence the copy.
    const auto number = [](std::string_view t) { return std::strtod(std::string(t).c_str(), nullptr); };
    const auto double_box = SeriesBox(number(c.west), number(c.east), number(c.south), number(c.north));
    ASSERT_EQ(double_box.has_value(), c.inside);
    if (double_box) {
      EXPECT_EQ(*double_box, c.box);
    }
  }
  std::string why;
  EXPECT_FALSE(SeriesBoxText("1", "2", "x", "4", &why));
  EXPECT_EQ(why.rfind("south side", 0), 0u) << why;
  // The reason stored here is checked by the last line of the test. The calls in between pass no
  // string, and giving them this one could overwrite it.
  EXPECT_FALSE(SeriesBox(1.0, std::nan(""), 3.0, 4.0, &why));
  // Units read elsewhere, with their flags.
  EXPECT_TRUE(SeriesBox(0, e, 0, n));
  // North was floored onto the edge and south is exactly on it, the unit form of the row 88 to
  // 88.0000001. The next call does the same for the east edge, with the outer value given as west.
  EXPECT_FALSE(SeriesBox(std::int64_t{0}, std::int64_t{0}, std::int64_t{n}, std::int64_t{n}, nullptr, false, false,
                         false, true));
  EXPECT_FALSE(SeriesBox(std::int64_t{e}, std::int64_t{e}, std::int64_t{0}, std::int64_t{1}, nullptr, true, false,
                         false, false));
  EXPECT_EQ(why, "a coordinate is not a finite number");
}

// The points of a sheet's south-west corner and the middles of its west and
// south edges, moved by 1e-10 degree either way, fall in the sheet itself.
TEST(SeriesPoint, SheetCornersMovedByLessThanTheToleranceStayInTheirSheet) {
  std::mt19937 random(25);
  for (const frame::Standard standard : {frame::Standard::New, frame::Standard::Old}) {
    for (const std::int32_t scale : frame::SheetScales(standard)) {
      std::int32_t width = 0, height = 0;
      // Must stop the test on failure: both sizes start at 0 and are divisors just below.
      ASSERT_TRUE(frame::SheetSize(scale, width, height));
      // Columns count from 0, so the last is one less than their number. At 1:1,000,000 a sheet is
      // 6 degrees wide, which gives columns 0 to 29.
      std::uniform_int_distribution<std::int32_t> column(0, frame::kSeriesEast / width - 1);
      std::uniform_int_distribution<std::int32_t> row(0, frame::kSeriesNorth / height - 1);
      for (int i = 0; i < 300; ++i) {
        // Braces evaluate their elements from left to right, so column is drawn before row and the
        // sequence stays the same between compilers' argument orders.
        const frame::Sheet sheet{standard, scale, column(random), row(random)};
        const double west = static_cast<double>(sheet.West()) / kDegree;
        const double south = static_cast<double>(sheet.South()) / kDegree;
        const double middle_x = (sheet.West() + width / 2.0) / kDegree;
        const double middle_y = (sheet.South() + height / 2.0) / kDegree;
        // These points lie on the west or south edge, which belongs to the sheet. The north and
        // east edges belong to its neighbours and are left out.
        const std::pair<double, double> points[] = {{west, south}, {west, middle_y}, {middle_x, south}};
        for (const auto& [x, y] : points) {
          for (const double dx : {-1e-10, 1e-10}) {
            for (const double dy : {-1e-10, 1e-10}) {
              // Without snapping, a point moved down by 1e-10 would floor to the unit before the
              // edge and be found in the neighbouring sheet. The rounding of the divisions above,
              // about 3e-14 degree at most, is far too small to use up the tolerance.
              const auto point = SeriesPoint(x + dx, y + dy);
              if (!point) {
                // Only the series' own west and south edges move out.
                EXPECT_TRUE(x + dx < 0 || y + dy < 0);
                continue;
              }
              const auto found = frame::SheetAt(scale, standard, point->longitude, point->latitude);
              ASSERT_TRUE(found);
              EXPECT_EQ(*found, sheet) << frame::SheetCode(sheet) << " " << x + dx << " " << y + dy;
            }
          }
        }
      }
    }
  }
}

}  // namespace
