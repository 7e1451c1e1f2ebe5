// What every verb of velmorin-cli shares: the exit status, the output
// formats, buffered writing to stdout, and the messages about refused input.
//
// Exit status: 0 when every input was answered, 1 when some input was refused
// (its message on stderr, the rest answered unless --strict), 2 for a usage
// error or a file that cannot be read or written.
//
// Formats (--format), one record per line:
//   text  the verb's own plain form (usually the answer alone, or fields
//         separated by one TAB), lines ending in LF;
//   tsv   a header line, then fields separated by one TAB, LF;
//   csv   a header line, then fields separated by ",", each record ending
//         in CR LF as RFC 4180 has it;
//   json  JSON Lines: one object per line, LF; texts as JSON strings,
//         counts and scales as JSON numbers, "none" as null.
//
// No field any verb writes holds a ",", '"', TAB, CR or LF (codes, scales,
// angles as the toolkit writes them, and only angle texts the toolkit read,
// column names): none needs quoting, so none is quoted, and CSV and TSV are
// RFC 4180 and IANA text/tab-separated-values as they stand. A verb that
// echoed free text (an input line, a reason) would need quoting first.
//
// Messages about input go to stderr as "SOURCE:LINE: reason"
// ("stdin:123: ..."; "argument 2: ..." for a command-line argument); other
// errors as "velmorin-cli: reason".
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

class ByteSink;

namespace cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitError = 2;

inline constexpr const char* kProgramName = "velmorin-cli";

// The exit statuses, as --help and the man page show them.
inline constexpr const char* kExitStatusTable =
    "  0      done: every input answered\n"
    "  1      some input refused: a record, point, code or box that has no answer (each named\n"
    "         on stderr, the rest answered unless --strict), a layer that cannot be used, a\n"
    "         batch file with LF line ends\n"
    "  2      usage error: unknown verb or option, a value that is not one (a scale the standard\n"
    "         lacks), an output file that exists without --overwrite; or a file that cannot be\n"
    "         opened, read or written (missing, permission denied, disk full)\n"
    "  128+N  stopped by signal N (130 Ctrl+C, 143 SIGTERM, 129 SIGHUP); a file written is cut\n"
    "         back to its last whole line";

// The state one run of the program shares between main() and the verb that
// runs: the verb's callback sets the exit status.
struct Invocation {
  int status = kExitOk;
  // main()'s arguments (the layer verbs hand them on, see shape_verbs.cpp).
  int argc = 0;
  char** argv = nullptr;
};

