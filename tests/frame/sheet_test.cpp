// The strict sheet toolkit: codes of a worked point at every scale, the
// refusals of the parsers, neighbours, parents, conversion and the grid.
#include "frame/sheet.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using frame::ParseSheet;
using frame::Sheet;
using frame::SheetAt;
using frame::SheetCode;
using frame::Standard;

constexpr std::int32_t kUnitsPerSecond = frame::kUnitsPerSecond;

// d, m, s (and eighths of a second) as units.
constexpr std::int32_t Dms(std::int32_t d, std::int32_t m, std::int32_t s, std::int32_t eighths = 0) {
  return ((d * 60 + m) * 60 + s) * kUnitsPerSecond + eighths;
}

// The point 114 33'45" E, 39 22'30" N at every scale of both standards.
TEST(SheetWorkedCheck, CodesAndEdges) {
  const std::int32_t lon = Dms(114, 33, 45);
  const std::int32_t lat = Dms(39, 22, 30);
  struct Case {
    std::int32_t scale;
    Standard standard;
    std::string_view code;
  };
  constexpr Case kCases[] = {
      {1000000, Standard::New, "J50A001001"},     {500000, Standard::New, "J50B001001"},
      {250000, Standard::New, "J50C001001"},      {100000, Standard::New, "J50D002002"},
      {50000, Standard::New, "J50E004003"},       {25000, Standard::New, "J50F008005"},
      {10000, Standard::New, "J50G015010"},       {5000, Standard::New, "J50H030019"},
      {2000, Standard::New, "J50I090055"},        {1000, Standard::New, "J50J01800109"},
      {500, Standard::New, "J50K03600217"},       {1000000, Standard::Old, "J-50"},
      {500000, Standard::Old, "J-50-A"},          {250000, Standard::Old, "J-50-(1)"},
      {100000, Standard::Old, "J-50-14"},         {50000, Standard::Old, "J-50-14-C"},
      {25000, Standard::Old, "J-50-14-C-3"},      {10000, Standard::Old, "J-50-14-(50)"},
      {5000, Standard::Old, "J-50-14-(50)-c"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    std::string why;
    const std::optional<Sheet> sheet = SheetAt(c.scale, c.standard, lon, lat, &why);
    ASSERT_TRUE(sheet) << why;
    EXPECT_EQ(SheetCode(*sheet), c.code);
    const std::optional<Sheet> parsed = ParseSheet(c.code, &why);
    ASSERT_TRUE(parsed) << why;
    EXPECT_EQ(*parsed, *sheet);
    EXPECT_LE(sheet->West(), lon);
    EXPECT_LT(lon, sheet->East());
    EXPECT_LE(sheet->South(), lat);
    EXPECT_LT(lat, sheet->North());
  }
}

}  // namespace

