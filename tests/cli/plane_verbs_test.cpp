// code, grid, range, neighbours and parents with --grid square / rect
// through the real executable: the textbook numbers, the four numbering
// schemes, the zone check of --crs, refusals and their statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/run_cli.h"
#include "tests/test_files.h"

namespace {

using run_cli::RunCli;

// Runs the command-line program once per table row and compares what it prints, reports and
// returns with fixed text, so the wording and spacing of its output are part of what is tested.
// Two tests hand their rows to a shared checker that wants stdout, stderr and exit status to match
// exactly. The file test has its own loop because each row is run three times against one output
// path, and the usage test looks only for a fragment of the message. Runs share no state except
// the files that the file test leaves in its scratch folder between them.
struct Case {
  std::vector<std::string> args;
  std::string input;
  int status;
  std::string out, err;
};

// Uses EXPECT rather than ASSERT, so a row that fails does not keep the later rows from running.
// Both streams are compared whole: a row with an empty expected stderr also fails on an unexpected
// warning.
void Check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    // Attaches the joined arguments to failures until the end of this iteration; without it a
    // mismatch would not say which row it came from. Stdin text is not part of the trace.
    SCOPED_TRACE(shown);
    // An empty input still becomes an empty stdin file, so a program that reads stdin meets end of
    // file instead of waiting on a terminal.
    const run_cli::Result r = RunCli(c.args, c.input);
    // RunCli gives -1 when the program is killed by a signal, which no row expects, so a crash
    // fails here.
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// Points are given as X (northing), then Y (easting). Numbers come from the sheet's south-west
// corner: for rect 1:5000, Y 63000 lies in the 2500 m column starting at 62500, hence 62.5. With
// origin 100,0 the 250 m rows start at 100, so X 20250 falls in the row from 20100, hence 20.10.
TEST(PlaneVerbs, Code) {
  Check({
      // The textbook 1:1000 sheet, and a point 1e-4 m below its corner.
      {{"code", "--grid", "square", "--scale", "1000", "6230000", "10000"}, "", 0, "6230.0-10.0\n", ""},
      {{"code", "--grid", "square", "--scale", "1000", "6229999.9999", "9999.9999"}, "", 0, "6230.0-10.0\n", ""},
      {{"code", "--grid", "square", "--scale", "1000", "6229999.9998", "10000"}, "", 0, "6229.5-10.0\n", ""},
      {{"code", "--grid", "square", "--scale", "5000", "21999.999", "61999"}, "", 0, "20-60\n", ""},
      {{"code", "--grid", "rect", "--scale", "500", "10400", "27750"}, "", 0, "10.40-27.75\n", ""},
      {{"code", "--grid", "rect", "--scale", "5000", "20000", "63000"}, "", 0, "20-62.5\n", ""},
      {{"code", "--grid", "square", "--scale", "500", "--numbering", "basic", "20250", "61250"}, "", 0,
       "20-60-IV-III-II\n", ""},
      {{"code", "--grid", "square", "--scale", "500", "--origin", "100,0", "20250", "61250"}, "", 0,
       "20.10-61.25\n", ""},
      // A zone whose eastings carry its number, and one whose do not.
      {{"code", "--grid", "square", "--scale", "1000", "--crs", "EPSG:4527", "4410123.4", "39512873.2"}, "", 0,
       "4410.0-39512.5\n", ""},
      {{"code", "--grid", "square", "--scale", "1000", "--crs", "EPSG:4548", "4410123.4", "512873.2"}, "", 0,
       "4410.0-512.5\n", ""},
      {{"code", "--grid", "square", "--scale", "1000", "--crs", "EPSG:4527", "4410123.4", "512873.2"}, "", 1, "",
       "arguments: y 512873.2 m is not an easting of EPSG:4527 (zone 39, the zone number first: 39000000 to "
       "40000000 m)\n"},
      {{"code", "--grid", "square", "--scale", "1000", "--crs", "EPSG:4548", "4410123.4", "39512873.2"}, "", 1, "",
       "arguments: y 39512873.2 m is not an easting of EPSG:4548 (no zone number: 0 to 1000000 m)\n"},
      // Records from stdin, with the refused ones named.
      {{"code", "--grid", "square", "--scale", "2000", "--format", "tsv"}, "10000 21000\n\n10999.99995,21999\n12a 1\n1\n",
       1, "x\ty\tcode\n10000\t21000\t10.0-21.0\n10999.99995\t21999\t11.0-21.0\n",
       "stdin:4: x 12a: unexpected \"a\" (expected metres as a decimal number: 39512500, -0.25, 1.5e3)\n"
       "stdin:5: expected a record \"X Y\" or \"X,Y\" (metres)\n"},
      {{"code", "--grid", "square", "--scale", "500", "--numbering", "running", "--area", "60000,60750,20000,21000",
        "--prefix", "XX", "20300", "60300"},
       "", 0, "XX-8\n", ""},
      {{"code", "--grid", "square", "--scale", "500", "--numbering", "rowcol", "--area", "60000,60750,20000,21000",
        "20300", "60300"},
       "", 0, "C-2\n", ""},
      {{"code", "--grid", "square", "--scale", "500", "--numbering", "rowcol", "--area", "60000,60750,20000,21000",
        "21000", "60300"},
       "", 1, "", "arguments: the sheet 21.00-60.25 is outside the area\n"},
  });
}

// The grid verb takes west, east, south, north, so eastings come first, while the printed bounds
// put X (northing) first: 60000 60500 20000 20250 yields sheets starting at 20000, 60000.
TEST(PlaneVerbs, GridRangeNeighboursParents) {
  // Neighbours print as three rows from north to south with the sheet itself in the middle, and
  // "-" for a place outside the area. Parents go from the coarsest scale to the finest; 20.0-61.0
  // appears twice because the 1:2000 and 1:1000 sheets share a south-west corner. The rect sheet
  // 0.0-2.0 spans Y 2000 to 3000, across the 1:5000 edge at 2500, so it prints nothing and still
  // exits 0.
  Check({
      {{"grid", "--grid", "square", "--scale", "500", "60000", "60500", "20000", "20250"}, "", 0,
       "1: 20.00-60.00, 20000, 60000, 20250, 60250\n2: 20.00-60.25, 20000, 60250, 20250, 60500\n", ""},
      // The 1:5000 sheet 20-60 holds 4, 16 and 64 sheets.
      {{"grid", "--grid", "square", "--scale", "2000", "--count", "60000", "62000", "20000", "22000"}, "", 0, "4\n", ""},
      {{"grid", "--grid", "square", "--scale", "1000", "--count", "60000", "62000", "20000", "22000"}, "", 0, "16\n", ""},
      {{"grid", "--grid", "square", "--scale", "500", "--count", "60000", "62000", "20000", "22000"}, "", 0, "64\n", ""},
      {{"grid", "--grid", "rect", "--scale", "500", "--numbering", "rowcol", "--format", "csv", "27750", "28250",
        "10400", "10800"},
       "", 0,
       "n,code,x_min,y_min,x_max,y_max\r\n1,A-1,10600,27750,10800,28000\r\n2,A-2,10600,28000,10800,28250\r\n"
       "3,B-1,10400,27750,10600,28000\r\n4,B-2,10400,28000,10600,28250\r\n",
       ""},
      {{"grid", "--grid", "square", "--scale", "500", "--numbering", "basic", "60000", "60250", "20000", "20250"}, "", 0,
       "1: 20-60-III-III-III, 20000, 60000, 20250, 60250\n", ""},
      {{"grid", "--grid", "square", "--scale", "500", "6e10", "6e10", "0", "1"}, "", 1, "",
       "arguments: WEST 6e10: beyond the domain (+-1000000000 m)\n"},
      {{"range", "--grid", "square", "--scale", "1000", "6230.0-10.0", "6230-10"}, "", 1,
       "6230.0-10.0\t1000\t6230000\t10000\t6230500\t10500\n",
       "argument 2: 6230-10: write 1:1000 square numbers as 6230.0-10.0\n"},
      {{"range", "--grid", "square", "--numbering", "basic", "--format", "json"}, "20-60-IV-III-II\n20-60-V\n", 1,
       "{\"code\":\"20-60-IV-III-II\",\"scale\":500,\"x_min\":20250,\"y_min\":61250,\"x_max\":20500,\"y_max\":61500}\n",
       "stdin:2: 20-60-V: \"V\" is not a numeral of a quarter (I, II north, III, IV south, west to east)\n"},
      {{"range", "--grid", "rect", "--scale", "5000", "20-62.5"}, "", 0, "20-62.5\t5000\t20000\t62500\t22000\t65000\n", ""},
      {{"neighbours", "--grid", "square", "--numbering", "basic", "20-60-IV"}, "", 0,
       "20-60-I\t20-60-II\t20-62-I\n20-60-III\t20-60-IV\t20-62-III\n18-60-I\t18-60-II\t18-62-I\n", ""},
      {{"neighbours", "--grid", "square", "--scale", "500", "--numbering", "rowcol", "--area", "60000,60500,20000,20500",
        "A-1"},
       "", 0, "-\t-\t-\n-\tA-1\tA-2\n-\tB-1\tB-2\n", ""},
      {{"parents", "--grid", "square", "--scale", "500", "20.25-61.25"}, "", 0, "20-60\n20.0-61.0\n20.0-61.0\n", ""},
      {{"parents", "--grid", "square", "--numbering", "basic", "20-60-IV-III-II"}, "", 0,
       "20-60\n20-60-IV\n20-60-IV-III\n", ""},
      // A rectangular 1:2000 sheet across a 1:5000 edge has no 1:5000 parent.
      {{"parents", "--grid", "rect", "--scale", "2000", "0.0-2.0"}, "", 0, "", ""},
  });
}

// -i, -o and --overwrite on every plane verb that has them: the answers go to
// the named file, never over the input, an existing file only with
// --overwrite; an input whose last line has no line end is answered whole.
TEST(PlaneVerbs, RecordFiles) {
  const test_files::ScratchDir dir;
  const std::string points = (dir / "points.txt").string(), numbers = (dir / "numbers.txt").string();
  test_files::WriteFile(points, "6230000 10000\n6230500 10500");
  test_files::WriteFile(numbers, "6230.0-10.0");
  struct FileCase {
    std::vector<std::string> args;
    std::string written;
  };
  // The first two rows must give the same file, whether the input is named by -i or as a bare
  // argument. The grid and parents rows take their values from the arguments alone.
  const std::vector<FileCase> cases = {
      {{"code", "--grid", "square", "--scale", "1000", "-i", points}, "6230.0-10.0\n6230.5-10.5\n"},
      {{"code", "--grid", "square", "--scale", "1000", points}, "6230.0-10.0\n6230.5-10.5\n"},
      {{"range", "--grid", "square", "--scale", "1000", "-i", numbers}, "6230.0-10.0\t1000\t6230000\t10000\t6230500\t10500\n"},
      {{"grid", "--grid", "square", "--scale", "1000", "0", "500", "0", "500"}, "1: 0.0-0.0, 0, 0, 500, 500\n"},
      {{"parents", "--grid", "square", "--numbering", "basic", "20-60-IV"}, "20-60\n"},
  };
  for (const FileCase& c : cases) {
    const std::string out = (dir / "out.txt").string();
    // The previous row leaves its output here, and the first run below would then be refused with
    // status 2. On the first row there is nothing to remove, which is not an error.
    std::filesystem::remove(out);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", out});
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    run_cli::Result r = RunCli(args, "");
    EXPECT_EQ(r.status, 0) << r.err;
    // With -o the answers must not appear on stdout as well.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(test_files::ReadFile(out), c.written);
    // There now: refused without --overwrite, kept as it is.
    test_files::WriteFile(out, "kept\n");
    // The placeholder text differs from all the expected answers, so finding it afterwards shows
    // that the refused run neither truncated nor rewrote the file.
    r = RunCli(args, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(test_files::ReadFile(out), "kept\n");
    // Added only after the refusal has been checked; the same arguments then have to replace the
    // placeholder completely, not append to it.
    args.push_back("--overwrite");
    r = RunCli(args, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test_files::ReadFile(out), c.written);
  }
  // The input named as the output, even with --overwrite.
  const run_cli::Result r =
      RunCli({"code", "--grid", "square", "--scale", "1000", "-i", points, "-o", points, "--overwrite"}, "");
  EXPECT_EQ(r.status, 2);
  // Opening the output for writing before noticing that it is the input would have emptied the
  // points file, so its bytes are compared as well as the status.
  EXPECT_EQ(test_files::ReadFile(points), "6230000 10000\n6230500 10500");
}

// Mistakes in the options exit with 2, whereas a well-formed command with a point or sheet number
// it cannot accept exits with 1, as in the tables above.
TEST(PlaneVerbs, UsageErrors) {
  // Each message is a fragment that must occur somewhere in stderr, so the rest of the wording may
  // change freely. Several rows break a rule between options: basic numbering with rect, running
  // numbering without an area, a prefix without running numbering.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } kCases[] = {
      {{"code", "--grid", "hex", "--scale", "500", "1", "2"}, "--grid"},
      {{"code", "--grid", "square", "--scale", "250000", "1", "2"}, "1:250000 is not a plane sheet scale"},
      {{"code", "--grid", "rect", "--scale", "500", "--numbering", "basic", "1", "2"}, "basic numbers name square"},
      {{"code", "--grid", "square", "--scale", "500", "--numbering", "running", "1", "2"}, "give --area"},
      {{"code", "--grid", "square", "--scale", "500", "--origin", "1", "1", "2"}, "--origin"},
      {{"code", "--grid", "square", "--scale", "500", "--crs", "4527x", "1", "2"}, "expected an EPSG code"},
      {{"range", "--grid", "square", "20-60"}, "the plane sheets need --scale"},
      {{"code", "--grid", "square", "--scale", "500", "--prefix", "XX", "1", "2"}, "--numbering running"},
  };
  for (const auto& c : kCases) {
    const run_cli::Result r = RunCli(c.args);
    // The third argument is the value after --grid in these rows, so a new row needs at least
    // three arguments.
    EXPECT_EQ(r.status, 2) << c.args[2];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
