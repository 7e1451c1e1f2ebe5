// Byte streams for the batch and save commands: buffered reading and writing
// over POSIX file descriptors or memory, and the messages of file errors.
//
// The commands read through ByteSource and write through ByteSink, so that a
// test or a fuzzer can run them over memory or over a stream that fails at a
// chosen byte. FdSource and FdSink are the real files.
//
// Messages (FileError::what(), the window appends the full stop):
//   "File not found"        ENOENT
//   "File access denied"    EACCES, EPERM, EROFS
//   "Too many open files"   EMFILE, ENFILE
//   "Invalid filename"      ENAMETOOLONG, ENOTDIR, EILSEQ, and a name that is
//                           empty or holds a NUL byte
//   "Disk full"             ENOSPC, EDQUOT, and a write that took no byte
//   "I/O error %d"          every other errno value, e.g. "I/O error 21"
//                           (EISDIR) for a folder read as a file
//   "The file is a socket"  a socket named as input or result
//
// Files that are not regular files: a folder is refused (EISDIR); a named
// pipe (FIFO) or a device is read and written without blocking the thread
// for good: the streams wait in steps of 0.1 s for the other end (a writer to
// open the pipe and send, a reader to open it and take bytes) and between the
// steps ask the command's Progress whether to stop (Progress::StopRequested),
// so that a cancel ends a wait within that time. A pipe whose reader has gone
// gives "I/O error 32" (EPIPE), never the signal SIGPIPE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "frame/angles.h"
#include "calculator/progress.h"

// Every failure of a file command. what() is the message without the full
// stop. (frame::FloatError is the one other exception the commands let out.)
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kInvalidNumericInput = "Invalid numeric input";
inline constexpr const char* kFileNotFound = "File not found";
inline constexpr const char* kFileAccessDenied = "File access denied";
inline constexpr const char* kTooManyOpenFiles = "Too many open files";
inline constexpr const char* kInvalidFilename = "Invalid filename";
inline constexpr const char* kDiskFull = "Disk full";
// Refusal of a batch whose result file is its input file (writing the result
// would destroy the input before it is read).
inline constexpr const char* kResultIsInput = "The result file is the input file";
// A socket named as input or result: no file that can be read or written.
inline constexpr const char* kSocketFile = "The file is a socket";

// Thrown by a stream that waited on a pipe or a device and was asked to stop
// (Progress::StopRequested), and by the batch readers when a Report asked to
// stop within a record. The commands catch it and return false, as for a
// cancel; it never leaves their public functions. Not an error, so no
// std::exception.
struct CommandCancelled {};

// The message of a system error number, as in the table above.
std::string ErrnoMessage(int error);

// Size of the blocks read from and written to the files.
inline constexpr std::size_t kFileBlockSize = std::size_t{1} << 20;

// A stream of input bytes.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` (> 0) bytes into `data` and returns how many it read;
  // 0 only at the end of the input. Throws FileError on a failure.
  virtual std::size_t Read(char* data, std::size_t size) = 0;
  // The input's size in bytes if known (for progress), else 0.
  virtual std::uint64_t SizeHint() const { return 0; }
};

// A stream of output bytes.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes up to `size` (> 0) bytes and returns how many it wrote; a return of
  // 0 means no room is left (the writer reports "Disk full"). Throws
  // FileError on a failure.
  virtual std::size_t Write(const char* data, std::size_t size) = 0;
  // Drops everything after the first `size` bytes written, so that a failed
  // or cancelled command leaves whole lines only. Best effort: a stream that
  // cannot shrink (a device, a pipe) keeps what it got; never throws.
  virtual void Truncate(std::uint64_t size) noexcept = 0;
};

// A file opened for reading. The descriptor closes with the object.
class FdSource final : public ByteSource {
 public:
  // Opens `path` for reading; throws FileError (ErrnoMessage) on failure.
  // A folder is refused with "I/O error 21" (EISDIR), the error its first
  // read would give, a socket with kSocketFile. Waits on a pipe or device
  // (above) ask `waits` (may be null: wait for good) whether to stop, and
  // throw CommandCancelled when it says so.
  explicit FdSource(const std::filesystem::path& path, Progress* waits = nullptr);
  ~FdSource() override;
  FdSource(const FdSource&) = delete;
  FdSource& operator=(const FdSource&) = delete;

