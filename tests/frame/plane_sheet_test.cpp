// The plane sheet toolkit: the coordinate rule in metres, the textbook
// numbers, every scale's edges and corners, the basic, running and
// row-column schemes, parse refusals, neighbours, parents and the grid.
#include "frame/plane_sheet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>

namespace {

using frame::PlaneDivision;
using frame::PlaneShape;
using frame::PlaneSheet;
using frame::PlaneSheetAt;
using frame::PlaneSheetNumber;

// Lengths in these tests are whole millimetres, so 20 * kKm is 20'000'000, the south edge that a
// number writes as 20.
constexpr std::int64_t kKm = 1'000'000;  // mm
// The two zeros are the x and y of the grid's origin in millimetres, so sheet edges fall on whole
// multiples of the sheet size. A division with another origin shifts them all.
constexpr PlaneDivision kSquare{PlaneShape::Square, 0, 0};
constexpr PlaneDivision kRectangle{PlaneShape::Rectangle, 0, 0};

// Turns a decimal text into millimetres for the other tests. A refused text is reported with its
// reason, but EXPECT does not stop the caller, which then goes on with 0.
std::int64_t Mm(std::string_view metres) {
  std::int64_t mm = 0;
  std::string why;
  EXPECT_TRUE(frame::TextToMillimetres(metres, mm, &why)) << metres << ": " << why;
  return mm;
}

// ---- the coordinate rule ----

TEST(PlaneRule, TextsAndDoubles) {
  struct Case {
    std::string_view text;
    std::int64_t mm;
  };
  // The expected values follow from adding 1e-4 m and then flooring to the millimetre, toward
  // minus infinity. For example -0.2501 becomes -0.2500 and gives -250, while -0.25011 becomes
  // -0.25001 and gives -251, where truncation would give -250.
  constexpr Case kCases[] = {
      {"0", 0},
      {"20000", 20'000'000},
      {"19999.9999", 20'000'000},       // 1e-4 m below: that millimetre
      {"19999.99990001", 20'000'000},
      {"19999.99989999", 19'999'999},   // just more than 1e-4 m below: floored
      {"19999.9995", 19'999'999},
      {"0.0015", 1},
      {"-0.0001", 0},                   // 1e-4 below 0: 0
      {"-0.00010001", -1},
      {"-0.25", -250},
      {"-0.2501", -250},
      {"-0.25011", -251},
      {"+1.5e3", 1'500'000},
      {"1.5E-3", 1},
      {"39512500", 39'512'500'000},
      {"4410123.45678", 4'410'123'456},
      {"000000000000000000012.3400000000000000000000000001", 12'340},
      {"1e9", 1'000'000'000'000},
      {"-1e9", -1'000'000'000'000},
      {".5", 500},
      {"5.", 5000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(Mm(c.text), c.mm);
    // The decimal's nearest double gives the same millimetre, except where
    // the decimal is a step of the rule itself (a tenth of a millimetre
    // below a whole one) and the double falls just below it.
    const double value = std::stod(std::string(c.text));
    std::int64_t mm = 0;
    ASSERT_TRUE(frame::MetresToMillimetres(value, mm));
    const std::string_view t = c.text;
    // The three texts left out lie exactly on a step. 19999.99990001 can stay in: it is 1e-8 m
    // above the step, and doubles of that size are about 4e-12 m apart, so rounding cannot carry
    // it across.
    if (t != "19999.9999" && t != "-0.0001" && t != "-0.2501") {
      EXPECT_EQ(mm, c.mm);
    }
  }
}

// Millimetres written as metres: the shortest text, which the rule reads
// back as the same millimetres.
TEST(PlaneRule, MetresTexts) {
  struct Case {
    std::int64_t mm;
    std::string_view text;
  };
  // The edge cases are a sign with a zero whole part (-999 gives -0.999), zeros inside the
  // fraction (005 must stay three digits), trailing zeros dropped (1500 gives 1.5), and both ends
  // of the domain.
  constexpr Case kCases[] = {
      {0, "0"},
      {1, "0.001"},
      {-1, "-0.001"},
      {10, "0.01"},
      {1500, "1.5"},
      {-250, "-0.25"},
      {-999, "-0.999"},
      {-1000, "-1"},
      {20'750'000, "20750"},
      {61'250'005, "61250.005"},
      {39'512'500'000, "39512500"},
      {frame::kPlaneLimit, "1000000000"},
      {-frame::kPlaneLimit, "-1000000000"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mm);
    EXPECT_EQ(frame::MillimetresToMetresText(c.mm), c.text);
    // Reading the text back must return the starting value, which shows that the 1e-4 m allowance
    // never moves a whole millimetre.
    EXPECT_EQ(Mm(c.text), c.mm);
  }
}

// The rule on doubles: a double is read as its exact value, so one just
// below a step of the rule falls on the other side of it than its decimal.
TEST(PlaneRule, DoublesAtTheSteps) {
  std::int64_t mm = 0;
  // 0.05 mm below the edge is inside the 0.1 mm allowance and snaps up to 20000 m. The next case,
  // 0.11 mm below, is outside it and floors to the millimetre before.
  ASSERT_TRUE(frame::MetresToMillimetres(20000.0 - 0.00005, mm));
  EXPECT_EQ(mm, 20'000'000);
  ASSERT_TRUE(frame::MetresToMillimetres(20000.0 - 0.00011, mm));
  EXPECT_EQ(mm, 19'999'999);
  ASSERT_TRUE(frame::MetresToMillimetres(-0.00005, mm));
  EXPECT_EQ(mm, 0);
  ASSERT_TRUE(frame::MetresToMillimetres(-0.0002, mm));
  EXPECT_EQ(mm, -1);
  // 0.0009 as a double is 0.000899999999999999975...: not within 1e-4 m of
  // 1 mm, where the text "0.0009" is.
  ASSERT_TRUE(frame::MetresToMillimetres(0.0009, mm));
  EXPECT_EQ(mm, 0);
  EXPECT_EQ(Mm("0.0009"), 1);
  // The smallest positive double and its negative both give 0: the negative one lies below zero,
  // but by far less than the allowance, so the floor must not turn it into -1.
  ASSERT_TRUE(frame::MetresToMillimetres(std::nextafter(0.0, 1.0), mm));
  EXPECT_EQ(mm, 0);
  ASSERT_TRUE(frame::MetresToMillimetres(-std::nextafter(0.0, 1.0), mm));
  EXPECT_EQ(mm, 0);
  ASSERT_TRUE(frame::MetresToMillimetres(39512500.0, mm));
  EXPECT_EQ(mm, 39'512'500'000);
  // Against the exact reading of the double's own decimal expansion: at
  // the rule's steps (a tenth of a millimetre below a whole one) and the
  // doubles next to them, and anywhere.
  std::mt19937_64 rng(25);
  // The range stops at 9e11 mm, which is 9e8 m, so the points and their neighbours stay inside the
  // domain of 1e9 m and the conversion has no reason to refuse them.
  std::uniform_int_distribution<std::int64_t> millimetre(-900'000'000'000, 900'000'000'000);
  for (int i = 0; i < 2000; ++i) {
    // Builds a value a tenth of a millimetre below a whole one: 20'000'000 gives 19999.9999 m.
    // Since that decimal is seldom a double, the nearest double may fall on either side of the
    // step.
    const double step = (static_cast<double>(millimetre(rng)) - 0.1) / 1000.0;
    for (const double v : {step, std::nextafter(step, 1e300), std::nextafter(step, -1e300)}) {
      // No double needs more than 1074 decimals, so 1080 print its exact value. A sign, nine whole
      // digits, the point, the decimals and the terminator come to 1092 bytes, which fit the
      // buffer.
      char text[1200];
      std::snprintf(text, sizeof text, "%.1080f", v);
      ASSERT_TRUE(frame::MetresToMillimetres(v, mm));
      // The text reader gets the exact expansion, so any difference here means that the double
      // reader rounded somewhere before it floored.
      EXPECT_EQ(mm, Mm(text)) << text;
    }
  }
  std::uniform_real_distribution<double> any(-5e7, 5e7);
  for (int i = 0; i < 2000; ++i) {
    const double v = any(rng);
    char text[1200];
    std::snprintf(text, sizeof text, "%.1080f", v);
    ASSERT_TRUE(frame::MetresToMillimetres(v, mm));
    EXPECT_EQ(mm, Mm(text)) << text;
  }
}

TEST(PlaneRule, Refusals) {
  // The 7 is a marker: refused input must leave the output as it was, which is checked after the
  // doubles and again after the texts.
  std::int64_t mm = 7;
  // 1.0000001e9 is 100 m past the limit. NaN needs its own case, since every ordered comparison
  // with it is false and a plain range test can let it through.
  for (const double v : {double{NAN}, double{INFINITY}, -double{INFINITY}, 1.0000001e9, -2e9, 1e308}) {
    EXPECT_FALSE(frame::MetresToMillimetres(v, mm)) << v;
  }
  EXPECT_EQ(mm, 7);
  struct Case {
    std::string_view text, reason;
  };
  // Reasons are compared word for word, so a change of wording must be made here too. The exponent
  // 99999999999 does not fit in 32 bits and must still be reported as beyond the domain, and a
  // control byte is shown escaped.
  constexpr Case kCases[] = {
      {"", "empty coordinate"},
      {"-", "-: expected a number of metres"},
      {"12a", "12a: unexpected \"a\" (expected metres as a decimal number: 39512500, -0.25, 1.5e3)"},
      {"1 2", "1 2: unexpected \" \" (expected metres as a decimal number: 39512500, -0.25, 1.5e3)"},
      {"1e", "1e: expected the digits of the exponent"},
      {"1000000000.001", "1000000000.001: beyond the domain (+-1000000000 m)"},
      {"1e99999999999", "1e99999999999: beyond the domain (+-1000000000 m)"},
      {"1\x01", "1\\x01: unexpected \"\\x01\" (expected metres as a decimal number: 39512500, -0.25, 1.5e3)"},
  };
  for (const Case& c : kCases) {
    std::string why;
    EXPECT_FALSE(frame::TextToMillimetres(c.text, mm, &why)) << c.text;
    EXPECT_EQ(why, c.reason);
  }
  EXPECT_EQ(mm, 7);
  // A huge negative exponent is not an error: the value is too small to matter and gives 0, unlike
  // its positive counterpart above.
  ASSERT_TRUE(frame::TextToMillimetres("1e-99999999999", mm));
  EXPECT_EQ(mm, 0);
}

// ---- numbers ----

TEST(PlaneNumbers, TextbookSheets) {
  struct Case {
    PlaneShape shape;
    std::int32_t scale;
    std::int64_t x, y;  // south-west corner, mm
    std::string_view number;
  };
  // A number is the south-west corner in kilometres, x (north) first. Square sheets take no
  // decimals at 1:5000, one at 1:2000 and 1:1000, and two at 1:500, so 20'250'000 mm is written
  // 20.25. In -0.25--1.00 the first hyphen of the pair separates and the second is the sign of y.
  constexpr Case kCases[] = {
      {PlaneShape::Square, 1000, 6230 * kKm, 10 * kKm, "6230.0-10.0"},
      {PlaneShape::Square, 5000, 20 * kKm, 60 * kKm, "20-60"},
      {PlaneShape::Square, 2000, 10 * kKm, 21 * kKm, "10.0-21.0"},
      {PlaneShape::Square, 1000, 20'500'000, 61'500'000, "20.5-61.5"},
      {PlaneShape::Square, 500, 20'250'000, 61'250'000, "20.25-61.25"},
      {PlaneShape::Rectangle, 500, 10'400'000, 27'750'000, "10.40-27.75"},
      {PlaneShape::Rectangle, 1000, 10'400'000, 27'500'000, "10.4-27.5"},
      {PlaneShape::Rectangle, 2000, 10'400'000, 27'000'000, "10.4-27.0"},
      // Rectangular 1:5000 sheets are 2.5 km wide: every y has a decimal.
      {PlaneShape::Rectangle, 5000, 20 * kKm, 62'500'000, "20-62.5"},
      {PlaneShape::Rectangle, 5000, 20 * kKm, 60 * kKm, "20-60.0"},
      // A zone's easting with its number (EPSG:4527, zone 39) and without.
      {PlaneShape::Square, 500, 4'410'000'000, 39'512'500'000, "4410.00-39512.50"},
      {PlaneShape::Square, 500, 4'410'000'000, 512'500'000, "4410.00-512.50"},
      // South and west of the origin.
      {PlaneShape::Square, 500, -250'000, -1'000'000, "-0.25--1.00"},
      {PlaneShape::Square, 5000, -2 * kKm, 0, "-2-0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.number));
    const PlaneDivision division{c.shape, 0, 0};
    const PlaneSheet sheet{c.shape, c.scale, c.x, c.y};
    EXPECT_TRUE(frame::IsPlaneSheet(division, sheet));
    EXPECT_EQ(PlaneSheetNumber(division, sheet), c.number);
    std::string why;
    const std::optional<PlaneSheet> parsed = frame::ParsePlaneSheet(division, c.scale, c.number, &why);
    ASSERT_TRUE(parsed) << why;
    EXPECT_EQ(*parsed, sheet);
    // Every point of the sheet (corners in, far edges out) gives it.
    std::int64_t height = 0, width = 0;
    // The height runs along x and the width along y. Swapping them would go unnoticed for squares,
    // but not for rectangles such as 200 m by 250 m at 1:500.
    ASSERT_TRUE(frame::PlaneSheetSize(c.shape, c.scale, height, width));
    EXPECT_EQ(sheet.XMax(), c.x + height);
    EXPECT_EQ(sheet.YMax(), c.y + width);
    // The writer is set up once for a division and a scale and then takes many points, so its
    // reuse is tested along with its result.
    const frame::PlaneNumberWriter writer(division, c.scale);
    // The first pair fixes the element type for the braced pairs after it. An offset of height - 1
    // is the last millimetre still inside the sheet.
    for (const auto& [dx, dy] : {std::pair{0L, 0L}, {height - 1, 0}, {0, width - 1}, {height - 1, width - 1},
                                 {height / 2, width / 2}}) {
      EXPECT_EQ(PlaneSheetAt(division, c.scale, c.x + dx, c.y + dy), sheet);
      char out[frame::kMaxPlaneNumberLength];
      char* end = writer.Write(out, c.x + dx, c.y + dy);
      // This must stop the test, because the next line subtracts pointers and a refusal returns
      // null.
      ASSERT_NE(end, nullptr);
      EXPECT_EQ(std::string_view(out, static_cast<std::size_t>(end - out)), c.number);
    }
    // A sheet owns its south and west edges. The point at x + height therefore belongs to the
    // sheet to the north, and the point one millimetre south of x to the sheet before.
    EXPECT_NE(PlaneSheetAt(division, c.scale, c.x + height, c.y), sheet);
    EXPECT_NE(PlaneSheetAt(division, c.scale, c.x, c.y + width), sheet);
    EXPECT_NE(PlaneSheetAt(division, c.scale, c.x - 1, c.y), sheet);
    EXPECT_NE(PlaneSheetAt(division, c.scale, c.x, c.y - 1), sheet);
  }
}

// Every scale and shape: the sheet sizes, and a point read by the rule a
// tenth of a millimetre below an edge is on it.
TEST(PlaneNumbers, EdgesOfEveryScale) {
  struct Case {
    PlaneShape shape;
    std::int32_t scale;
    std::int64_t height, width;  // m
  };
  // Divided by the scale, the rectangular sizes are 40 cm by 50 cm on paper throughout. The
  // squares are 50 cm a side, except at 1:5000, where 2000 m makes 40 cm.
  constexpr Case kCases[] = {
      {PlaneShape::Square, 5000, 2000, 2000},    {PlaneShape::Square, 2000, 1000, 1000},
      {PlaneShape::Square, 1000, 500, 500},      {PlaneShape::Square, 500, 250, 250},
      {PlaneShape::Rectangle, 5000, 2000, 2500}, {PlaneShape::Rectangle, 2000, 800, 1000},
      {PlaneShape::Rectangle, 1000, 400, 500},   {PlaneShape::Rectangle, 500, 200, 250},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.scale);
    const PlaneDivision division{c.shape, 0, 0};
    std::int64_t height = 0, width = 0;
    ASSERT_TRUE(frame::PlaneSheetSize(c.shape, c.scale, height, width));
    EXPECT_EQ(height, c.height * 1000);
    EXPECT_EQ(width, c.width * 1000);
    // The corner of sheet (row 7, column 3) and its three other corners, each
    // also 1e-4 m below (snapped onto the edge) and 2e-4 m below (the sheet
    // before).
    const std::int64_t x = 7 * height, y = 3 * width;
    const auto at = [&](const std::string& xm, const std::string& ym) {
      return PlaneSheetAt(division, c.scale, Mm(xm), Mm(ym));
    };
    // Writes a point just below an edge as the metre before it plus the given decimals: 14'000'000
    // mm and .9999 make 13999.9999. This works for positive edges on whole metres, which row 7 and
    // column 3 ensure.
    const auto metres = [](std::int64_t mm, const char* minus) {
      return std::to_string(mm / 1000 - 1) + minus;
    };
    const PlaneSheet sheet{c.shape, c.scale, x, y};
    EXPECT_EQ(at(metres(x, ".9999"), metres(y, ".9999")), sheet);
    // 0.2 mm below the edge, the allowance still leaves the point 0.1 mm short, so x drops a whole
    // sheet. The y text is 0.1 mm below its own edge and snaps, which shows that the two axes are
    // treated separately.
    EXPECT_EQ(at(metres(x, ".9998"), metres(y, ".9999"))->x, x - height);
    EXPECT_EQ(at(metres(x, ".9999"), metres(y, ".9998"))->y, y - width);
    // The north edge snaps in the same way, but there it moves the point out of this sheet and
    // into the next one.
    EXPECT_EQ(at(metres(x + height, ".9999"), std::to_string(y / 1000))->x, x + height);
    EXPECT_EQ(at(metres(x + height, ".9998"), std::to_string(y / 1000)), sheet);
    EXPECT_EQ(at(std::to_string(x / 1000), metres(y + width, ".9999"))->y, y + width);
    EXPECT_EQ(at(std::to_string(x / 1000), metres(y + width, ".9998")), sheet);
  }
}

TEST(PlaneNumbers, Basic) {
  struct Case {
    std::string_view basic;
    std::int32_t scale;
    std::string_view number;
  };
  // Each numeral picks a quarter and halves the side, and their count sets the scale.
  // 20-60-IV-III-II goes to the south-east quarter at 20.0-61.0, then its south-west quarter with
  // the same corner, then the north-east one, 0.25 km up both axes: 20.25-61.25.
  constexpr Case kCases[] = {
      {"20-60", 5000, "20-60"},
      {"20-60-I", 2000, "21.0-60.0"},
      {"20-60-II", 2000, "21.0-61.0"},
      {"20-60-III", 2000, "20.0-60.0"},
      {"20-60-IV", 2000, "20.0-61.0"},
      {"20-60-IV-I", 1000, "20.5-61.0"},
      {"20-60-IV-III", 1000, "20.0-61.0"},
      {"20-60-IV-III-II", 500, "20.25-61.25"},
      {"20-60-I-I-I", 500, "21.75-60.00"},
      {"20-60-IV-IV-IV", 500, "20.00-61.75"},
      {"-2--4-II", 2000, "-1.0--3.0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.basic));
    std::string why;
    const std::optional<PlaneSheet> sheet = frame::ParsePlaneBasic(kSquare, c.basic, &why);
    ASSERT_TRUE(sheet) << why;
    EXPECT_EQ(sheet->scale, c.scale);
    EXPECT_EQ(PlaneSheetNumber(kSquare, *sheet), c.number);
    EXPECT_EQ(frame::PlaneBasicNumber(kSquare, *sheet), c.basic);
  }
  // The 1:5000 sheet's 4, 16 and 64 sheets below it, each once.
  const PlaneSheet top{PlaneShape::Square, 5000, 20 * kKm, 60 * kKm};
  for (const std::int32_t scale : {2000, 1000, 500}) {
    const frame::PlaneSheetGrid children = frame::PlaneSheetGrid::Over(kSquare, top, scale);
    std::set<std::string> seen;
    // Sheets of a grid are counted from 1, so the loop includes Count().
    for (std::int64_t n = 1; n <= children.Count(); ++n) {
      const std::string basic = frame::PlaneBasicNumber(kSquare, children.At(n));
      // rfind with position 0 tests for a prefix: the child's number must start with the number of
      // the sheet that holds it.
      EXPECT_EQ(basic.rfind("20-60-", 0), 0u) << basic;
      EXPECT_EQ(frame::ParsePlaneBasic(kSquare, basic), children.At(n));
      seen.insert(basic);
    }
    // Two children with the same number would collapse in the set and make it smaller than the
    // count.
    EXPECT_EQ(static_cast<std::int64_t>(seen.size()), children.Count());
    EXPECT_EQ(children.Count(), scale == 2000 ? 4 : scale == 1000 ? 16 : 64);
  }
  // Rectangular sheets have no basic number, and asking for one gives the empty text.
  EXPECT_EQ(frame::PlaneBasicNumber(kRectangle, PlaneSheet{PlaneShape::Rectangle, 500, 0, 0}), "");
}

TEST(PlaneNumbers, Refusals) {
  struct Case {
    PlaneShape shape;
    std::int32_t scale;
    std::string_view number, reason;
  };
  // The cases cover syntax, the one accepted spelling, the domain and the grid. 10.40-27.75 is a
  // good rectangular number at 1:500, but 10.4 is no multiple of 0.25, so the square division
  // refuses it. 10.2500001 km would be 10'250'000.1 mm, and a negative zero counts as a wrong
  // spelling.
  constexpr Case kCases[] = {
      {PlaneShape::Square, 5000, "", "empty number"},
      {PlaneShape::Square, 5000, "20", "20: expected \"-\" and the y kilometres after x"},
      {PlaneShape::Square, 5000, "20-", "expected the y kilometres at the end"},
      {PlaneShape::Square, 5000, "20 60", "20 60: expected \"-\" after x at \" \""},
      {PlaneShape::Square, 5000, "20-60x", "20-60x: unexpected \"x\" after the y kilometres"},
      {PlaneShape::Square, 5000, "20.0-60", "20.0-60: write 1:5000 square numbers as 20-60"},
      {PlaneShape::Square, 5000, "020-60", "020-60: write 1:5000 square numbers as 20-60"},
      {PlaneShape::Square, 5000, "21-60",
       "21-60: x 21 km is not a south edge of the 1:5000 square sheets (every 2 km from 0)"},
      {PlaneShape::Square, 5000, "20-61",
       "20-61: y 61 km is not a west edge of the 1:5000 square sheets (every 2 km from 0)"},
      {PlaneShape::Square, 2000, "10-21", "10-21: write 1:2000 square numbers as 10.0-21.0"},
      {PlaneShape::Square, 500, "10.40-27.75",
       "10.40-27.75: x 10.4 km is not a south edge of the 1:500 square sheets (every 0.25 km from 0)"},
      {PlaneShape::Rectangle, 2000, "10.0-21.0",
       "10.0-21.0: x 10 km is not a south edge of the 1:2000 rectangular sheets (every 0.8 km from 0)"},
      {PlaneShape::Square, 500, "10.2500001-27.75", "x 10.2500001: finer than a millimetre"},
      {PlaneShape::Square, 500, "10.-27.75", "expected a digit after the point of the x kilometres"},
      {PlaneShape::Square, 500, "12345678-0", "x 12345678-0: beyond the domain (1000000 km)"},
      {PlaneShape::Square, 500, "-0.00-0.00", "-0.00-0.00: write 1:500 square numbers as 0.00-0.00"},
      {PlaneShape::Square, 1234, "20-60", "1:1234 is not a scale of the plane sheets (5000, 2000, 1000, 500)"},
      {PlaneShape::Square, 5000, "20-60-IV", "20-60-IV: unexpected \"-IV\" after the y kilometres"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.number));
    std::string why;
    EXPECT_FALSE(frame::ParsePlaneSheet(PlaneDivision{c.shape, 0, 0}, c.scale, c.number, &why));
    EXPECT_EQ(why, c.reason);
  }
  // Pairs of a number and its reason. A lower-case i is not read as a numeral at all, so the
  // complaint is about text after y. For 21-60-I the reason quotes just 21-60, the 1:5000 part
  // that is off the grid.
  constexpr std::string_view kBasic[][2] = {
      {"20-60-V", "20-60-V: \"V\" is not a numeral of a quarter (I, II north, III, IV south, west to east)"},
      {"20-60-i", "20-60-i: unexpected \"-i\" after the y kilometres"},
      {"20-60-I-II-III-IV", "20-60-I-II-III-IV: more than three numerals (1:500 is the last scale)"},
      {"20-60-I-", "20-60-I-: \"\" is not a numeral of a quarter (I, II north, III, IV south, west to east)"},
      {"21-60-I", "21-60: x 21 km is not a south edge of the 1:5000 square sheets (every 2 km from 0)"},
  };
  for (const auto& [number, reason] : kBasic) {
    std::string why;
    EXPECT_FALSE(frame::ParsePlaneBasic(kSquare, number, &why)) << number;
    EXPECT_EQ(why, reason);
  }
  std::string why;
  // The text itself is well formed for its shape. It is the shape that is refused: 2 km of height
  // holds two and a half 1:2000 sheets of 0.8 km.
  EXPECT_FALSE(frame::ParsePlaneBasic(kRectangle, "20-60.0-I", &why));
  EXPECT_EQ(why, "basic numbers name square sheets only (a rectangular 1:5000 sheet does not hold four 1:2000 ones)");
}

// A survey's own origin: edges every size from it, and the decimals it needs.
TEST(PlaneNumbers, OwnOrigin) {
  const PlaneDivision division{PlaneShape::Square, 100'000, 30'005};  // x 100 m, y 30.005 m
  const std::optional<PlaneSheet> sheet = PlaneSheetAt(division, 1000, 0, 0);
  ASSERT_TRUE(sheet);
  // The x edges lie at 100 m plus multiples of 500 m, so 0 falls in the sheet from -400 m to 100
  // m. For y, 30.005 - 500 gives -469.995 m, which takes six decimals in kilometres.
  EXPECT_EQ(sheet->x, -400'000);
  EXPECT_EQ(sheet->y, -469'995);
  EXPECT_EQ(PlaneSheetNumber(division, *sheet), "-0.4--0.469995");
  EXPECT_EQ(frame::ParsePlaneSheet(division, 1000, "-0.4--0.469995"), sheet);
  std::string why;
  // With this origin the x edges near zero are -0.4, 0.1 and 0.6 km, so a corner at 0 is refused
  // both as a number and, below, as a sheet.
  EXPECT_FALSE(frame::ParsePlaneSheet(division, 1000, "0.0-0.0", &why));
  EXPECT_EQ(why, "0.0-0.0: x 0 km is not a south edge of the 1:1000 square sheets (every 0.5 km from 0.1)");
  EXPECT_FALSE(frame::IsPlaneSheet(division, PlaneSheet{PlaneShape::Square, 1000, 0, 0}));
}

// ---- neighbours, parents, children ----

TEST(PlaneFamily, NeighboursParentsChildren) {
  const PlaneSheet sheet{PlaneShape::Square, 500, 20'250'000, 61'250'000};
  const auto around = frame::PlaneSheetNeighbours(kSquare, sheet);
  // The order starts in the north and goes clockwise. North adds to x, the first part of the
  // number, and east adds to y.
  constexpr std::string_view kAround[] = {"20.50-61.25", "20.50-61.50", "20.25-61.50", "20.00-61.50",
                                          "20.00-61.25", "20.00-61.00", "20.25-61.00", "20.50-61.00"};
  for (std::size_t i = 0; i < around.size(); ++i) {
    ASSERT_TRUE(around[i]);
    EXPECT_EQ(PlaneSheetNumber(kSquare, *around[i]), kAround[i]);
  }
  std::array<PlaneSheet, 3> parents;
  // Parents come coarsest first: 1:5000, 1:2000, 1:1000. The last two share a south-west corner
  // and a number of decimals, so both read 20.0-61.0. A number therefore identifies a sheet only
  // together with its scale.
  ASSERT_EQ(frame::PlaneSheetParents(kSquare, sheet, parents), 3u);
  EXPECT_EQ(PlaneSheetNumber(kSquare, parents[0]), "20-60");
  EXPECT_EQ(PlaneSheetNumber(kSquare, parents[1]), "20.0-61.0");
  EXPECT_EQ(PlaneSheetNumber(kSquare, parents[2]), "20.0-61.0");
  // A parent must be at a coarser scale: the sheet's own scale and a finer one both give none.
  EXPECT_FALSE(frame::PlaneSheetParent(kSquare, sheet, 500));
  EXPECT_FALSE(frame::PlaneSheetParent(kSquare, parents[0], 2000));
  // Rectangular 1:2000 sheets (0.8 x 1 km) in 1:5000 ones (2 x 2.5 km): the
  // sheet at y 2 km straddles the 1:5000 edge at y 2.5 km, the one at x 1.6
  // km the edge at x 2 km.
  const PlaneSheet inside{PlaneShape::Rectangle, 2000, 0, 1 * kKm};
  const PlaneSheet across_y{PlaneShape::Rectangle, 2000, 0, 2 * kKm};
  const PlaneSheet across_x{PlaneShape::Rectangle, 2000, 1'600'000, 0};
  // This sheet spans y from 1 to 2 km, inside the 2.5 km width. The check has to stop the test,
  // since the next line dereferences the same result.
  ASSERT_TRUE(frame::PlaneSheetParent(kRectangle, inside, 5000));
  EXPECT_EQ(PlaneSheetNumber(kRectangle, *frame::PlaneSheetParent(kRectangle, inside, 5000)), "0-0.0");
  EXPECT_FALSE(frame::PlaneSheetParent(kRectangle, across_y, 5000));
  EXPECT_FALSE(frame::PlaneSheetParent(kRectangle, across_x, 5000));
  // Where no single parent exists, Over still lists the sheets that the given one touches: y from
  // 2 to 3 km meets both columns divided at 2.5 km.
  EXPECT_EQ(frame::PlaneSheetGrid::Over(kRectangle, across_y, 5000).Count(), 2);
  EXPECT_EQ(frame::PlaneSheetParents(kRectangle, across_y, parents), 0u);
  // At 1:500 the sheet from y 1 km fits inside one sheet at all three coarser scales, so
  // rectangular sheets can have a full set of parents.
  EXPECT_EQ(frame::PlaneSheetParents(kRectangle, PlaneSheet{PlaneShape::Rectangle, 500, 0, 1 * kKm}, parents), 3u);
  // The children of a rectangular 1:5000 sheet at 1:2000: 3 x 3, five of
  // them across its edges.
  const frame::PlaneSheetGrid children =
      frame::PlaneSheetGrid::Over(kRectangle, PlaneSheet{PlaneShape::Rectangle, 5000, 0, 0}, 2000);
  // 2 km by 0.8 km and 2.5 km by 1 km both give two and a half, rounded up to 3. The third row and
  // the third column stick out: 3 + 3 - 1 makes five sheets.
  EXPECT_EQ(children.Rows(), 3);
  EXPECT_EQ(children.Columns(), 3);
  // None past the domain.
  const PlaneSheet corner{PlaneShape::Square, 5000, frame::kPlaneLimit, -frame::kPlaneLimit};
  // A sheet is valid while its south-west corner is within the limit, even if its far edges pass
  // it. The next corner north or west would be outside, while the one to the south-east is inside.
  ASSERT_TRUE(frame::IsPlaneSheet(kSquare, corner));
  const auto edge = frame::PlaneSheetNeighbours(kSquare, corner);
  EXPECT_FALSE(edge[static_cast<std::size_t>(frame::Direction::N)]);
  EXPECT_FALSE(edge[static_cast<std::size_t>(frame::Direction::W)]);
  EXPECT_TRUE(edge[static_cast<std::size_t>(frame::Direction::SE)]);
}

// ---- the grid and the area schemes ----

TEST(PlaneGrid, BoxesAndAreaNumbers) {
  // 1 km x 0.75 km at 1:500 square: 4 rows, 3 columns; the north and east
  // sides on edges add nothing.
  const frame::PlaneSheetGrid grid(kSquare, 500, 21 * kKm, 20 * kKm, 60 * kKm, 60'750'000);
  // The box was given with its larger x first and the tall grid below with its smaller x first, so
  // the order of the two ends does not matter.
  ASSERT_EQ(grid.Rows(), 4);
  ASSERT_EQ(grid.Columns(), 3);
  EXPECT_EQ(PlaneSheetNumber(kSquare, grid.At(1)), "20.75-60.00");  // north-west first
  EXPECT_EQ(PlaneSheetNumber(kSquare, grid.At(3)), "20.75-60.50");
  EXPECT_EQ(PlaneSheetNumber(kSquare, grid.At(4)), "20.50-60.00");
  EXPECT_EQ(PlaneSheetNumber(kSquare, grid.At(12)), "20.00-60.50");
  // Positions outside 1 to Count() give a sheet with scale 0, which no real sheet has, so a caller
  // can test for it.
  EXPECT_EQ(grid.At(0).scale, 0);
  EXPECT_EQ(grid.At(13).scale, 0);
  // IndexOf is the inverse of At, and 0 stands for a sheet outside the area, such as the one just
  // north of it in the next check.
  for (std::int64_t n = 1; n <= grid.Count(); ++n) EXPECT_EQ(grid.IndexOf(grid.At(n)), n);
  EXPECT_EQ(grid.IndexOf(PlaneSheet{PlaneShape::Square, 500, 21 * kKm, 60 * kKm}), 0);
  EXPECT_EQ(grid.RunningNumber(grid.At(8), "XX"), "XX-8");
  EXPECT_EQ(grid.RunningNumber(grid.At(8), ""), "8");
  EXPECT_EQ(grid.RowColumnNumber(grid.At(1)), "A-1");
  // Sheet 8 is in row 3, column 2, since (3 - 1) * 3 + 2 is 8, hence C-2. Both schemes depend on
  // this row-by-row order.
  EXPECT_EQ(grid.RowColumnNumber(grid.At(8)), "C-2");
  EXPECT_EQ(grid.ParseRunning("XX-8", "XX"), grid.At(8));
  EXPECT_EQ(grid.ParseRowColumn("C-2"), grid.At(8));
  EXPECT_EQ(grid.RunningNumber(PlaneSheet{PlaneShape::Square, 500, 0, 0}, "XX"), "");
  struct Refusal {
    std::string_view number, reason;
    bool row_column;
  };
  // The last field chooses the parser. Leading zeros are refused so that a sheet has one running
  // number, and the bounds come from the grid of 4 rows, 3 columns and 12 sheets.
  constexpr Refusal kRefusals[] = {
      {"XX-13", "XX-13: running number 13 is past the area's 12 sheets", false},
      {"XX-0", "XX-0: expected a running number (1, 2, ...; no leading zeros) at \"0\"", false},
      {"YY-1", "YY-1: expected the area's prefix \"XX-\" first", false},
      {"XX-08", "XX-08: expected a running number (1, 2, ...; no leading zeros) at \"08\"", false},
      {"E-1", "E-1: row E is past the area's 4 rows (last D)", true},
      {"A-4", "A-4: column 4 is past the area's 3 columns", true},
      {"a-1", "a-1: expected row letters (A, B, ... from the north), \"-\" and a column (1, 2, ... from the "
              "west): \"A-1\"", true},
      {"A-", "A-: expected a column number (1, 2, ...; no leading zeros) after \"-\"", true},
  };
  for (const Refusal& r : kRefusals) {
    std::string why;
    EXPECT_FALSE(r.row_column ? grid.ParseRowColumn(r.number, &why) : grid.ParseRunning(r.number, "XX", &why))
        << r.number;
    EXPECT_EQ(why, r.reason);
  }
  // Rows past Z.
  const frame::PlaneSheetGrid tall(kSquare, 500, 0, 30 * 250'000, 0, 1);
  ASSERT_EQ(tall.Rows(), 30);
  EXPECT_EQ(tall.RowColumnNumber(tall.At(1)), "A-1");
  EXPECT_EQ(tall.RowColumnNumber(tall.At(26)), "Z-1");
  // Row letters continue after Z as AA, with no letter for zero: AD is 1 * 26 + 4, row 30.
  EXPECT_EQ(tall.RowColumnNumber(tall.At(30)), "AD-1");
  EXPECT_EQ(tall.ParseRowColumn("AA-1"), tall.At(27));
  // A point and a line give the sheets that hold them; a box beyond the
  // domain gives none.
  EXPECT_EQ(frame::PlaneSheetGrid(kSquare, 500, 250'000, 250'000, 0, 0).Count(), 1);
  // A line that ends exactly on the edge at 250 m does not take in the next sheet. Reaching one
  // millimetre past both edges, as in the next case, takes in one more on each side.
  EXPECT_EQ(frame::PlaneSheetGrid(kSquare, 500, 250'000, 250'000, 0, 250'000).Count(), 1);
  EXPECT_EQ(frame::PlaneSheetGrid(kSquare, 500, 250'000, 250'000, -1, 250'001).Count(), 3);
  EXPECT_EQ(frame::PlaneSheetGrid(kSquare, 500, frame::kPlaneLimit + 1, frame::kPlaneLimit + 2, 0, 1).Count(), 0);
  // An unknown scale gives an empty grid with a count of 0.
  EXPECT_EQ(frame::PlaneSheetGrid(kSquare, 999, 0, 1, 0, 1).Count(), 0);
  // The numberer runs the four schemes.
  frame::PlaneNumberer numberer{kSquare, 500, frame::PlaneNumbering::Running, grid, "XX"};
  // The same numberer is switched between schemes through its numbering field, while the grid and
  // the prefix stay set.
  EXPECT_EQ(numberer.Number(grid.At(5)), "XX-5");
  EXPECT_EQ(numberer.Parse("XX-5"), grid.At(5));
  numberer.numbering = frame::PlaneNumbering::Basic;
  // Sheet 12 has its corner at 20.00-60.50. It lies in the south-west quarter of 20-60, then the
  // south-east quarter of that, then the south-west one again, which gives III-IV-III.
  EXPECT_EQ(numberer.Number(grid.At(12)), "20-60-III-IV-III");
  numberer.numbering = frame::PlaneNumbering::RowColumn;
  EXPECT_EQ(numberer.Parse("D-3"), grid.At(12));
}

TEST(PlaneZones, CgcsGaussKrueger) {
  struct Case {
    int epsg, zone, meridian;
    bool six, prefix;
    std::int64_t false_easting_m;
  };
  // The central meridian is 6 * zone - 3 for six-degree zones (13 gives 75) and 3 * zone for
  // three-degree ones (39 gives 117). With a zone prefix the false easting is the zone in millions
  // of metres plus 500'000, so zone 39 has 39'500'000.
  constexpr Case kCases[] = {
      {4491, 13, 75, true, true, 13'500'000},  {4501, 23, 135, true, true, 23'500'000},
      {4502, 13, 75, true, false, 500'000},    {4512, 23, 135, true, false, 500'000},
      {4513, 25, 75, false, true, 25'500'000}, {4527, 39, 117, false, true, 39'500'000},
      {4533, 45, 135, false, true, 45'500'000}, {4534, 25, 75, false, false, 500'000},
      {4548, 39, 117, false, false, 500'000},  {4554, 45, 135, false, false, 500'000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.epsg);
    const std::optional<frame::GaussKruegerZone> z = frame::CgcsGaussKruegerZone(c.epsg);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->zone, c.zone);
    EXPECT_EQ(z->central_meridian, c.meridian);
    EXPECT_EQ(z->six_degree, c.six);
    EXPECT_EQ(z->zone_prefix, c.prefix);
    EXPECT_EQ(z->false_easting, c.false_easting_m * 1000);
  }
  // These are the codes just before the first zone and just after the last, so both ends of the
  // range are pinned.
  EXPECT_FALSE(frame::CgcsGaussKruegerZone(4490));
  EXPECT_FALSE(frame::CgcsGaussKruegerZone(4555));
}

}  // namespace

namespace {

// Random points over the whole domain and random origins: the writer for
// many points writes the number of the sheet PlaneSheetAt gives, which
// holds the point and reads back.
TEST(PlaneProperty, WriterAgreesWithSheetAt) {
  // A fixed seed repeats the same sequence from run to run, so a failure can be reproduced.
  std::mt19937_64 rng(2025);
  std::uniform_int_distribution<std::int64_t> anywhere(-frame::kPlaneLimit, frame::kPlaneLimit);
  std::uniform_int_distribution<std::int64_t> near(-3'000'000, 3'000'000);
  std::uniform_int_distribution<int> pick(0, 7);
  for (int i = 0; i < 20000; ++i) {
    // The lowest bit of i chooses the shape and the next two the scale, so eight steps in a row
    // cover all eight pairs.
    const PlaneShape shape = (i & 1) != 0 ? PlaneShape::Square : PlaneShape::Rectangle;
    const std::int32_t scale = frame::PlaneScales()[static_cast<std::size_t>((i >> 1) & 3)];
    // Some origins stay 0 on one axis or both, so the usual grid is tested along with shifted ones
    // up to 3 km away.
    const PlaneDivision division{shape, i % 3 == 0 ? 0 : near(rng), i % 5 == 0 ? 0 : near(rng)};
    std::int64_t x = anywhere(rng), y = anywhere(rng);
    // About one point in eight is put on the limit itself, where its sheet may reach past the
    // domain and must still be given.
    if (pick(rng) == 0) x = frame::kPlaneLimit * ((i & 4) != 0 ? 1 : -1);
    if (pick(rng) == 0) y = near(rng);
    const std::optional<PlaneSheet> sheet = PlaneSheetAt(division, scale, x, y);
    ASSERT_TRUE(sheet);
    // The point must lie in the half-open span on both axes, which also checks that negative
    // coordinates are floored and not truncated.
    ASSERT_LE(sheet->XMin(), x);
    ASSERT_LT(x, sheet->XMax());
    ASSERT_LE(sheet->YMin(), y);
    ASSERT_LT(y, sheet->YMax());
    const std::string number = PlaneSheetNumber(division, *sheet);
    const frame::PlaneNumberWriter writer(division, scale);
    char out[frame::kMaxPlaneNumberLength];
    char* end = writer.Write(out, x, y);
    ASSERT_NE(end, nullptr);
    ASSERT_EQ(std::string_view(out, static_cast<std::size_t>(end - out)), number);
    ASSERT_TRUE(frame::IsPlaneSheet(division, *sheet));
    std::string why;
    // With a random origin the number may need decimals down to the millimetre. Reading it back to
    // the same sheet shows that none were lost and that the writer's spelling is the accepted one.
    ASSERT_EQ(frame::ParsePlaneSheet(division, scale, number, &why), sheet) << number << ": " << why;
  }
  char out[frame::kMaxPlaneNumberLength];
  // The writer returns null both for a point one millimetre past the limit and for a scale outside
  // the four, so callers must check the result before using it as the end of a text.
  EXPECT_EQ(frame::PlaneNumberWriter(kSquare, 500).Write(out, frame::kPlaneLimit + 1, 0), nullptr);
  EXPECT_EQ(frame::PlaneNumberWriter(kSquare, 501).Write(out, 0, 0), nullptr);
  EXPECT_FALSE(PlaneSheetAt(kSquare, 500, 0, -frame::kPlaneLimit - 1));
}

}  // namespace
