#include "cli/lines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "calculator/file_io.h"
#include "calculator/range_batch.h"
#include "cli/platform.h"
#include "cli/system.h"

namespace cli {

namespace {

// More threads than this only cost memory (two blocks each).
constexpr unsigned kMaxJobs = 256;

// A line longer than LineOptions::max_line_bytes starts the block read
// last: the lines before it are answered, then the run ends naming it.
struct LineTooLong {};

bool HasLineEnd(const char* p, std::size_t n, const char* ends) {
  return std::memchr(p, '\r', n) != nullptr || (ends[1] == '\n' && std::memchr(p, '\n', n) != nullptr);
}

// A block of input: its bytes, the first `size` of `owned`. The buffer
// keeps its length from block to block (only `size` changes), so that it is
// not cleared and filled with zeros again before every read.
struct Block {
  std::string owned;
  std::size_t size = 0;
  std::string_view Text() const { return std::string_view(owned.data(), size); }
};

// Reads the input and cuts it into blocks that end after a line end. The
// input is read with read() into the blocks' own buffers, never mapped: a
// file that another process truncates while it is read then only ends early
// (a mapped page past the new end would kill the process with SIGBUS).
// For a regular file, an end found before the size the file had when the run
// started means it was cut short: the whole lines read are still given out
// as blocks (a last line without its line end is dropped, as it may be cut),
// and the next call to Next throws RunError saying so.
class BlockReader {
 public:
  BlockReader(int fd, std::string_view source, const LineOptions& options)
      : fd_(fd),
        source_(source),
        block_bytes_(std::max<std::size_t>(options.block_bytes, 1)),
        line_ends_(options.lf_ends_lines ? "\r\n" : "\r"),
        end_byte_(options.end_byte),
        records_end_(options.records_end),
        max_line_(options.max_line_bytes),
        interactive_(!IsRegularFile(fd)),
        carry_(options.prefix) {
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
      const off_t offset = ::lseek(fd_, 0, SEEK_CUR);
      if (offset >= 0 && st.st_size > offset) expected_ = static_cast<std::uint64_t>(st.st_size - offset);
    }
  }
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // Fills `block` with the next block; false at the end of the input.
  // Throws RunError when a read fails or the file was cut short.
  bool Next(Block& block) {
    if (!cut_short_.empty()) throw RunError(cut_short_);
    if (const int signal = StopSignal()) throw Stopped(signal);
    std::string& bytes = block.owned;
    std::size_t& size = block.size;
    size = carry_.size();
    if (bytes.size() < size) bytes.resize(size);
    std::memcpy(bytes.data(), carry_.data(), size);
    carry_.clear();
    std::size_t limit = block_bytes_;
    std::size_t scanned = 0;  // bytes of the block known to hold no line end
    for (;;) {
      // A terminal or a slow pipe: the lines read so far are answered now
      // rather than once a block is full.
      bool has_end = interactive_ && HasLineEnd(bytes.data(), size, line_ends_);
      while (size < limit && !eof_) {
        if (has_end && !InputWaiting(fd_)) break;
        const std::size_t before = size;
        size += ReadSome(bytes, size, limit - size);
        if (interactive_ && !has_end) has_end = HasLineEnd(bytes.data() + before, size - before, line_ends_);
      }
      if (pending_cr_ && size > 0) {
        pending_cr_ = false;
        if (bytes[0] == '\n') {
          // The LF of a CR LF split between two blocks.
          std::memmove(bytes.data(), bytes.data() + 1, --size);
          continue;
        }
      }
      const std::string_view text(bytes.data(), size);
      if (!records_end_ && (scanned > 0 || size > max_line_)) {
        // The block's first line is as long as the block so far, or grew it.
        const std::size_t first = text.find_first_of(line_ends_, scanned);
        if ((first == std::string_view::npos ? size : first) > max_line_) throw LineTooLong{};
      }
      if (eof_) {
        if (!cut_short_.empty()) {
          // The last line may have been cut: only whole lines (records) are
          // answered.
          if (records_end_) {
            size = records_end_(text);
          } else {
            const std::size_t last = text.find_last_of(line_ends_);
            size = last == std::string_view::npos ? 0 : last + 1;
          }
          if (size == 0) throw RunError(cut_short_);
        }
        return size > 0;
      }
      if (records_end_) {
        // Records that are not lines: the last whole record's end. A block
        // without one grows to twice its size, so that however long a record
        // is, its bytes are scanned a bounded number of times.
        const std::size_t end = records_end_(text);
        if (end == 0) {
          if (size > max_line_) throw LineTooLong{};
          limit = size + std::max(size, block_bytes_);
          continue;
        }
        carry_.assign(text.substr(end));
        size = end;
        return true;
      }
      std::size_t cut = text.substr(scanned).find_last_of(line_ends_);
      if (cut == std::string_view::npos) {
        // A line longer than a block: read on until it ends.
        scanned = size;
        limit = size + block_bytes_;
        continue;
      }
      cut += scanned;
      // When LF ends no line alone, the last CR may have the LF of its CR LF
      // after it.
      if (text[cut] == '\r' && cut + 1 < size && text[cut + 1] == '\n') ++cut;
      carry_.assign(text.substr(cut + 1));
      size = cut + 1;
      // An LF right after a final CR belongs to it; it comes with the next read.
      pending_cr_ = text[cut] == '\r' && carry_.empty();
      return true;
    }
  }

