/*
 * Opens a verb's input and output, formats its answers as text, TSV, CSV or JSON Lines and writes
 * them through a buffer, while refusals and progress go to stderr. The formatting functions only
 * append to a string the caller passes; bytes reach the descriptor or sink when Output writes or
 * flushes. A file that fails ends the run with RunError, while a refused record is only counted
 * and named, so the run can go on. Flush has to come last, because destroying an Output writes
 * nothing.
 */
#include "cli/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <map>
#include <memory>

#include "calculator/file_io.h"
#include "cli/platform.h"
#include "cli/system.h"

#ifndef O_CLOEXEC
// Or-ing 0 into the open flags changes nothing, so the calls below need no conditions for systems
// without the flag.
#define O_CLOEXEC 0
#endif
#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace cli {

namespace {

// The map keeps its keys sorted, and that order is the one in which --format's help lists the
// formats.
const std::map<std::string, Format>& FormatNames() {
  static const std::map<std::string, Format> names = {
      {"text", Format::Text}, {"tsv", Format::Tsv}, {"csv", Format::Csv}, {"json", Format::Json}};
  return names;
}

}  // namespace

// Text is accepted whatever `formats` holds. The option's callback runs at parse time, after this
// function has returned: it shares ownership of `allowed`, but holds `format` by reference, so the
// caller's variable must live until parsing is done.
void AddFormatOption(CLI::App& verb, Format& format, std::initializer_list<Format> formats) {
  auto allowed = std::make_shared<std::map<std::string, Format>>();
  allowed->emplace("text", Format::Text);
  std::string list = "text";
  // Walking the names rather than `formats` fixes the order: {Tsv, Csv} gives "text|csv|tsv" in
  // the help and "text csv tsv" in the error message.
  for (const auto& [name, value] : FormatNames()) {
    for (const Format f : formats) {
      if (f == value && f != Format::Text) {
        allowed->emplace(name, value);
        list += "|" + name;
      }
    }
  }
  std::string choices = list;
  for (char& c : choices) {
    if (c == '|') c = ' ';
  }
  verb.add_option_function<std::string>(
          "-f,--format",
          [&format, allowed, choices](const std::string& text) {
            std::string name = text;
            // Case is ignored, so "CSV" finds "csv". The cast to unsigned char is needed because
            // tolower is undefined for negative values, which a plain char above 127 may have.
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const auto it = allowed->find(name);
            if (it == allowed->end()) {
              throw CLI::ValidationError("--format " + ShownText(text) + ": this verb cannot write that format; it writes " +
                                         choices);
            }
            format = it->second;
          },
          "Output format: " + list + " (default text)")
      ->option_text("FORMAT");
}

