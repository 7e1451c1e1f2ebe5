// code, range, convert, neighbours, parents and grid through the real
// executable: literal answers, agreement with the toolkit and the window's
// grid, the output formats, refusals with their line numbers and statuses.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "frame/coordinates.h"
#include "frame/enumeration.h"
#include "frame/sheet.h"
#include "tests/cli/run_cli.h"

namespace {

using run_cli::RunCli;

// The point 114 33'45" E, 39 22'30" N at every scale.
TEST(CodeVerb, WorkedPointAtEveryScale) {
  struct Case {
    const char* scale;
    bool old;
    const char* code;
  };
  const Case cases[] = {
      {"1000000", false, "J50A001001"}, {"500000", false, "J50B001001"},   {"250000", false, "J50C001001"},
      {"100000", false, "J50D002002"},  {"50000", false, "J50E004003"},    {"25000", false, "J50F008005"},
      {"10000", false, "J50G015010"},   {"5000", false, "J50H030019"},     {"2000", false, "J50I090055"},
      {"1000", false, "J50J01800109"},  {"500", false, "J50K03600217"},    {"1000000", true, "J-50"},
      {"10000", true, "J-50-14-(50)"},  {"5000", true, "J-50-14-(50)-c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::vector<std::string> args = {"code", "--scale", c.scale, "114/33/45", "39/22/30"};
    if (c.old) args.push_back("--old");
    const run_cli::Result r = RunCli(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(c.code) + "\n");
    EXPECT_EQ(r.err, "");
  }
}

// The point is placed exactly in eighths of a second, not truncated to whole
// seconds as the window does: 1:5000 edges lie on half seconds and 1:500
// sheets are 9.375" wide.
TEST(CodeVerb, PointsNearEdgesArePlacedExactly) {
  struct Case {
    const char* scale;
    const char* lon;
    const char* lat;
    const char* code;
  };
  const Case cases[] = {
      // K49H192097's east edge is 111/1/52.5 (111.03125 degrees).
      {"5000", "111/1/52.4", "40/0/1", "K49H192097"},
      {"5000", "111/1/52.5", "40/0/1", "K49H192098"},
      {"5000", "111/1/52.7", "40/0/1", "K49H192098"},
      {"5000", "111.03125", "40.0001", "K49H192098"},
      {"5000", "111.0312499", "40.0001", "K49H192097"},
      {"5000", "111.0312555", "40.0001", "K49H192098"},  // 0.2" east of the edge
      // 1:500 columns at 114/33/45 and 114/33/54.375.
      {"500", "114/33/44.9", "39/22/30", "J50K03600216"},
      {"500", "114/33/54.375", "39/22/30", "J50K03600218"},
      {"500", "114/33/54.25", "39/22/30", "J50K03600217"},
      // A point on the series' north and east edges is in the last sheet.
      {"1000000", "180", "88", "V60A001001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lon) + " " + c.lat);
    const run_cli::Result r = RunCli({"code", "--scale", c.scale, c.lon, c.lat});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(c.code) + "\n");
  }
}

// Records from stdin: every separator form and line end, blank lines
// skipped, refused records named by line and left out, status 1; --strict
// stops before the first refused line.
TEST(CodeVerb, StdinRecordsAndRefusals) {
  const std::string input =
      "114/33/45 39/22/30\n"        // 1
      "114.5625,39.375\r\n"         // 2
      "\t114.5625 ,  39.375  \r"    // 3
      "\n"                          // 4: the LF of 3's CR LF? no: 3 ends in CR, then LF: one line end
      "abc 40\n"                    // 4
      "114 39 40\n"                 // 5
      "200 40\n"                    // 6
      "\n"                          // 7: blank
      "114.5625 39.375";            // 8, no line end
  const run_cli::Result r = RunCli({"code", "--scale", "500"}, input);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "J50K03600217\nJ50K03600217\nJ50K03600217\nJ50K03600217\n");
  EXPECT_EQ(r.err,
            "stdin:4: longitude \"abc\": expected a digit at byte 1\n"
            "stdin:5: expected \"LON LAT\" or \"LON,LAT\", found \"114 39 40\"\n"
            "stdin:6: longitude 200 is east of the series (0 to 180 degrees east)\n"
            "velmorin-cli: 3 of 7 records refused\n");

  const run_cli::Result strict = RunCli({"code", "--scale", "500", "--strict"}, input);
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.out, "J50K03600217\nJ50K03600217\nJ50K03600217\n");
  EXPECT_EQ(strict.err, "stdin:4: longitude \"abc\": expected a digit at byte 1\n");

