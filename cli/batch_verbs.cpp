// batch-code and batch-range: the window's batch files, byte for byte,
// through calculator/'s RunCodeBatch and RunRangeBatch.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "calculator/code_batch.h"
#include "calculator/file_io.h"
#include "calculator/range_batch.h"
#include "cli/lines.h"
#include "cli/platform.h"
#include "cli/system.h"
#include "cli/verbs.h"

namespace cli {

namespace {

// A stop signal (system.h) asks a batch on one thread to stop: it then
// keeps the whole lines written and returns.
class StopOnSignal final : public Progress {
 public:
  explicit StopOnSignal(ProgressLine* line = nullptr) : line_(line) {}
  bool Report(std::uint64_t done, std::uint64_t total) override {
    if (line_ != nullptr) line_->Report(done >> 20, total >> 20);
    return StopSignal() == 0;
  }
  bool StopRequested() override { return StopSignal() != 0; }

 private:
  ProgressLine* line_;
};

// Standard input as a ByteSource, after the bytes read from it before (the
// look at its start). A stop signal during a wait for input ends the batch
// (CommandCancelled: the batch keeps its whole lines).
class StdinSource final : public ByteSource {
 public:
  explicit StdinSource(std::string_view before) : before_(before) {}
  std::size_t Read(char* data, std::size_t size) override {
    if (!before_.empty()) {
      const std::size_t n = std::min(size, before_.size());
      std::memcpy(data, before_.data(), n);
      before_.remove_prefix(n);
      return n;
    }
    for (;;) {
      const long long n = ReadSome(STDIN_FILENO, data, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throw FileError(ErrnoMessage(errno));
      if (StopSignal() != 0) throw CommandCancelled{};
    }
  }

 private:
  std::string_view before_;
};

// The first 64 KiB of the input: from a file without moving its offset,
// from a pipe by reading them, up to the first read that holds a CR (they
// are then answered first).
constexpr std::size_t kLookBytes = 64 << 10;
std::string LookAtStart(int fd, std::string& taken) {
  std::string bytes(kLookBytes, '\0');
  std::size_t got = 0;
  if (IsRegularFile(fd)) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    while (got < bytes.size()) {
      const long long n = ReadAt(fd, bytes.data() + got, bytes.size() - got, static_cast<std::uint64_t>(at) + got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
  } else {
    while (got < bytes.size()) {
      const long long n = ReadSome(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) {
        if (const int signal = StopSignal()) throw Stopped(signal);
        continue;
      }
      if (n < 0) throw RunError(std::string("stdin: ") + ErrnoMessage(errno));
      if (n == 0) break;
      // A CR settles it: a slow pipe is not waited on for more.
      const bool cr = std::memchr(bytes.data() + got, '\r', static_cast<std::size_t>(n)) != nullptr;
      got += static_cast<std::size_t>(n);
      if (cr) break;
    }
    taken.assign(bytes.data(), got);
  }
  bytes.resize(got);
  return bytes;
}

// Standard output as a ByteSink. It cannot be cut back (it may be a pipe or
// a file opened for appending), so Truncate keeps what it got; the batches
// write a result line only after its record was read without failure, so
// that happens only when a write itself fails.
class StdoutSink final : public ByteSink {
 public:
  std::size_t Write(const char* data, std::size_t size) override {
    for (;;) {
      const long long n = WriteSome(STDOUT_FILENO, data, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throw FileError(ErrnoMessage(errno));
    }
  }
  void Truncate(std::uint64_t) noexcept override {}
};

// Counts the result lines that pass through to `sink` (each ends in the one
// LF of its CR LF), so that a failing record can be named, and where the last
// whole line ends, so that a failed parallel batch keeps whole lines only.
class LineCountingSink final : public ByteSink {
 public:
  explicit LineCountingSink(ByteSink& sink) : sink_(sink) {}
  std::size_t Write(const char* data, std::size_t size) override {
    const std::size_t n = sink_.Write(data, size);
    const auto lines = std::count(data, data + n, '\n');
    if (lines > 0) {
      lines_ += static_cast<std::uint64_t>(lines);
      const std::size_t last = std::string_view(data, n).rfind('\n');
      whole_ = bytes_ + static_cast<std::uint64_t>(last) + 1;
    }
    bytes_ += n;
    return n;
  }
  void Truncate(std::uint64_t size) noexcept override { sink_.Truncate(size); }
  std::uint64_t Lines() const { return lines_; }
  // Bytes up to the end of the last whole line.
  std::uint64_t Whole() const { return whole_; }

 private:
  ByteSink& sink_;
  std::uint64_t lines_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t whole_ = 0;
};

struct BatchOptions {
  bool old = false;
  std::string input;
  std::string result;
  LineOptions lines;  // the blocks on several threads
  bool progress = false;
  bool overwrite = false;  // an existing result file may be replaced
};

enum class Batch { Code, Range };

// A batch on several threads: its input (ended by byte 26) is cut into
// blocks, each block run through the window's batch, the results written in
// order. The range batch is cut after CR or CR LF (every line's result
// depends on its text alone); the code batch between records, where the
// whole batch would start its next record (a record may run over several
// lines). Either way the file is byte for byte the one-thread file. A code
// record the batch refuses ends the run there, as it ends the window's:
// the lines before it are kept and the record is named (status 1).
int RunBatchInBlocks(Batch batch, int input_fd, const std::string& in_name, LineCountingSink& sink,
                     const std::string& out_name, frame::Standard standard, LineOptions options) {
  options.end_byte = 26;
  options.failure_prefix = in_name + " -> " + out_name + ": ";
  if (batch == Batch::Range) {
    options.lf_ends_lines = false;
  } else {
    options.records_end = CodeBatchRecordsEnd;
  }
  Output out(sink, out_name);
  Refusals refusals(batch == Batch::Code);
  const std::string failure = in_name + " -> " + out_name + ": ";
  const auto range_block = [standard, &failure](std::string_view block, BlockAnswer& answer) {
    MemorySource source(block);
    StringSink result(answer.out);
    try {
      RunRangeBatch(source, result, standard, nullptr);
    } catch (const FileError& e) {
      // A line beyond the batch's limit (kMaxRangeLineBytes).
      answer.fatal = failure + e.what();
    }
    // One result line per input line.
    answer.lines = static_cast<std::uint64_t>(std::count(answer.out.begin(), answer.out.end(), '\n'));
  };
  const auto code_block = [standard, &failure](std::string_view block, BlockAnswer& answer) {
    MemorySource source(block);
    StringSink result(answer.out);
    // A result line per record read (the sink is cut back to whole lines on
    // a failure).
    const auto lines = [&answer] {
      return static_cast<std::uint64_t>(std::count(answer.out.begin(), answer.out.end(), '\n'));
    };
    try {
      RunCodeBatch(source, result, standard, nullptr);
    } catch (const frame::FloatError& e) {
      answer.Refuse(lines() + 1, e.what());
    } catch (const FileError& e) {
      if (std::string_view(e.what()) == kInvalidNumericInput) {
        answer.Refuse(lines() + 1, e.what());
      } else {
        answer.fatal = failure + e.what();
      }
    }
    answer.lines = lines();
  };
  try {
    AnswerLines(input_fd, in_name, options,
                batch == Batch::Range ? BlockHandler(range_block) : BlockHandler(code_block), out, refusals);
    out.Flush();
  } catch (const RunError&) {
    sink.Truncate(sink.Whole());
    throw;
  }
  return refusals.Status();
}

// The LF bytes of a file (its CR LF lines); 0 if it cannot be read.
std::uint64_t CountLines(const std::string& path) {
  std::uint64_t lines = 0;
  try {
    FdSource file(PathFromArgument(path));
    std::string block(kFileBlockSize, '\0');
    while (const std::size_t n = file.Read(block.data(), block.size())) {
      lines += static_cast<std::uint64_t>(std::count(block.data(), block.data() + n, '\n'));
    }
  } catch (const FileError&) {
  }
  return lines;
}

std::string Name(const std::string& path) { return path == "-" ? std::string("stdin") : path; }

int RunBatch(Batch batch, const BatchOptions& options) {
  const frame::Standard standard = options.old ? frame::Standard::Old : frame::Standard::New;
  const std::string in_name = Name(options.input);
  const std::string out_name = options.result == "-" ? std::string("stdout") : options.result;
  std::unique_ptr<ByteSource> source;
  std::unique_ptr<ByteSink> sink;
  FdSource* file_source = nullptr;
  FdSink* file_sink = nullptr;
  // The input is opened first and the result created only when it is not the
  // input file (FdSink checks).
  ProgressLine line(batch == Batch::Code ? "batch-code" : "batch-range", "MiB read", options.progress);
  StopOnSignal stop(&line);
  std::string taken;  // bytes already read from a stdin pipe
  try {
    if (options.input != "-") {
      auto s = std::make_unique<FdSource>(PathFromArgument(options.input), &stop);
      file_source = s.get();
      source = std::move(s);
    }
  } catch (const FileError& e) {
    throw RunError(in_name + ": " + e.what());
  }
  const int input_fd = file_source != nullptr ? file_source->Descriptor() : STDIN_FILENO;
  // The batch files end lines at CR: text whose lines end in LF alone
  // would be one record (one line) of the whole input. Refused before the
  // result is touched.
  {
    const std::string start = LookAtStart(input_fd, taken);
    if (start.find('\n') != std::string::npos && start.find('\r') == std::string::npos) {
      Refusals refusals(true);
      refusals.Refuse(in_name, std::string("its lines end in LF alone, and the window's batch files end lines "
                                           "at CR (CR LF): for text with LF line ends use \"velmorin-cli code\" "
                                           "(points) or \"velmorin-cli range\" (codes)") +
                                   (batch == Batch::Code ? "" : ", or convert the line ends (unix2dos)"));
      return kExitRefused;
    }
  }
  if (options.input == "-") source = std::make_unique<StdinSource>(taken);
  // FdSink compares the result with a named input; stdin and stdout are
  // compared here, before the result is emptied or written.
  if (options.result == "-" ? SameOpenFile(input_fd, STDOUT_FILENO)
                            : options.input == "-" && SameFile(STDIN_FILENO, options.result)) {
    throw RunError(out_name + ": " + kResultIsInput);
  }
  // An existing result file is the user's: replaced only when asked. (A
  // device such as /dev/null is written as it is; a result that is the input
  // is refused below, by FdSink.)
  if (options.result != "-" && !options.overwrite) {
    const std::filesystem::path result = PathFromArgument(options.result);
    std::error_code error;
    if (std::filesystem::is_regular_file(result, error) && !SameFile(input_fd, options.result)) {
      throw CLI::ValidationError("OUT " + options.result + ": the file exists; add --overwrite to replace it");
    }
  }
  try {
    if (options.result == "-") {
      sink = std::make_unique<StdoutSink>();
    } else {
      auto s = std::make_unique<FdSink>(PathFromArgument(options.result), file_source, &stop);
      file_sink = s.get();
      sink = std::move(s);
    }
  } catch (const FileError& e) {
    throw RunError(out_name + ": " + e.what());
  }
  LineCountingSink counting(*sink);
  if (options.lines.jobs != 1) {
    LineOptions lines = options.lines;
    lines.prefix = taken;
    const int status = RunBatchInBlocks(batch, input_fd, in_name, counting, out_name, standard, lines);
    if (file_sink != nullptr) {
      try {
        file_sink->Close();
      } catch (const FileError& e) {
        throw RunError(out_name + ": " + e.what());
      }
    }
    return status;
  }
  const auto close_result = [&] {
    try {
      if (file_sink != nullptr) file_sink->Close();
    } catch (const FileError& e) {
      throw RunError(out_name + ": " + e.what());
    }
  };
  // A refused record ends the batch (the window's format has no way past it);
  // the result keeps the lines before it.
  // The record is named by the lines before it: counted as they pass to
  // stdout, or read back from the result file (which costs nothing until a
  // record is refused).
  const auto refuse = [&](const char* reason) {
    close_result();
    const std::uint64_t lines = file_sink != nullptr ? CountLines(options.result) : counting.Lines();
    Refusals refusals(true);
    refusals.Refuse(in_name + ": record " + std::to_string(lines + 1), reason);
    return kExitRefused;
  };
  bool done = true;
  try {
    if (batch == Batch::Code) {
      done = RunCodeBatch(*source, file_sink != nullptr ? *sink : static_cast<ByteSink&>(counting), standard, &stop);
    } else {
      // The same cap on a line as on every core.
      done = RunRangeBatch(*source, *sink, standard, &stop, options.lines.max_line_bytes);
    }
  } catch (const frame::FloatError& e) {
    return refuse(e.what());
  } catch (const CommandCancelled&) {
    done = false;
  } catch (const FileError& e) {
    if (std::string_view(e.what()) == kInvalidNumericInput) return refuse(e.what());
    // A read or a write failed; the batch does not tell which file.
    std::string message = in_name + " -> " + out_name + ": " + e.what();
    if (message.ends_with(" is too long")) {
      message += " (longer than " + std::to_string(options.lines.max_line_bytes) + " bytes)";
    }
    throw RunError(message);
  }
  close_result();
  if (!done) throw Stopped(StopSignal() != 0 ? StopSignal() : SIGINT);
  return kExitOk;
}

void AddBatchVerb(CLI::App& app, Invocation& invocation, Batch batch) {
  const bool code = batch == Batch::Code;
  CLI::App* verb = app.add_subcommand(
      code ? "batch-code" : "batch-range",
      code ? "The window's code batch: records \"SCALE LON LAT\" (decimal degrees) in, fixed-width lines with "
             "each point's code out, byte for byte"
           : "The window's range batch: one code per line in, TAB-separated lines with the scale and the "
             "edges out, byte for byte");
  auto options = std::make_shared<BatchOptions>();
  verb->add_flag("--old", options->old, "Old standard (\"J-50-24-(1)\"); default the new one");
  verb->add_option("IN", options->input, "Input file, \"-\" for stdin")->required();
  verb->add_option("OUT", options->result,
                   "Result file (created; an existing one is replaced only with --overwrite), \"-\" for stdout")
      ->required();
  verb->add_flag("--overwrite", options->overwrite, "Replace the result file when it exists");
  options->lines.block_bytes = std::size_t{256} << 10;
  AddLineOptions(*verb, options->lines);
  AddProgressOption(*verb, options->progress);
  verb->footer(code ? "The input holds records of three numbers, scale, longitude and latitude, separated by\n"
                      "blanks or line ends; result lines end in CR LF. A malformed number stops the batch\n"
                      "(status 1, naming the record); the lines before it stay. The records are answered on\n"
                      "every core (--jobs), the input cut between records; the file is the same for any number.\n\n"
                      "Example:\n"
                      "  printf '10000 119.4532 49.43213\\r\\n' | velmorin-cli batch-code - -\n"
                      "     10000     119.453200      49.432130        M50G062088"
                    : "A line ends at CR or CR LF (an LF alone ends no line); result lines end in CR LF.\n"
                      "The lines are answered on every core (--jobs); the file is the same for any number.\n\n"
                      "Example:\n"
                      "  printf 'J-50-24-(1)\\r\\n' | velmorin-cli batch-range --old - -\n"
                      "  J-50-24-(1)\t10000\t119/30/0\t119/33/45\t39/37/30\t39/40/0");
  verb->callback([&invocation, options, batch] { invocation.status = RunBatch(batch, *options); });
}

}  // namespace

void AddBatchVerbs(CLI::App& app, Invocation& invocation) {
  AddBatchVerb(app, invocation, Batch::Code);
  AddBatchVerb(app, invocation, Batch::Range);
}

}  // namespace cli
