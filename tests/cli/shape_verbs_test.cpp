// cover, tag and export through the real executable, against what layers/
// computes for the same fixture layers.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "layers/gis_export.h"
#include "tests/cli/run_cli.h"
#include "tests/layers/shape_fixtures.h"
#include "tests/test_files.h"

namespace {

using frame::Standard;
using layers::Boundary;
using layers::CoverOptions;
using run_cli::RunCli;
using test_files::ScratchDir;
using namespace shape_fixtures;

// Runs the command-line program as a child process and checks its exit status, stdout, stderr and
// the files it leaves. A typical test writes a fixture layer into a scratch folder, runs a verb on
// it, and compares the answer with a literal sheet code or with a cover computed in this process
// from the same WKT. Layers the program writes are read back and compared by column or geometry.
// Refusal tests record file names or bytes before the run and require them unchanged afterwards.
// Where redirection, a lone copy of the program or a signal matters, a shell script or a direct
// spawn takes the place of RunCli.
const std::vector<std::string> kArea = {
    "POLYGON((116.913 39.207,117.161 39.219,117.204 39.402,117.02 39.47,116.9 39.381,116.913 39.207),"
    "(117.01 39.3,117.05 39.3,117.05 39.33,117.01 39.3))",
    "LINESTRING(116.7 39.1,116.81 39.131,116.93 39.12)",
};

// Every code gets its own line end, the last included, so the text can be compared with stdout as
// a whole. An empty list gives an empty string, not a blank line.
std::string Lines(const std::vector<std::string>& codes) {
  std::string text;
  for (const std::string& code : codes) text += code + "\n";
  return text;
}

// Computes the cover in this process, as the reference for what the program prints. The order of
// the codes counts too, since callers join them or compare whole lists.
std::vector<std::string> Expected(const std::vector<std::string>& wkts, const CoverOptions& options) {
  // The list holds bare pointers into these geometries, so they must live until CoverCodes has
  // returned. Growing the vector moves the unique_ptrs but not the geometries, so pointers taken
  // earlier stay valid.
  std::vector<std::unique_ptr<OGRGeometry>> owned;
  std::vector<const OGRGeometry*> list;
  for (const std::string& wkt : wkts) {
    owned.push_back(GeometryFromWkt(wkt));
    list.push_back(owned.back().get());
  }
  return CoverCodes(std::make_shared<const Boundary>(Boundary::FromGeometries(list, "fixture")), options);
}

TEST(CoverVerb, ListsCountsAndWritesTheCover) {
  ScratchDir dir;
  const std::string area = (dir / "area.gpkg").string();
  // Expected works from the WKT alone and is not told of the 4527 given here. The codes agree only
  // if the program's reading of this file lands on the same sheets.
  WriteLayer(area, "GPKG", 4527, kArea, true);
  const CoverOptions plain{10000, Standard::New, false};
  const std::vector<std::string> codes = Expected(kArea, plain);

  auto r = RunCli({"cover", "--scale", "10000", area});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Lines(codes));
  EXPECT_EQ(r.err, "");

  r = RunCli({"cover", "--scale", "10000", "--touching", area});
  EXPECT_EQ(r.out, Lines(Expected(kArea, {10000, Standard::New, true})));
  // The filter must leave just the second feature, as the fixture's ids start at 1. The option
  // also stands after the file name here, so the order of options and arguments is covered too.
  r = RunCli({"cover", "--scale", "50000", "--old", area, "--where", "id = 2"});
  EXPECT_EQ(r.out, Lines(Expected({kArea[1]}, {50000, Standard::Old, false})));

  r = RunCli({"cover", "--scale", "10000", "--count", area});
  // The count must equal the number of codes the plain list gave for the same options.
  EXPECT_EQ(r.out, std::to_string(codes.size()) + "\n");