namespace {

// The steady clock never goes back, so a change of the system time cannot stall or hurry the
// progress line.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ProgressLine::ProgressLine(std::string verb, std::string unit, bool wanted)
    : verb_(std::move(verb)), unit_(std::move(unit)), on_(wanted && IsTerminal(2)) {
  if (on_) start_ms_ = last_ms_ = NowMs();
}

void ProgressLine::Report(std::uint64_t done, std::uint64_t total) {
  if (!on_) return;
  const std::int64_t now = NowMs();
  // Runs shorter than a second show nothing, and later updates are at least 100 ms apart: after
  // one at 1000 ms, a call at 1050 ms is dropped and one at 1100 ms is shown.
  if (now - start_ms_ < 1000 || now - last_ms_ < 100) return;
  last_ms_ = now;
  char line[160];
  // A total of 0 means it is not known, which also keeps the division away from zero. The carriage
  // return overwrites the line before, and the escape sequence erases what a longer one left
  // behind; 250 of 1000 shows 25%.
  if (total > 0) {
    std::snprintf(line, sizeof line, "\r%s: %llu of %llu %s, %.0f%%\x1b[K", verb_.c_str(),
                  static_cast<unsigned long long>(done), static_cast<unsigned long long>(total), unit_.c_str(),
                  100.0 * static_cast<double>(done) / static_cast<double>(total));
  } else {
    std::snprintf(line, sizeof line, "\r%s: %llu %s\x1b[K", verb_.c_str(), static_cast<unsigned long long>(done),
                  unit_.c_str());
  }
  std::fputs(line, stderr);
  shown_ = true;
}

void ProgressLine::Clear() {
  if (shown_) std::fputs("\r\x1b[K", stderr);
  shown_ = false;
}

void AddProgressOption(CLI::App& verb, bool& progress) {
  verb.add_flag("--progress", progress, "Show how far the run has come on stderr when it is a terminal (cleared at "
                                        "the end)");
}

void AddStrictOption(CLI::App& verb, bool& strict) {
  verb.add_flag("--strict", strict, "Stop at the first refused input (status 1)");
}

// The signal is kept beside the message because main derives the exit status from it. SIGHUP is
// tested only where the system defines it.
Stopped::Stopped(int signal)
    : RunError(std::string("stopped by ") + (signal == SIGINT    ? "Ctrl+C (SIGINT)"
                                             : signal == SIGTERM ? "SIGTERM"
#ifdef SIGHUP
                                             : signal == SIGHUP ? "SIGHUP"
#endif
                                                                 : "signal " + std::to_string(signal)) +
               "; the output holds whole lines only"),
      signal_(signal) {}

// ---- Output ----

Output::Output(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
  buffer_.reserve(kBlock + (kBlock >> 2));
  to_file_ = IsRegularFile(fd);
  // The run may start in the middle of a file, as when stdout is appended to one. written_ and
  // whole_ count from this offset, so a cut after a failure never touches what stood there before.
  if (to_file_) start_ = static_cast<std::int64_t>(::lseek(fd, 0, SEEK_CUR));
}

Output::Output(ByteSink& sink, std::string name) : fd_(-1), sink_(&sink), name_(std::move(name)) {
  buffer_.reserve(kBlock + (kBlock >> 2));
}

// Bytes still in the buffer are dropped here. A write can fail and has to be reported by an
// exception, so the caller must call Flush itself.
Output::~Output() = default;

// Returns only when all of `bytes` is written, going on after partial writes. A descriptor also
// keeps two counts: written_, the bytes so far, and whole_, the bytes up to the last line end.
void Output::WriteAll(std::string_view bytes) {
  std::size_t done = 0;
  if (sink_ != nullptr) {
    try {
      while (done < bytes.size()) {
        const std::size_t n = sink_->Write(bytes.data() + done, bytes.size() - done);
        // A write that takes nothing would repeat forever, so it counts as a full disk.
        if (n == 0) throw RunError(name_ + ": " + kDiskFull);
        done += n;
      }
    } catch (const FileError& e) {
      throw RunError(name_ + ": " + e.what());
    }
    return;
  }
  const auto fail = [&](const std::string& why) {
    // A file keeps whole lines only: cut back to the last line end written.
    if (start_ >= 0) {
      // Only the part of this call that was really written is searched. With start_ 100, written_
      // 50 and "ab\ncd" out before the failure, last is 2, whole is 53 and the file is cut at 153.
      // Without a line end in that part, whole_ from the earlier calls holds.
      const std::size_t last = bytes.substr(0, done).rfind('\n');
      const std::uint64_t whole = last != std::string_view::npos ? written_ + last + 1 : whole_;
      if (::ftruncate(fd_, static_cast<off_t>(static_cast<std::uint64_t>(start_) + whole)) == 0) {
        ::lseek(fd_, static_cast<off_t>(static_cast<std::uint64_t>(start_) + whole), SEEK_SET);
      }
    }
    throw RunError(name_ + ": " + why);
  };
  while (done < bytes.size()) {
    const long long n = WriteSome(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        // A stop signal while a pipe takes nothing: the output ends after
        // the last whole block (a block begun is finished first).
        if (const int signal = StopSignal(); signal != 0 && done == 0) throw Stopped(signal);
        continue;
      }
      fail(ErrnoMessage(errno));
    }
    if (n == 0) fail(kDiskFull);
    done += static_cast<std::size_t>(n);
  }
  // whole_ must be set before written_ grows, since `last` counts from the start of this piece.
  if (const std::size_t last = bytes.rfind('\n'); last != std::string_view::npos) whole_ = written_ + last + 1;
  written_ += bytes.size();
}

void Output::Flush() {
  try {
    WriteAll(buffer_);
  } catch (...) {
    // Part of the buffer may already be out, so a later Flush that tried it again would write
    // those bytes twice.
    buffer_.clear();  // not tried again
    throw;
  }
  buffer_.clear();
}