 private:
  // Reads up to `want` bytes into block[at, at + want), growing the buffer
  // when it is shorter; returns how many it got (0 at the end).
  std::size_t ReadSome(std::string& block, std::size_t at, std::size_t want) {
    if (block.size() < at + want) block.resize(at + want);
    for (;;) {
      const long long n = ::cli::ReadSome(fd_, block.data() + at, want);
      if (n >= 0) {
        std::size_t got = static_cast<std::size_t>(n);
        read_ += got;
        if (n == 0) {
          eof_ = true;
          if (read_ < expected_) {
            cut_short_ = std::string(source_) + ": the file was cut short while it was read: it ended after " +
                         std::to_string(read_) + " of its " + std::to_string(expected_) +
                         " bytes (the whole lines read were answered)";
          }
        }
        if (end_byte_ >= 0) {
          if (const void* end = std::memchr(block.data() + at, end_byte_, got); end != nullptr) {
            // The input ends here; nothing after it is read.
            got = static_cast<std::size_t>(static_cast<const char*>(end) - (block.data() + at));
            eof_ = true;
          }
        }
        return got;
      }
      if (errno != EINTR) {
        const int error = errno;
        throw RunError(std::string(source_) + ": " + ErrnoMessage(error));
      }
      if (const int signal = StopSignal()) throw Stopped(signal);
    }
  }

  int fd_;
  std::string_view source_;
  std::size_t block_bytes_;
  const char* line_ends_;
  int end_byte_;
  std::function<std::size_t(std::string_view)> records_end_;
  std::size_t max_line_;
  bool interactive_;  // a terminal or a pipe: blocks end when no input waits
  std::string carry_;
  bool eof_ = false;
  bool pending_cr_ = false;
  std::uint64_t expected_ = 0;  // a regular file's bytes from the start offset
  std::uint64_t read_ = 0;      // bytes read so far
  std::string cut_short_;       // the error once the file ended early
};

// The blocks of a regular file, each read with pread by the thread that
// answers it, so that the reads run in parallel. Plan (one thread at a time,
// in input order) only finds where the next block ends: the first line end
// at or after its nominal size, a CR LF kept whole, a few bytes read past
// the cut. Fill reads the block's bytes. Not for an end byte (which ends the
// input wherever it is: the blocks are read in order for it).
class FileBlocks {
 public:
  struct Range {
    std::uint64_t from = 0;
    std::uint64_t to = 0;  // for the last block: read on to the file's end
    bool last = false;
    bool too_long = false;  // the line at `to` is too long: the input ends there
  };

  FileBlocks(int fd, std::uint64_t start, std::uint64_t expected, std::string_view source,
             const LineOptions& options)
      : fd_(fd),
        start_(start),
        expected_(expected),
        source_(source),
        block_bytes_(std::max<std::size_t>(options.block_bytes, 1)),
        line_ends_(options.lf_ends_lines ? "\r\n" : "\r"),
        max_line_(options.max_line_bytes),
        pos_(start) {}

