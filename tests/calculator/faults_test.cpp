// Faults in the batch commands: files that cannot be opened, reads and
// writes that fail halfway, the input chosen as result, cancels. After each:
// the exact message, no descriptor left open, the input untouched and the
// result holding whole lines only.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/calculator/test_support.h"
#include "calculator/code_batch.h"
#include "calculator/range_batch.h"

namespace {

using core_test::FailingSink;
using core_test::FailingSource;
using core_test::OpenDescriptors;
using core_test::ReadFile;
using core_test::ScratchDir;
using core_test::WriteFile;
using frame::Standard;

// The two batches behind one face, with an input of `records` lines, the
// fixture files of their inputs, and an input of every line-end form.
struct Batch {
  const char* name;
  std::string (*input)(std::size_t records);
  void (*run_files)(const std::filesystem::path&, const std::filesystem::path&, Standard);
  bool (*run_files_progress)(const std::filesystem::path&, const std::filesystem::path&, Standard, Progress*);
  bool (*run_streams)(ByteSource&, ByteSink&, Standard, Progress*);
  std::string (*run_text)(std::string_view, Standard, std::string*);
  std::vector<const char*> fixtures;  // in tests/data
  const char* line_ends;              // every line-end form and blanks around the tokens
};

std::string CodeInput(std::size_t records) {
  return core_test::Repeat("10000 119.4532 49.43213\r\n", records);
}
std::string RangeInput(std::size_t records) { return core_test::Repeat("J50H022031\r\n", records); }

const Batch kBatches[] = {
    {"code batch", CodeInput, RunCodeBatch, RunCodeBatch, RunCodeBatch, CodeBatchText,
     {"code_three_crlf.txt", "code_three_cr.txt", "code_three_lf.txt", "code_ctrlz.txt", "code_trailing_blank.txt",
      "code_blanks_only.txt", "code_malformed.txt", "code_rounding.txt", "code_forms.txt", "code_zeros_line.txt"},
     "10000 119.4532 49.43213\r\n 5000\t111  40 x\r\r\n\n20000 1 2\r"},
    {"range batch", RangeInput, RunRangeBatch, RunRangeBatch, RunRangeBatch, RangeBatchText,
     {"range_mixed.txt", "range_new.txt", "range_lf.txt", "range_ctrlz.txt", "range_bytes.txt"},
     "J-50-A\r\nK-50\r\r\n\nJ-50-24-(1)\r \r"},
};

// Runs `f` and returns the message it failed with ("" for none).
template <typename F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// `part` is a run of whole lines at the start of `full`.
::testing::AssertionResult WholeLinePrefix(const std::string& part, const std::string& full) {
  if (full.compare(0, part.size(), part) != 0) return ::testing::AssertionFailure() << "not a prefix";
  if (!part.empty() && part.compare(part.size() - 2, 2, "\r\n") != 0) {
    return ::testing::AssertionFailure() << "ends in a partial line";
  }
  return ::testing::AssertionSuccess();
}

TEST(ErrnoMessage, Table) {
  const struct {
    int error;
    const char* message;
  } cases[] = {
      {ENOENT, "File not found"},      {EACCES, "File access denied"}, {EPERM, "File access denied"},
      {EMFILE, "Too many open files"}, {ENFILE, "Too many open files"}, {ENAMETOOLONG, "Invalid filename"},
      {ENOSPC, "Disk full"},           {EISDIR, "I/O error 21"},        {EIO, "I/O error 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrnoMessage(c.error), c.message) << c.error;
}

// Input that arrives a few bytes per read (a pipe, a slow disk) takes the
// paths that read tokens and lines across block ends: the results must be
// those of one block.
TEST(BatchStreams, SmallReadsGiveTheSameResult) {
  for (const Batch& b : kBatches) {
    SCOPED_TRACE(b.name);
    std::vector<std::string> inputs;
    for (const char* name : b.fixtures) inputs.push_back(core_test::ReadDataFile(name));
    inputs.push_back(core_test::Repeat(b.line_ends, 50));
    for (const std::string& input : inputs) {
      for (const auto standard : {Standard::New, Standard::Old}) {
        std::string error;
        const std::string whole = b.run_text(input, standard, &error);
        for (const std::size_t piece : {1u, 2u, 3u, 7u, 64u}) {
          std::string out;
          FailingSource source(input, input.size() + 1, piece);
          StringSink sink(out);
          const std::string where = (standard == Standard::New ? "new, piece " : "old, piece ") +
                                    std::to_string(piece) + ": " + input.substr(0, 40);
          EXPECT_EQ(MessageOf([&] { b.run_streams(source, sink, standard, nullptr); }), error) << where;
          EXPECT_EQ(out, whole) << where;
        }
      }
    }
  }
}

TEST(BatchFaults, FilesThatCannotBeOpened) {
  for (const Batch& b : kBatches) {
    SCOPED_TRACE(b.name);
    ScratchDir dir;
    const auto input = dir / "in.txt";
    WriteFile(input, b.input(3));
    const auto result = dir / "out.txt";
    const int fds = OpenDescriptors();

    EXPECT_EQ(MessageOf([&] { b.run_files(dir / "missing.txt", result, Standard::New); }), "File not found");
    EXPECT_FALSE(std::filesystem::exists(result));
    EXPECT_EQ(MessageOf([&] { b.run_files(dir.path(), result, Standard::New); }), "I/O error 21");
    EXPECT_FALSE(std::filesystem::exists(result));
    EXPECT_EQ(MessageOf([&] { b.run_files("", result, Standard::New); }), "Invalid filename");
    EXPECT_EQ(MessageOf([&] { b.run_files(input, dir / "missing" / "out.txt", Standard::New); }),
              "File not found");
    EXPECT_EQ(MessageOf([&] { b.run_files(input, dir.path(), Standard::New); }), "I/O error 21");
    EXPECT_EQ(MessageOf([&] { b.run_files(input, std::string(5000, 'n'), Standard::New); }),
              "Invalid filename");
    EXPECT_EQ(MessageOf([&] { b.run_files(input / "x", result, Standard::New); }), "Invalid filename");
    EXPECT_EQ(MessageOf([&] { b.run_files(input, "/dev/full", Standard::New); }), "Disk full");

    EXPECT_EQ(OpenDescriptors(), fds);
    EXPECT_EQ(ReadFile(input), b.input(3));
  }
}

// Both batches on a file that no one may read or write: prints each wrong
// outcome and returns how many there were.
int AccessDeniedMismatches() {
  int mismatches = 0;
  const auto expect = [&](bool ok, const char* batch, const char* what, const std::string& seen) {
    if (ok) return;
    std::fprintf(stderr, "%s, %s: %s\n", batch, what, seen.c_str());
    ++mismatches;
  };
  for (const Batch& b : kBatches) {
    ScratchDir dir;
    const auto input = dir / "in.txt";
    WriteFile(input, b.input(3));
    const auto locked = dir / "locked.txt";
    WriteFile(locked, "x");
    ::chmod(locked.c_str(), 0);
    const int fds = OpenDescriptors();
    std::string message = MessageOf([&] { b.run_files(locked, dir / "out.txt", Standard::New); });
    expect(message == "File access denied", b.name, "locked input", message);
    expect(!std::filesystem::exists(dir / "out.txt"), b.name, "locked input", "a result file was created");
    message = MessageOf([&] { b.run_files(input, locked, Standard::New); });
    expect(message == "File access denied", b.name, "locked result", message);
    expect(OpenDescriptors() == fds, b.name, "descriptors", std::to_string(OpenDescriptors() - fds) + " left open");
    ::chmod(locked.c_str(), 0600);
    expect(ReadFile(locked) == "x", b.name, "locked result", "changed");
  }
  return mismatches;
}

TEST(BatchFaults, AccessDenied) {
  if (::geteuid() != 0) {
    EXPECT_EQ(AccessDeniedMismatches(), 0);
    return;
  }
  // Permissions do not bind root: the checks run in a child process that has
  // given up root's rights for those of the user nobody.
  EXPECT_EXIT(
      {
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
        if (!dropped) std::fputs("cannot give up root's rights\n", stderr);
        std::_Exit(dropped && AccessDeniedMismatches() == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// The input chosen as result is refused before the result is opened for
// writing, under any name that reaches the same file.
TEST(BatchFaults, InputChosenAsResult) {
  for (const Batch& b : kBatches) {
    SCOPED_TRACE(b.name);
    ScratchDir dir;
    const auto input = dir / "in.txt";
    const std::string content = b.input(5);
    WriteFile(input, content);
    ASSERT_EQ(::link(input.c_str(), (dir / "link.txt").c_str()), 0);
    const int fds = OpenDescriptors();
    for (const auto& same : {input, dir.path() / "." / "in.txt", dir / "link.txt"}) {
      SCOPED_TRACE(same.string());
      EXPECT_EQ(MessageOf([&] { b.run_files(input, same, Standard::New); }), "The result file is the input file");
      EXPECT_EQ(ReadFile(input), content);
    }
    EXPECT_EQ(OpenDescriptors(), fds);
  }
}

TEST(BatchFaults, ReadErrorInTheMiddle) {
  for (const Batch& b : kBatches) {
    SCOPED_TRACE(b.name);
    const std::string input = b.input(1000);
    const std::string full = b.run_text(input, Standard::New, nullptr);
    const std::size_t record = input.size() / 1000;
    // fail right after record 8, and in the middle of record 9
    for (const std::size_t fail_at : {8 * record, 8 * record + record / 2}) {
      FailingSource source(input, fail_at, 7);
      std::string out;
      StringSink sink(out);
      EXPECT_EQ(MessageOf([&] { b.run_streams(source, sink, Standard::New, nullptr); }), "I/O error 5");
      EXPECT_TRUE(WholeLinePrefix(out, full));
      EXPECT_EQ(core_test::CountLines(out), 8u) << fail_at;
    }
  }
}

// Output larger than the write buffer, so that writes fail mid-run.
TEST(BatchFaults, WriteErrorAfterSomeLines) {
  for (const Batch& b : kBatches) {
    SCOPED_TRACE(b.name);
    const std::string input = b.input(60000);
    const std::string full = b.run_text(input, Standard::New, nullptr);
    ASSERT_GT(full.size(), std::size_t{2} << 20);
    const std::size_t line = full.size() / 60000;
    for (const auto mode : {FailingSink::Mode::kError, FailingSink::Mode::kShortWrite}) {
      for (const std::size_t limit : {std::size_t{1000}, std::size_t{1500000}}) {
        MemorySource source(input);
        FailingSink sink(limit, mode);
        const std::string message = MessageOf([&] { b.run_streams(source, sink, Standard::New, nullptr); });
        EXPECT_EQ(message, mode == FailingSink::Mode::kError ? "I/O error 5" : "Disk full");
        EXPECT_TRUE(WholeLinePrefix(sink.bytes(), full)) << limit;
        // every whole line that fitted is kept
        EXPECT_GT(sink.bytes().size() + line, limit) << limit;
      }
    }
  }
}

// A failure after a line larger than the write buffer was partly written:
// the partial line is cut off again.
TEST(BatchFaults, PartialLongLineIsCutOff) {
  std::string input = "J-50-A\r\n";
  input.append(std::size_t{3} << 20, ' ');
  input += "\r\nK-50\r\n";
  const std::string first = "J-50-A\t500000\t114/0/0\t117/0/0\t38/0/0\t40/0/0\r\n";
  MemorySource source(input);
  FailingSink sink(std::size_t{2} << 20, FailingSink::Mode::kError);
  EXPECT_EQ(MessageOf([&] { RunRangeBatch(source, sink, Standard::Old, nullptr); }), "I/O error 5");
  EXPECT_EQ(sink.bytes(), first);
}

TEST(BatchFaults, FailingRecordKeepsLinesBeforeIt) {
  ScratchDir dir;
  const auto input = dir / "in.txt";
  const auto result = dir / "out.txt";
  std::string text = CodeInput(50000);  // more output than one write block
  text += "20000 116,5 39.9\r\n" + CodeInput(10);
  WriteFile(input, text);
  const int fds = OpenDescriptors();
  EXPECT_EQ(MessageOf([&] { RunCodeBatch(input, result, Standard::New); }), "Invalid numeric input");
  EXPECT_EQ(OpenDescriptors(), fds);
  EXPECT_EQ(ReadFile(result), CodeBatchText(CodeInput(50000), Standard::New));
}

TEST(BatchFaults, CancelKeepsWholeLines) {
  for (const Batch& b : kBatches) {
    SCOPED_TRACE(b.name);
    ScratchDir dir;
    const auto input = dir / "in.txt";
    const auto result = dir / "out.txt";
    const std::string text = b.input(200000);  // a few megabytes
    WriteFile(input, text);
    const std::string full = b.run_text(text, Standard::New, nullptr);
    const int fds = OpenDescriptors();

    core_test::StopAfter stop(2);
    EXPECT_FALSE(b.run_files_progress(input, result, Standard::New, &stop));
    EXPECT_EQ(OpenDescriptors(), fds);
    EXPECT_EQ(stop.calls(), 3);
    EXPECT_TRUE(stop.consistent());
    EXPECT_EQ(stop.last_total(), text.size());
    EXPECT_GE(stop.last_done(), 3u * 256 * 1024);
    const std::string out = ReadFile(result);
    EXPECT_TRUE(WholeLinePrefix(out, full));
    // the lines of every record read before the cancel
    EXPECT_EQ(core_test::CountLines(out), stop.last_done() / (text.size() / 200000));

    // never cancelled: the whole result, reports all along
    core_test::StopAfter never(1 << 30);
    EXPECT_TRUE(b.run_files_progress(input, result, Standard::New, &never));
    EXPECT_GE(never.calls(), static_cast<int>(text.size() / (256 * 1024)) - 1);
    EXPECT_TRUE(never.consistent());
    EXPECT_EQ(ReadFile(result), full);
    EXPECT_EQ(OpenDescriptors(), fds);
  }
}

TEST(BatchFaults, CodeBatchLongLineWithoutLineEnd) {
  ScratchDir dir;
  const auto input = dir / "in.txt";
  const auto result = dir / "out.txt";
  std::string text = "10000 119.4532 49.43213 ";
  text.append(std::size_t{100} << 20, 'x');
  WriteFile(input, text);
  RunCodeBatch(input, result, Standard::New);
  EXPECT_EQ(ReadFile(result), "   10000     119.453200      49.432130        M50G062088\r\n");
}

// ---- inputs that never end, pipes and sockets ----

// Goes on at every report; asks to stop every wait once `after` has passed
// since it was made, and keeps when that was.
class StopWaitsAfter final : public Progress {
 public:
  explicit StopWaitsAfter(std::chrono::milliseconds after)
      : stop_at_(std::chrono::steady_clock::now() + after) {}
  bool Report(std::uint64_t, std::uint64_t) override { return true; }
  bool StopRequested() override {
    ++asked_;
    return std::chrono::steady_clock::now() >= stop_at_;
  }
  int asked() const { return asked_; }
  // Time since the stop was due (negative before it).
  std::chrono::milliseconds Late() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stop_at_);
  }

 private:
  std::chrono::steady_clock::time_point stop_at_;
  int asked_ = 0;
};

// A sparse file of `size` bytes: `head`, then bytes 0 (blanks to the code
// batch, one endless line to the range batch) that take no disk space.
void WriteSparse(const std::filesystem::path& path, const std::string& head, off_t size) {
  WriteFile(path, head);
  ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

// Inputs of gigabytes without a record or a line end: a cancel is seen
// within the blanks a code batch skips before a token or after a record, and
// within a range-batch line. Lines before are kept.
TEST(BatchCancel, ReachedWithinEndlessBlanksAndLines) {
  const struct {
    const Batch& batch;
    std::string head;  // before 4 GiB of bytes 0
    const char* device;  // or this instead of a file
  } cases[] = {
      {kBatches[0], CodeInput(3), nullptr},                            // blanks before a scale
      {kBatches[0], CodeInput(3) + "10000 119.4532 49.43213", nullptr},  // the rest of a line
      {kBatches[1], RangeInput(3), nullptr},                           // one line of 4 GiB
      {kBatches[0], "", "/dev/zero"},
      {kBatches[1], "", "/dev/zero"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.batch.name) + (c.device != nullptr ? ", " + std::string(c.device) : ""));
    ScratchDir dir;
    const auto input = c.device != nullptr ? std::filesystem::path(c.device) : dir / "in.txt";
    if (c.device == nullptr) WriteSparse(input, c.head, off_t{4} << 30);
    const auto result = dir / "out.txt";
    const int fds = OpenDescriptors();
    core_test::StopAfter stop(2);
    EXPECT_FALSE(c.batch.run_files_progress(input, result, Standard::New, &stop));
    EXPECT_EQ(stop.calls(), 3);
    EXPECT_LT(stop.last_done(), std::uint64_t{16} << 20);
    EXPECT_TRUE(stop.consistent());
    EXPECT_EQ(OpenDescriptors(), fds);
    EXPECT_EQ(ReadFile(result), c.device != nullptr ? "" : c.batch.run_text(c.batch.input(3), Standard::New, nullptr));
  }
}

// A range-batch line over the limit says which line it is and keeps the
// lines before it.
TEST(BatchFaults, RangeLineTooLong) {
  const std::string before = "J-50-A\r\nK-50\r\n";
  for (const std::size_t piece : {std::size_t{7}, std::size_t{1} << 20}) {
    const std::string input = before + std::string(5000, 'x') + "\r\nJ-50\r\n";
    FailingSource source(input, input.size() + 1, piece);
    std::string out;
    StringSink sink(out);
    EXPECT_EQ(MessageOf([&] { RunRangeBatch(source, sink, Standard::Old, nullptr, 1000); }), "Line 3 is too long")
        << piece;
    EXPECT_EQ(out, RangeBatchText(before, Standard::Old)) << piece;
  }
  // At the limit itself the line is taken whole.
  const std::string input = before + std::string(1000, 'x') + "\r\n";
  MemorySource source(input);
  std::string out;
  StringSink sink(out);
  EXPECT_TRUE(RunRangeBatch(source, sink, Standard::Old, nullptr, 1000));
  EXPECT_EQ(core_test::CountLines(out), 3u);
}

// A named pipe as input or result, its other end never opened, opened but
// silent, or not read: the command waits, and stops within a wait step
// once asked, both files closed, the input untouched.
TEST(BatchPipes, StopWhileWaiting) {
  enum class End { kInputNoWriter, kInputSilentWriter, kResultNoReader, kResultStalledReader };
  for (const Batch& b : kBatches) {
    for (const End end : {End::kInputNoWriter, End::kInputSilentWriter, End::kResultNoReader,
                          End::kResultStalledReader}) {
      SCOPED_TRACE(std::string(b.name) + ", case " + std::to_string(static_cast<int>(end)));
      ScratchDir dir;
      const auto pipe = dir / "pipe";
      ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
      const auto file = dir / "file.txt";
      const bool pipe_is_input = end == End::kInputNoWriter || end == End::kInputSilentWriter;
      const std::string content = b.input(200000);  // more than a pipe holds
      if (!pipe_is_input) WriteFile(file, content);
      int other_end = -1;  // the test's end of the pipe
      if (end == End::kInputSilentWriter) other_end = ::open(pipe.c_str(), O_RDWR);
      if (end == End::kResultStalledReader) other_end = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
      const int fds = OpenDescriptors();
      StopWaitsAfter stop(std::chrono::milliseconds(200));
      const bool finished = pipe_is_input ? b.run_files_progress(pipe, file, Standard::New, &stop)
                                          : b.run_files_progress(file, pipe, Standard::New, &stop);
      EXPECT_FALSE(finished);
      EXPECT_GT(stop.asked(), 0);
      EXPECT_LT(stop.Late(), std::chrono::milliseconds(5000));  // not left waiting
      EXPECT_EQ(OpenDescriptors(), fds);
      if (pipe_is_input) EXPECT_EQ(ReadFile(file), "");
      else EXPECT_EQ(ReadFile(file), content);
      if (other_end >= 0) ::close(other_end);
    }
  }
}

// A result pipe whose reader goes away: an error, not the end of the
// program by SIGPIPE; and a pipe fed and read whole gives the file's result.
TEST(BatchPipes, ReaderGoneAndWholeRuns) {
  for (const Batch& b : kBatches) {
    SCOPED_TRACE(b.name);
    ScratchDir dir;
    const auto pipe = dir / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto input = dir / "in.txt";
    WriteFile(input, b.input(200000));
    std::thread reader([&] {
      const int fd = ::open(pipe.c_str(), O_RDONLY);
      char buffer[4096];
      if (::read(fd, buffer, sizeof buffer) < 0) buffer[0] = 0;  // what it reads does not matter
      ::close(fd);
    });
    StopWaitsAfter never(std::chrono::hours(1));
    EXPECT_EQ(MessageOf([&] { b.run_files_progress(input, pipe, Standard::New, &never); }), "I/O error 32");
    reader.join();

    std::string got;
    std::thread feeder([&] {
      const int fd = ::open(pipe.c_str(), O_WRONLY);
      const std::string records = b.input(1000);
      for (std::size_t done = 0; done < records.size();) {
        const ssize_t n = ::write(fd, records.data() + done, std::min<std::size_t>(999, records.size() - done));
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
    EXPECT_TRUE(b.run_files_progress(pipe, dir / "out.txt", Standard::New, &never));
    feeder.join();
    EXPECT_EQ(ReadFile(dir / "out.txt"), b.run_text(b.input(1000), Standard::New, nullptr));
  }
}

// A socket is no file: refused with its own message, nothing created.
TEST(BatchFaults, SocketRefused) {
  ScratchDir dir;
  const auto socket_path = dir / "socket";
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.native().size(), sizeof address.sun_path);
  std::copy(socket_path.native().begin(), socket_path.native().end(), address.sun_path);
  ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const auto input = dir / "in.txt";
  for (const Batch& b : kBatches) {
    SCOPED_TRACE(b.name);
    WriteFile(input, b.input(3));
    EXPECT_EQ(MessageOf([&] { b.run_files(socket_path, dir / "out.txt", Standard::New); }), "The file is a socket");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
    EXPECT_EQ(MessageOf([&] { b.run_files(input, socket_path, Standard::New); }), "The file is a socket");
  }
  ::close(s);
}

}  // namespace
