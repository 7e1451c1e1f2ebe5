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

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "calculator/code_batch.h"
#include "calculator/range_batch.h"
#include "frame/sheet.h"
#include "tests/cli/run_cli.h"
#include "tests/test_files.h"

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
    // A regular file and a pipe as stdin, both in blocks of a few bytes,
    // on one thread and on several.
    for (const char* block : {"1", "7", "64", "4096"}) {
      for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string("block ") + block + ", jobs " + jobs);
        const run_cli::Result many = RunCli({"code", "--scale", "500", "--jobs", jobs, "--block-bytes", block}, g.input);
        EXPECT_EQ(many.status, one.status);
        EXPECT_EQ(many.out, one.out);
        EXPECT_EQ(many.err, one.err);
        const run_cli::Result piped = run_cli::RunShell(
            std::string("cat input | velmorin-cli code --scale 500 --jobs ") + jobs + " --block-bytes " + block, g.input);
        EXPECT_EQ(piped.status, one.status);
        EXPECT_EQ(piped.out, one.out);
        EXPECT_EQ(piped.err, one.err);
      }
    }
  }
}

// A file on stdin is read from where its offset stands (here after the
// first 100 bytes, which another program took), and the program leaves the
// offset at the file's end.
TEST(ParallelLines, StdinFileStartsAtItsOffset) {
  const Generated g = Generate(5, 600, true);
  const run_cli::Result rest = RunCli({"code", "--scale", "500", "--jobs", "1"}, g.input.substr(100));
  const run_cli::Result mapped = run_cli::RunShell(
      "{ dd bs=1 count=100 of=/dev/null 2> /dev/null; velmorin-cli code --scale 500 --jobs 3 --block-bytes 50; "
      "status=$?; cat; exit $status; } < input",
      g.input);
  EXPECT_EQ(mapped.status, rest.status);
  EXPECT_EQ(mapped.out, rest.out);  // nothing left for cat
  EXPECT_EQ(mapped.err, rest.err);
}

