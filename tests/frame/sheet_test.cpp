// The strict sheet toolkit: codes of a worked point at every scale, the
// refusals of the parsers, neighbours, parents, conversion and the grid.
#include "frame/sheet.h"
#include "frame/sheet_refusal.h"

#include <gtest/gtest.h>

#include "frame/decimal_degrees.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    EXPECT_EQ(frame::detail::ParseSheetWithReasons(c.code), sheet);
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
    EXPECT_EQ(frame::detail::ParseSheetWithReasons(c.code), sheet) << c.code;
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
      {"J50H000001", "J50H000001: row 000 is before the first, 001"},
      {"J50K00010000", "J50K00010000: column 0000 is before the first, 0001"},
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
      // A long input is shown cut after 48 bytes.
      {"J50H0010010000000000000000000000000000000000000000000000",
       "J50H00100100000000000000000000000000000000000000...: character 11 '0': expected the end of the code after "
       "the column"},
  };
  for (const Case& c : kCases) {
    std::string why;
    EXPECT_FALSE(ParseSheet(c.code, &why)) << c.code;
    EXPECT_EQ(why, c.why);
    EXPECT_FALSE(ParseSheet(c.code)) << c.code;  // the same without a reason
    EXPECT_FALSE(frame::detail::ParseSheetWithReasons(c.code)) << c.code;
    // The reason as data words the same English.
    frame::SheetRefusal refusal;
    EXPECT_FALSE(ParseSheet(c.code, refusal)) << c.code;
    EXPECT_NE(refusal.kind, frame::SheetRefusalKind::kNone) << c.code;
    EXPECT_EQ(frame::SheetRefusalText(c.code, refusal), c.why);
  }
}

// The reason as data: its kind and the parameters a face words it with.
TEST(SheetParse, RefusalData) {
  using frame::SheetRefusalKind;
  frame::SheetRefusal r;
  ASSERT_FALSE(ParseSheet("J50H193001", r));
  EXPECT_EQ(r.kind, SheetRefusalKind::kPastLast);
  EXPECT_EQ(r.field, frame::SheetField::kRow);
  EXPECT_EQ(r.value, 193);
  EXPECT_EQ(r.last, 192);
  EXPECT_EQ(r.scale, 5000);
  EXPECT_EQ(r.position, 4u);
  // A byte that is no ASCII: its offset, so that a face can show the
  // character it starts ("（" is three UTF-8 bytes).
  r = {};
  ASSERT_FALSE(ParseSheet("J-50-24-\xEF\xBC\x88" "1\xEF\xBC\x89", r));
  EXPECT_EQ(r.kind, SheetRefusalKind::kExpected);
  EXPECT_EQ(r.expected, frame::SheetExpectation::kQuarterOrParen);
  EXPECT_EQ(r.position, 8u);
  r = {};
  ASSERT_FALSE(ParseSheet("J50K0010001", r));
  EXPECT_EQ(r.kind, SheetRefusalKind::kExpected);
  EXPECT_EQ(r.expected, frame::SheetExpectation::kDigits);
  EXPECT_EQ(r.digits, 4);
  EXPECT_EQ(r.field, frame::SheetField::kColumn);
  EXPECT_EQ(r.position, 11u);
  r = {};
  ASSERT_FALSE(ParseSheet("J30", r));
  EXPECT_EQ(r.kind, SheetRefusalKind::kZoneWest);
  EXPECT_EQ(r.text, "30");
  // A code that reads leaves the refusal as it was.
  r = {};
  r.value = 7;
  EXPECT_TRUE(ParseSheet("J50H022031", r));
  EXPECT_EQ(r.kind, SheetRefusalKind::kNone);
  EXPECT_EQ(r.value, 7);
}

}  // namespace

