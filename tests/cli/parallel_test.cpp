// The parallel path of the line verbs: generated inputs with every line-end
// form (LF, CR, CR LF), blank lines and refused records, answered by one
// core in one block and by several jobs in blocks of a few bytes (so that
// CR LF pairs and lines fall across block edges), give the same stdout,
// stderr and status; the one-core answer is checked against the toolkit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calculator/range_batch.h"
#include "frame/sheet.h"
#include "tests/cli/run_cli.h"

namespace {

using run_cli::RunCli;

struct Lcg {
  std::uint64_t state;
  std::uint32_t Next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

struct Generated {
  std::string input;
  std::string codes;   // the expected text output
  std::string errors;  // the expected line numbers, "stdin:N: " prefixes only
  std::vector<std::uint64_t> refused_lines;
};

// `records` lines of points at 1:500 (d/m/s with eighths, or decimals), each
// ending in LF, CR or CR LF at random; every 17th line blank, every 23rd
// refused; the last line with or without a line end.
Generated Generate(std::uint64_t seed, int records, bool last_line_end) {
  Lcg rng{seed};
  Generated g;
  const char* const ends[] = {"\n", "\r", "\r\n"};
  std::uint64_t line = 0;
  for (int i = 0; i < records; ++i) {
    ++line;
    if (i % 17 == 5) {
      // A blank line; an LF right after a CR would join it as CR LF.
      std::string_view end = ends[rng.Next() % 3];
      if (end == "\n" && g.input.ends_with('\r')) end = "\r";
      g.input += end;
      continue;
    }
    if (i % 23 == 7) {
      g.input += "no point here";
      g.refused_lines.push_back(line);
    } else {
      const std::int32_t lon = static_cast<std::int32_t>(rng.Next() % static_cast<std::uint32_t>(frame::kSeriesEast));
      const std::int32_t lat = static_cast<std::int32_t>(rng.Next() % static_cast<std::uint32_t>(frame::kSeriesNorth));
      std::string lon_text = frame::UnitsToDmsText(lon);
      std::string lat_text = frame::UnitsToDmsText(lat);
      if (rng.Next() % 2 == 0) {
        // Whole degrees and a few decimals, which the toolkit reads exactly.
        lon_text = std::to_string(lon / frame::kUnitsPerDegree) + "." + std::to_string(rng.Next() % 1000);
      }
      const char* const separators[] = {" ", ",", "\t", ", "};
      g.input += lon_text + separators[rng.Next() % 4] + lat_text;
      std::optional<std::int32_t> x = frame::ParseAngleUnits(lon_text);
      std::optional<std::int32_t> y = frame::ParseAngleUnits(lat_text);
      const std::optional<frame::Sheet> sheet = frame::SheetAt(500, frame::Standard::New, x.value(), y.value());
      g.codes += frame::SheetCode(sheet.value()) + "\n";
    }
    if (i + 1 < records || last_line_end) g.input += ends[rng.Next() % 3];
  }
  return g;
}

std::vector<std::uint64_t> RefusedLines(const std::string& err) {
  std::vector<std::uint64_t> lines;
  for (std::size_t at = 0; (at = err.find("stdin:", at)) != std::string::npos; ++at) {
    lines.push_back(std::stoull(err.substr(at + 6)));
  }
  return lines;
}

TEST(ParallelLines, CodeIsTheSameOnEveryCore) {
  for (const bool last_line_end : {true, false}) {
    SCOPED_TRACE(last_line_end);
    const Generated g = Generate(last_line_end ? 1 : 2, 1500, last_line_end);
    const run_cli::Result one = RunCli({"code", "--scale", "500", "--jobs", "1", "--block-bytes", "1073741824"}, g.input);
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(one.out, g.codes);
    EXPECT_EQ(RefusedLines(one.err), g.refused_lines);
    for (const char* block : {"1", "7", "64", "4096"}) {
      for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string("block ") + block + ", jobs " + jobs);
        const run_cli::Result many = RunCli({"code", "--scale", "500", "--jobs", jobs, "--block-bytes", block}, g.input);
        EXPECT_EQ(many.status, one.status);
        EXPECT_EQ(many.out, one.out);
        EXPECT_EQ(many.err, one.err);
      }
    }
  }
}