namespace {

// Codes of both standards the strict parser reads, with the sheet they name.
TEST(SheetParse, AcceptedForms) {
  struct Case {
    std::string_view code;
    std::string_view canonical;
  };
  constexpr Case kCases[] = {
      // The new 1:1,000,000 code alone or with its letter, either case.
      {"J50", "J50A001001"},
      {"J50A001001", "J50A001001"},
      {"j50a001001", "J50A001001"},
      {"k49h192097", "K49H192097"},
      {"K49h192097", "K49H192097"},
      // The old 1:250,000 code in either bracket.
      {"J-50-(1)", "J-50-(1)"},
      {"J-50-[1]", "J-50-(1)"},
      {"j-50-[16]", "J-50-(16)"},
      {"j-50-b", "J-50-B"},
      {"J-50-144-d-4", "J-50-144-D-4"},
      {"J-50-144-(64)-D", "J-50-144-(64)-d"},
      // The corners of the series.
      {"A31K23042304", "A31K23042304"},
      {"V60K00012304", "V60K00012304"},
      {"V-60-1", "V-60-1"},
      {"A-31-144-(64)-d", "A-31-144-(64)-d"},
  };
  for (const Case& c : kCases) {
    std::string why;
    const std::optional<Sheet> sheet = ParseSheet(c.code, &why);
    ASSERT_TRUE(sheet) << c.code << ": " << why;
    EXPECT_EQ(SheetCode(*sheet), c.canonical) << c.code;
  }
}

// Each kind of refusal, with the reason it gives; the reason names the first
// wrong character or field and what was expected there.
TEST(SheetParse, Refusals) {
  struct Case {
    std::string_view code;
    std::string_view why;
  };
  constexpr Case kCases[] = {
      // Empty and the row letter.
      {"", "\"\": empty code: expected a row letter A to V"},
      {"150", "150: character 1 '1': expected a row letter A to V"},
      {"W50", "W50: character 1 'W': row letter W is past V (the series ends at 88 degrees north)"},
      // Zone.
      {"J5", "J5: the code ends after character 2: expected 2 digits of the zone"},
      {"Jx0", "Jx0: character 2 'x': expected 2 digits of the zone"},
      {"J30", "J30: zone 30 is west of 0 degrees: zones run 31 to 60"},
      {"J61H001001", "J61H001001: zone 61 is past 60 (the series ends at 180 degrees east)"},
      {"J-61", "J-61: zone 61 is past 60 (the series ends at 180 degrees east)"},
      // New standard: scale letter, digits, ranges, length.
      {"J50L001001", "J50L001001: character 4 'L': expected the end of the code or a scale letter A to K"},
      {"J50-A", "J50-A: character 4 '-': expected the end of the code or a scale letter A to K"},
      {"J50H19200", "J50H19200: the code ends after character 9: expected 3 digits of the column"},
      {"J50H19x001", "J50H19x001: character 7 'x': expected 3 digits of the row"},
      {"J50H1920010", "J50H1920010: character 11 '0': expected the end of the code after the column"},
      {"J50H193001", "J50H193001: row 193 is past 192 at 1:5000"},
      {"J50H001193", "J50H001193: column 193 is past 192 at 1:5000"},
      {"J50H000001", "J50H000001: row 000 is not one: row numbers start at 1"},
      {"J50A001002", "J50A001002: column 2 is past 1 at 1:1,000,000"},
      {"J50K23052304", "J50K23052304: row 2305 is past 2304 at 1:500"},
      {"J50J001001", "J50J001001: the code ends after character 10: expected 4 digits of the column"},
      {"J50I0010010", "J50I0010010: character 11 '0': expected the end of the code after the column"},
      {" J50", " J50: character 1 ' ': expected a row letter A to V"},
      {"J50\t", "J50\\x09: character 4 byte \\x09: expected the end of the code or a scale letter A to K"},
      // Old standard.
      {"J-50-", "J-50-: the code ends after character 5: expected a letter A to D, '(' or a number 1 to 144"},
      {"J-50-E", "J-50-E: character 6 'E': expected a letter A to D, '(' or a number 1 to 144"},
      {"J-50-A-1", "J-50-A-1: character 7 '-': expected the end of the code after the 1:500,000 letter"},
      {"J-50-(17)", "J-50-(17): number 17 is past 16 at 1:250,000"},
      {"J-50-(1]", "J-50-(1]: character 8 ']': expected ')'"},
      {"J-50-(01)", "J-50-(01): character 7 '0': a number 1 to 16 starts with a zero"},
      {"J-50-145", "J-50-145: number 145 is past 144 at 1:100,000"},
      {"J-50-1444", "J-50-1444: character 9 '4': a number 1 to 144 has more than three digits"},
      {"J-50-0", "J-50-0: character 6 '0': a number 1 to 144 starts with a zero"},
      {"J-50-1-E", "J-50-1-E: character 8 'E': expected a letter A to D or '('"},
      {"J-50-1-A-5", "J-50-1-A-5: number 5 is past 4 at 1:25,000"},
      {"J-50-1-A-1-1", "J-50-1-A-1-1: character 11 '-': expected the end of the code after the 1:25,000 number"},
      {"J-50-1-(65)", "J-50-1-(65): number 65 is past 64 at 1:10,000"},
      {"J-50-1-[1]", "J-50-1-[1]: character 8 '[': expected a letter A to D or '('"},
      {"J-50-1-(1)-e", "J-50-1-(1)-e: character 12 'e': expected a letter a to d"},
      {"J-50-1-(1)-a-1", "J-50-1-(1)-a-1: character 13 '-': expected the end of the code after the 1:5000 letter"},
      {"J-50-1-(1", "J-50-1-(1: the code ends after character 9: expected ')'"},
      {"J-50-1 ", "J-50-1 : character 7 ' ': expected the end of the code or '-'"},
      {"J-5O", "J-5O: character 4 'O': expected 2 digits of the zone"},
  };
  for (const Case& c : kCases) {
    std::string why;
    EXPECT_FALSE(ParseSheet(c.code, &why)) << c.code;
    EXPECT_EQ(why, c.why);
    EXPECT_FALSE(ParseSheet(c.code)) << c.code;  // the same without a reason
  }
}

}  // namespace