  // The next block's range; false at the end of the input. Throws RunError
  // when a read fails.
  bool Plan(Range& range) {
    if (done_) return false;
    range.from = pos_;
    range.too_long = false;
    // The first blocks are smaller (1/16 of the size, doubling with every
    // block up to it), so that the first answers are ready, and written, soon.
    const std::size_t nominal = std::max<std::size_t>(1, std::min(block_bytes_, (block_bytes_ >> 4) << planned_));
    if (planned_ < 4) ++planned_;
    const std::uint64_t nominal_end = pos_ + nominal - 1;
    std::uint64_t at = nominal_end;  // the first byte that may end the block
    char bytes[4096];
    for (;;) {
      const std::size_t n = ReadAt(bytes, sizeof bytes, at);
      if (n == 0) {
        if (TooLong(range, nominal_end, at)) return true;
        done_ = true;
        range.last = true;
        range.to = at;
        return true;
      }
      const std::string_view text(bytes, n);
      const std::size_t i = text.find_first_of(line_ends_);
      if (i == std::string_view::npos) {
        at += n;  // a long line: read on until it ends, or is too long
        if (at - nominal_end > max_line_ && TooLong(range, nominal_end, at)) return true;
        continue;
      }
      if (TooLong(range, nominal_end, at + i)) return true;
      std::uint64_t cut = at + i + 1;
      if (text[i] == '\r') {
        // A CR LF is one line end: the block takes its LF too.
        char next = 0;
        if (i + 1 < n) {
          next = text[i + 1];
        } else if (ReadAt(&next, 1, cut) == 0) {
          next = 0;
        }
        if (next == '\n') ++cut;
      }
      range.to = cut;
      pos_ = cut;
      return true;
    }
  }

  // Reads the range into `block`; returns "" or why the input ends here (the
  // file was cut short, keeping the whole lines read, or a read failed,
  // keeping nothing). Does not throw.
  std::string Fill(const Range& range, Block& block) {
    std::string& bytes = block.owned;
    block.size = 0;
    try {
      std::uint64_t at = range.from;
      for (;;) {
        const std::size_t want =
            range.last ? std::max<std::size_t>(block_bytes_, static_cast<std::size_t>(range.to - range.from))
                       : static_cast<std::size_t>(range.to - range.from);
        if (bytes.size() < block.size + want) bytes.resize(block.size + want);
        const std::size_t n = ReadAt(bytes.data() + block.size, range.last ? bytes.size() - block.size
                                                                           : want - block.size, at);
        block.size += n;
        at += n;
        if (n == 0 || (!range.last && block.size == want)) break;
      }
      const std::uint64_t read = at - start_;
      if (range.last ? read >= expected_ : at == range.to) return {};
      // The last line may have been cut: only whole lines are answered.
      const std::size_t last = block.Text().find_last_of(line_ends_);
      block.size = last == std::string_view::npos ? 0 : last + 1;
      return std::string(source_) + ": the file was cut short while it was read: it ended after " +
             std::to_string(read) + " of its " + std::to_string(expected_) +
             " bytes (the whole lines read were answered)";
    } catch (const RunError& e) {
      block.size = 0;
      return e.what();
    }
  }

  // Where reading stopped, when it did not go on to the file's end.
  std::uint64_t End() const { return pos_; }

 private:
  // Whether the line that holds `crossing` and ends at `line_end` (or goes
  // on past it) is longer than the limit; if so the range ends where that
  // line starts and is the input's last.
  bool TooLong(Range& range, std::uint64_t crossing, std::uint64_t line_end) {
    if (line_end - pos_ <= max_line_) return false;
    std::uint64_t start = pos_;  // the block starts a line
    char bytes[4096];
    for (std::uint64_t to = crossing; to > pos_;) {
      const std::uint64_t from = to - std::min<std::uint64_t>(sizeof bytes, to - pos_);
      const std::size_t n = ReadAt(bytes, static_cast<std::size_t>(to - from), from);
      const std::string_view text(bytes, n);
      const std::size_t i = text.find_last_of(line_ends_);
      if (i != std::string_view::npos) {
        start = from + i + 1;
        break;
      }
      to = from;
    }
    if (line_end - start <= max_line_) return false;
    range.to = start;
    range.too_long = true;
    done_ = true;
    cut_ = true;
    pos_ = start;
    return true;
  }