  const run_cli::Result empty = RunCli({"code", "--scale", "500"}, "");
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "");
}

// Decimal-degree records are read in one pass; a record that is anything
// else from its first odd byte on (a trailing comma, more than 16 decimals,
// four degree digits, a sign, a stray byte) gets the same answer or reason
// as by the field scan.
TEST(CodeVerb, RecordsAtTheEdgesOfTheQuickReading) {
  const std::string input =
      "114.5625,39.375,\n"              // 1
      "114.56250000000000001 39.375\n"  // 2
      "0114.5625 39.375\n"              // 3
      "114.5625 -39.375\n"              // 4
      "7. 40\n"                         // 5
      "114.5625x 39.375\n"              // 6
      "+114.5625 +39.375\n"             // 7
      "  114.5625\t39.375\t\n"          // 8
      "114.5625 39.375 \r\n"            // 9
      "114/33/45.0,39.375\n";           // 10
  const run_cli::Result r = RunCli({"code", "--scale", "500"}, input);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "J50K03600217\nJ50K03600217\nJ50K03600217\nJ50K03600217\nJ50K03600217\nJ50K03600217\n");
  EXPECT_EQ(r.err,
            "stdin:1: expected \"LON LAT\" or \"LON,LAT\", found \"114.5625,39.375,\"\n"
            "stdin:4: latitude -39.375 is south of the series (0 to 88 degrees north)\n"
            "stdin:5: longitude \"7.\": expected a digit after the decimal point at the end\n"
            "stdin:6: longitude \"114.5625x\": expected a digit, '.', '/', an exponent or the end of the angle at "
            "byte 9\n"
            "velmorin-cli: 4 of 10 records refused\n");
}

TEST(CodeVerb, Formats) {
  // The angles are echoed only when the toolkit read them: a field that
  // would need quoting in CSV (a '"' here; a comma, blank or line end
  // separates fields) is a refused record, never an output field.
  const std::string input = "114/33/45 39/22/30\n\"111\",40\n111,40\n";
  struct Case {
    const char* format;
    std::string out;
  };
  const Case cases[] = {
      {"text", "J50K03600217\nK49K23041153\n"},
      {"tsv", "longitude\tlatitude\tcode\n114/33/45\t39/22/30\tJ50K03600217\n111\t40\tK49K23041153\n"},
      {"csv", "longitude,latitude,code\r\n114/33/45,39/22/30,J50K03600217\r\n111,40,K49K23041153\r\n"},
      {"json",
       "{\"longitude\":\"114/33/45\",\"latitude\":\"39/22/30\",\"code\":\"J50K03600217\"}\n"
       "{\"longitude\":\"111\",\"latitude\":\"40\",\"code\":\"K49K23041153\"}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const run_cli::Result r = RunCli({"code", "--scale", "500", "--format", c.format}, input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "stdin:2: longitude \"\"111\"\": expected a digit at byte 1\nvelmorin-cli: 1 of 3 records refused\n");
  }
}

TEST(CodeVerb, UsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"code", "111", "40"},                               // no scale
      {"code", "--scale", "20000", "111", "40"},           // no such scale
      {"code", "--scale", "500", "--old", "111", "40"},    // not in the old standard
      {"code", "--scale", "5000", "111"},                  // LON without LAT
      {"code", "--scale", "5000", "--format", "xml", "111", "40"},
      {"code", "--scale", "5000", "--jobs", "x"},
      {"code", "--scale", "5000", "--jobs", "100000"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[2]);
    const run_cli::Result r = RunCli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  }
  // A full disk ends the run with status 2, on one core and on several.
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "114.5625 39.375\n";
  for (const char* jobs : {"1", "4"}) {
    const run_cli::Result full = RunCli({"code", "--scale", "500", "--jobs", jobs}, many, "/dev/full");
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.err, "velmorin-cli: stdout: Disk full\n");
  }
  // A read error (stdin a folder) ends the run with status 2.
  for (const char* verb : {"code", "range"}) {
    std::vector<std::string> args = {verb};
    if (std::string_view(verb) == "code") args.insert(args.end(), {"--scale", "500"});
    const run_cli::Result folder = RunCli(args, "", "", "/");
    EXPECT_EQ(folder.status, 2);
    EXPECT_EQ(folder.err, "velmorin-cli: stdin: Is a directory\n");
  }
  // A refused argument is refused input, not a usage error.
  const run_cli::Result r = RunCli({"code", "--scale", "5000", "--", "-1", "40"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("arguments: ", 0), 0u) << r.err;
}