// A failure that ends the run with status 2 and the message
// "velmorin-cli: <what()>" (a file that cannot be opened, a write to stdout
// that fails).
class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The run was asked to stop by a signal (system.h's StopSignal): the output
// written so far is whole lines; the run ends with status 128 + signal.
class Stopped : public RunError {
 public:
  explicit Stopped(int signal);
  int Signal() const { return signal_; }

 private:
  int signal_;
};

enum class Format { Text, Tsv, Csv, Json };

// Adds "--format" to `verb`, accepting the formats listed (text always).
void AddFormatOption(CLI::App& verb, Format& format,
                     std::initializer_list<Format> formats = {Format::Tsv, Format::Csv, Format::Json});

// Buffered writing to a file descriptor (stdout by default). Text collects in
// Buffer(); Put and MaybeFlush write it out in blocks. A failing write throws
// RunError naming the output and the system's message.
class Output {
 public:
  explicit Output(int fd = 1, std::string name = "stdout");
  // Writing to a ByteSink (calculator/file_io.h) instead; its FileError
  // becomes RunError "NAME: message".
  Output(ByteSink& sink, std::string name);
  ~Output();  // writes nothing: call Flush()
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  std::string& Buffer() { return buffer_; }
  void Put(std::string_view text) {
    buffer_.append(text);
    MaybeFlush();
  }
  // Writes the buffer out once it holds a block or more.
  void MaybeFlush() {
    if (buffer_.size() >= kBlock) Flush();
  }
  void Flush();
  // Writes `bytes` out directly, after what is buffered.
  void Write(std::string_view bytes);
  // A regular file (written at full speed, cut back to its last whole line
  // when a write fails); anything else (a terminal, a pipe) gets each block
  // of answers as soon as it is ready.
  bool ToFile() const { return to_file_; }

  static constexpr std::size_t kBlock = std::size_t{1} << 20;

 private:
  void WriteAll(std::string_view bytes);

  int fd_;
  ByteSink* sink_ = nullptr;
  std::string name_;
  std::string buffer_;
  bool to_file_ = false;
  std::int64_t start_ = -1;   // a regular file's offset when the run started
  std::uint64_t written_ = 0;  // bytes written since
  std::uint64_t whole_ = 0;    // of which whole lines
};

// One field of a record: a text, a number (written bare in JSON), or none
// ("-" in text, TSV and CSV, null in JSON).
struct Field {
  enum Kind { kText, kNumber, kNone };
  Field(std::string_view t) : text(t) {}  // NOLINT: a text converts
  Field(const char* t) : text(t) {}       // NOLINT
  Field(const std::string& t) : text(t) {}  // NOLINT: the string outlives the record
  static Field Number(std::string_view t) {
    Field f(t);
    f.kind = kNumber;
    return f;
  }
  static Field None() {
    Field f(std::string_view{});
    f.kind = kNone;
    return f;
  }
  std::string_view text;
  Kind kind = kText;
};

// Writes records of named fields in one of the formats. Text writes the
// fields TAB-separated without a header (verbs with a plainer text form write
// it themselves).
class RecordWriter {
 public:
  RecordWriter(Format format, std::vector<std::string> columns);
  // The header line (TSV and CSV; nothing for text and JSON), appended to `out`.
  void Header(std::string& out) const;
  // One record, appended to `out`; as many fields as columns.
  void Record(std::string& out, std::span<const Field> fields) const;
  void Record(std::string& out, std::initializer_list<Field> fields) const {
    Record(out, std::span<const Field>(fields.begin(), fields.size()));
  }
  Format format() const { return format_; }
  // An empty record in place of a refused one (--aligned): empty fields;
  // in JSON every field null, and the reason when there is one.
  void Empty(std::string& out, const std::string* reason) const;

 private:
  Format format_;
  std::vector<std::string> columns_;
};

// The line end of a format's records: CR LF for CSV, LF otherwise.
std::string_view LineEnd(Format format);

// Input text as a message shows it, as the toolkit's reasons do: bytes that
// are not printable ASCII as \xNN, cut after 48 bytes ("...").
std::string ShownText(std::string_view text);

// A reason as messages write it: control bytes and bytes that are not UTF-8
// as \xNN, never as they are.
std::string SafeText(std::string_view reason);

// Appends `text` to `out` as a JSON string, quotes included.
void AppendJsonString(std::string& out, std::string_view text);

// Messages about refused input, and whether to go on after one.
class Refusals {
 public:
  explicit Refusals(bool strict, bool quiet = false) : strict_(strict), quiet_(quiet) {}
  // Writes "WHERE: reason" to stderr and counts it.
  void Refuse(std::string_view where, std::string_view reason);
  // "SOURCE:LINE: reason".
  void Refuse(std::string_view source, std::uint64_t line, std::string_view reason);
  // True when the run should stop: --strict and something was refused.
  bool Stop() const { return strict_ && count_ > 0; }
  bool Strict() const { return strict_; }
  std::uint64_t Count() const { return count_; }
  int Status() const { return count_ > 0 ? kExitRefused : kExitOk; }
  // The closing line "velmorin-cli: N of M records refused" when any was
  // (not with --quiet, nor --strict, which stops at the first).
  void Summary(std::uint64_t records) const;

 private:
  bool strict_;
  bool quiet_;
  std::uint64_t count_ = 0;
};

// What the verbs that answer records share: where they come from and go,
// and what a refused record gives.
struct RecordOptions {
  std::string input;   // a file of records; "" or "-": stdin
  std::string output;  // "" or "-": stdout
  bool overwrite = false;
  bool aligned = false;  // one output record per input record
  bool quiet = false;
};

// Adds -i,--input (when `input`), -o,--output, --overwrite, --aligned and
// --quiet to `verb`.
void AddRecordOptions(CLI::App& verb, RecordOptions& options, bool input = true);

// The files of a run: the input (stdin or the named file) and the output
// (stdout or the named file, created; an existing one replaced only with
// --overwrite, never when it is the input). Throws RunError (status 2) when
// one cannot be opened, CLI::ValidationError for an existing output.
class RecordFiles {
 public:
  explicit RecordFiles(const RecordOptions& options);
  ~RecordFiles();
  RecordFiles(const RecordFiles&) = delete;
  RecordFiles& operator=(const RecordFiles&) = delete;
  int InputFd() const { return in_fd_; }
  const std::string& InputName() const { return in_name_; }
  Output& Out() { return *out_; }

 private:
  int in_fd_ = 0;
  int out_fd_ = 1;
  std::string in_name_ = "stdin";
  std::unique_ptr<Output> out_;
};

// A progress line on stderr for long runs ("grid: 1200000 of 3500000 sheets,
// 34%"): with --progress, on a terminal, rewritten at most ten times a
// second from the first second on, and cleared at the end.
class ProgressLine {
 public:
  ProgressLine(std::string verb, std::string unit, bool wanted);
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  // `done` of `total` (0: unknown). Cheap enough for every few thousand
  // items.
  void Report(std::uint64_t done, std::uint64_t total);
  void Clear();

 private:
  std::string verb_, unit_;
  bool on_;
  bool shown_ = false;
  std::int64_t start_ms_ = 0, last_ms_ = 0;
};

// Adds "--progress" to `verb`.
void AddProgressOption(CLI::App& verb, bool& progress);

// Adds "--strict" to `verb`.
void AddStrictOption(CLI::App& verb, bool& strict);

// The number of cores this process may run on (at least 1).
unsigned UsableCores();

}  // namespace cli