namespace {

TEST(SheetScales, TablesAndSizes) {
  const auto news = frame::SheetScales(Standard::New);
  const auto olds = frame::SheetScales(Standard::Old);
  EXPECT_EQ(std::vector<std::int32_t>(news.begin(), news.end()),
            (std::vector<std::int32_t>{1000000, 500000, 250000, 100000, 50000, 25000, 10000, 5000, 2000, 1000, 500}));
  EXPECT_EQ(std::vector<std::int32_t>(olds.begin(), olds.end()),
            (std::vector<std::int32_t>{1000000, 500000, 250000, 100000, 50000, 25000, 10000, 5000}));
  EXPECT_TRUE(frame::IsSheetScale(500, Standard::New));
  EXPECT_FALSE(frame::IsSheetScale(2000, Standard::Old));
  EXPECT_FALSE(frame::IsSheetScale(200000, Standard::New));
  struct Size {
    std::int32_t scale, width, height;
  };
  constexpr Size kSizes[] = {
      {1000000, Dms(6, 0, 0), Dms(4, 0, 0)}, {5000, Dms(0, 1, 52, 4), Dms(0, 1, 15)},
      {2000, Dms(0, 0, 37, 4), Dms(0, 0, 25)}, {1000, Dms(0, 0, 18, 6), Dms(0, 0, 12, 4)},
      {500, Dms(0, 0, 9, 3), Dms(0, 0, 6, 2)},
  };
  for (const Size& s : kSizes) {
    std::int32_t w = 0, h = 0;
    EXPECT_TRUE(frame::SheetSize(s.scale, w, h));
    EXPECT_EQ(w, s.width) << s.scale;
    EXPECT_EQ(h, s.height) << s.scale;
  }
  std::int32_t w = 7, h = 7;
  EXPECT_FALSE(frame::SheetSize(12345, w, h));
}

// Points on the series' edges and outside it.
TEST(SheetAt, EdgesAndRefusals) {
  // West and south edges belong to the sheet, so a point on a corner is in
  // the sheet north-east of it; on the series' east and north edges in the
  // last sheet.
  struct Case {
    std::int32_t scale;
    std::int32_t longitude, latitude;
    std::string_view code;
  };
  constexpr Case kCases[] = {
      {1000000, Dms(114, 0, 0), Dms(40, 0, 0), "K50A001001"},
      {500, Dms(114, 0, 0), Dms(40, 0, 0), "K50K23040001"},
      {500, Dms(113, 59, 59) + 7, Dms(39, 59, 59) + 7, "J49K00012304"},
      {500, 0, 0, "A31K23040001"},
      {500, frame::kSeriesEast, frame::kSeriesNorth, "V60K00012304"},
      {1000000, frame::kSeriesEast, 0, "A60A001001"},
      // A point 0.125" east of a half-second 1:5000 edge.
      {5000, Dms(114, 1, 52, 5), Dms(39, 0, 0), "J50H048002"},
      {5000, Dms(114, 1, 52, 3), Dms(39, 0, 0), "J50H048001"},
  };
  for (const Case& c : kCases) {
    const std::optional<Sheet> s = SheetAt(c.scale, Standard::New, c.longitude, c.latitude);
    ASSERT_TRUE(s) << c.code;
    EXPECT_EQ(SheetCode(*s), c.code);
  }
  struct Refusal {
    std::int32_t scale;
    Standard standard;
    std::int32_t longitude, latitude;
    std::string_view why;
  };
  const Refusal kRefusals[] = {
      {2000, Standard::Old, 0, 0, "1:2000 is not a scale of the old standard"},
      {200000, Standard::New, 0, 0, "1:200,000 is not a scale of the new standard"},
      {5000, Standard::New, -1, 0,
       "the point (-0/0/0.125, 0/0/0) is outside the series (0 to 180 degrees east, 0 to 88 degrees north)"},
      {5000, Standard::New, frame::kSeriesEast + 1, 0,
       "the point (180/0/0.125, 0/0/0) is outside the series (0 to 180 degrees east, 0 to 88 degrees north)"},
      {5000, Standard::Old, 0, frame::kSeriesNorth + 8,
       "the point (0/0/0, 88/0/1) is outside the series (0 to 180 degrees east, 0 to 88 degrees north)"},
  };
  for (const Refusal& r : kRefusals) {
    std::string why;
    EXPECT_FALSE(SheetAt(r.scale, r.standard, r.longitude, r.latitude, &why));
    EXPECT_EQ(why, r.why);
    EXPECT_FALSE(SheetAt(r.scale, r.standard, r.longitude, r.latitude));
  }
}

// SheetCodeWriter writes what SheetAt and WriteSheetCode give, at every
// scale of both standards: the corners and edges of the domain, points just
// outside it, and random points; nothing for a scale a standard lacks.
TEST(SheetCodeWriter, WritesTheCodeOfSheetAt) {
  std::uint64_t state = 11;
  const auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::int32_t>(state >> 35);
  };
  for (const Standard standard : {Standard::New, Standard::Old}) {
    for (const std::int32_t scale : frame::SheetScales(standard)) {
      SCOPED_TRACE(std::to_string(scale) + (standard == Standard::New ? " new" : " old"));
      const frame::SheetCodeWriter writer(scale, standard);
      ASSERT_TRUE(writer.valid());
      std::vector<std::pair<std::int32_t, std::int32_t>> points = {
          {0, 0}, {frame::kSeriesEast, frame::kSeriesNorth}, {frame::kSeriesEast, 0}, {-1, 0}, {0, -1},
          {frame::kSeriesEast + 1, 0}, {0, frame::kSeriesNorth + 1}, {Dms(114, 33, 45), Dms(39, 22, 30)}};
      for (int i = 0; i < 20000; ++i) points.emplace_back(next() % (frame::kSeriesEast + 2), next() % (frame::kSeriesNorth + 2));
      for (const auto& [lon, lat] : points) {
        char written[frame::kMaxSheetCodeLength];
        const char* const end = writer.Write(written, lon, lat);
        const std::optional<Sheet> sheet = SheetAt(scale, standard, lon, lat);
        ASSERT_EQ(end != nullptr, sheet.has_value()) << lon << " " << lat;
        if (sheet) {
          ASSERT_EQ(std::string_view(written, static_cast<std::size_t>(end - written)), SheetCode(*sheet));
        }
      }
    }
  }
  EXPECT_FALSE(frame::SheetCodeWriter(2000, Standard::Old).valid());
  EXPECT_FALSE(frame::SheetCodeWriter(200000, Standard::New).valid());
  char out[frame::kMaxSheetCodeLength];
  EXPECT_EQ(frame::SheetCodeWriter(200000, Standard::New).Write(out, 0, 0), nullptr);
}