  r = RunCli({"cover", "--scale", "10000", "--format", "csv", area});
  ASSERT_EQ(r.status, 0) << r.err;
  // Needs a non-empty cover, as both codes[0] and the parsed sheet are used unchecked. The
  // expected angles are formatted from the sheet itself, so this compares the printed row with the
  // toolkit's own edges.
  const frame::Sheet first = *frame::ParseSheet(codes[0]);
  // Only the header and the first row are compared. CSV lines end in CR LF, unlike the plain
  // list's LF, and the sides run west, east, south, north.
  EXPECT_TRUE(r.out.starts_with("n,code,west,east,south,north\r\n1," + codes[0] + "," +
                                frame::UnitsToDmsText(first.West()) + "," + frame::UnitsToDmsText(first.East()) +
                                "," + frame::UnitsToDmsText(first.South()) + "," +
                                frame::UnitsToDmsText(first.North()) + "\r\n"))
      << r.out.substr(0, 200);

  // GeoJSON on stdin.
  r = RunCli({"cover", "--scale", "5000", "-"}, R"({"type":"Point","coordinates":[116.2,40.1]})");
  EXPECT_EQ(r.status, 0) << r.err;
  // 1:5000 sheets are 0.03125 degrees wide and 1/48 degree high. From 114 E, 2.2 / 0.03125 = 70.4
  // gives column 71; from 40 N, 0.1 * 48 = 4.8 is four full rows up from row 192, so row 188.
  EXPECT_EQ(r.out, "K50H188071\n");

  // A layer of the sheets, nothing on stdout.
  const std::string layer = (dir / "sheets.fgb").string();
  r = RunCli({"cover", "--scale", "10000", area, "-o", layer});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // FlatGeobuf may store features in the order of its spatial index, so the rows are put back in
  // order of n before the codes are compared with the list.
  EXPECT_EQ(SortedByNumber(ReadBack(layer), "n").Column("code"), codes);
}

TEST(CoverVerb, HelpEndsWithAnExampleThatRunsAsShown) {
  const auto help = RunCli({"cover", "--help"});
  EXPECT_EQ(help.status, 0);
  const std::string example = "  echo '{\"type\":\"Point\",\"coordinates\":[116.2,40.1]}' | velmorin-cli cover --scale 5000 -\n"
                              "  K50H188071\n";
  EXPECT_NE(help.out.find("Example:\n" + example), std::string::npos) << help.out;
  // The same point as in the help text, passed as stdin directly instead of through echo. If the
  // example's answer changes, both the help text and this literal must change.
  const auto r = RunCli({"cover", "--scale", "5000", "-"}, R"({"type":"Point","coordinates":[116.2,40.1]})");
  EXPECT_EQ(r.out, "K50H188071\n");
  for (const char* verb : {"tag", "export"}) {
    const auto h = RunCli({verb, "--help"});
    EXPECT_NE(h.out.find(std::string("Example:\n  velmorin-cli ") + verb), std::string::npos) << h.out;
  }
}

