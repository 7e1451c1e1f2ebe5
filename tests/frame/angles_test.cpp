// Angle texts, the degree conversion, the d/m/s formatters and the frame
// size tables.
#include "frame/angles.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using frame::DegreesToSeconds;
using frame::DegreeTextToSeconds;
using frame::DmsTextToSeconds;
using frame::FloatError;

struct TextCase {
  std::string_view text;
  std::int32_t seconds;
};

// The message a FloatError carries, or "" when `f` does not throw one.
template <class F>
std::string FloatErrorOf(F f) {
  try {
    f();
  } catch (const FloatError& e) {
    return e.what();
  }
  return "";
}

// ---- DmsTextToSeconds ----

TEST(DmsTextToSeconds, ReadsGroupsAsDegreesMinutesSeconds) {
  const TextCase cases[] = {
      // separators of every kind
      {"123/45/56", 445556},
      {"123 45 56", 445556},
      {"123d45m56s", 445556},
      // missing groups count 0
      {"45", 162000},
      {"12/3", 43380},
      // a point only separates: 758 minutes, not a fraction of a degree
      {"123.758", 488280},
      // a fraction of a second after the third group is dropped
      {"12/34/56.7", 45296},
      // the fourth and later groups are ignored
      {"1 2 3 4", 3723},
      // no sign: "-" and "+" separate, the result is never negative
      {"-12/30/0", 45000},
      {"+1/-1/-1", 3661},
      // minutes and seconds of 60 or more stand as they are
      {"0/90/0", 5400},
      {"0/0/3600", 3600},
      // leading zeros
      {"007/08/09", 25689},
      // GBK text: both bytes of a Chinese character separate
      {"\xB6\xAB\xBE\xAD" "116\xB6\xC8" "23\xB7\xD6", 418980},
      // full-width digits (GBK A3B0..A3B9) are not digits
      {"\xA3\xB1\xA3\xB2", 0},
      // no digit at all
      {"abc", 0},
      {"", 0},
      {"///", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DmsTextToSeconds(c.text), c.seconds) << '"' << c.text << '"';
  }
}