// The 3 x 3 table around sheets at 1:1,000,000, zone and series edges.
TEST(SheetNeighbours, AcrossEdges) {
  struct Case {
    std::string_view code;
    std::array<std::string_view, 8> neighbours;  // N, NE, E, SE, S, SW, W, NW; "" for none
  };
  constexpr Case kCases[] = {
      // The north-west corner of a 1:1,000,000 sheet: four sheets meet.
      {"J50H001001",
       {"K50H192001", "K50H192002", "J50H001002", "J50H002002", "J50H002001", "J49H002192", "J49H001192",
        "K49H192192"}},
      {"J50A001001",
       {"K50A001001", "K51A001001", "J51A001001", "I51A001001", "I50A001001", "I49A001001", "J49A001001",
        "K49A001001"}},
      {"J-50-1", {"K-50-133", "K-50-134", "J-50-2", "J-50-14", "J-50-13", "J-49-24", "J-49-12", "K-49-144"}},
      {"J-50-1-(1)-a",
       {"K-50-133-(57)-c", "K-50-133-(57)-d", "J-50-1-(1)-b", "J-50-1-(1)-d", "J-50-1-(1)-c", "J-49-12-(8)-d",
        "J-49-12-(8)-b", "K-49-144-(64)-d"}},
      // The series' corners: nothing past 0 E, 180 E, the equator or 88 N.
      {"A31K23040001", {"A31K23030001", "A31K23030002", "A31K23040002", "", "", "", "", ""}},
      {"V60K00012304", {"", "", "", "", "V60K00022304", "V60K00022303", "V60K00012303", ""}},
      {"V-60", {"", "", "", "", "U-60", "U-59", "V-59", ""}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    const std::optional<Sheet> s = ParseSheet(c.code);
    ASSERT_TRUE(s);
    const auto n = frame::SheetNeighbours(*s);
    for (std::size_t d = 0; d < 8; ++d) EXPECT_EQ(n[d] ? SheetCode(*n[d]) : "", c.neighbours[d]) << d;
  }
}

TEST(SheetParents, LargerScalesFirst) {
  struct Case {
    std::string_view code;
    std::vector<std::string_view> parents;
  };
  const Case kCases[] = {
      {"J50K03600217",
       {"J50A001001", "J50B001001", "J50C001001", "J50D002002", "J50E004003", "J50F008005", "J50G015010",
        "J50H030019", "J50I090055", "J50J01800109"}},
      {"J-50-14-(50)-c", {"J-50", "J-50-A", "J-50-(1)", "J-50-14", "J-50-14-C", "J-50-14-C-3", "J-50-14-(50)"}},
      {"J50A001001", {}},
      {"J-50", {}},
  };
  for (const Case& c : kCases) {
    const std::optional<Sheet> s = ParseSheet(c.code);
    ASSERT_TRUE(s) << c.code;
    std::array<Sheet, 10> out{};
    const std::size_t count = frame::SheetParents(*s, out);
    ASSERT_EQ(count, c.parents.size()) << c.code;
    for (std::size_t k = 0; k < count; ++k) EXPECT_EQ(SheetCode(out[k]), c.parents[k]) << c.code;
  }
  const Sheet small = *ParseSheet("J50H030019");
  EXPECT_FALSE(frame::SheetParent(small, 5000));   // not larger
  EXPECT_FALSE(frame::SheetParent(small, 2000));   // smaller
  EXPECT_FALSE(frame::SheetParent(small, 200000));  // no scale
  EXPECT_EQ(SheetCode(*frame::SheetParent(small, 100000)), "J50D002002");
}

TEST(SheetConvert, CommonScalesOnly) {
  struct Case {
    std::string_view code;
    std::string_view other;  // "" for none
  };
  constexpr Case kCases[] = {
      {"J50A001001", "J-50"},          {"J50", "J-50"},
      {"J50B001002", "J-50-B"},        {"J50C004004", "J-50-(16)"},
      {"K49H192097", "K-49-139-(57)-c"}, {"J-50-24-(1)", "J50G009089"},
      {"J-50-1-A-1", "J50F001001"},    {"J-50-144-D-4", "J50F048048"},
      {"J50I001001", ""},              {"J50J00010001", ""},
      {"J50K00010001", ""},
  };
  for (const Case& c : kCases) {
    const std::optional<Sheet> s = ParseSheet(c.code);
    ASSERT_TRUE(s) << c.code;
    const std::optional<Sheet> other = frame::ConvertSheet(*s);
    EXPECT_EQ(other ? SheetCode(*other) : "", c.other) << c.code;
  }
}

// Values that are not sheets of the series give nothing, never a wrong
// answer or undefined behaviour.
TEST(SheetInvalid, GiveNothing) {
  const Sheet kInvalid[] = {
      {Standard::New, 12345, 0, 0},
      {Standard::Old, 2000, 0, 0},
      {Standard::New, 1000000, 30, 0},
      {Standard::New, 1000000, 0, 22},
      {Standard::New, 500, -1, 0},
      {Standard::Old, 5000, 0, std::numeric_limits<std::int32_t>::max()},
  };
  for (const Sheet& s : kInvalid) {
    EXPECT_FALSE(frame::IsSheet(s));
    EXPECT_EQ(SheetCode(s), "");
    EXPECT_FALSE(frame::ConvertSheet(s));
    EXPECT_FALSE(frame::SheetParent(s, 1000000));
    std::array<Sheet, 10> out{};
    EXPECT_EQ(frame::SheetParents(s, out), 0u);
    for (const auto& n : frame::SheetNeighbours(s)) EXPECT_FALSE(n);
    (void)s.East();  // defined (wraps) even far outside
    (void)s.North();
  }
  EXPECT_TRUE(frame::IsSheet(Sheet{}));
}

TEST(SheetAngles, Texts) {
  struct Case {
    std::int32_t units;
    std::string_view text;
  };
  constexpr Case kCases[] = {
      {Dms(114, 33, 54, 3), "114/33/54.375"}, {Dms(111, 1, 52, 4), "111/1/52.5"}, {Dms(119, 30, 0), "119/30/0"},
      {Dms(0, 0, 9, 3), "0/0/9.375"},         {Dms(0, 0, 6, 2), "0/0/6.25"},     {Dms(0, 0, 0, 7), "0/0/0.875"},
      {-12, "-0/0/1.5"},                      {0, "0/0/0"},                      {Dms(180, 0, 0), "180/0/0"},
      {std::numeric_limits<std::int32_t>::min(), "-74565/24/16"},
  };
  for (const Case& c : kCases) EXPECT_EQ(frame::UnitsToDmsText(c.units), c.text) << c.units;
}

TEST(SheetAngles, Parse) {
  struct Case {
    std::string_view text;
    std::int32_t units;
  };
  constexpr Case kCases[] = {
      // Decimal degrees, truncated toward zero to eighths exactly.
      {"119.4532", 119 * 28800 + 13052},  // 0.4532 x 28800 = 13052.16
      {"-0.5", -14400},
      {"+1", 28800},
      {"0.0000434027777", 1},  // 1.2499... units
      {"0.0000347222", 0},  // 1 unit is 0.0000347222... degrees
      {"0.0000347223", 1},
      {"0.00003472222222222222222222222222", 0},
      {"0.00003472222222222222222222222223", 1},
      {"360", 360 * 28800},
      {"-360.0", -360 * 28800},
      {"114.5625", Dms(114, 33, 45)},
      // d/m/s, the seconds with any decimals.
      {"119/27/11.25", Dms(119, 27, 11, 2)},
      {"114/33/54.375", Dms(114, 33, 54, 3)},
      {"114/33/54.3749999", Dms(114, 33, 54, 2)},
      {"0/0/0.124", 0},
      {"-0/0/1.5", -12},
      {"360/0/0", 360 * 28800},
      {"007/05/09", Dms(7, 5, 9)},
  };
  for (const Case& c : kCases) {
    std::string why;
    const std::optional<std::int32_t> v = frame::ParseAngleUnits(c.text, &why);
    ASSERT_TRUE(v) << c.text << ": " << why;
    EXPECT_EQ(*v, c.units) << c.text;
  }
  struct Refusal {
    std::string_view text;
    std::string_view why;
  };
  constexpr Refusal kRefusals[] = {
      {"", "\"\": empty angle: expected decimal degrees or d/m/s"},
      {"-", "-: the angle ends after character 1: expected a digit"},
      {".5", ".5: character 1 '.': expected a digit"},
      {"119.", "119.: the angle ends after character 4: expected a digit after the decimal point"},
      {"1e3", "1e3: character 2 'e': expected a digit, '.', '/' or the end of the angle"},
      {" 119", " 119: character 1 ' ': expected a digit"},
      {"119 ", "119 : character 4 ' ': expected a digit, '.', '/' or the end of the angle"},
      {"119/60/0", "119/60/0: minutes 60 are not below 60"},
      {"119/0/60", "119/0/60: seconds 60 are not below 60"},
      {"119/27", "119/27: the angle ends after character 6: expected '/' and the seconds"},
      {"119//1", "119//1: character 5 '/': expected the minutes"},
      {"119/1/", "119/1/: the angle ends after character 6: expected the seconds"},
      {"119/1/1.", "119/1/1.: the angle ends after character 8: expected a digit after the decimal point"},
      {"119/1.5/0", "119/1.5/0: character 6 '.': expected '/' and the seconds"},
      {"119/1/1/1", "119/1/1/1: character 8 '/': expected the end of the angle"},
      {"360.0000001", "360.0000001: the angle is beyond 360 degrees"},
      {"360/0/0.125", "360/0/0.125: the angle is beyond 360 degrees"},
      {"99999999999999999999", "99999999999999999999: the angle is beyond 360 degrees"},
      {"--1", "--1: character 2 '-': expected a digit"},
  };
  for (const Refusal& r : kRefusals) {
    std::string why;
    EXPECT_FALSE(frame::ParseAngleUnits(r.text, &why)) << r.text;
    EXPECT_EQ(why, r.why);
    EXPECT_FALSE(frame::ParseAngleUnits(r.text));
  }
}

// Decimal degrees of up to three digits and 16 decimals are read by a
// quicker path than other texts. Trailing zeros change no value, and past 16
// decimals or three degree digits ("0119.5") the text takes the general
// path: the two must agree for every text, value or refusal alike.
TEST(SheetAngles, PlainDegreesReadAsTheGeneralPathReadsThem) {
  const auto general = [](const std::string& text) {
    const std::size_t point = text.find('.');
    const std::size_t digits_at = text[0] == '-' || text[0] == '+' ? 1 : 0;
    std::string longer = text.substr(0, digits_at) + "000" + text.substr(digits_at);  // four or more degree digits
    if (point != std::string::npos) longer += "00000000000000000";               // 17 more decimals
    return frame::ParseAngleUnits(longer);
  };
  struct Case {
    const char* text;
    std::optional<std::int32_t> units;
  };
  const Case kCases[] = {
      {"0", 0},
      {"1.5", 43200},
      {"-0.5", -14400},
      {"+1", 28800},
      {"360", 360 * 28800},
      {"360.0000000000000000", 360 * 28800},
      {"360.0000000000000001", std::nullopt},
      {"361", std::nullopt},
      {"359.9999999999999999", 359 * 28800 + 28799},
      {"0.0000347222222222", 0},  // 0.99999999... units
      {"0.0000347222222223", 1},
      {"0.00003472222222222", 0},  // 17 decimals: the general path
      {"119.4532", 119 * 28800 + 13052},
      {"99.9", 99 * 28800 + 25920},
      {"7.", std::nullopt},
      {"7.5x", std::nullopt},
      {"1234", std::nullopt},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(frame::ParseAngleUnits(c.text), c.units) << c.text;
  }
  // Random texts of every length of degrees and decimals, signs included.
  std::uint64_t state = 7;
  const auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  };
  for (int i = 0; i < 200000; ++i) {
    std::string text = i % 7 == 0 ? "-" : (i % 11 == 0 ? "+" : "");
    text += std::to_string(next() % (i % 5 == 0 ? 10 : 362));
    const std::uint32_t decimals = next() % 18;
    if (decimals > 0) {
      text += '.';
      for (std::uint32_t d = 0; d < decimals; ++d) text += static_cast<char>('0' + (i % 3 == 0 ? 9 : next() % 10));
    }
    ASSERT_EQ(frame::ParseAngleUnits(text), general(text)) << text;
  }
}