// A file on stdin that another process truncates while the program reads it:
// the program writes the answers to what it read, then names the failure
// and exits with status 2 (it must not die of a signal). Deterministic: the
// program's stdout is a pipe that is not read until the file is truncated,
// so by then the program has read at most what its output buffer and the
// pipe hold the answers to and a few blocks in flight, far less than the file.
TEST(ParallelLines, StdinFileTruncatedWhileRead) {
  // Long records and short answers: the program's 1 MiB output buffer and
  // the pipe hold the answers to about 6 MB of the 29 MB. The code batch
  // cuts its blocks between records (on one thread it is the window's batch,
  // which reads on to wherever the file ends).
  struct Case {
    std::vector<std::string> args;
    std::string record, code;
  };
  const std::string batch_record = "5000 114.56250000000000000000 39.37500000000000000000\r\n";
  const Case cases[] = {
      {{"code", "--scale", "5000", "--jobs", "1"}, "114.56250000000000000000 39.37500000000000000000\n", "J50H030019\n"},
      {{"code", "--scale", "5000", "--jobs", "4"}, "114.56250000000000000000 39.37500000000000000000\n", "J50H030019\n"},
      {{"batch-code", "--jobs", "4", "-", "-"}, batch_record, CodeBatchText(batch_record, frame::Standard::New)},
  };
  for (const Case& c : cases) {
    const std::string& record = c.record;
    const std::string& code = c.code;
    std::string input;
    for (int i = 0; i < 600000; ++i) input += record;
    SCOPED_TRACE(c.args[0] + " " + c.args[c.args[0] == "code" ? 4 : 2]);
    test_files::ScratchDir dir;
    const std::string in = (dir / "input").string();
    const std::string err = (dir / "stderr").string();
    test_files::WriteFile(in, input);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string program = run_cli::Program().string();
    std::vector<std::string> args = {program, "--block-bytes", "4096"};
    args.insert(args.begin() + 1, c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The first byte of output: the program has read its first block.
    std::string got(1, '\0');
    ASSERT_EQ(::read(out[0], got.data(), 1), 1);
    ASSERT_EQ(::truncate(in.c_str(), 0), 0);
    char buffer[65536];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int wstatus = 0;
    ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
    ASSERT_FALSE(WIFSIGNALED(wstatus)) << "killed by signal " << WTERMSIG(wstatus);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 2);
    const std::string message = test_files::ReadFile(err);
    EXPECT_NE(message.find("velmorin-cli: stdin: the file was cut short while it was read"), std::string::npos)
        << message;
    // Whole answers to every whole line before the point where the file
    // ended (the message names it), and far fewer than the file's lines.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.size() % code.size(), 0u);
    EXPECT_LT(got.size(), input.size() / record.size() * code.size() / 2);
    const std::size_t after = message.find("it ended after ");
    ASSERT_NE(after, std::string::npos) << message;
    const std::uint64_t ended = std::stoull(message.substr(after + 15));
    EXPECT_EQ(got.size() / code.size(), ended / record.size()) << message;
    for (std::size_t at = 0; at + code.size() <= got.size(); at += code.size()) {
      ASSERT_EQ(got.substr(at, code.size()), code) << "at byte " << at;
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

// batch-code on several threads writes the window's code batch file byte
// for byte, though a record may run over lines: records split across lines
// (an LF alone is a blank), CR-only lines, tokens longer than their 32 and
// 64 bytes (the rest is the next token), blank lines (a record that meets
// the end reads as zeros), text after the third token, a byte 26 that ends
// the input, and a refused record, which ends the batch with the records
// before it written and its number named.
TEST(ParallelLines, CodeBatchIsTheWindowsFile) {
  Lcg rng{6};
  const auto pick = [&rng](const auto& list) { return std::string(list[rng.Next() % std::size(list)]); };
  // Tokens that read as numbers, some longer than their room: the first 32
  // bytes of the long scale are its zeros, the rest the longitude; the long
  // angle leaves zeros for the next token.
  const std::string long_scale = std::string(32, '0') + "00010000";
  const std::string long_angle = "119.4532" + std::string(60, '0');
  const std::string scales[] = {"10000", "5000", "1000000", "$2710", long_scale};
  const std::string angles[] = {"119.4532", "49.43213", "-0.5", "1e2", "30", long_angle};
  const char* const blanks[] = {" ", "\t", "\n", "\r\n", " \r\n ", "\r\n\r\n"};
  const char* const rests[] = {"", "", " x y", " 1 2 3"};
  // An LF alone ends no line: the rest of the line runs on to the CR.
  const char* const ends[] = {"\r\n", "\r\n", "\r", "\n 7 8\r\n"};
  // Whole numbers that read as a scale and as an angle alike, so that any
  // token may take any place: records shifted by long tokens and by lines
  // that end inside a record read on without a refusal.
  const std::string whole[] = {"10000", "5000", "30", "7", std::string(31, '0') + "12", std::string(38, '0') + "12",
                               std::string(63, '0') + "30", std::string(68, '0') + "30"};
  const char* const whole_blanks[] = {" ", "\t", "\n", "\r\n", "\r"};
  const char* const whole_ends[] = {"\r\n", "\r", "\n", " 5 6\r\n"};
  const char* const endings[] = {"", "\x1a tail", "\r\n10000 ab 40\r\n10000 1 1\r\n", "\r\n10000 1e400 1\r\n", "whole"};
  for (const std::string_view ending : endings) {
    std::string input;
    for (int i = 0; i < 1500; ++i) {
      if (ending == "whole") {
        input += pick(whole) + pick(whole_blanks) + pick(whole) + pick(whole_blanks) + pick(whole) + pick(whole_ends);
        continue;
      }
      // A record with a long token has four tokens before its line ends, so
      // its blanks hold no CR (which would end the line inside the record).
      const std::string scale = pick(scales), longitude = pick(angles), latitude = pick(angles);
      const bool long_token = scale == long_scale || longitude == long_angle;
      const auto blank = [&] { return long_token ? std::string(" ") : pick(blanks); };
      input += (rng.Next() % 4 == 0 ? pick(blanks) : "") + scale + blank() + longitude + blank() + latitude +
               pick(rests) + pick(ends);
    }
    if (ending != "whole") input += ending;
    for (const bool old : {false, true}) {
      SCOPED_TRACE(std::string(ending) + (old ? " old" : " new"));
      std::string error;
      const std::string expected = CodeBatchText(input, old ? frame::Standard::Old : frame::Standard::New, &error);
      std::vector<std::string> base = {"batch-code", "--jobs", "1", "-", "-"};
      if (old) base.push_back("--old");
      const run_cli::Result one = RunCli(base, input);
      EXPECT_EQ(one.status, error.empty() ? 0 : 1);
      EXPECT_EQ(one.out, expected);
      EXPECT_GT(std::count(expected.begin(), expected.end(), '\n'), 1000) << error;  // most records answered
      for (const char* block : {"1", "7", "100", "4096"}) {
        for (const char* jobs : {"2", "4"}) {
          SCOPED_TRACE(std::string("block ") + block + ", jobs " + jobs);
          std::vector<std::string> args = {"batch-code", "--jobs", jobs, "--block-bytes", block, "-", "-"};
          if (old) args.push_back("--old");
          const run_cli::Result r = RunCli(args, input);
          EXPECT_EQ(r.status, one.status);
          EXPECT_EQ(r.err, one.err);
          EXPECT_EQ(r.out, one.out);
        }
      }
    }
  }
}

}  // namespace

namespace {

// A line longer than the cap (1 MiB) ends every verb that reads lines after
// the answers to the lines before it, naming the line by its number in the
// input whatever the number of jobs, the block size and whether stdin is a
// file or a pipe; memory stays bounded (/dev/zero ends at once).
TEST(ParallelLines, LineTooLongIsNamedByItsLineOnEveryCore) {
  struct Case {
    std::vector<std::string> args;
    std::string line;  // a good line
    const char* end;
  };
  const Case cases[] = {
      {{"code", "-s", "5000"}, "116 40", "\n"},
      {{"range"}, "J50", "\n"},
      {{"convert"}, "J-50", "\n"},
      {{"batch-range", "-", "-"}, "J50", "\r\n"},
  };
  for (const Case& c : cases) {
    std::string input;
    for (int i = 0; i < 3; ++i) input += c.line + c.end;
    input += std::string((1 << 20) + 1, 'x') + c.end + c.line + c.end;
    for (const char* jobs : {"1", "0", "3"}) {
      for (const char* block : {"1048576", "1000"}) {
        for (const bool pipe : {false, true}) {
          std::string command = std::string(pipe ? "cat input | " : "") + "velmorin-cli";
          for (const std::string& a : c.args) command += " " + a;
          command += std::string(" --jobs ") + jobs + " --block-bytes " + block + (pipe ? "" : " < input");
          SCOPED_TRACE(command);
          const run_cli::Result r = run_cli::RunShell(command, input);
          EXPECT_EQ(r.status, 2);
          EXPECT_NE(r.err.find("Line 4 is too long"), std::string::npos) << r.err;
          EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3);
        }
      }
    }
  }
  const run_cli::Result zero = run_cli::RunShell("velmorin-cli code -s 5000 < /dev/zero");
  EXPECT_EQ(zero.status, 2);
  EXPECT_NE(zero.err.find("Line 1 is too long"), std::string::npos) << zero.err;
  // The message about a malformed record shows it cut and escaped.
  const run_cli::Result odd = RunCli({"code", "-s", "5000"}, "\x1b[31m\xff" + std::string(100000, 'z') + " 1 2\n");
  EXPECT_EQ(odd.status, 1);
  EXPECT_LT(odd.err.size(), 200u) << odd.err;
  EXPECT_NE(odd.err.find("\\x1B[31m\\xFFzzz"), std::string::npos) << odd.err;
}

// From a slow pipe each answer comes as its line does, and SIGTERM (or
// Ctrl+C) stops the run after the whole lines answered: status 128 + 15,
// whole lines in the result, for every verb that writes lines and on one
// core or every core.
TEST(ParallelLines, SlowPipeAnswersAtOnceAndStopsOnASignal) {
  struct Case {
    std::string verb;
    std::string record;
    std::string answer;  // what the result starts with
    bool to_file;
  };
  const Case cases[] = {
      {"velmorin-cli code -s 5000", "116 40\\n", "K50H192065\n", false},
      {"velmorin-cli range", "J50\\n", "J50A001001\t1000000\t", false},
      {"velmorin-cli batch-range - out.txt", "J50\\r\\n", "J50\t", true},
      {"velmorin-cli batch-code - out.txt", "5000 116 40\\r\\n", "    5000     116.000000", true},
  };
  for (const Case& c : cases) {
    for (const char* jobs : {"1", "0"}) {
      const std::string command = c.verb + " --jobs " + jobs;
      SCOPED_TRACE(command);
      // The input is a FIFO held open here: the program waits on it after
      // the first record.
      const run_cli::Result r = run_cli::RunShell(
          "mkfifo fifo; " + command + " < fifo" + (c.to_file ? "" : " > out.txt") +
          " & pid=$!; exec 3> fifo; printf '" + c.record +
          "' >&3; sleep 1; kill -TERM $pid; wait $pid; echo status $?; exec 3>&-; cat out.txt");
      EXPECT_EQ(r.out.rfind("status 143\n" + c.answer, 0), 0u) << r.out << r.err;
      EXPECT_EQ(r.out.back(), '\n');
      EXPECT_NE(r.err.find("stopped by SIGTERM"), std::string::npos) << r.err;
    }
  }
}

}  // namespace