// A group beyond 32 bits and a sum beyond 32 bits wrap modulo 2^32 (a
// saturating or digit-cutting reader, or signed overflow, fails these).
TEST(DmsTextToSeconds, WrapsGroupsAndSumsModulo2To32) {
  EXPECT_EQ(DmsTextToSeconds("4294967297/0/0"), 3600);
  EXPECT_EQ(DmsTextToSeconds("0/0/4294967301"), 5);
  EXPECT_EQ(DmsTextToSeconds("99999999999999999999"), DmsTextToSeconds("1661992959"));
  EXPECT_EQ(DmsTextToSeconds("0/0/2147483647"), 2147483647);
  EXPECT_EQ(DmsTextToSeconds("0/0/2147483648"), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(DmsTextToSeconds("596524"), -2147480896);
  EXPECT_EQ(DmsTextToSeconds("596523/14/8"), std::numeric_limits<std::int32_t>::min());
  // a sum that leaves the range on the last addition only
  EXPECT_EQ(DmsTextToSeconds("596523/14/7"), 2147483647);
}

// ---- DegreeTextToSeconds ----

TEST(DegreeTextToSeconds, TruncatesDegreesTimes3600) {
  const TextCase cases[] = {
      {"123.4521", 444427},
      {"119.4532", 430031},  // 430031.52 truncated, not rounded
      {"116.25", 418500},
      // 0.3 and 39.3 have no exact double: the product lies just below the
      // whole second (a product rounded to double first gives 1080 / 141480)
      {"0.3", 1079},
      {"-0.3", -1079},
      {"39.3", 141479},
      // truncation toward zero, not floor
      {"-0.0001", 0},
      {"-119.4532", -430031},
      // number forms
      {"  116.5", 419400},
      {"\t116.5", 419400},
      {"1e2", 360000},
      {"1E2", 360000},
      {"1e+2", 360000},
      {"36000e-4", 12960},
      {".5", 1800},
      {"+1.5", 5400},
      {"5.", 18000},
      {"", 0},
      // the range limits: 596523.2355 x 3600 = 2147483647.8
      {"596523.2355", 2147483647},
      {"-596523.2358", std::numeric_limits<std::int32_t>::min()},
      // a value below the smallest double reads as 0
      {"1e-400", 0},
      {"-1e-400", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DegreeTextToSeconds(c.text), c.seconds) << '"' << c.text << '"';
  }
}

// Texts that are not complete numbers take their longest well-formed prefix.
TEST(DegreeTextToSeconds, TakesTheLongestNumberPrefix) {
  const TextCase cases[] = {
      {"116.5 ", 419400},  {"116.5abc", 419400}, {"1e", 3600},  {"1e+", 3600},
      {"-", 0},            {"+", 0},             {".", 0},      {"-.", 0},
      {"abc", 0},          {"inf", 0},           {"nan", 0},    {"0x10", 0},
      {"1,5", 3600},       {"12/30", 43200},     {"1.5.5", 5400}, {"--1", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DegreeTextToSeconds(c.text), c.seconds) << '"' << c.text << '"';
  }
}

TEST(DegreeTextToSeconds, ReportsBothFloatErrors) {
  struct ErrorCase {
    std::string_view text;
    std::string_view message;
  };
  const ErrorCase cases[] = {
      // seconds beyond the 32-bit range
      {"600000", "Invalid floating point operation"},
      {"-600000", "Invalid floating point operation"},
      {"596523.2356", "Invalid floating point operation"},
      {"-596523.2359", "Invalid floating point operation"},
      {"1e300", "Invalid floating point operation"},
      // beyond the range of a double: fails already when read
      {"1e400", "Floating point overflow"},
      {"-1e400", "Floating point overflow"},
      {"  1e309xyz", "Floating point overflow"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FloatErrorOf([&] { DegreeTextToSeconds(c.text); }), c.message) << '"' << c.text << '"';
  }
}

TEST(DecimalTextToDouble, ReportsTheLengthOfTheNumber) {
  struct UsedCase {
    std::string_view text;
    double value;
    std::size_t used;
  };
  const UsedCase cases[] = {
      {"119.4532", 119.4532, 8}, {"  1.5xyz", 1.5, 5}, {"1e", 1.0, 1},   {"1e-x", 1.0, 1},
      {"-", 0.0, 0},             {"", 0.0, 0},        {"abc", 0.0, 0},  {"-2.5e1;", -25.0, 6},
  };
  for (const auto& c : cases) {
    std::size_t used = 99;
    EXPECT_EQ(frame::DecimalTextToDouble(c.text, &used), c.value) << '"' << c.text << '"';
    EXPECT_EQ(used, c.used) << '"' << c.text << '"';
  }
  // correctly rounded, not accumulated digit by digit, on both sides of the
  // limits of the short-number path (19 digits, 2^53, 10^22)
  struct ValueCase {
    std::string_view text;
    double value;
  };
  const ValueCase values[] = {
      {"0.1", 0.1},
      {"39.3", 39.3},
      {"9007199254740992", 9007199254740992.0},
      {"9007199254740993", 9007199254740993.0},
      {"1234567890123456789", 1234567890123456789.0},
      {"12345678901234567890", 12345678901234567890.0},
      {"0.1234567890123456789", 0.1234567890123456789},
      {"000000000000000000001.5", 1.5},
      {"1e22", 1e22},
      {"1e23", 1e23},
      {"1.5e-22", 1.5e-22},
      {"15e-23", 15e-23},
      {"-0", -0.0},
      {"0e999999999999", 0.0},
  };
  for (const auto& c : values) {
    EXPECT_EQ(frame::DecimalTextToDouble(c.text), c.value) << '"' << c.text << '"';
  }
  EXPECT_TRUE(std::signbit(frame::DecimalTextToDouble("-0.000")));
  EXPECT_EQ(frame::DecimalTextToDouble("2.2250738585072014e-308"), 2.2250738585072014e-308);
  const std::string largest = "17976931348623157" + std::string(292, '0');
  EXPECT_EQ(frame::DecimalTextToDouble(largest), std::numeric_limits<double>::max());
  EXPECT_EQ(FloatErrorOf([&] { frame::DecimalTextToDouble(largest + "0"); }), "Floating point overflow");
}

// ---- DegreesToSeconds ----

TEST(DegreesToSeconds, RefusesNaNAndInfinities) {
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()};
  for (double d : bad) {
    EXPECT_EQ(FloatErrorOf([&] { DegreesToSeconds(d); }), "Invalid floating point operation") << d;
  }
}

TEST(DegreesToSeconds, SmallAndSignedZeroValues) {
  EXPECT_EQ(DegreesToSeconds(0.0), 0);
  EXPECT_EQ(DegreesToSeconds(-0.0), 0);
  EXPECT_EQ(DegreesToSeconds(std::numeric_limits<double>::denorm_min()), 0);
  EXPECT_EQ(DegreesToSeconds(-std::numeric_limits<double>::denorm_min()), 0);
}