  std::size_t Read(char* data, std::size_t size) override;
  std::uint64_t SizeHint() const override { return size_; }
  int Descriptor() const { return fd_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  bool waitable_ = false;  // a pipe or device: poll before each read
  Progress* waits_;
};

// A file created for writing, or emptied if it exists. The descriptor closes
// with the object; Close() closes it and reports a failing close.
class FdSink final : public ByteSink {
 public:
  // Opens `path` for writing, creating it if needed (mode 0666 less the
  // umask). If `input` is given and `path` names the same file (same device
  // and inode, so also a hard link or another spelling of the path), throws
  // FileError(kResultIsInput) before anything is changed. Only then is an
  // existing regular file emptied. Other failures throw FileError
  // (ErrnoMessage; a socket, kSocketFile). A named pipe opens once a reader
  // has opened it; that wait and waits for room in the pipe ask `waits` as
  // FdSource does.
  explicit FdSink(const std::filesystem::path& path, const FdSource* input = nullptr, Progress* waits = nullptr);
  ~FdSink() override;
  FdSink(const FdSink&) = delete;
  FdSink& operator=(const FdSink&) = delete;

  std::size_t Write(const char* data, std::size_t size) override;
  void Truncate(std::uint64_t size) noexcept override;
  // Closes the descriptor; throws FileError if the close reports an error
  // (delayed write errors of some file systems show here).
  void Close();

