// The field readers and computations of the three calculator pages.
#include <gtest/gtest.h>

#include <string>

#include "frame/angles.h"
#include "calculator/pages.h"

namespace {

using frame::Standard;

// Reading never fails: it stops at the first character that does not fit and keeps what came
// before, or 0. Wrapped values are taken as signed 32-bit, so $fffffff0 is 2^32 - 16 and reads as
// -16.
TEST(ReadScaleText, FormsPrefixesAndWrapAround) {
  const struct {
    const char* text;
    std::int32_t value;
  } cases[] = {
      // the documented forms
      {"10000", 10000}, {"  +5000", 5000}, {"\t-25000", -25000}, {"$2710", 10000},
      {"$fffffff0", -16}, {"", 0}, {"0010000", 10000}, {"-2147483648", INT32_MIN},
      // not a number: the longest well-formed prefix
      {"10000.0", 10000}, {"12ab", 12}, {"abc", 0}, {"-", 0}, {"$", 0}, {"$1g", 1},
      {"0x10", 0}, {"10000 ", 10000}, {"+$10", 0}, {"1 2", 1},
      // beyond 32 bits: modulo 2^32
      {"4294967297", 1}, {"2147483648", INT32_MIN}, {"$1FFFFFFFF", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadScaleText(c.text), c.value) << '"' << c.text << '"';
}

// For M50G062088 the point lies 19631 seconds east of 114 degrees and 9245 seconds south of 52
// degrees. With 1:10000 frames of 225 by 150 seconds that is column 88 and row 62, both counted
// from 1, rows from the north. A scale the standard lacks gives an empty code, not an error.
TEST(ComputeFrameCode, PageExamples) {
  const struct {
    const char *scale, *longitude, *latitude;
    bool degrees;
    Standard standard;
    const char* code;
  } cases[] = {
      {"10000", "119.4532", "49.43213", true, Standard::New, "M50G062088"},
      {"10000", "119.4532", "49.43213", true, Standard::Old, "M-50-95-(48)"},
      // the same point as d/m/s gives the same seconds and codes
      {"10000", "119/27/11", "49/25/55", false, Standard::New, "M50G062088"},
      {"10000", "119/27/11", "49/25/55", false, Standard::Old, "M-50-95-(48)"},
      {"5000", "111", "40", true, Standard::New, "K49H192097"},
      {"5000", "111", "40", true, Standard::Old, ""},  // the old standard has no 1:5000
      {"20000", "116.5", "39.9", true, Standard::New, ""},
      {"20000", "116.5", "39.9", true, Standard::Old, ""},
      {"", "119.4532", "49.43213", true, Standard::New, ""},  // an empty scale reads 0
      {"$2710", "119.4532", "49.43213", true, Standard::New, "M50G062088"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ComputeFrameCode(c.scale, c.longitude, c.latitude, c.degrees, c.standard), c.code)
        << c.scale << ' ' << c.longitude << ' ' << c.latitude;
  }
  // "119.4532" read as d/m/s is 119 degrees 4532 minutes: another frame
  EXPECT_NE(ComputeFrameCode("10000", "119.4532", "49.43213", false, Standard::New), "M50G062088");
}

TEST(ComputeFrameCode, AngleTooLargeThrows) {
  try {
    // 600000 degrees are 2160000000 seconds, more than the signed 32-bit maximum of 2147483647.
    ComputeFrameCode("10000", "600000", "40", true, Standard::New);
    FAIL() << "no error";
  } catch (const frame::FloatError& e) {
    EXPECT_STREQ(e.what(), "Invalid floating point operation");
  }
  // The longitude is fine here, so the error comes from the latitude, whose value is beyond the
  // range of a double.
  EXPECT_THROW(ComputeFrameCode("10000", "1", "1e999", true, Standard::Old), frame::FloatError);
  // as d/m/s the same text never fails
  EXPECT_NO_THROW(ComputeFrameCode("10000", "600000", "40", false, Standard::New));
}

// The texts are scale, west, east, south and north. For K49H192097, column 97 starts 96 * 112.5 =
// 10800 seconds east of 108 degrees, at 111/0/0, and row 192 ends at 40/0/0. A code that cannot be
// decoded gives scale 1 and zero angles. Lower case gives the same range as upper case here,
// unlike in RangeBatchText, which decodes the text as read.
TEST(ComputeFrameRange, PageExamples) {
  const struct {
    const char* code;
    Standard standard;
    RangeTexts texts;
  } cases[] = {
      {"J-50-A", Standard::Old, {"500000", "114/0/0", "117/0/0", "38/0/0", "40/0/0"}},
      {"j-50-a", Standard::Old, {"500000", "114/0/0", "117/0/0", "38/0/0", "40/0/0"}},
      {"J-50-24-(1)", Standard::Old, {"10000", "119/30/0", "119/33/45", "39/37/30", "39/40/0"}},
      {"K-50", Standard::Old, {"1000000", "114/0/0", "120/0/0", "40/0/0", "44/0/0"}},
      {"K49H192097", Standard::New, {"5000", "111/0/0", "111/1/52.5", "40/0/0", "40/1/15"}},
      {"k49h192097", Standard::New, {"5000", "111/0/0", "111/1/52.5", "40/0/0", "40/1/15"}},
      {"M50G062088", Standard::New, {"10000", "119/26/15", "119/30/0", "49/25/0", "49/27/30"}},
      {"J50H022031", Standard::New, {"5000", "114/56/15", "114/58/7.5", "39/32/30", "39/33/45"}},
      {"", Standard::New, {"1", "0/0/0", "0/0/0", "0/0/0", "0/0/0"}},
      {"", Standard::Old, {"1", "0/0/0", "0/0/0", "0/0/0", "0/0/0"}},
      {"J-50-A", Standard::New, {"1", "0/0/0", "0/0/0", "0/0/0", "0/0/0"}},
      {"J50A001001", Standard::Old, {"1000000", "-186/0/0", "-180/0/0", "3744/0/0", "3748/0/0"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ComputeFrameRange(c.code, c.standard), c.texts) << c.code;
}

TEST(ComputeFrameGrid, CountExamples) {
  const frame::FrameGrid grid = ComputeFrameGrid("5000", "116/0/0", "116/3/45", "40/0/0", "40/2/30", false, Standard::New);
  EXPECT_EQ(grid.Count(), 4);
  // Stops the test if lines are missing, before Line() is asked for them. Line numbers start at 1.
  ASSERT_EQ(grid.Lines(), 4);
  EXPECT_EQ(grid.Line(1), "1: K50H192065, 116/0/0, 116/1/52.5, 40/0/0, 40/1/15");
  // The list starts at the south-west frame and ends at the north-east one. Row numbers grow
  // southwards, so the northern row is 191 and the southern one 192. The area ends exactly on
  // frame edges, and the frames beyond those edges are not counted.
  EXPECT_EQ(grid.Line(4), "4: K50H191066, 116/1/52.5, 116/3/45, 40/1/15, 40/2/30");

  EXPECT_EQ(ComputeFrameGrid("5000", "116/0/0", "116/3/45", "40/0/0", "40/2/30", false, Standard::Old).Count(), 0);
  // An empty scale reads as 0, which no standard has, so the list is empty.
  EXPECT_EQ(ComputeFrameGrid("", "116/0/0", "116/3/45", "40/0/0", "40/2/30", false, Standard::New).Lines(), 0);

  // 116.0625 degrees is exactly 116/3/45, one frame width, while 40.04 is 40/2/24, just short of
  // the frame's north edge. The line still gives the whole frame, up to 40/2/30.
  const frame::FrameGrid old = ComputeFrameGrid("10000", "116", "116.0625", "40", "40.04", true, Standard::Old);
  EXPECT_EQ(old.Count(), 1);
  ASSERT_EQ(old.Lines(), 1);
  EXPECT_EQ(old.Line(1), "1: K-50-137-(57), 116/0/0, 116/3/45, 40/0/0, 40/2/30");
}

TEST(ComputeFrameGrid, AngleTooLargeThrows) {
  // The first and then the last of the four angles is too large, so a bad value at either end of
  // the argument list is reported.
  EXPECT_THROW(ComputeFrameGrid("10000", "600000", "116", "40", "41", true, Standard::New), frame::FloatError);
  EXPECT_THROW(ComputeFrameGrid("10000", "116", "116", "40", "1e400", true, Standard::Old), frame::FloatError);
}

}  // namespace