// Around the limits ±596523.2355...: the range check is on the truncated
// exact product, decided here with fma (exact sign of d x 3600 - limit).
TEST(DegreesToSeconds, RangeLimitsAreExact) {
  const double upper = 2147483648.0 / 3600.0;
  const double lower = -2147483649.0 / 3600.0;
  for (double start : {upper, lower}) {
    double d = start;
    for (int k = 0; k < 4; ++k) d = std::nextafter(d, 0.0);
    for (int k = 0; k < 9; ++k, d = std::nextafter(d, start > 0 ? 1e9 : -1e9)) {
      const bool fits = start > 0 ? std::fma(d, 3600.0, -2147483648.0) < 0.0
                                  : std::fma(d, 3600.0, 2147483649.0) > 0.0;
      if (fits) {
        EXPECT_EQ(DegreesToSeconds(d), start > 0 ? 2147483647 : std::numeric_limits<std::int32_t>::min())
            << std::hexfloat << d;
      } else {
        EXPECT_EQ(FloatErrorOf([&] { DegreesToSeconds(d); }), "Invalid floating point operation")
            << std::hexfloat << d;
      }
    }
  }
}

// Whole seconds reached from just below and just above: n/3600 rounds either
// way as a double, and the exact product decides (a product rounded to double,
// or lround, gives n on both sides).
TEST(DegreesToSeconds, JustBelowAndAboveWholeSeconds) {
  const std::int32_t seconds[] = {1, 3, 1079, 1080, 141480, 430031, 2147483, 2147483647};
  for (std::int32_t n : seconds) {
    const double d = n / 3600.0;
    const double below = std::fma(d, 3600.0, -n) < 0.0 ? d : std::nextafter(d, 0.0);
    const double above = std::fma(d, 3600.0, -n) >= 0.0 ? d : std::nextafter(d, 1e9);
    EXPECT_EQ(DegreesToSeconds(below), n - 1) << n;
    EXPECT_EQ(DegreesToSeconds(-below), -(n - 1)) << n;
    EXPECT_EQ(DegreesToSeconds(above), n) << n;
    EXPECT_EQ(DegreesToSeconds(-above), -n) << n;
  }
}

#if LDBL_MANT_DIG == 64
// On x86-64 the extended format is at hand: the conversion must agree with
// truncl of the product taken in it, over many values.
TEST(DegreesToSeconds, AgreesWithExtendedPrecision) {
  std::mt19937_64 rng(20261222);
  std::vector<double> values;
  std::uniform_real_distribution<double> in_range(-596524.0, 596524.0);
  std::uniform_int_distribution<std::int64_t> whole(-2147483649LL, 2147483648LL);
  std::uniform_int_distribution<std::int64_t> decimals(-5965240000LL, 5965240000LL);
  std::uniform_int_distribution<int> step(-3, 3);
  for (int k = 0; k < 100000; ++k) {
    values.push_back(in_range(rng));
    // decimal texts as users type them, four decimals
    values.push_back(static_cast<double>(decimals(rng)) / 10000.0);
    // a few ulps around a whole second
    double d = static_cast<double>(whole(rng)) / 3600.0;
    for (int s = step(rng); s != 0; s += s > 0 ? -1 : 1) d = std::nextafter(d, s > 0 ? 1e9 : -1e9);
    values.push_back(d);
  }
  for (double d : {0.3, 39.3, 119.4532, 1e-300, 596523.2355555, -596523.2358333}) values.push_back(d);

  int mismatches = 0;
  for (double d : values) {
    const long double p = std::trunc(static_cast<long double>(d) * 3600.0L);
    if (p < 2147483648.0L && p > -2147483649.0L) {
      const auto want = static_cast<std::int32_t>(p);
      std::string got;
      try {
        const std::int32_t s = DegreesToSeconds(d);
        if (s != want) got = std::to_string(s);
      } catch (const FloatError& e) {
        got = e.what();
      }
      if (!got.empty() && mismatches++ < 10) {
        ADD_FAILURE() << std::hexfloat << d << " gives " << got << ", extended gives " << want;
      }
    } else if (FloatErrorOf([&] { DegreesToSeconds(d); }) != "Invalid floating point operation") {
      if (mismatches++ < 10) ADD_FAILURE() << std::hexfloat << d << " should be refused";
    }
  }
  EXPECT_EQ(mismatches, 0);
}
#endif