void Output::Write(std::string_view bytes) {
  // A small piece joins the buffer; a large one (a block's answer) is not
  // copied but written as it is, once the buffer before it is out.
  if (bytes.size() < kBlock / 4 && buffer_.size() + bytes.size() <= kBlock) {
    buffer_.append(bytes);
    return;
  }
  // The buffer has to go first to keep the output in order. A small piece that no longer fits also
  // comes this way and is written directly, leaving the buffer empty.
  Flush();
  WriteAll(bytes);
}

// ---- records ----

std::string_view LineEnd(Format format) { return format == Format::Csv ? "\r\n" : "\n"; }

// Shortens an argument for a message: the first 48 bytes, with each byte outside printable ASCII
// as \xHH, so a line feed shows as \x0A. The limit counts input bytes, so the result can be up to
// four times as long, plus the dots.
std::string ShownText(std::string_view text) {
  constexpr std::size_t kShown = 48;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u >= 0x20 && u < 0x7f) {
      out += text[i];
    } else {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  if (text.size() > kShown) out += "...";
  return out;
}

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (u < 0x20) {
      out.append("\\u00");
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

RecordWriter::RecordWriter(Format format, std::vector<std::string> columns)
    : format_(format), columns_(std::move(columns)) {}

void RecordWriter::Header(std::string& out) const {
  // Text has no header, and JSON names the columns in each record.
  if (format_ != Format::Tsv && format_ != Format::Csv) return;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (i > 0) out.push_back(format_ == Format::Csv ? ',' : '\t');
    out.append(columns_[i]);
  }
  out.append(LineEnd(format_));
}

void RecordWriter::Record(std::string& out, std::span<const Field> fields) const {
  if (format_ == Format::Json) {
    out.push_back('{');
    // Values pair with column names by position, and the shorter of the two lists ends the record.
    for (std::size_t i = 0; i < fields.size() && i < columns_.size(); ++i) {
      if (i > 0) out.push_back(',');
      AppendJsonString(out, columns_[i]);
      out.push_back(':');
      switch (fields[i].kind) {
        // A number is written without quotes exactly as given, so its text must already be a JSON
        // number.
        case Field::kNumber: out.append(fields[i].text); break;
        case Field::kNone: out.append("null"); break;
        case Field::kText: AppendJsonString(out, fields[i].text); break;
      }
    }
    out.append("}\n");
    return;
  }
  const char separator = format_ == Format::Csv ? ',' : '\t';
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back(separator);
    out.append(fields[i].kind == Field::kNone ? "-" : fields[i].text);
  }
  out.append(LineEnd(format_));
}

// Keeps the output in step with the input when a record has no answer. A null `reason` stands for
// a blank line.
void RecordWriter::Empty(std::string& out, const std::string* reason) const {
  if (format_ == Format::Json) {
    out.push_back('{');
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      AppendJsonString(out, columns_[i]);
      // The comma after each null is right even for the last column, because "reason" follows.
      out.append(":null,");
    }
    out.append("\"reason\":");
    AppendJsonString(out, reason != nullptr ? SafeText(*reason) : std::string("blank line"));
    out.append("}\n");
    return;
  }
  // One separator fewer than columns leaves every field empty: three CSV columns give ",,". At
  // least one column is needed, or the subtraction wraps around.
  if (format_ != Format::Text) out.append(columns_.size() - 1, format_ == Format::Csv ? ',' : '\t');
  out.append(LineEnd(format_));
}

// ---- refusals ----

namespace {

// The length of the UTF-8 character at text[i], 0 when the bytes there are
// not one.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto u = static_cast<unsigned char>(text[i]);
  const std::size_t n = u >= 0xF0 && u <= 0xF4 ? 4 : u >= 0xE0 ? 3 : u >= 0xC2 && u < 0xE0 ? 2 : 0;
  // A character cut off by the end of the text counts as none, which also keeps the loop below
  // within bounds.
  if (n == 0 || i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  }
  return n;
}

}  // namespace