TEST(CoverVerb, RefusalsExitOneAndWriteNothing) {
  ScratchDir dir;
  // Only the polygon is written, because a Shapefile holds one kind of geometry and kArea mixes a
  // polygon with a line.
  WriteLayer(dir / "nocrs.shp", "ESRI Shapefile", 0, {kArea[0]});
  WriteLayer(dir / "area.gpkg", "GPKG", 4490, kArea);
  // Taken once the inputs and their side files exist. Comparing the full listing after a run
  // catches a leftover temporary file as well as an unwanted output.
  const auto names = dir.Names();
  // input is fed to stdin, and words are pieces of text that must each appear in stderr, in
  // whatever order. name only labels a failure.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> words;
  };
  const std::string out = (dir / "out.gpkg").string();
  const Case cases[] = {
      {"no CRS", {"cover", "--scale", "5000", (dir / "nocrs.shp").string(), "-o", out}, "", {"nocrs.shp", "no CRS"}},
      {"empty", {"cover", "--scale", "5000", (dir / "area.gpkg").string(), "--where", "id = 9", "-o", out}, "",
       {"area.gpkg", "empty"}},
      {"not GeoJSON", {"cover", "--scale", "5000", "-"}, "POINT(1 2)", {"standard input"}},
      {"tag: field exists",
       {"tag", "--scale", "5000", (dir / "area.gpkg").string(), out, "--field", "name"}, "", {"already has a field"}},
      {"export: angle", {"export", "--scale", "5000", "116", "117x", "40", "41", "-o", out}, "", {"117x"}},
  };
  for (const Case& c : cases) {
    const auto r = RunCli(c.args, c.input);
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    for (const std::string& word : c.words) EXPECT_NE(r.err.find(word), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(dir.Names(), names) << c.name;
  }
  // A missing file and a scale the standard lacks are status 2, as in every
  // other verb; so is an output that exists without --overwrite.
  const Case usage[] = {
      {"missing file", {"cover", "--scale", "5000", (dir / "missing.shp").string(), "-o", out}, "",
       {"missing.shp", "No such file"}},
      {"scale", {"cover", "--scale", "2000", "--old", (dir / "area.gpkg").string()}, "", {"1:2000", "old"}},
      {"export: scale", {"export", "--scale", "3000", "116", "117", "40", "41", "-o", out}, "", {"1:3000"}},
      {"tag: missing", {"tag", "-s", "5000", (dir / "missing.gpkg").string(), out}, "", {"missing.gpkg"}},
  };
  for (const Case& c : usage) {
    const auto r = RunCli(c.args, c.input);
    EXPECT_EQ(r.status, 2) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    for (const std::string& word : c.words) EXPECT_NE(r.err.find(word), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(dir.Names(), names) << c.name;
  }
  // Usage errors keep the program's status 2.
  EXPECT_EQ(RunCli({"cover", (dir / "area.gpkg").string()}).status, 2) << "no --scale";
  // --count and -o are each accepted alone, but together they are a usage error.
  EXPECT_EQ(RunCli({"cover", "--scale", "5000", "--count", "-o", out, (dir / "area.gpkg").string()}).status, 2);
}

TEST(TagVerb, WritesTheTaggedCopy) {
  ScratchDir dir;
  const std::string in = (dir / "wells.gpkg").string();
  // Both points lie in one sheet, while the line runs from column 71 to column 74 of the same row.
  // This gives features with one code and a feature with several.
  WriteLayer(in, "GPKG", 4490, {"POINT(116.2 40.1)", "POINT(116.21 40.1)", "LINESTRING(116.2 40.1,116.3 40.1)"});
  auto r = RunCli({"tag", "--scale", "5000", in, (dir / "tagged.gpkg").string(), "--field", "sheet5k"});
  EXPECT_EQ(r.status, 0) << r.err;
  const ReadLayer tagged = ReadBack(dir / "tagged.gpkg");
  EXPECT_EQ(tagged.Column("sheet5k")[0], "K50H188071");
  // Tagging must keep the existing attributes and the order of the features, which the index 0 and
  // 2 lookups rely on.
  EXPECT_EQ(tagged.Column("name"), (std::vector<std::string>{"f1", "f2", "f3"}));
  const std::vector<std::string> line = Expected({"LINESTRING(116.2 40.1,116.3 40.1)"}, {5000, Standard::New, false});
  std::string joined;
  // Several codes share one field, joined by commas without blanks, in the order of the cover.
  for (const std::string& code : line) joined += (joined.empty() ? "" : ",") + code;
  EXPECT_EQ(tagged.Column("sheet5k")[2], joined);

  r = RunCli({"tag", "--scale", "5000", "--explode", in, (dir / "exploded.geojson").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // --explode writes one feature per sheet instead of a joined list. The two points give one each
  // and the line gives four, so 2 + 4 = 6.
  EXPECT_EQ(ReadBack(dir / "exploded.geojson").values.size(), 2 + line.size());
}

// What the library warns of reaches the user: a field name the Shapefile
// cuts, a datum whose shift to CGCS2000 PROJ does not know.
TEST(ShapeVerbs, WarningsAreShown) {
  ScratchDir dir;
  const std::string in = (dir / "wells.gpkg").string();
  WriteLayer(in, "GPKG", 4490, {"POINT(116.2 40.1)"});
  // Shapefile field names hold at most 10 characters and this one has 15. The warning must quote
  // the full name the user typed, and the run still succeeds.
  auto r = RunCli({"tag", "-s", "5000", "--field", "sheet_code_5000", in, (dir / "wells.shp").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("sheet_code_5000"), std::string::npos) << r.err;
  const std::string beijing = (dir / "beijing1954.gpkg").string();
  WriteLayer(beijing, "GPKG", 4214, {"POLYGON((116.2 40.1,116.25 40.1,116.25 40.15,116.2 40.1))"});
  r = RunCli({"cover", "-s", "50000", beijing});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: "), std::string::npos) << r.err;
  // An unknown datum shift is a warning, not a refusal, so a list of sheets must still come out.
  EXPECT_FALSE(r.out.empty());
}

TEST(ExportVerb, IsTheCountPagesLayer) {
  ScratchDir dir;
  for (const char* name : {"box.gpkg", "box.shp", "box.geojson", "box.kml"}) {
    const auto r = RunCli({"export", "--scale", "10000", "--old", "116/7/30", "116", "40", "40.08", "-o",
                           (dir / name).string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // The reference file has the same extension as the program's output, so both go through the
    // same format and lose the same precision or fields. The prefix keeps the two apart in one
    // folder.
    const std::filesystem::path window = dir / (std::string("window_") + name);
    // The same box in whole seconds: 7'30" is 450 and 0.08 degrees is 288. Its first two sides are
    // given east before west, as on the command line.
    ASSERT_TRUE(SaveFrameLayer(frame::FrameGrid(10000, 116 * 3600 + 450, 116 * 3600, 40 * 3600, 40 * 3600 + 288,
                                                Standard::Old),
                               window, *LayerFormatForPath(window)));
    const ReadLayer a = ReadBack(dir / name), b = ReadBack(window);
    EXPECT_EQ(a.values, b.values) << name;
    EXPECT_EQ(a.geometries, b.geometries) << name;
    // 1:10000 sheets measure 225 by 150 seconds. 450 / 225 is exactly 2 columns, as an edge on the
    // box adds none, and 288 / 150 = 1.92 touches 2 rows, so 4 sheets.
    EXPECT_EQ(a.values.size(), 4u) << name;
  }
  // West of 0 degrees and a toolkit scale: negative angles are angles.
  const auto r = RunCli({"export", "--scale", "500", "-0.01", "0.005", "0", "0.003", "-o", (dir / "zero.fgb").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // The part west of 0 is clipped away. What is left is 18 by 10.8 seconds, and with sheets of
  // 9.375 by 6.25 seconds this touches 2 columns and 2 rows.
  EXPECT_EQ(ReadBack(dir / "zero.fgb").values.size(), 2u * 2u);
}

TEST(CoverVerb, InterruptLeavesNoLayer) {
  ScratchDir dir;
  WriteLayer(dir / "big.geojson", "GeoJSON", 4490, {"POLYGON((100 30,104 30,104 33,100 30))"});
  const std::string program = run_cli::Program().string();
  const std::string boundary = (dir / "big.geojson").string(), layer = (dir / "big.gpkg").string();
  std::vector<char*> argv;
  std::vector<std::string> args = {program, "cover", "--scale", "500", boundary, "-o", layer};
  // argv points into the strings of args, so args must not be changed or destroyed before the
  // spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Spawned directly, with no shell between, so that pid is the program's own. Going on after a
  // failure would be harmful: pid could still be 0, and kill(0, SIGINT) signals the whole process
  // group of the test.
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  // Once the temporary layer is there the layer is under way (millions of
  // sheets to go) and the interrupt is the program's to handle.
  const auto started = std::chrono::steady_clock::now();
  // Reads the folder anew at each call, so the wait loop sees files as they appear.
  const auto temporary = [&] {
    for (const std::string& name : dir.Names()) {
      if (name.starts_with(".velmorin-layer-")) return true;
    }
    return false;
  };
  while (!temporary() && std::chrono::steady_clock::now() - started < std::chrono::seconds(30)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Not an ASSERT, so that the child is still interrupted and waited for when no temporary layer
  // showed up in 30 seconds.
  EXPECT_TRUE(temporary()) << "no temporary layer appeared";
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The program has to catch SIGINT, clean up and exit by itself. Dying of the signal would make
  // WIFEXITED false, and 130 is the shell's customary 128 + 2 for SIGINT.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  // Neither the temporary file nor a partial big.gpkg may remain beside the input.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"big.geojson"});
}

}  // namespace

// cover, tag and export run in velmorin-cli-layers, found next to the
// program: a velmorin-cli without it still checks their arguments and shows
// their help, and refuses to run them with status 2 and a message naming it.
TEST(ShapeVerbs, WithoutTheLayersProgram) {
  // The copy sits in a folder of its own, away from its usual neighbour. Exit codes 10 to 12 tell
  // which earlier step failed, and the script's own status is that of the last command. Output of
  // the earlier steps goes to files, so the checks below see only the last one's.
  const run_cli::Result r = run_cli::RunShell(
      "cp \"$(command -v velmorin-cli)\" ./lone-cli\n"
      "./lone-cli cover --help > help.txt || exit 10\n"
      "grep -q 'Example:' help.txt || exit 11\n"
      "./lone-cli export --scale 50000 116 117 39.5 -o x.gpkg 2> usage.txt; [ $? -eq 2 ] || exit 12\n"
      "./lone-cli cover --scale 5000 input");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("velmorin-cli: this verb runs in velmorin-cli-layers, which is not installed"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
}

namespace {

// A layer file that exists is replaced only with --overwrite: without it
// each verb that writes one stops with status 2, naming the flag, and the
// file is kept byte for byte.
TEST(ShapeVerbs, ExistingOutputNeedsOverwrite) {
  ScratchDir dir;
  const std::string in = (dir / "in.gpkg").string();
  const std::string out = (dir / "out.gpkg").string();
  WriteLayer(in, "GPKG", 4490, {"POINT(116.2 40.1)"});
  const std::vector<std::vector<std::string>> runs = {
      {"cover", "-s", "5000", in, "-o", out},
      {"tag", "-s", "5000", in, out},
      {"export", "-s", "5000", "116", "116.01", "40", "40.01", "-o", out},
  };
  // Taken by value, because --overwrite is added to the arguments for the second run.
  for (std::vector<std::string> args : runs) {
    SCOPED_TRACE(args[0]);
    std::filesystem::remove(out);
    // Rebuilt for each verb, since the previous one replaced it. Its points differ from the
    // input's, so a real replacement shows up as different bytes.
    WriteLayer(out, "GPKG", 4490, {"POINT(117.2 40.1)", "POINT(117.3 40.1)"});
    const std::string before = test_files::ReadFile(out);
    auto r = RunCli(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("--overwrite"), std::string::npos) << r.err;
    EXPECT_EQ(test_files::ReadFile(out), before);
    args.push_back("--overwrite");
    r = RunCli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(test_files::ReadFile(out), before);
  }
}

// cover's list on stdout appended to the boundary's own file (or to a
// Shapefile's .dbf) would spoil the layer: refused, status 2, the file
// kept byte for byte.
TEST(CoverVerb, StdoutAppendedToTheBoundaryIsRefused) {
  ScratchDir dir;
  const std::string json = (dir / "in.geojson").string(), shp = (dir / "in.shp").string();
  WriteLayer(json, "GeoJSON", 4490, {"POINT(116.2 40.1)"});
  WriteLayer(shp, "ESRI Shapefile", 4490, {"POINT(116.2 40.1)"});
  const std::string dbf = (dir / "in.dbf").string();
  // These go through a shell because the redirection is the point. With >> the shell opens the
  // file without emptying it, so any change to its bytes would come from the program.
  const std::pair<std::string, std::string> cases[] = {
      {"velmorin-cli cover -s 5000 '" + json + "' >> '" + json + "'", json},
      {"velmorin-cli cover -s 5000 --count '" + json + "' >> '" + json + "'", json},
      {"velmorin-cli cover -s 5000 '" + shp + "' >> '" + dbf + "'", dbf},
  };
  for (const auto& [script, file] : cases) {
    SCOPED_TRACE(script);
    // Read afresh for each case, as the first two share one file.
    const std::string before = test_files::ReadFile(file);
    const auto r = run_cli::RunShell(script);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("a file of the input"), std::string::npos) << r.err;
    EXPECT_EQ(test_files::ReadFile(file), before);
  }
}

// A Shapefile is several files: a new out.shp whose .dbf, .shx, .prj or
// .cpg is already there (another table, in either case) needs --overwrite
// too, and that file is kept byte for byte without it.
TEST(ShapeVerbs, ShapefileSideFilesThereNeedOverwrite) {
  ScratchDir dir;
  const std::string in = (dir / "in.gpkg").string();
  WriteLayer(in, "GPKG", 4490, {"POINT(116.2 40.1)"});
  const std::string out = (dir / "out.shp").string();
  for (const char* side : {"out.dbf", "out.shx", "out.prj", "out.cpg", "out.DBF"}) {
    const std::vector<std::vector<std::string>> runs = {
        {"cover", "-s", "5000", in, "-o", out},
        {"tag", "-s", "5000", in, out},
        {"export", "-s", "5000", "116", "116.01", "40", "40.01", "-o", out},
    };
    for (const std::vector<std::string>& args : runs) {
      SCOPED_TRACE(std::string(side) + " " + args[0]);
      // Clears what the previous round left, the side file in the other case included, so that the
      // one written next is the only possible reason to refuse. The input's name starts with "in."
      // and is kept.
      for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().starts_with("out.")) std::filesystem::remove(entry.path());
      }
      test_files::WriteFile(dir / side, "a table of its own");
      const auto r = RunCli(args);
      EXPECT_EQ(r.status, 2) << r.err;
      // The message must name the side file that is in the way, in its own case, rather than the
      // out.shp the user asked for.
      EXPECT_NE(r.err.find(std::string(side) + " exists"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("--overwrite"), std::string::npos) << r.err;
      EXPECT_EQ(test_files::ReadFile(dir / side), "a table of its own");
      // The refusal has to come before the main file is created, or a half-made Shapefile would
      // stay behind.
      EXPECT_FALSE(std::filesystem::exists(out));
    }
  }
}

}  // namespace

namespace {

// export reads its box by the coordinate rule: a box wholly outside the
// series, on any side, is refused (status 1, no file); one partly outside
// writes only sheets of the series.
TEST(ExportVerb, BoxesOutsideTheSeries) {
  ScratchDir dir;
  const std::string out = (dir / "e.gpkg").string();
  for (const std::vector<std::string>& box : std::vector<std::vector<std::string>>{
           {"-10", "-5", "40", "41"}, {"116", "117", "88", "89"}, {"180", "181", "40", "41"},
           {"116", "117", "-2", "-1"}}) {
    SCOPED_TRACE(box[0] + " " + box[2]);
    // The -- ends the options, so a side such as -10 is read as an angle. The options and -o
    // therefore have to come first.
    std::vector<std::string> args = {"export", "-s", "5000", "-o", out, "--"};
    args.insert(args.end(), box.begin(), box.end());
    const auto r = RunCli(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("of the series"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  const auto r = RunCli({"export", "-s", "5000", "-o", out, "--", "179.99", "181", "87.99", "88.5"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Clipped to 180 E and 88 N, the box lies within the last column (from 179.96875) and the top
  // row (from about 87.979), so one sheet is left: row 1, column 192.
  EXPECT_EQ(ReadBack(out).Column("code"), (std::vector<std::string>{"V60H001192"}));
}

// --min-share drops a sheet that a polygon only grazes.
TEST(CoverVerb, MinShare) {
  ScratchDir dir;
  const std::string in = (dir / "sliver.geojson").string();
  // The edge between the two sheets is at 116.03125 and the polygon ends at 116.0313. It fills
  // about 91 percent of the first sheet but only some 0.15 percent of the second, well under the
  // 0.01 asked for below.
  WriteLayer(in, "GeoJSON", 4490, {"POLYGON((116 40.001,116.0313 40.001,116.0313 40.02,116 40.02,116 40.001))"});
  auto r = RunCli({"cover", "-s", "5000", in});
  EXPECT_EQ(r.out, "K50H192065\nK50H192066\n") << r.err;
  r = RunCli({"cover", "-s", "5000", "--min-share", "0.01", in});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "K50H192065\n");
  // --touching together with --min-share is a usage error, as is a share above 1, which no sheet
  // could reach.
  EXPECT_EQ(RunCli({"cover", "-s", "5000", "--min-share", "0.01", "--touching", in}).status, 2);
  EXPECT_EQ(RunCli({"cover", "-s", "5000", "--min-share", "1.5", in}).status, 2);
}

}  // namespace