TEST(RangeVerb, CodesOfBothStandards) {
  const run_cli::Result r =
      RunCli({"range", "J50K03600217", "J-50-24-(1)", "k49h192097", "J50", "J-50-[1]", "J-50-5-(24)-a"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "J50K03600217\t500\t114/33/45\t114/33/54.375\t39/22/30\t39/22/36.25\n"
            "J-50-24-(1)\t10000\t119/30/0\t119/33/45\t39/37/30\t39/40/0\n"
            "K49H192097\t5000\t111/0/0\t111/1/52.5\t40/0/0\t40/1/15\n"
            "J50A001001\t1000000\t114/0/0\t120/0/0\t36/0/0\t40/0/0\n"
            "J-50-(1)\t250000\t114/0/0\t115/30/0\t39/0/0\t40/0/0\n"
            "J-50-5-(24)-a\t5000\t116/26/15\t116/28/7.5\t39/53/45\t39/55/0\n");

  const run_cli::Result degrees = RunCli({"range", "--degrees", "--format", "json", "J50K03600217"});
  EXPECT_EQ(degrees.status, 0);
  EXPECT_EQ(degrees.out,
            "{\"code\":\"J50K03600217\",\"scale\":500,\"west\":114.5625,\"east\":114.565104167,"
            "\"south\":39.375,\"north\":39.376736111}\n");
}

TEST(RangeVerb, RefusedCodesAreNamedAndTheRestAnswered) {
  const run_cli::Result r = RunCli({"range", "J50H193001", "K49H192097", "J50 "});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "K49H192097\t5000\t111/0/0\t111/1/52.5\t40/0/0\t40/1/15\n");
  EXPECT_EQ(r.err.rfind("argument 1: J50H193001: row 193 is past 192 at 1:5000\nargument 3: ", 0), 0u) << r.err;

  // From stdin, one code per line (blanks around a code and blank lines are
  // no part of it).
  const run_cli::Result in = RunCli({"range", "--format", "csv"}, "K49H192097\r\n\r\n  j-50-a \r\nJ50X\r\n");
  EXPECT_EQ(in.status, 1);
  EXPECT_EQ(in.out,
            "code,scale,west,east,south,north\r\n"
            "K49H192097,5000,111/0/0,111/1/52.5,40/0/0,40/1/15\r\n"
            "J-50-A,500000,114/0/0,117/0/0,38/0/0,40/0/0\r\n");
  EXPECT_EQ(in.err.rfind("stdin:4: J50X: ", 0), 0u) << in.err;
}

TEST(ConvertVerb, BothWaysAndBack) {
  const run_cli::Result r = RunCli({"convert", "J-50-24-(1)", "J50G015010", "J-50", "J50B001001", "J-50-5-(24)-a"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "J50G009089\nJ-50-14-(50)\nJ50A001001\nJ-50-A\nJ50H005079\n");
  // Converting the answers again gives the codes back.
  const run_cli::Result back = RunCli({"convert"}, r.out);
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.out, "J-50-24-(1)\nJ50G015010\nJ-50\nJ50B001001\nJ-50-5-(24)-a\n");

  const run_cli::Result large = RunCli({"convert", "--format", "tsv", "J50K03600217", "J50H030019"});
  EXPECT_EQ(large.status, 1);
  EXPECT_EQ(large.out, "code\tconverted\nJ50H030019\tJ-50-14-(50)-c\n");
  EXPECT_EQ(large.err,
            "argument 1: J50K03600217: the old standard has no 1:500 sheets\nvelmorin-cli: 1 of 2 records refused\n");
}

