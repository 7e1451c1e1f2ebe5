// batch-code and batch-range: the window's batch files, byte for byte,
// through calculator/'s RunCodeBatch and RunRangeBatch.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "calculator/code_batch.h"
#include "calculator/file_io.h"
#include "calculator/range_batch.h"
#include "cli/lines.h"
#include "cli/verbs.h"

namespace cli {

namespace {

// Standard input as a ByteSource.
class StdinSource final : public ByteSource {
 public:
  std::size_t Read(char* data, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, data, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throw FileError(ErrnoMessage(errno));
    }
  }
};

// Standard output as a ByteSink. It cannot be cut back (it may be a pipe or
// a file opened for appending), so Truncate keeps what it got; the batches
// write a result line only after its record was read without failure, so
// that happens only when a write itself fails.
class StdoutSink final : public ByteSink {
 public:
  std::size_t Write(const char* data, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::write(STDOUT_FILENO, data, size);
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
      const void* last = ::memrchr(data, '\n', n);
      whole_ = bytes_ + static_cast<std::uint64_t>(static_cast<const char*>(last) - data) + 1;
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
  LineOptions lines;  // batch-range only
};

// The range batch on several threads: its lines (ended by CR or CR LF, the
// input ended by byte 26) are cut into blocks, each block run through the
// window's batch, the results written in order. Every line's result depends
// on its text alone, so the file is byte for byte the one-thread file.
void RunRangeBatchInBlocks(int input_fd, const std::string& in_name, LineCountingSink& sink,
                           const std::string& out_name, frame::Standard standard, LineOptions options) {
  options.lf_ends_lines = false;
  options.end_byte = 26;
  Output out(sink, out_name);
  Refusals refusals(false);
  const std::string failure = in_name + " -> " + out_name + ": ";
  try {
    AnswerLines(
        input_fd, in_name, options,
        [standard, &failure](std::string_view block, BlockAnswer& answer) {
          MemorySource source(block);
          StringSink result(answer.out);
          try {
            RunRangeBatch(source, result, standard, nullptr);
          } catch (const FileError& e) {
            // A line beyond the batch's limit (kMaxRangeLineBytes).
            answer.fatal = failure + e.what();
          }
        },
        out, refusals);
    out.Flush();
  } catch (const RunError&) {
    sink.Truncate(sink.Whole());
    throw;
  }
}

enum class Batch { Code, Range };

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
  try {
    if (options.input == "-") {
      source = std::make_unique<StdinSource>();
    } else {
      auto s = std::make_unique<FdSource>(options.input);
      file_source = s.get();
      source = std::move(s);
    }
  } catch (const FileError& e) {
    throw RunError(in_name + ": " + e.what());
  }
  try {
    if (options.result == "-") {
      sink = std::make_unique<StdoutSink>();
    } else {
      auto s = std::make_unique<FdSink>(options.result, file_source);
      file_sink = s.get();
      sink = std::move(s);
    }
  } catch (const FileError& e) {
    throw RunError(out_name + ": " + e.what());
  }
  LineCountingSink counting(*sink);
  if (batch == Batch::Range && options.lines.jobs != 1) {
    const int fd = file_source != nullptr ? file_source->Descriptor() : STDIN_FILENO;
    RunRangeBatchInBlocks(fd, in_name, counting, out_name, standard, options.lines);
    if (file_sink != nullptr) {
      try {
        file_sink->Close();
      } catch (const FileError& e) {
        throw RunError(out_name + ": " + e.what());
      }
    }
    return kExitOk;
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
  const auto refuse = [&](const char* reason) {
    close_result();
    Refusals refusals(true);
    refusals.Refuse(in_name + ": record " + std::to_string(counting.Lines() + 1), reason);
    return kExitRefused;
  };
  try {
    if (batch == Batch::Code) {
      RunCodeBatch(*source, counting, standard, nullptr);
    } else {
      RunRangeBatch(*source, *sink, standard, nullptr);  // refuses no line: nothing to count
    }
  } catch (const frame::FloatError& e) {
    return refuse(e.what());
  } catch (const FileError& e) {
    if (std::string_view(e.what()) == kInvalidNumericInput) return refuse(e.what());
    // A read or a write failed; the batch does not tell which file.
    throw RunError(in_name + " -> " + out_name + ": " + e.what());
  }
  close_result();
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
  verb->add_option("OUT", options->result, "Result file (created or emptied), \"-\" for stdout")->required();
  if (!code) {
    options->lines.block_bytes = std::size_t{256} << 10;
    AddLineOptions(*verb, options->lines);
  }
  verb->footer(code ? "The input holds records of three numbers, scale, longitude and latitude, separated by\n"
                      "blanks or line ends; result lines end in CR LF. A malformed number stops the batch\n"
                      "(status 1, naming the record); the lines before it stay.\n\n"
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
