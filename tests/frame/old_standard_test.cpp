// Old-standard encoder and decoder: table cases.
#include "frame/old_standard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "code_cases.h"

namespace {

using frame::FrameRange;
using frame::OldFrameCode;
using frame::ParseOldFrameCode;

using code_cases::DecodeCase;
using code_cases::EncodeCase;
using code_cases::kMax;
using code_cases::kMin;

void ExpectCode(const EncodeCase& c) {
  SCOPED_TRACE(testing::Message() << c.scale << " (" << c.longitude << ", " << c.latitude << ")");
  EXPECT_EQ(OldFrameCode(c.scale, c.longitude, c.latitude), c.code);
  char buf[frame::kMaxOldCodeLength];
  char* end = frame::WriteOldFrameCode(buf, c.scale, c.longitude, c.latitude);
  EXPECT_EQ(std::string_view(buf, static_cast<std::size_t>(end - buf)), c.code);
}

void ExpectRange(const DecodeCase& c) { code_cases::ExpectRange(ParseOldFrameCode(c.code), c); }

// ---- encoder ----

TEST(OldFrameCode, ReferenceTableSamples) {
  const EncodeCase cases[] = {
      {1000000, 410401, 143999, "J-50"},      {500000, 410401, 143999, "J-50-A"},
      {250000, 410401, 143999, "J-50-(1)"},   {100000, 410401, 143999, "J-50-1"},
      {50000, 410401, 143999, "J-50-1-A"},    {25000, 410401, 143999, "J-50-1-A-1"},
      {10000, 410401, 143999, "J-50-1-(1)"},
  };
  for (const auto& c : cases) ExpectCode(c);
}

// One point at every scale, and each code back to its frame.
TEST(OldFrameCode, OnePointAtEveryScaleRoundTrips) {
  struct Case {
    std::int32_t scale;
    std::string_view code;
    FrameRange range;
  };
  const Case cases[] = {
      {1000000, "J-51", {1000000, 432000, 453600, 129600, 144000}},
      {500000, "J-51-B", {500000, 442800, 453600, 136800, 144000}},
      {250000, "J-51-(3)", {250000, 442800, 448200, 140400, 144000}},
      {100000, "J-51-20", {100000, 444600, 446400, 141600, 142800}},
      {50000, "J-51-20-D", {50000, 445500, 446400, 141600, 142200}},
      {25000, "J-51-20-D-3", {25000, 445500, 445950, 141600, 141900}},
      {10000, "J-51-20-(53)", {10000, 445500, 445725, 141750, 141900}},
  };
  for (const auto& c : cases) {
    ExpectCode({c.scale, 445556, 141825, c.code});
    ExpectRange({c.code, c.range});
  }
}

TEST(OldFrameCode, FrameEdgesBelongToTheFrameNorthAndEast) {
  const EncodeCase cases[] = {
      // the south-west corner of K-50
      {1000000, 410400, 144000, "K-50"},
      {1000000, 410399, 143999, "J-49"},
      // inner edges at 1:500,000 and 1:250,000
      {500000, 421200, 136800, "J-50-B"},
      {500000, 421199, 136799, "J-50-C"},
      {250000, 415800, 129600, "J-50-(14)"},
      // the last frames of a 1:1,000,000 frame
      {100000, 431999, 129600, "J-50-144"},
      {10000, 410624, 142800, "J-50-1-(57)"},
      {10000, 410625, 142800, "J-50-1-(58)"},
      {25000, 411299, 143400, "J-50-1-A-4"},
      {25000, 411300, 143400, "J-50-1-B-3"},
  };
  for (const auto& c : cases) ExpectCode(c);
}

// Truncating division and remainder for negative coordinates (floor
// division gives other zones, rows and indices).
TEST(OldFrameCode, NegativeCoordinatesTruncateTowardZero) {
  const EncodeCase cases[] = {
      {1000000, -1, -1, "A-31"},
      {1000000, 0, 0, "A-31"},
      {500000, -10800, -7200, "A-31-D"},
      {100000, -1800, -1200, "A-31-144"},
      {1000000, -21600, -14400, "@-30"},
      {250000, -1, -1, "A-31-(13)"},
  };
  for (const auto& c : cases) ExpectCode(c);
}

TEST(OldFrameCode, RefusedScalesGiveTheEmptyText) {
  const std::int32_t scales[] = {5000, 9999, 12345, 200000, 300000, 750000, 1000001, 0, -10000, kMin, kMax};
  for (std::int32_t s : scales) {
    EXPECT_EQ(OldFrameCode(s, 445556, 141825), "") << s;
    char buf[frame::kMaxOldCodeLength];
    EXPECT_EQ(frame::WriteOldFrameCode(buf, s, 445556, 141825), buf) << s;
  }
}

// Every pair of 32-bit coordinates gives a code within the writer's room.
TEST(OldFrameCode, ExtremeCoordinatesStayInTheirRoom) {
  const std::int32_t values[] = {kMin, kMin + 1, -1, 0, 1, kMax - 1, kMax};
  for (std::int32_t s : code_cases::kOldScales) {
    for (std::int32_t x : values) {
      for (std::int32_t y : values) {
        const std::string code = OldFrameCode(s, x, y);
        EXPECT_GE(code.size(), 4u);
        EXPECT_LE(code.size(), frame::kMaxOldCodeLength);
      }
    }
  }
}

// ---- decoder ----

TEST(ParseOldFrameCode, FramesOfTheGrid) {
  const DecodeCase cases[] = {
      {"J-50", {1000000, 410400, 432000, 129600, 144000}},
      {"J-50-A", {500000, 410400, 421200, 136800, 144000}},
      {"J-50-D", {500000, 421200, 432000, 129600, 136800}},
      {"J-50-(16)", {250000, 426600, 432000, 129600, 133200}},
      {"J-50-24-(1)", {10000, 430200, 430425, 142650, 142800}},
      {"J-50-144", {100000, 430200, 432000, 129600, 130800}},
      {"J-50-1-C", {50000, 410400, 411300, 142800, 143400}},
      {"J-50-1-A-4", {25000, 410850, 411300, 143400, 143700}},
      {"J-50-1-(64)", {10000, 411975, 412200, 142800, 142950}},
  };
  for (const auto& c : cases) ExpectRange(c);
}

TEST(ParseOldFrameCode, EmptyAndBlankTexts) {
  const DecodeCase cases[] = {
      {"", {1, 0, 0, 0, 0}},
      // no token: T0 = T1 = 0
      {" ", {1000000, -669600, -648000, -936000, -921600}},
      {"-", {1000000, -669600, -648000, -936000, -921600}},
      {")", {1000000, -669600, -648000, -936000, -921600}},
  };
  for (const auto& c : cases) ExpectRange(c);
}

// Texts that decode like another: separators, digit-run cuts, "(" handling,
// the last token deciding, and tokens after the fifth "-" dropped.
TEST(ParseOldFrameCode, EquivalentTexts) {
  struct Same {
    std::string_view text;
    std::string_view like;
  };
  const Same cases[] = {
      // blanks and other bytes are skipped
      {" J - 50 - 1 ", "J-50-1"},
      {"(J-50)", "J-50"},
      // a later token at the same index overwrites
      {"JK-50", "K-50"},
      // a digit run keeps its first ten digits
      {"J-00000000501", "J-50"},
      // and a ten-digit value wraps modulo 2^32
      {"J-4294967346", "J-50"},
      // indices out of range continue the grid
      {"J-50-0", "J-50-12"},
      {"J-50-(0)", "J-50-(4)"},
      {"J-50-1-(0)", "J-50-1-(8)"},
      // after the fifth "-" nothing counts
      {"J-50-1-A-1-7", "J-50-1-A-1"},
      {"J-50-1-A-1-B-9", "J-50-1-A-1"},
      // "(" at index 2 makes 1:250,000, and the digits after it replace T2
      {"J-50-1(2)", "J-50-(2)"},
      {"J-50-(A)", "J-50-A"},
      // "(" at index 3 sets nothing
      {"J-50-1-A-(1)", "J-50-1-A-1"},
      {"J-50-1-A1", "J-50-1-(1)"},
      // a GBK trail byte in "A".."Z" is a letter, the lead byte is skipped
      {"J-50-\x81\x41", "J-50-A"},
      {"J\xB6\xAB-50", "J-50"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseOldFrameCode(c.text), ParseOldFrameCode(c.like)) << '"' << c.text << "\" vs \"" << c.like << '"';
  }
}

// Codes in the encoder's own form are read straight down their shape; a
// blank in front sends the same code through the token rules, which must
// agree: each shape at its edges, texts just outside a shape, and the codes
// the encoder gives for points on both sides of the equator and meridian.
TEST(ParseOldFrameCode, EncoderFormAgreesWithTheTokenRules) {
  const std::string_view texts[] = {
      "J-50", "J-5", "J-505", "j-50", "J-0", "J-50-A", "J-50-d", "J-50-(1)", "J-50-(16)", "J-50-(999)", "J-50-1",
      "J-50-144", "J-50-999", "J-50-1-A", "J-50-144-d", "J-50-1-A-1", "J-50-144-D-4", "J-50-1-A-999", "J-50-1-(1)",
      "J-50-144-(64)", "J-50-1-(999)",
      // just outside a shape
      "J-5000", "J-50-", "J-50-1000", "J-50-(1", "J-50-()", "J-50-(1))", "J-50-(1)-A", "J-50-A-1", "J-50-1-",
      "J-50-1-A-", "J-50-1-A-1000", "J-50-1-A-B", "J-50-1-(12", "J-50-1-(12)-3", "J-50-1-AB", "J-50-AB", "J--5",
      "J-", "J5", "JJ-50", "@-30", "J-50-1-A-1-2", "J-50 ", "J-50-1-A-1 "};
  for (std::string_view text : texts) {
    EXPECT_EQ(ParseOldFrameCode(text), ParseOldFrameCode(" " + std::string(text))) << '"' << text << '"';
  }
  std::mt19937 rng(3);
  std::uniform_int_distribution<std::int32_t> x(-200 * 3600, 200 * 3600), y(-100 * 3600, 100 * 3600);
  for (std::int32_t scale : {1000000, 500000, 250000, 100000, 50000, 25000, 10000}) {
    for (int k = 0; k < 2000; ++k) {
      const std::string code = OldFrameCode(scale, x(rng), y(rng));
      EXPECT_EQ(ParseOldFrameCode(code), ParseOldFrameCode(" " + code)) << '"' << code << '"';
    }
  }
}

TEST(ParseOldFrameCode, TokensOfTheWrongKindOrCase) {
  const DecodeCase cases[] = {
      // no case folding: "j" has the code 106
      {"j-50", {1000000, 410400, 432000, 590400, 604800}},
      {"J-50-a", {500000, 410400, 421200, 21600, 28800}},
      // out of range
      {"J-50-145", {100000, 410400, 412200, 128400, 129600}},
      {"J-50-E", {500000, 410400, 421200, 122400, 129600}},
      // a new-standard code: everything lands at index 0, the last token stays
      {"J50A001001", {1000000, -669600, -648000, 13478400, 13492800}},
  };
  for (const auto& c : cases) ExpectRange(c);
}

// Ten-digit tokens make products beyond 32 bits: they wrap, with no
// undefined behaviour (the sanitizer build checks), and a value wraps as
// its remainder modulo 2^32 does.
TEST(ParseOldFrameCode, HugeTokensWrap) {
  EXPECT_EQ(ParseOldFrameCode("9999999999-9999999999-(9999999999)-9999999999-9999999999"),
            ParseOldFrameCode("1410065407-1410065407-(1410065407)-1410065407-1410065407"));
  EXPECT_EQ(ParseOldFrameCode("9999999999-9999999999-9999999999-Z-9999999999"),
            ParseOldFrameCode("1410065407-1410065407-1410065407-Z-1410065407"));
  const FrameRange r = ParseOldFrameCode("J-2147483647-2147483647-(2147483647)");
  EXPECT_EQ(r.Scale, 10000);
}

}  // namespace