TEST(NeighboursVerb, TableAndSeriesEdges) {
  struct Case {
    const char* code;
    const char* out;
  };
  const Case cases[] = {
      // Across the 1:1,000,000 sheets' west and north edges.
      {"J50B001001",
       "K49B002002\tK50B002001\tK50B002002\nJ49B001002\tJ50B001001\tJ50B001002\nJ49B002002\tJ50B002001\tJ50B002002\n"},
      // The series' south-west corner (0 degrees east, the equator).
      {"A31A001001", "-\tB31A001001\tB32A001001\n-\tA31A001001\tA32A001001\n-\t-\t-\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const run_cli::Result r = RunCli({"neighbours", c.code});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  const run_cli::Result json = RunCli({"neighbours", "--format", "json", "A31A001001"});
  EXPECT_EQ(json.out,
            "{\"code\":\"A31A001001\",\"n\":\"B31A001001\",\"ne\":\"B32A001001\",\"e\":\"A32A001001\",\"se\":null,"
            "\"s\":null,\"sw\":null,\"w\":null,\"nw\":null}\n");
  const run_cli::Result bad = RunCli({"neighbours", "J50H193001"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "argument 1: J50H193001: row 193 is past 192 at 1:5000\n");
}

TEST(ParentsVerb, EveryLargerScale) {
  struct Case {
    const char* code;
    const char* out;
  };
  const Case cases[] = {
      {"J50E004003", "J50A001001\nJ50B001001\nJ50C001001\nJ50D002002\n"},
      {"J-50-14-(50)-c", "J-50\nJ-50-A\nJ-50-(1)\nJ-50-14\nJ-50-14-C\nJ-50-14-C-3\nJ-50-14-(50)\n"},
      {"J50", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const run_cli::Result r = RunCli({"parents", c.code});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  const run_cli::Result csv = RunCli({"parents", "--format", "csv", "J50B001001"});
  EXPECT_EQ(csv.out, "scale,code\r\n1000000,J50A001001\r\n");
}

// The count page's lines, literal where the window's tests have them and
// equal to the window's grid at its scales; every scale through SheetGrid.
TEST(GridVerb, CountPageLines) {
  run_cli::Result r = RunCli({"grid", "--scale", "5000", "116/0/0", "116/3/45", "40/0/0", "40/2/30"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "1: K50H192065, 116/0/0, 116/1/52.5, 40/0/0, 40/1/15\n"
            "2: K50H191065, 116/0/0, 116/1/52.5, 40/1/15, 40/2/30\n"
            "3: K50H192066, 116/1/52.5, 116/3/45, 40/0/0, 40/1/15\n"
            "4: K50H191066, 116/1/52.5, 116/3/45, 40/1/15, 40/2/30\n");
  // Decimal input, old standard: 116.0625 is a sheet edge and adds no column.
  r = RunCli({"grid", "--old", "--scale", "10000", "116", "116.0625", "40", "40.04"});
  EXPECT_EQ(r.out, "1: K-50-137-(57), 116/0/0, 116/3/45, 40/0/0, 40/2/30\n");

  // The window's own grid over boxes at its scales (whole seconds).
  struct Box {
    const char* scale;
    bool old;
    std::int32_t west, east, south, north;  // seconds
  };
  const Box boxes[] = {
      {"50000", false, 410400, 417600, 140400, 144000},
      {"25000", true, 417600, 410400, 144000, 140400},  // sides in either order
      {"100000", false, 0, 10800, 0, 7200},             // the series' south-west corner
  };
  for (const Box& b : boxes) {
    SCOPED_TRACE(b.scale);
    const frame::FrameGrid window(std::stoi(b.scale), b.west, b.east, b.south, b.north,
                                  b.old ? frame::Standard::Old : frame::Standard::New);
    std::string expected;
    for (std::int64_t n = 1; n <= window.Lines(); ++n) expected += window.Line(n) + "\n";
    const auto dms = [](std::int32_t s) {
      return std::to_string(s / 3600) + "/" + std::to_string(s / 60 % 60) + "/" + std::to_string(s % 60);
    };
    std::vector<std::string> args = {"grid", "--scale", b.scale, dms(b.west), dms(b.east), dms(b.south),
                                     dms(b.north)};
    if (b.old) args.push_back("--old");
    const run_cli::Result g = RunCli(args);
    EXPECT_EQ(g.status, 0);
    EXPECT_GT(window.Lines(), 1);
    EXPECT_EQ(g.out, expected);
  }

  r = RunCli({"grid", "--count", "--scale", "500", "116", "116.1", "40", "40.1"});
  const frame::SheetGrid grid(500, frame::Standard::New, 116 * frame::kUnitsPerDegree,
                              116 * frame::kUnitsPerDegree + frame::kUnitsPerDegree / 10, 40 * frame::kUnitsPerDegree,
                              40 * frame::kUnitsPerDegree + frame::kUnitsPerDegree / 10);
  EXPECT_EQ(r.out, std::to_string(grid.Count()) + "\n");
  EXPECT_EQ(r.out, "2262\n");
  r = RunCli({"grid", "--count", "--format", "json", "--scale", "1000000", "0", "180", "0", "88"});
  EXPECT_EQ(r.out, "{\"count\":660}\n");
}

TEST(GridVerb, FormatsAndRefusals) {
  run_cli::Result r =
      RunCli({"grid", "--format", "tsv", "--scale", "500", "114/33/45", "114/33/50", "39/22/30", "39/22/31"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "n\tcode\twest\teast\tsouth\tnorth\n1\tJ50K03600217\t114/33/45\t114/33/54.375\t39/22/30\t39/22/36.25\n");
  r = RunCli({"grid", "--scale", "5000", "116", "x", "40", "41"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("argument EAST: \"x\": ", 0), 0u) << r.err;
  r = RunCli({"grid", "--scale", "2000", "--old", "116", "117", "40", "41"});
  EXPECT_EQ(r.status, 2);
  r = RunCli({"grid", "--scale", "5000", "116", "117", "40"});
  EXPECT_EQ(r.status, 2);
}

}  // namespace

namespace {

// Points are read by the coordinate rule, on the quick path of plain
// decimal records and on the field scan alike: texts a little off sheet
// edges (within and beyond the tolerance, up to 17 decimals, on the series'
// edges) give what the toolkit's rule gives, at two scales.
TEST(CodeVerb, ReadsPointsByTheCoordinateRule) {
  struct Case {
    const char* lon;
    const char* lat;
    const char* code;  // nullptr: refused
  };
  const Case cases[] = {
      {"116", "39.041666666666664", "J50H046065"},
      {"-0.00001", "40", nullptr},
      {"180.00003", "40", nullptr},
      {"180", "88", "V60H001192"},
      {"180.0000000001", "40", "K60H192192"},
      {"-0.0000000001", "0", "A31H192001"},
      {"-0.000000002", "0", nullptr},
      {"0", "88.000000002", nullptr},
      {"116.0000000001", "40", "K50H192065"},
      {"115.9999999999", "40", "K50H192065"},
      {"115.999999998", "40", "K50H192064"},
      {"116.0000000005", "40.0000000005", "K50H192065"},
  };
  std::string input, dms_input, expected;
  for (const Case& c : cases) {
    input += std::string(c.lon) + " " + c.lat + "\n";
    if (c.code != nullptr) expected += std::string(c.code) + "\n";
    SCOPED_TRACE(std::string(c.lon) + " " + c.lat);
    const run_cli::Result r = RunCli({"code", "-s", "5000", "--", c.lon, c.lat});
    EXPECT_EQ(r.status, c.code == nullptr ? 1 : 0) << r.err;
    EXPECT_EQ(r.out, c.code == nullptr ? "" : std::string(c.code) + "\n");
    if (c.code == nullptr) {
      EXPECT_NE(r.err.find("of the series"), std::string::npos) << r.err;
    }
  }
  const run_cli::Result r = RunCli({"code", "-s", "5000", "--jobs", "1"}, input);
  EXPECT_EQ(r.out, expected);

  // Many texts around the units, against the toolkit.
  std::string many, want;
  std::uint64_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return seed >> 33;
  };
  const double offsets[] = {0, 1e-10, -1e-10, 5e-10, -5e-10, 2e-9, -2e-9, 1e-8, -1e-8};
  for (int scale : {5000, 500}) {
    many.clear();
    want.clear();
    for (int i = 0; i < 4000; ++i) {
      char lon[64], lat[64];
      const double x = static_cast<double>(next() % (180 * 28800 + 1)) / 28800 + offsets[next() % 9];
      const double y = static_cast<double>(next() % (88 * 28800 + 1)) / 28800 + offsets[next() % 9];
      std::snprintf(lon, sizeof lon, "%.*f", static_cast<int>(next() % 18), x);
      std::snprintf(lat, sizeof lat, "%.*f", static_cast<int>(next() % 18), y);
      many += std::string(lon) + "," + lat + "\n";
      const std::optional<frame::UnitPoint> p = frame::SeriesPointText(lon, lat);
      if (p) want += frame::SheetCode(*frame::SheetAt(scale, frame::Standard::New, p->longitude, p->latitude)) + "\n";
    }
    const run_cli::Result all = RunCli({"code", "-s", std::to_string(scale)}, many);
    EXPECT_EQ(all.out, want) << scale;
  }
}

// Boxes are clipped to the series; one wholly outside, on any side, is
// refused with a message and status 1.
TEST(GridVerb, BoxesOutsideTheSeriesAreRefused) {
  for (const std::vector<std::string>& box : std::vector<std::vector<std::string>>{
           {"180", "181", "0", "1"}, {"170", "175", "88", "89"}, {"-5", "-1", "0", "1"}, {"10", "11", "-3", "-1"},
           {"180.00003", "181", "0", "1"}}) {
    SCOPED_TRACE(box[0] + " " + box[2]);
    std::vector<std::string> args = {"grid", "-s", "1000000", "--"};
    args.insert(args.end(), box.begin(), box.end());
    const run_cli::Result r = RunCli(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("of the series"), std::string::npos) << r.err;
  }
  const run_cli::Result r = RunCli({"grid", "-s", "1000000", "--", "-5", "1", "-3", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1: A31A001001, 0/0/0, 6/0/0, 0/0/0, 4/0/0\n");
}

}  // namespace

namespace {

// --aligned writes one output record per input record (a refused or blank
// one as an empty answer, JSON nulls with the reason), so that outputs line
// up with inputs; a closing line counts the refused records; --quiet keeps
// stderr empty (the status still says 1).
TEST(RecordVerbs, AlignedOutputAndTheClosingCount) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out;
    std::string count;
  };
  const Case cases[] = {
      {{"code", "-s", "5000", "--aligned"}, "116 40\nabc 1\n\n-1 2\n116 40", "K50H192065\n\n\n\nK50H192065\n",
       "2 of 4"},
      {{"code", "-s", "5000", "--aligned", "-f", "csv"}, "116 40\n-1 2\n",
       "longitude,latitude,code\r\n116,40,K50H192065\r\n,,\r\n", "1 of 2"},
      {{"code", "-s", "5000", "--aligned", "-f", "json"}, "-1 2\n",
       "{\"longitude\":null,\"latitude\":null,\"code\":null,\"reason\":\"longitude -1 is west of the series (0 to "
       "180 degrees east)\"}\n",
       "1 of 1"},
      {{"range", "--aligned"}, "J50\nJ50X\nJ-50\n",
       "J50A001001\t1000000\t114/0/0\t120/0/0\t36/0/0\t40/0/0\n\nJ-50\t1000000\t114/0/0\t120/0/0\t36/0/0\t40/0/0\n",
       "1 of 3"},
      {{"convert", "--aligned", "-f", "tsv"}, "x\nJ-50\n", "code\tconverted\n\t\nJ-50\tJ50A001001\n", "1 of 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    run_cli::Result r = RunCli(c.args, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find("velmorin-cli: " + c.count + " records refused\n"), std::string::npos) << r.err;
    std::vector<std::string> quiet = c.args;
    quiet.push_back("--quiet");
    r = RunCli(quiet, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

// Records from a named file and answers to -o FILE, for every verb that
// reads records: the same answers as through stdin and stdout. An existing
// output is replaced only with --overwrite, and never when it is the input.
TEST(RecordVerbs, NamedInputAndOutputFiles) {
  test_files::ScratchDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string input;
  };
  const Case cases[] = {
      {{"code", "-s", "5000"}, "116 40\n116.5 39.5\n"},
      {{"range"}, "J50\nJ-50-24-(1)\n"},
      {{"convert"}, "J-50\nJ50G015010\n"},
      {{"neighbours"}, "J50B001001\nJ50\n"},
  };
  const std::string in = (dir / "in.txt").string();
  const std::string out = (dir / "out.txt").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    test_files::WriteFile(in, c.input);
    std::filesystem::remove(out);
    const run_cli::Result piped = RunCli(c.args, c.input);
    EXPECT_EQ(piped.status, 0) << piped.err;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-i", in, "-o", out});
    run_cli::Result r = RunCli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(test_files::ReadFile(out), piped.out);
    r = RunCli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--overwrite"), std::string::npos) << r.err;
    EXPECT_EQ(test_files::ReadFile(out), piped.out);
    args.push_back("--overwrite");
    EXPECT_EQ(RunCli(args).status, 0);
    args[args.size() - 2] = in;  // -o the input
    r = RunCli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(test_files::ReadFile(in), c.input);
  }
  // code takes the file as its one argument too.
  test_files::WriteFile(in, "116 40\n");
  EXPECT_EQ(RunCli({"code", "-s", "5000", in}).out, "K50H192065\n");
  EXPECT_EQ(RunCli({"code", "-s", "5000", (dir / "missing.txt").string()}).status, 2);
}

// stdout appended to the file the records come from (through stdin, -i or
// code's FILE, by any name) would read every answer back as a record:
// refused, status 2, the file unchanged. stdout emptied by the shell
// (">") is refused the same way.
TEST(RecordVerbs, StdoutIsTheInput) {
  const std::string input = "116 40\n116.5 39.5\n";
  const char* const scripts[] = {
      "velmorin-cli code -s 5000 < input >> input",
      "velmorin-cli code -s 5000 -i input >> input",
      "velmorin-cli code -s 5000 ./input >> input",
      "ln input link && velmorin-cli code -s 5000 -j 1 --format json -i link >> input",
      "velmorin-cli range < input >> input",
      "velmorin-cli convert -i input >> input",
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    const run_cli::Result r = run_cli::RunShell(std::string(script) + "; s=$?; cat input; exit $s", input);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, input);
    EXPECT_NE(r.err.find("stdout: The result file is the input file"), std::string::npos) << r.err;
  }
}

// CSV input with a header: the columns by name or number, every other
// column passed through as it was (quotes included), the code appended; a
// UTF-8 BOM skipped; messages name the file's own line numbers.
TEST(RecordVerbs, CsvInput) {
  test_files::ScratchDir dir;
  const std::string in = (dir / "points.csv").string();
  const std::string out = (dir / "with_codes.csv").string();
  test_files::WriteFile(in, "\xEF\xBB\xBFid,name,x,y\r\n1,\"Well, A\",116,40\r\n2,B,-1,40\r\n"
                            "3,\"C \"\"q\"\"\",116.5,39.041666666666664\r\n4,\"open,1,2\r\n");
  run_cli::Result r = RunCli({"code", "-s", "5000", "--lon", "x", "--lat", "y", in, "-o", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(test_files::ReadFile(out), "id,name,x,y,code\r\n1,\"Well, A\",116,40,K50H192065\r\n"
                                       "3,\"C \"\"q\"\"\",116.5,39.041666666666664,J50H046081\r\n");
  EXPECT_NE(r.err.find(in + ":3: longitude -1 is west"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(in + ":5: a quoted field is left open"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("2 of 4 records refused"), std::string::npos) << r.err;
  r = RunCli({"code", "-s", "5000", "--lon", "3", "--lat", "Y", "--aligned"}, test_files::ReadFile(in));
  EXPECT_EQ(r.out, "id,name,x,y,code\r\n1,\"Well, A\",116,40,K50H192065\r\n2,B,-1,40,\r\n"
                   "3,\"C \"\"q\"\"\",116.5,39.041666666666664,J50H046081\r\n4,\"open,1,2,\r\n");
  r = RunCli({"code", "-s", "5000", "--lon", "lon", "--lat", "y", in});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--lon lon: the header has no such column (4: id, name, x, y)"), std::string::npos) << r.err;
  r = RunCli({"range", "--code", "sheet"}, "sheet,n\nJ50,1\nJ5,2\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "sheet,n,code,scale,west,east,south,north\r\nJ50,1,J50A001001,1000000,114/0/0,120/0/0,36/0/0,"
                   "40/0/0\r\n");
  r = RunCli({"convert", "--code", "2"}, "n,sheet\n1,J-50\n");
  EXPECT_EQ(r.out, "n,sheet,code,converted\r\n1,J-50,J-50,J50A001001\r\n");
}

}  // namespace
