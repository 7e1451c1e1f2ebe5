// batch-code and batch-range: byte for byte the window's batch files, over
// stdin/stdout and over files, and how a refused record and file failures
// end them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calculator/code_batch.h"
#include "calculator/range_batch.h"
#include "tests/cli/run_cli.h"
#include "tests/test_files.h"

namespace {

using frame::Standard;
using run_cli::RunCli;
using test_files::ReadDataFile;
using test_files::ReadFile;
using test_files::ScratchDir;
using test_files::WriteFile;

std::vector<std::string> StandardArgs(const std::string& verb, Standard standard) {
  std::vector<std::string> args = {verb};
  if (standard == Standard::Old) args.push_back("--old");
  return args;
}

// Fixtures that every batch reads without failure: line-end forms, Ctrl-Z,
// blanks only, binary bytes, the empty file. (Those with LF line ends only
// are refused, below.)
const char* const kCodeInputs[] = {"code_three_crlf.txt", "code_three_cr.txt",
                                   "code_forms.txt",      "code_ctrlz.txt",    "code_blanks_only.txt",
                                   "code_zeros_line.txt", "code_trailing_blank.txt", "empty.txt"};
const char* const kRangeInputs[] = {"range_mixed.txt", "range_bytes.txt",
                                    "range_ctrlz.txt", "range_new.txt", "empty.txt"};

// Text whose lines end in LF alone (LF and no CR in its first 64 KiB) would
// be one record of the whole input in the window's batch: it is refused
// (status 1) with the verbs for such text named, before the result exists,
// from a file or stdin, on one core or every core. A CR in the first 64 KiB
// lets it through.
TEST(BatchVerbs, LfOnlyInputIsRefused) {
  ScratchDir dir;
  for (const char* name : {"code_three_lf.txt", "range_lf.txt"}) {
    const std::string verb = name[0] == 'c' ? "batch-code" : "batch-range";
    const std::string in = (dir / name).string();
    WriteFile(in, ReadDataFile(name));
    const std::string out = (dir / "out.txt").string();
    for (const char* jobs : {"1", "0"}) {
      SCOPED_TRACE(verb + " --jobs " + jobs);
      for (const bool from_stdin : {false, true}) {
        const run_cli::Result r = from_stdin ? RunCli({verb, "--jobs", jobs, "-", out}, ReadDataFile(name))
                                             : RunCli({verb, "--jobs", jobs, in, out});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("LF"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\"velmorin-cli code\""), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\"velmorin-cli range\""), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out));
      }
    }
  }
  const std::string late_cr = std::string(70 << 10, '\n') + "J50\r\n";
  const run_cli::Result r = RunCli({"batch-range", "-", "-"}, late_cr);
  EXPECT_EQ(r.status, 1);
  const std::string early_cr = "J50\r\n" + std::string(70 << 10, '\n');
  EXPECT_EQ(RunCli({"batch-range", "-", "-"}, early_cr).status, 0);
}

// A system error without a message of the window's is the system's text,
// not its number.
TEST(BatchVerbs, SystemErrorsAsText) {
  ScratchDir dir;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"batch-range", dir.path().string(), "-"}, {"code", "-s", "5000", "-i", dir.path().string()}}) {
    SCOPED_TRACE(args[0]);
    const run_cli::Result r = RunCli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Is a directory"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("error 21"), std::string::npos) << r.err;
  }
}

TEST(BatchVerbs, StdinToStdoutIsTheWindowsBatch) {
  for (const Standard standard : {Standard::New, Standard::Old}) {
    for (const char* name : kCodeInputs) {
      SCOPED_TRACE(name);
      const std::string input = ReadDataFile(name);
      std::vector<std::string> args = StandardArgs("batch-code", standard);
      args.insert(args.end(), {"-", "-"});
      const run_cli::Result r = RunCli(args, input);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, CodeBatchText(input, standard));
      // Cut between records into blocks of a few bytes, on several threads.
      args.insert(args.begin() + 1, {"--jobs", "3", "--block-bytes", "5"});
      const run_cli::Result blocks = RunCli(args, input);
      EXPECT_EQ(blocks.status, 0);
      EXPECT_EQ(blocks.out, r.out);
    }
    for (const char* name : kRangeInputs) {
      SCOPED_TRACE(name);
      const std::string input = ReadDataFile(name);
      std::vector<std::string> args = StandardArgs("batch-range", standard);
      args.insert(args.end(), {"-", "-"});
      const run_cli::Result r = RunCli(args, input);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, RangeBatchText(input, standard));
    }
  }
}