// Unlike ShownText, this keeps UTF-8 characters readable and does not shorten. A line feed becomes
// \x0A, so a reason stays on one line.
std::string SafeText(std::string_view reason) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string line;
  line.reserve(reason.size());
  for (std::size_t i = 0; i < reason.size(); ++i) {
    const auto u = static_cast<unsigned char>(reason[i]);
    if (u >= 0x20 && u < 0x7f) {
      line.push_back(reason[i]);
    } else if (const std::size_t n = u >= 0x80 ? Utf8Length(reason, i) : 0; n > 0) {
      line.append(reason.substr(i, n));
      // The loop's own step adds the last 1.
      i += n - 1;
    } else {
      line.append("\\x").push_back(kHex[u >> 4]);
      line.push_back(kHex[u & 15]);
    }
  }
  return line;
}

void Refusals::Refuse(std::string_view where, std::string_view reason) {
  // Counted before the quiet test, so that --quiet hides the message but not the refusal.
  ++count_;
  if (quiet_) return;
  const std::string line = std::string(where) + ": " + SafeText(reason) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void Refusals::Summary(std::uint64_t records) const {
  // (--strict stops at the first refusal, named above: no count.)
  if (count_ == 0 || quiet_ || strict_) return;
  // The larger number is used so that the total is never below the refusals counted.
  std::fprintf(stderr, "%s: %llu of %llu records refused\n", kProgramName, static_cast<unsigned long long>(count_),
               static_cast<unsigned long long>(std::max(records, count_)));
}

void AddRecordOptions(CLI::App& verb, RecordOptions& options, bool input) {
  if (input) {
    verb.add_option("-i,--input", options.input, "Read the records from FILE instead of stdin")
        ->option_text("FILE");
  }
  verb.add_option("-o,--output", options.output, "Write to FILE instead of stdout (an existing one only with "
                                                 "--overwrite)")
      ->option_text("FILE");
  verb.add_flag("--overwrite", options.overwrite, "Replace the -o file when it exists");
  verb.add_flag("--aligned", options.aligned,
                "One output record per input record, so that the output lines up with the input: a refused "
                "or blank record gives an empty answer (JSON: null and the reason)");
  verb.add_flag("-q,--quiet", options.quiet, "No message about refused records (the status still says so)");
}

RecordFiles::RecordFiles(const RecordOptions& options) {
  if (!options.input.empty() && options.input != "-") {
    in_name_ = options.input;
    in_fd_ = OpenFile(options.input, O_RDONLY | O_CLOEXEC | O_BINARY);
    if (in_fd_ < 0) throw RunError(options.input + ": " + ErrnoMessage(errno));
  }
  std::string out_name = "stdout";
  if (!options.output.empty() && options.output != "-") {
    out_name = options.output;
    const std::string& path = options.output;
    // Must come before the output is opened: O_TRUNC would empty the input before a record was
    // read.
    if (SameFile(in_fd_, path)) {
      throw RunError(options.output + ": " + kResultIsInput);
    }
    if (!options.overwrite && PathExists(path)) {
      throw CLI::ValidationError("-o " + options.output + ": the file exists; add --overwrite to replace it");
    }
    // Without --overwrite, O_EXCL makes the open fail if the file appeared after the check above,
    // so it is not truncated.
    out_fd_ = OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_BINARY | (options.overwrite ? 0 : O_EXCL), 0666);
    if (out_fd_ < 0) throw RunError(options.output + ": " + ErrnoMessage(errno));
  }
  // stdout appended to the input file would read every answer back as input.
  if (out_fd_ == 1 && SameOpenFile(in_fd_, out_fd_)) throw RunError("stdout: " + std::string(kResultIsInput));
  out_ = std::make_unique<Output>(out_fd_, out_name);
}

RecordFiles::~RecordFiles() {
  // Descriptors 0 to 2 are the process's standard streams and stay open. out_ is destroyed only
  // after this body, when its descriptor may be closed, so Output's destructor must not write.
  if (in_fd_ > 2) ::close(in_fd_);
  if (out_fd_ > 2) ::close(out_fd_);
}

// Builds the place from source and line, such as "stdin:12", and leaves counting and printing to
// the other overload.
void Refusals::Refuse(std::string_view source, std::uint64_t line, std::string_view reason) {
  Refuse(std::string(source) + ":" + std::to_string(line), reason);
}

}  // namespace cli