 public:
  bool ReadToTheEnd() const { return done_ && !cut_; }

 private:
  // Reads up to `want` bytes at `offset`; 0 at the end of the file.
  std::size_t ReadAt(char* to, std::size_t want, std::uint64_t offset) const {
    for (;;) {
      const long long n = ::cli::ReadAt(fd_, to, want, offset);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) {
        const int error = errno;
        throw RunError(std::string(source_) + ": " + ErrnoMessage(error));
      }
    }
  }

  int fd_;
  std::uint64_t start_;
  std::uint64_t expected_;
  std::string_view source_;
  std::size_t block_bytes_;
  const char* line_ends_;
  std::size_t max_line_;
  std::uint64_t pos_;  // where the next block starts
  unsigned planned_ = 0;  // blocks planned, up to 4
  bool done_ = false;
  bool cut_ = false;  // at a line that is too long
};

// Writes answers in order, counting lines for the refusal messages; false
// once --strict stops the run.
class AnswerWriter {
 public:
  AnswerWriter(std::string_view source, Output& out, Refusals& refusals, bool records = false,
               std::uint64_t lines_before = 0)
      : source_(source), out_(out), refusals_(refusals), records_(records), base_(lines_before),
        blank_(lines_before) {}

  bool Write(const BlockAnswer& answer) {
    if (refusals_.Strict() && !answer.refusals.empty()) {
      const BlockAnswer::Refusal& first = answer.refusals.front();
      out_.Write(std::string_view(answer.out).substr(0, first.out_size));
      Refuse(first);
      return false;
    }
    out_.Write(answer.out);
    // A terminal or a pipe gets every block as it is answered.
    if (!out_.ToFile()) out_.Flush();
    if (!answer.fatal.empty()) throw RunError(answer.fatal);
    for (const BlockAnswer::Refusal& r : answer.refusals) Refuse(r);
    base_ += answer.lines;
    blank_ += answer.blank;
    return true;
  }

  // The lines (records) written so far.
  std::uint64_t Lines() const { return base_; }
  std::uint64_t Records() const { return base_ - std::min(base_, blank_); }

 private:
  void Refuse(const BlockAnswer::Refusal& r) {
    if (records_) {
      refusals_.Refuse(std::string(source_) + ": record " + std::to_string(base_ + r.line), r.reason);
    } else {
      refusals_.Refuse(source_, base_ + r.line, r.reason);
    }
  }

  std::string_view source_;
  Output& out_;
  Refusals& refusals_;
  bool records_;
  std::uint64_t base_ = 0;
  std::uint64_t blank_ = 0;
};

// The parallel path: `jobs` threads (this one included), each of which in
// turn reads the next block (one at a time, in input order), answers it and,
// when it is the next to be written, writes it and every answered block after
// it. No thread only reads or only writes, so a busy machine that stops one
// thread for a while stalls nothing but that thread's block. 2 x jobs blocks
// in flight; each slot keeps its buffers from block to block, so that the
// threads do not allocate (and fault in) fresh memory for every block.
class Pipeline {
 public:
  Pipeline(unsigned jobs, const BlockHandler& handler, BlockReader* reader, FileBlocks* file, AnswerWriter& writer,
           std::vector<Block> ready)
      : jobs_(jobs),
        slots_(2 * static_cast<std::size_t>(jobs)),
        handler_(handler),
        reader_(reader),
        file_(file),
        writer_(writer),
        ready_(std::move(ready)) {}