// --strict in parallel stops where one core stops, and the other verbs that
// read lines (range, convert) take the same path.
TEST(ParallelLines, StrictAndTheOtherLineVerbs) {
  const Generated g = Generate(3, 2000, true);
  const run_cli::Result one = RunCli({"code", "--scale", "500", "--strict", "--jobs", "1"}, g.input);
  const run_cli::Result many = RunCli({"code", "--scale", "500", "--strict", "--jobs", "6", "--block-bytes", "50"}, g.input);
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(RefusedLines(one.err), std::vector<std::uint64_t>{g.refused_lines.front()});
  EXPECT_EQ(many.status, one.status);
  EXPECT_EQ(many.out, one.out);
  EXPECT_EQ(many.err, one.err);

  // The 1:5000 sheets that hold the points, one code per line with mixed
  // line ends and some refused lines, through range and convert.
  std::string codes;
  const char* const ends[] = {"\n", "\r", "\r\n"};
  std::size_t i = 0;
  for (std::size_t at = 0, next; (next = g.codes.find('\n', at)) != std::string::npos; at = next + 1, ++i) {
    const std::optional<frame::Sheet> sheet = frame::ParseSheet(g.codes.substr(at, next - at));
    codes += frame::SheetCode(frame::SheetParent(sheet.value(), 5000).value()) + ends[i % 3];
    if (i % 50 == 3) codes += std::string("J50K9999") + ends[i % 3];
  }
  for (const char* verb : {"range", "convert"}) {
    SCOPED_TRACE(verb);
    const run_cli::Result a = RunCli({verb, "--jobs", "1"}, codes);
    const run_cli::Result b = RunCli({verb, "--jobs", "5", "--block-bytes", "33"}, codes);
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(std::count(a.out.begin(), a.out.end(), '\n'), static_cast<std::ptrdiff_t>(i));
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(b.out, a.out);
    EXPECT_EQ(b.err, a.err);
  }
}

// batch-range on several threads writes the window's range batch file byte
// for byte: lines ended by CR or CR LF (an LF is data), empty lines, NUL and
// high bytes, and a byte 26 that ends the input.
TEST(ParallelLines, RangeBatchIsTheWindowsFile) {
  Lcg rng{4};
  const char* const pieces[] = {"J-50-24-(1)", "K49H192097", "j-50-a", "\r", "\r\n", "\n", " ", "\t",
                                "J50K03600217", std::string_view("\0", 1).data(), "\xff\xfe", "x"};
  for (const bool ctrl_z : {false, true}) {
    std::string input;
    for (int i = 0; i < 3000; ++i) {
      const std::size_t k = rng.Next() % 12;
      input += k == 9 ? std::string(1, '\0') : std::string(pieces[k]);
    }
    if (ctrl_z) input.insert(input.size() / 2, "\x1a");
    for (const bool old : {false, true}) {
      SCOPED_TRACE(std::string(ctrl_z ? "Ctrl-Z" : "") + (old ? " old" : " new"));
      const std::string expected = RangeBatchText(input, old ? frame::Standard::Old : frame::Standard::New);
      for (const char* block : {"1", "5", "100", "262144"}) {
        for (const char* jobs : {"1", "4"}) {
          SCOPED_TRACE(std::string("block ") + block + ", jobs " + jobs);
          std::vector<std::string> args = {"batch-range", "--jobs", jobs, "--block-bytes", block, "-", "-"};
          if (old) args.push_back("--old");
          const run_cli::Result r = RunCli(args, input);
          EXPECT_EQ(r.status, 0);
          EXPECT_EQ(r.err, "");
          EXPECT_EQ(r.out, expected);
        }
      }
    }
  }
}

}  // namespace