 private:
  int fd_ = -1;
  bool regular_ = false;
  bool waitable_ = false;  // a pipe or device: wait for room when it is full
  Progress* waits_;
};

// Memory as a source.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::size_t Read(char* data, std::size_t size) override;
  std::uint64_t SizeHint() const override { return bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// A string as a sink (appends to it).
class StringSink final : public ByteSink {
 public:
  explicit StringSink(std::string& out) : out_(out), base_(out.size()) {}
  std::size_t Write(const char* data, std::size_t size) override;
  void Truncate(std::uint64_t size) noexcept override;

 private:
  std::string& out_;
  std::size_t base_;
};

// Runs `run(source, sink)` (a batch over a source and a sink) from the file
// `input` to the file `result`: the input is opened first and the result is
// created only when it is not the input file; the result closes first, then
// the input, also on a failure. Returns what `run` returns, false when a
// wait of the files was stopped (`progress`, may be null, is asked).
template <class Run>
bool RunBetweenFiles(const std::filesystem::path& input, const std::filesystem::path& result, Progress* progress,
                     Run&& run) {
  try {
    FdSource source(input, progress);
    FdSink sink(result, &source, progress);
    const bool finished = run(static_cast<ByteSource&>(source), static_cast<ByteSink&>(sink));
    sink.Close();
    return finished;
  } catch (const CommandCancelled&) {
    return false;
  }
}

// Runs `run(source, sink)` over memory and returns what it wrote. If `error`
// is null a failure throws; otherwise its message (a FileError's or a
// frame::FloatError's) goes to *error, emptied on success, and the text
// written before the failure is returned.
template <class Run>
std::string RunOverMemory(std::string_view input, std::string* error, Run&& run) {
  std::string text;
  MemorySource source(input);
  StringSink sink(text);
  if (error == nullptr) {
    run(static_cast<ByteSource&>(source), static_cast<ByteSink&>(sink));
    return text;
  }
  error->clear();
  try {
    run(static_cast<ByteSource&>(source), static_cast<ByteSink&>(sink));
  } catch (const FileError& e) {
    *error = e.what();
  } catch (const frame::FloatError& e) {
    *error = e.what();
  }
  return text;
}

// Block-buffered reading of a ByteSource, byte by byte or by spans.
class BufferedReader {
 public:
  explicit BufferedReader(ByteSource& source, std::size_t capacity = kFileBlockSize);

  // The next byte (0..255) without taking it, or -1 at the physical end.
  int Peek() {
    if (pos_ == end_ && !Refill()) return -1;
    return static_cast<unsigned char>(*pos_);
  }
  // Takes the byte that Peek() returned (only after Peek() gave >= 0).
  void Skip() { ++pos_; }
  // The bytes buffered from the current position on; empty only at the
  // physical end. Advance(n) takes n of them.
  std::string_view Span() {
    if (pos_ == end_ && !Refill()) return {};
    return {pos_, static_cast<std::size_t>(end_ - pos_)};
  }
  void Advance(std::size_t n) { pos_ += n; }
  // Bytes taken so far.
  std::uint64_t Consumed() const {
    return base_ + static_cast<std::uint64_t>(pos_ - buffer_.get());
  }
  std::uint64_t SizeHint() const { return source_.SizeHint(); }

 private:
  bool Refill();

  ByteSource& source_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  const char* pos_;
  const char* end_;
  std::uint64_t base_ = 0;  // stream offset of buffer_[0]
};

// Block-buffered writing of lines to a ByteSink. A line is put in pieces and
// ended with EndLine(); the sink sees large blocks, and a failed or cancelled
// command keeps whole lines only (Abandon()). The pieces hold no CR byte (no
// format here puts one inside a line), so every CR LF the sink holds is a
// line end.
class LineWriter {
 public:
  // The buffer holds at least this many bytes, whatever capacity is asked.
  static constexpr std::size_t kMinLineWriterCapacity = 4096;
  explicit LineWriter(ByteSink& sink, std::size_t capacity = kFileBlockSize);

  // Appends bytes to the current line. A piece larger than the buffer goes to
  // the sink directly. Throws FileError when the sink fails.
  void Put(const char* data, std::size_t size) {
    if (size <= static_cast<std::size_t>(limit_ - pos_)) {
      std::memcpy(pos_, data, size);
      pos_ += size;
    } else {
      PutSlow(data, size);
    }
  }
  void Put(std::string_view text) { Put(text.data(), text.size()); }
  // Room for `size` (<= kMinLineWriterCapacity) bytes to write in place; Commit(end) takes
  // them. Throws FileError when the sink fails making room.
  char* Reserve(std::size_t size) {
    if (size > static_cast<std::size_t>(limit_ - pos_)) Drain();
    return pos_;
  }
  void Commit(char* end) { pos_ = end; }
  // Ends the current line with CR LF.
  void EndLine() {
    Put("\r\n", 2);
    committed_ = Offset();
  }
  // Writes out everything. Throws FileError when the sink fails.
  void Flush();
  // After a failure or a cancel: writes out the complete lines still
  // buffered and cuts off a partial line that already reached the sink, so
  // the sink holds whole lines only. Returns false if that write failed too
  // (the sink then holds fewer lines, still whole ones). Never throws.
  bool Abandon() noexcept;

  // Bytes put so far (written and buffered).
  std::uint64_t Offset() const {
    return written_ + static_cast<std::uint64_t>(pos_ - buffer_.get());
  }

 private:
  void PutSlow(const char* data, std::size_t size);
  void Drain();  // writes out the whole buffer
  void WriteAll(const char* data, std::size_t size);

  ByteSink& sink_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  char* pos_;
  char* limit_;
  std::uint64_t written_ = 0;    // bytes the sink took
  std::uint64_t committed_ = 0;  // offset after the last complete line
  std::uint64_t safe_ = 0;       // the last line end known to be in the sink
  bool failed_ = false;          // a write to the sink failed
};

// Runs a batch's loop, `body`, which writes lines through `out` and throws
// CommandCancelled when asked to stop: a stop inside the loop keeps the
// whole lines written so far and flushes them; a stop while flushing (a
// result pipe that took nothing more) or any error cuts the result back to
// its whole lines (Abandon) before it returns or rethrows. Returns whether
// the loop ran to its end.
template <typename Body>
bool WriteWholeLines(LineWriter& out, Body&& body) {
  bool finished = true;
  try {
    try {
      body();
    } catch (const CommandCancelled&) {
      finished = false;
    }
    out.Flush();
  } catch (const CommandCancelled&) {
    out.Abandon();
    return false;
  } catch (...) {
    out.Abandon();
    throw;
  }
  return finished;
}