  void Run() {
    std::vector<std::thread> threads;
    threads.reserve(jobs_ - 1);
    for (unsigned i = 1; i < jobs_; ++i) threads.emplace_back([this] { Work(); });
    Work();
    for (std::thread& t : threads) t.join();
    if (write_error_) std::rethrow_exception(write_error_);
    if (!ended_.empty()) throw RunError(ended_);
    if (too_long_) throw LineTooLong{};
    if (read_error_ && !stopped_) std::rethrow_exception(read_error_);
  }

 private:
  struct Slot {
    Block in;
    FileBlocks::Range range;  // the block's bytes in the file, read by its thread
    bool too_long = false;    // the input ends after this block at a line too long
    std::string ended;        // the input ends after this block: why
    BlockAnswer answer;
    bool done = false;  // answered, not yet written
  };

  // Fills the next slot with the next block; null at the end of the input,
  // on a read error or once the run stops.
  Slot* Read() {
    std::lock_guard read_lock(read_mutex_);
    std::size_t seq;
    {
      std::unique_lock lock(mutex_);
      space_.wait(lock, [&] { return stop_ || input_done_ || filled_ - written_ < slots_.size(); });
      if (stop_ || input_done_) return nullptr;
      seq = filled_;
    }
    // The slot is free: no other thread touches it until it is filled.
    Slot* slot = &slots_[seq % slots_.size()];
    bool got = false;
    try {
      if (const int signal = StopSignal()) throw Stopped(signal);
      if (next_ready_ < ready_.size()) {
        std::swap(slot->in, ready_[next_ready_]);
        ++next_ready_;
        got = true;
      } else if (file_ != nullptr) {
        got = file_->Plan(slot->range);
      } else {
        got = reader_->Next(slot->in);
      }
    } catch (...) {
      read_error_ = std::current_exception();
    }
    slot->answer.out.clear();
    slot->answer.refusals.clear();
    slot->answer.lines = 0;
    slot->answer.blank = 0;
    std::lock_guard lock(mutex_);
    if (!got) {
      input_done_ = true;
      space_.notify_all();
      return nullptr;
    }
    ++filled_;
    return slot;
  }

  void Work() {
    while (Slot* slot = Read()) {
      if (file_ != nullptr) {
        slot->ended = file_->Fill(slot->range, slot->in);
        slot->too_long = slot->range.too_long;
      }
      handler_(slot->in.Text(), slot->answer);
      std::unique_lock lock(mutex_);
      slot->done = true;
      if (writing_) continue;  // the thread that writes takes this block too
      writing_ = true;
      while (!stop_ && written_ < filled_ && slots_[written_ % slots_.size()].done) {
        Slot& next = slots_[written_ % slots_.size()];
        lock.unlock();
        bool go_on = false;
        try {
          go_on = writer_.Write(next.answer);
        } catch (...) {
          write_error_ = std::current_exception();
        }
        lock.lock();
        next.done = false;
        ++written_;
        if (go_on && !next.ended.empty()) {
          // The blocks after this one may hold bytes past a cut or a failure.
          ended_ = next.ended;
          stop_ = true;
          space_.notify_all();
        } else if (go_on && next.too_long) {
          too_long_ = true;
          stop_ = true;
          space_.notify_all();
        } else if (!go_on) {
          stop_ = true;
          stopped_ = !write_error_;
          space_.notify_all();
        } else {
          space_.notify_one();
        }
      }
      writing_ = false;
    }
  }

  unsigned jobs_;
  std::vector<Slot> slots_;
  const BlockHandler& handler_;
  BlockReader* reader_;  // or file_
  FileBlocks* file_;
  AnswerWriter& writer_;
  std::vector<Block> ready_;        // blocks read before the threads started
  std::size_t next_ready_ = 0;      // under read_mutex_
  std::exception_ptr read_error_;   // under read_mutex_, read after the join

  std::mutex read_mutex_;  // one thread reads at a time
  std::mutex mutex_;       // everything below
  std::condition_variable space_;  // a slot is free again, or the end
  std::size_t filled_ = 0;   // blocks read into the slots
  std::size_t written_ = 0;  // blocks written (their slots free again)
  bool input_done_ = false;
  bool writing_ = false;     // a thread is writing blocks out
  bool stop_ = false;        // --strict stopped the run, or a write failed
  bool stopped_ = false;     // by --strict
  std::exception_ptr write_error_;
  std::string ended_;  // a block's input ended early: the run fails so
  bool too_long_ = false;  // the input ended at a line too long
};

}  // namespace