// ReadDecimalDegrees reads a field inside a record: it stops where the
// angle ends, at the byte after it, with the value ParseAngleUnits gives the
// field alone, and gives nullptr where the field goes on with a digit (the
// caller then asks ParseAngleUnits). Texts of every length, followed by each
// kind of byte that may come next.
TEST(SheetAngles, DecimalDegreesInsideARecord) {
  struct Case {
    const char* record;
    std::ptrdiff_t end;  // where the angle ends, -1 for nullptr
    std::int32_t units;
  };
  const Case kCases[] = {
      {"119.4532 40", 8, 119 * 28800 + 13052},
      {"-0.5,1", 4, -14400},
      {"+1\n", 2, 28800},
      {"360.0000000000000000 ", 20, 360 * 28800},
      {"360.0000000000000001 ", -1, 0},
      {"0.00000000000000000 ", -1, 0},  // 17 decimals
      {"1234 5", -1, 0},
      {"0119.5 5", -1, 0},
      {"7. 5", -1, 0},
      {"7.5/1", 3, 7 * 28800 + 14400},  // the caller sees '/' and asks ParseAngleUnits
      {"114/33/45 1", 3, 114 * 28800},
      {"- 1", -1, 0},
      {"", -1, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.record);
    const std::string_view record(c.record);
    std::int32_t units = 0;
    const char* const end = frame::ReadDecimalDegrees(record.data(), record.data() + record.size(), units);
    if (c.end < 0) {
      EXPECT_EQ(end, nullptr);
    } else {
      ASSERT_NE(end, nullptr);
      EXPECT_EQ(end - record.data(), c.end);
      EXPECT_EQ(units, c.units);
    }
  }
  std::uint64_t state = 3;
  const auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  };
  const std::string_view after[] = {" 40.5", ",1", "\t", "\r\n", "", "x", "/30/0"};
  for (int i = 0; i < 100000; ++i) {
    std::string field = i % 7 == 0 ? "-" : (i % 11 == 0 ? "+" : "");
    field += std::to_string(next() % (i % 5 == 0 ? 10 : 1000));
    if (const std::uint32_t decimals = next() % 19; decimals > 0) {
      field += '.';
      for (std::uint32_t d = 0; d < decimals; ++d) field += static_cast<char>('0' + next() % 10);
    }
    const std::string record = field + std::string(after[next() % std::size(after)]);
    std::int32_t units = 0;
    const char* const end = frame::ReadDecimalDegrees(record.data(), record.data() + record.size(), units);
    if (end == nullptr) {
      // Only for more than 16 decimals or beyond 360 degrees.
      const std::size_t point = field.find('.');
      const bool long_decimals = point != std::string::npos && field.size() - point - 1 > 16;
      ASSERT_TRUE(long_decimals || !frame::ParseAngleUnits(field)) << record;
      continue;
    }
    const std::string_view read(record.data(), static_cast<std::size_t>(end - record.data()));
    ASSERT_EQ(read, field) << record;
    const std::optional<std::int32_t> alone = frame::ParseAngleUnits(field);
    ASSERT_TRUE(alone) << record;
    ASSERT_EQ(units, *alone) << record;
  }
}