TEST(BatchVerbs, FileToFileIsTheWindowsBatch) {
  ScratchDir dir;
  const std::string in = (dir / "in.txt").string();
  const std::string out = (dir / "out.txt").string();
  const std::string window = (dir / "window.txt").string();
  WriteFile(in, ReadDataFile("code_forms.txt"));
  // An existing result is kept unless --overwrite is given.
  WriteFile(out, "an older result, longer than the new one, to be emptied first");
  run_cli::Result r = RunCli({"batch-code", in, out});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--overwrite"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(out), "an older result, longer than the new one, to be emptied first");
  r = RunCli({"batch-code", "--overwrite", in, out});
  EXPECT_EQ(r.status, 0);
  RunCodeBatch(in, window, Standard::New);
  EXPECT_EQ(ReadFile(out), ReadFile(window));

  WriteFile(in, ReadDataFile("range_mixed_old.txt"));
  r = RunCli({"batch-range", "--old", in, out});
  EXPECT_EQ(r.status, 2) << "the code batch's result is there";
  r = RunCli({"batch-range", "--old", "--overwrite", in, out});
  EXPECT_EQ(r.status, 0);
  RunRangeBatch(in, window, Standard::Old);
  EXPECT_EQ(ReadFile(out), ReadFile(window));
  EXPECT_EQ(r.out, "");
}

// A refused record ends the batch with status 1, naming the record; the
// lines of the records before it are written.
TEST(BatchVerbs, RefusedRecordStopsWithItsNumber) {
  struct Case {
    std::string input;
    std::string message;
  };
  const Case cases[] = {
      {ReadDataFile("code_malformed.txt"), "record 3: Invalid numeric input"},
      {"10000 119.4532 49.43213\r\n10000 600000 40\r\n", "record 2: Invalid floating point operation"},
      {"10000 1e400 40\r\n", "record 1: Floating point overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::string error;
    const std::string before = CodeBatchText(c.input, Standard::New, &error);
    ASSERT_FALSE(error.empty());
    const run_cli::Result r = RunCli({"batch-code", "-", "-"}, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, before);
    EXPECT_EQ(r.err, "stdin: " + c.message + "\n");

    ScratchDir dir;
    const std::string in = (dir / "in.txt").string();
    const std::string out = (dir / "out.txt").string();
    WriteFile(in, c.input);
    const run_cli::Result f = RunCli({"batch-code", in, out});
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(ReadFile(out), before);
    EXPECT_EQ(f.err, in + ": " + c.message + "\n");
  }
}

// File failures: status 2, the file and the system's message; no result
// file is created when the input cannot be read, and the input is never
// the result.
TEST(BatchVerbs, FileFailures) {
  ScratchDir dir;
  const std::string missing = (dir / "missing.txt").string();
  const std::string in = (dir / "in.txt").string();
  const std::string out = (dir / "out.txt").string();
  const std::string input = ReadDataFile("code_three_crlf.txt");
  WriteFile(in, input);
  for (const char* verb : {"batch-code", "batch-range"}) {
    SCOPED_TRACE(verb);
    run_cli::Result r = RunCli({verb, missing, out});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "velmorin-cli: " + missing + ": File not found\n");
    EXPECT_FALSE(std::filesystem::exists(out));

    r = RunCli({verb, in, in});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "velmorin-cli: " + in + ": The result file is the input file\n");
    EXPECT_EQ(ReadFile(in), input);

    r = RunCli({verb, dir.path().string(), out});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "velmorin-cli: " + dir.path().string() + ": Is a directory\n");

    r = RunCli({verb, in, (dir / "no-folder" / "out.txt").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "velmorin-cli: " + (dir / "no-folder" / "out.txt").string() + ": File not found\n");

    r = RunCli({verb, in, "/dev/full"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Disk full"), std::string::npos) << r.err;
  }
}

// The input as result through stdin or stdout: "-" with the input file as
// stdin and as OUT (which would empty it), or stdout appended to it (which
// would read the answers back as records). Refused before anything is
// written; the input keeps its bytes.
TEST(BatchVerbs, StdinOrStdoutIsTheInput) {
  const std::string input = ReadDataFile("code_three_crlf.txt");
  const char* const scripts[] = {
      "VERB - input < input",
      "VERB - ./input < input",
      "ln input link && VERB - link < input",
      "VERB input - >> input",
      "VERB - - < input >> input",
      "VERB -j 1 input - >> input",
  };
  for (const char* verb : {"batch-code", "batch-range"}) {
    for (std::string script : scripts) {
      script.replace(script.find("VERB"), 4, std::string("velmorin-cli ") + verb);
      SCOPED_TRACE(script);
      const run_cli::Result r = run_cli::RunShell(script + "; s=$?; cat input; exit $s", input);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, input);
      EXPECT_NE(r.err.find("The result file is the input file"), std::string::npos) << r.err;
    }
  }
}

}  // namespace