// ---- SecondsToDmsText and TenthsToDmsText ----

struct FormatCase {
  std::int32_t value;
  std::string_view text;
};

TEST(SecondsToDmsText, WritesDegreesMinutesSeconds) {
  const FormatCase cases[] = {
      {0, "0/0/0"},
      {3599, "0/59/59"},
      {3600, "1/0/0"},
      {141778, "39/22/58"},
      {445556, "123/45/56"},
      {418500, "116/15/0"},
      // negative: every non-zero part carries its own sign (truncating division)
      {-1, "0/0/-1"},
      {-60, "0/-1/0"},
      {-3661, "-1/-1/-1"},
      {-3600, "-1/0/0"},
      // 32-bit limits
      {2147483647, "596523/14/7"},
      {std::numeric_limits<std::int32_t>::min(), "-596523/-14/-8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frame::SecondsToDmsText(c.value), c.text) << c.value;
    char buf[frame::kMaxDmsTextLength];
    char* end = frame::WriteSecondsDms(buf, c.value);
    EXPECT_EQ(std::string_view(buf, static_cast<std::size_t>(end - buf)), c.text) << c.value;
  }
}

TEST(TenthsToDmsText, WritesATenthsDigitOnlyWhenThereIsOne) {
  const FormatCase cases[] = {
      {0, "0/0/0"},
      {1, "0/0/0.1"},
      {36000, "1/0/0"},
      {4050, "0/6/45"},
      {1125, "0/1/52.5"},
      {4177500, "116/2/30"},
      {4179375, "116/5/37.5"},
      // negative
      {-5, "0/0/0.-5"},
      {-15, "0/0/-1.-5"},
      {-36000, "-1/0/0"},
      {-36001, "-1/0/0.-1"},
      // 32-bit limits
      {2147483647, "59652/19/24.7"},
      {std::numeric_limits<std::int32_t>::min(), "-59652/-19/-24.-8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frame::TenthsToDmsText(c.value), c.text) << c.value;
    char buf[frame::kMaxDmsTextLength];
    char* end = frame::WriteTenthsDms(buf, c.value);
    EXPECT_EQ(std::string_view(buf, static_cast<std::size_t>(end - buf)), c.text) << c.value;
  }
}

// ---- GetFrameSizeSeconds and GetFrameSizeTenths ----

struct SizeCase {
  std::int32_t scale;
  bool in_seconds;
  std::int32_t width_s, height_s;  // what the seconds lookup leaves
  bool in_tenths;
  std::int32_t width_t, height_t;  // what the tenths lookup leaves
};

TEST(FrameSize, LooksUpBothTables) {
  const SizeCase cases[] = {
      {1000000, true, 21600, 14400, true, 216000, 144000},
      {500000, true, 10800, 7200, true, 108000, 72000},
      {250000, true, 5400, 3600, true, 54000, 36000},
      {100000, true, 1800, 1200, true, 18000, 12000},
      {50000, true, 900, 600, true, 9000, 6000},
      {25000, true, 450, 300, true, 4500, 3000},
      {10000, true, 225, 150, true, 2250, 1500},
      // 1:5000 only in tenths; the seconds lookup leaves the 1:1,000,000 size
      {5000, false, 21600, 14400, true, 1125, 750},
      // refused scales leave the 1:1,000,000 size in both
      {0, false, 21600, 14400, false, 216000, 144000},
      {10001, false, 21600, 14400, false, 216000, 144000},
      {9999, false, 21600, 14400, false, 216000, 144000},
      {-1000000, false, 21600, 14400, false, 216000, 144000},
      {std::numeric_limits<std::int32_t>::min(), false, 21600, 14400, false, 216000, 144000},
  };
  for (const auto& c : cases) {
    std::int32_t w = -7, h = -7;
    EXPECT_EQ(frame::GetFrameSizeSeconds(c.scale, w, h), c.in_seconds) << c.scale;
    EXPECT_EQ(w, c.width_s) << c.scale;
    EXPECT_EQ(h, c.height_s) << c.scale;
    w = -7, h = -7;
    EXPECT_EQ(frame::GetFrameSizeTenths(c.scale, w, h), c.in_tenths) << c.scale;
    EXPECT_EQ(w, c.width_t) << c.scale;
    EXPECT_EQ(h, c.height_t) << c.scale;
  }
}

}  // namespace