// The text of every angle reads back to it.
TEST(SheetAngles, TextReadsBack) {
  for (std::int32_t u = -2 * 28800; u <= 2 * 28800; u += 7) {
    const std::optional<std::int32_t> back = frame::ParseAngleUnits(frame::UnitsToDmsText(u));
    ASSERT_TRUE(back) << u;
    ASSERT_EQ(*back, u);
  }
}

TEST(SheetGrid, BoxesAtTheSeriesEdgesAndLargeScales) {
  // The window's example box at 1:5000, in units.
  const frame::SheetGrid grid(5000, Standard::New, Dms(116, 0, 0), Dms(116, 3, 45), Dms(40, 0, 0), Dms(40, 2, 30));
  ASSERT_EQ(grid.Count(), 4);
  EXPECT_EQ(grid.Line(1), "1: K50H192065, 116/0/0, 116/1/52.5, 40/0/0, 40/1/15");
  EXPECT_EQ(grid.Line(4), "4: K50H191066, 116/1/52.5, 116/3/45, 40/1/15, 40/2/30");
  EXPECT_EQ(grid.Line(0), "");
  EXPECT_EQ(grid.Line(5), "");
  // 1:500 over one 1:5000 sheet: 12 x 12 sheets; the sides lie on edges.
  const frame::SheetGrid large(500, Standard::New, Dms(116, 1, 52, 4), Dms(116, 0, 0), Dms(40, 1, 15), Dms(40, 0, 0));
  EXPECT_EQ(large.Columns(), 12);
  EXPECT_EQ(large.Rows(), 12);
  EXPECT_EQ(large.Line(1), "1: K50K23040769, 116/0/0, 116/0/9.375, 40/0/0, 40/0/6.25");
  EXPECT_EQ(large.Line(144), "144: K50K22930780, 116/1/43.125, 116/1/52.5, 40/1/8.75, 40/1/15");
  EXPECT_EQ(large.IndexOf(*ParseSheet("K50K22930780")), 144);
  EXPECT_EQ(large.IndexOf(*ParseSheet("K50K22920780")), 0);
  EXPECT_EQ(large.IndexOf(*ParseSheet("K50J11460390")), 0);
  // Old 1:5000 lines.
  const frame::SheetGrid old(5000, Standard::Old, Dms(116, 0, 0), Dms(116, 0, 0), Dms(40, 0, 0), Dms(40, 0, 0));
  ASSERT_EQ(old.Count(), 1);
  EXPECT_EQ(old.Line(1), "1: K-50-137-(57)-c, 116/0/0, 116/1/52.5, 40/0/0, 40/1/15");
  // Clipped to the domain; a point on the east or north edge is in the last
  // sheet; a box outside gives nothing.
  const frame::SheetGrid world(1000000, Standard::Old, -frame::kSeriesEast, 2 * frame::kSeriesEast, -1,
                               frame::kSeriesNorth + 1);
  EXPECT_EQ(world.Columns(), 30);
  EXPECT_EQ(world.Rows(), 22);
  EXPECT_EQ(world.Line(660), "660: V-60, 174/0/0, 180/0/0, 84/0/0, 88/0/0");
  const frame::SheetGrid corner(500, Standard::New, frame::kSeriesEast, frame::kSeriesEast, frame::kSeriesNorth,
                                frame::kSeriesNorth);
  ASSERT_EQ(corner.Count(), 1);
  EXPECT_EQ(SheetCode(corner.At(1)), "V60K00012304");
  EXPECT_EQ(frame::SheetGrid(500, Standard::New, -10, -1, 0, 10).Count(), 0);
  EXPECT_EQ(frame::SheetGrid(500, Standard::New, 0, 10, frame::kSeriesNorth + 1, frame::kSeriesNorth + 9).Count(), 0);
  EXPECT_EQ(frame::SheetGrid(2000, Standard::Old, 0, 10, 0, 10).Count(), 0);
  EXPECT_EQ(frame::SheetGrid().Count(), 0);
  // The whole series at 1:500: beyond 32 bits.
  const frame::SheetGrid all(500, Standard::New, 0, frame::kSeriesEast, 0, frame::kSeriesNorth);
  EXPECT_EQ(all.Count(), std::int64_t{30 * 2304} * (22 * 2304));
  EXPECT_EQ(SheetCode(all.At(all.Count())), "V60K00012304");
  EXPECT_EQ(all.IndexOf(all.At(all.Count() - 5)), all.Count() - 5);
}

}  // namespace
