// New-standard encoders and decoder: table cases.
#include "frame/new_standard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "code_cases.h"

namespace {

using frame::NewFrameCode;
using frame::NewFrameCodeTenths;
using frame::ParseNewFrameCode;

using code_cases::DecodeCase;
using code_cases::EncodeCase;
using code_cases::kMax;
using code_cases::kMin;

// Checks the seconds encoder, its writer, and the tenths encoder on the same
// point times ten.
void ExpectCode(const EncodeCase& c) {
  SCOPED_TRACE(testing::Message() << c.scale << " (" << c.longitude << ", " << c.latitude << ")");
  EXPECT_EQ(NewFrameCode(c.scale, c.longitude, c.latitude), c.code);
  char buf[frame::kMaxNewCodeLength];
  char* end = frame::WriteNewFrameCode(buf, c.scale, c.longitude, c.latitude);
  EXPECT_EQ(std::string_view(buf, static_cast<std::size_t>(end - buf)), c.code);
  if (c.longitude > kMin / 10 && c.longitude < kMax / 10 && c.latitude > kMin / 10 && c.latitude < kMax / 10) {
    EXPECT_EQ(NewFrameCodeTenths(c.scale, 10 * c.longitude, 10 * c.latitude), c.code);
  }
}

// ---- encoders ----

TEST(NewFrameCode, OnePointAtEveryScale) {
  const EncodeCase cases[] = {
      {1000000, 430031, 177955, "M50A001001"}, {500000, 430031, 177955, "M50B002002"},
      {250000, 430031, 177955, "M50C003004"},  {100000, 430031, 177955, "M50D008011"},
      {50000, 430031, 177955, "M50E016022"},   {25000, 430031, 177955, "M50F031044"},
      {10000, 430031, 177955, "M50G062088"},   {5000, 430031, 177955, "M50H124175"},
  };
  for (const auto& c : cases) ExpectCode(c);
}

TEST(NewFrameCode, FrameEdgesBelongToTheFrameNorthAndEast) {
  const EncodeCase cases[] = {
      // a parallel edge at 1:500,000 (38 N)
      {500000, 410400, 136800, "J50B001001"},
      {500000, 410400, 136799, "J50B002001"},
      // a zone edge (120 E)
      {500000, 431999, 136800, "J50B001002"},
      {500000, 432000, 136800, "J51B001001"},
      // a band edge (40 N) and the first frame of the band
      {1000000, 410400, 143999, "J50A001001"},
      {1000000, 410400, 144000, "K50A001001"},
      {10000, 410400, 144000, "K50G096001"},
      // the 1:5000 column edge at 410512.5 seconds lies between whole seconds
      {5000, 410512, 129600, "J50H192001"},
      {5000, 410513, 129600, "J50H192002"},
      // the north-west frame of a 1:1,000,000 frame at 1:5000
      {5000, 410400, 143999, "J50H001001"},
      // the south-west corner of K49H192097
      {5000, 399600, 144000, "K49H192097"},
  };
  for (const auto& c : cases) ExpectCode(c);
}

TEST(NewFrameCodeTenths, HalfSecondColumnEdge) {
  EXPECT_EQ(NewFrameCodeTenths(5000, 4105124, 1296000), "J50H192001");
  EXPECT_EQ(NewFrameCodeTenths(5000, 4105125, 1296000), "J50H192002");
  EXPECT_EQ(NewFrameCodeTenths(5000, 3996000, 1440000), "K49H192097");
  EXPECT_EQ(NewFrameCodeTenths(5000, 3996000, 1440749), "K49H192097");
  EXPECT_EQ(NewFrameCodeTenths(5000, 3996000, 1440750), "K49H191097");
}

// Points west of the prime meridian or south of the equator go through
// truncating division (floor division gives other zones, bands and rows).
TEST(NewFrameCode, NegativeCoordinatesTruncateTowardZero) {
  const EncodeCase cases[] = {
      {500000, -1, 100, "A31B002001"},
      {500000, 100, -7300, "A31B003001"},
      {100000, -30000, 100, "A30D012-003"},
      {1000000, -1, -1, "A31A001001"},
      // the band below "A" has the character code 64
      {1000000, 0, -14400, "@31A001001"},
      {1000000, -21600, 0, "A30A001001"},
  };
  for (const auto& c : cases) ExpectCode(c);
}

// The row letter is 65 + band, taken to its low eight bits.
TEST(NewFrameCode, RowLetterKeepsItsLowEightBits) {
  EXPECT_EQ(NewFrameCode(1000000, 0, 14400 * 40), "i31A001001");
  EXPECT_EQ(NewFrameCode(1000000, 0, 14400 * 200), std::string("\x09" "31A001001"));
  EXPECT_EQ(NewFrameCode(1000000, 0, -14400 * 66), std::string("\xFF" "31A001001"));
}

TEST(NewFrameCode, RefusedScalesGiveTheEmptyText) {
  const std::int32_t scales[] = {4999, 1000001, 20000, 300000, 750000, 7500, 0, -5000, kMin, kMax};
  for (std::int32_t s : scales) {
    EXPECT_EQ(NewFrameCode(s, 430031, 177955), "") << s;
    EXPECT_EQ(NewFrameCodeTenths(s, 4300310, 1779550), "") << s;
    char buf[frame::kMaxNewCodeLength];
    EXPECT_EQ(frame::WriteNewFrameCode(buf, s, 430031, 177955), buf) << s;
  }
}

// Every pair of 32-bit coordinates gives a code that fits the writer's room
// (and, in the sanitizer build, without overflow).
TEST(NewFrameCode, ExtremeCoordinatesStayInTheirRoom) {
  const std::int32_t values[] = {kMin, kMin + 1, -1, 0, 1, kMax - 1, kMax};
  for (std::int32_t s : code_cases::kNewScales) {
    for (std::int32_t x : values) {
      for (std::int32_t y : values) {
        const std::string a = NewFrameCode(s, x, y);
        const std::string b = NewFrameCodeTenths(s, x, y);
        EXPECT_GE(a.size(), 10u);
        EXPECT_LE(a.size(), frame::kMaxNewCodeLength);
        EXPECT_GE(b.size(), 10u);
        EXPECT_LE(b.size(), frame::kMaxNewCodeLength);
      }
    }
  }
  // the widest numbers: zone and band of the most negative coordinate
  EXPECT_EQ(NewFrameCode(1000000, kMin, 0), "A-99389A001001");
}

// ---- decoder ----

void ExpectRange(const DecodeCase& c) { code_cases::ExpectRange(ParseNewFrameCode(c.code), c); }

TEST(ParseNewFrameCode, ReferenceTableCodes) {
  const DecodeCase cases[] = {
      {"J50A001001", {1000000, 410400, 432000, 129600, 144000}},
      {"J50B002002", {500000, 421200, 432000, 129600, 136800}},
      {"J50C003004", {250000, 426600, 432000, 133200, 136800}},
      {"J50D002001", {100000, 410400, 412200, 141600, 142800}},
      {"J50E001002", {50000, 411300, 412200, 143400, 144000}},
      {"J50F001002", {25000, 410850, 411300, 143700, 144000}},
      {"J50G002004", {10000, 411075, 411300, 143700, 143850}},
      // 1:5000 in tenths
      {"J50H022031", {5000, 4137750, 4138875, 1423500, 1424250}},
      {"K49H192097", {5000, 3996000, 3997125, 1440000, 1440750}},
      {"M50G062088", {10000, 429975, 430200, 177900, 178050}},
      {"M50H124175", {5000, 4299750, 4300875, 1779000, 1779750}},
  };
  for (const auto& c : cases) ExpectRange(c);
}

TEST(ParseNewFrameCode, TooShortTexts) {
  const DecodeCase cases[] = {
      {"", {1, 0, 0, 0, 0}},
      {"J", {1, 0, 0, 0, 0}},
      {"J50A0010", {1, 0, 0, 0, 0}},  // 8 bytes
      {"        ", {1, 0, 0, 0, 0}},
      // 9 bytes are enough
      {"J50A00100", {1000000, 410400, 432000, 129600, 144000}},
      // a GBK character counts two bytes
      {"J50\xB6\xABH19", {1, 0, 0, 0, 0}},
      {"J50\xB6\xABH192", {5000, 4102875, 4104000, 1296000, 1296750}},
  };
  for (const auto& c : cases) ExpectRange(c);
}

TEST(ParseNewFrameCode, SeparatorsAndDigitRuns) {
  const DecodeCase cases[] = {
      // separators only separate
      {"J-50-D-2-1", {100000, 410400, 412200, 141600, 142800}},
      {" J 50 D 002 001 ", {100000, 410400, 412200, 141600, 142800}},
      {"J(50)D(2)(1)", {100000, 410400, 412200, 141600, 142800}},
      // a run of digits is cut into threes from its start: 02001 is 020, 01
      {"J50D02001", {100000, 410400, 412200, 120000, 121200}},
      // the sixth token is ignored
      {"J50H1920971", {5000, 4212000, 4213125, 1296000, 1296750}},
      // no row and column: row 0, column 0, outside the J50 frame's north-west corner
      {"J50D-----", {100000, 408600, 410400, 144000, 145200}},
      // row and column unused at 1:1,000,000
      {"J50A005007", {1000000, 410400, 432000, 129600, 144000}},
      // an old-standard code: third token is a number, so 1:1,000,000
      {"J-50-24-(1)", {1000000, 410400, 432000, 129600, 144000}},
  };
  for (const auto& c : cases) ExpectRange(c);
  EXPECT_EQ(ParseNewFrameCode("J50H1920971"), ParseNewFrameCode("J50H192097"));
}

// No case folding: a lower-case scale letter means 1:1,000,000, a lower-case
// row letter counts 32 bands north of its capital.
TEST(ParseNewFrameCode, NoCaseFolding) {
  const DecodeCase cases[] = {
      {"J50b002002", {1000000, 410400, 432000, 129600, 144000}},
      {"j50b002002", {1000000, 410400, 432000, 590400, 604800}},
      {"j50B002002", {500000, 421200, 432000, 590400, 597600}},
      {"J50h192097", {1000000, 410400, 432000, 129600, 144000}},
      // a letter after "H" is no scale letter either
      {"J50I002002", {1000000, 410400, 432000, 129600, 144000}},
  };
  for (const auto& c : cases) ExpectRange(c);
}

// The decoder looks at bytes: a GBK trail byte in "A".."Z" is a letter, the
// lead byte separates.
TEST(ParseNewFrameCode, GbkTrailBytesAreLetters) {
  EXPECT_EQ(ParseNewFrameCode("J50\x81\x48" "192097"), ParseNewFrameCode("J50H192097"));
  // "东" (B6 AB) only separates
  EXPECT_EQ(ParseNewFrameCode("J50\xB6\xAB" "D002001"), ParseNewFrameCode("J50D002001"));
}

// Row and column numbers out of range continue the grid, and a code of a
// point with a negative coordinate decodes by the same formulas (to a frame
// that does not hold the point: the hyphen separates).
TEST(ParseNewFrameCode, OutOfRangeIndicesAndNegativeCodes) {
  const DecodeCase cases[] = {
      {"A30D012-003", {100000, -18000, -16200, 0, 1200}},
      {"J50D013001", {100000, 410400, 412200, 128400, 129600}},
      {"J50D001013", {100000, 432000, 433800, 142800, 144000}},
      {"J50H999999", {5000, 4104000 + 998 * 1125, 4104000 + 999 * 1125, (129600 + (192 - 999) * 75) * 10,
                      (129600 + (192 - 999) * 75) * 10 + 750}},
      // "@" is no letter: it only separates, so every token moves up a slot
      {"@00A001001", {1000000, 734400, 756000, -936000, -921600}},
  };
  for (const auto& c : cases) ExpectRange(c);
}

}  // namespace