namespace {

void AnswerInOrder(int fd, std::string_view source, const LineOptions& options, const BlockHandler& handler,
                   AnswerWriter& writer) {
  const unsigned jobs = options.jobs == 0 ? UsableCores() : options.jobs;
  if (jobs > 1 && options.end_byte < 0 && !options.records_end) {
    // A regular file of more than one block: read in parallel.
    struct stat st {};
    const off_t offset = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::lseek(fd, 0, SEEK_CUR) : -1;
    if (offset >= 0 && st.st_size - offset > static_cast<off_t>(std::max<std::size_t>(options.block_bytes, 1))) {
      const auto start = static_cast<std::uint64_t>(offset);
      FileBlocks file(fd, start, static_cast<std::uint64_t>(st.st_size - offset), source, options);
      Pipeline pipeline(jobs, handler, nullptr, &file, writer, {});
      pipeline.Run();
      // As a sequential read would: the offset after what was read.
      if (file.ReadToTheEnd()) {
        ::lseek(fd, 0, SEEK_END);
      } else {
        ::lseek(fd, static_cast<off_t>(file.End()), SEEK_SET);
      }
      return;
    }
  }
  BlockReader reader(fd, source, options);
  Block block;
  if (!reader.Next(block)) return;
  BlockAnswer answer;
  const auto answer_here = [&] {
    answer.out.clear();
    answer.refusals.clear();
    answer.lines = 0;
    answer.blank = 0;
    handler(block.Text(), answer);
    return writer.Write(answer);
  };
  if (jobs > 1) {
    // A terminal or a pipe may hold back its next line for long: the first
    // block's answers go out before the next block is waited for.
    const bool interactive = !IsRegularFile(fd);
    if (interactive && !answer_here()) return;
    Block second;
    bool more = false;
    try {
      more = reader.Next(second);
    } catch (...) {
      if (!interactive) answer_here();  // the block read before the failure
      throw;
    }
    if (more) {
      // More than one block: the parallel path.
      std::vector<Block> ready;
      if (!interactive) ready.push_back(std::move(block));
      ready.push_back(std::move(second));
      Pipeline pipeline(jobs, handler, &reader, nullptr, writer, std::move(ready));
      pipeline.Run();
      return;
    }
    if (interactive) return;
    // A single block: answered here, as one core would.
    answer_here();
    return;
  }
  do {
    if (!answer_here()) return;
  } while (reader.Next(block));
}

}  // namespace

std::uint64_t AnswerLines(int fd, std::string_view source, const LineOptions& options,
                          const BlockHandler& handler, Output& out, Refusals& refusals) {
  AnswerWriter writer(source, out, refusals, static_cast<bool>(options.records_end), options.lines_before);
  try {
    try {
      AnswerInOrder(fd, source, options, handler, writer);
    } catch (const LineTooLong&) {
      const std::uint64_t n = writer.Lines() + 1;
      throw RunError((options.failure_prefix.empty() ? std::string(source) + ": " : options.failure_prefix) +
                     (options.records_end ? "Record " + std::to_string(n) + " is too long"
                                          : RangeLineTooLongMessage(n)) +
                     " (longer than " + std::to_string(options.max_line_bytes) + " bytes)");
    }
  } catch (const RunError&) {
    // The answers to the blocks before a failure go out before it is named;
    // a failed write has left nothing in the buffer to write again.
    try {
      out.Flush();
    } catch (const RunError&) {
    }
    throw;
  }
  return writer.Records();
}

void AddLineOptions(CLI::App& verb, LineOptions& options) {
  verb.add_option("-j,--jobs", options.jobs,
                  "Threads that answer the input's lines (default 0: every core); the output is the "
                  "same for any number")
      ->check(CLI::Range(0u, kMaxJobs))
      ->option_text("N");
  verb.add_option("--block-bytes", options.block_bytes, "Input bytes per block")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 30))
      ->group("");
}

}  // namespace cli
