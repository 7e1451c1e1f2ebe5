#include "cli/lines.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "calculator/file_io.h"

namespace cli {

namespace {

// Reads the input and cuts it into blocks that end after a line end.
class BlockReader {
 public:
  BlockReader(int fd, std::string_view source, std::size_t block_bytes)
      : fd_(fd), source_(source), block_bytes_(std::max<std::size_t>(block_bytes, 1)) {}

  // Fills `block` with the next block; false at the end of the input.
  // Throws RunError when a read fails.
  bool Next(std::string& block) {
    block.clear();
    block.swap(carry_);
    std::size_t limit = block_bytes_;
    std::size_t scanned = 0;  // bytes of `block` known to hold no line end
    for (;;) {
      while (block.size() < limit && !eof_) ReadSome(block, limit - block.size());
      if (pending_cr_ && !block.empty()) {
        pending_cr_ = false;
        if (block[0] == '\n') {
          // The LF of a CR LF split between two blocks.
          block.erase(0, 1);
          continue;
        }
      }
      if (eof_) return !block.empty();
      std::size_t cut = std::string_view(block).substr(scanned).find_last_of("\r\n");
      if (cut == std::string_view::npos) {
        // A line longer than a block: read on until it ends.
        scanned = block.size();
        limit = block.size() + block_bytes_;
        continue;
      }
      cut += scanned;
      carry_.assign(block, cut + 1);
      block.resize(cut + 1);
      // An LF right after a final CR belongs to it; it comes with the next read.
      pending_cr_ = block[cut] == '\r' && carry_.empty();
      return true;
    }
  }

 private:
  void ReadSome(std::string& block, std::size_t want) {
    const std::size_t old = block.size();
    block.resize(old + want);
    for (;;) {
      const ssize_t n = ::read(fd_, block.data() + old, want);
      if (n >= 0) {
        block.resize(old + static_cast<std::size_t>(n));
        if (n == 0) eof_ = true;
        return;
      }
      if (errno != EINTR) {
        const int error = errno;
        block.resize(old);
        throw RunError(std::string(source_) + ": " + ErrnoMessage(error));
      }
    }
  }

  int fd_;
  std::string_view source_;
  std::size_t block_bytes_;
  std::string carry_;
  bool eof_ = false;
  bool pending_cr_ = false;
};

// Writes answers in order, counting lines for the refusal messages; false
// once --strict stops the run.
class AnswerWriter {
 public:
  AnswerWriter(std::string_view source, Output& out, Refusals& refusals)
      : source_(source), out_(out), refusals_(refusals) {}

  bool Write(const BlockAnswer& answer) {
    if (refusals_.Strict() && !answer.refusals.empty()) {
      const BlockAnswer::Refusal& first = answer.refusals.front();
      out_.Write(std::string_view(answer.out).substr(0, first.out_size));
      refusals_.Refuse(source_, base_ + first.line, first.reason);
      return false;
    }
    out_.Write(answer.out);
    for (const BlockAnswer::Refusal& r : answer.refusals) refusals_.Refuse(source_, base_ + r.line, r.reason);
    base_ += answer.lines;
    return true;
  }

 private:
  std::string_view source_;
  Output& out_;
  Refusals& refusals_;
  std::uint64_t base_ = 0;
};

// The parallel path: this thread reads, `jobs` workers answer, one writer
// writes; 2 x jobs blocks in flight.
class Pipeline {
 public:
  Pipeline(unsigned jobs, const BlockHandler& handler, AnswerWriter& writer)
      : jobs_(jobs), slots_(2 * static_cast<std::size_t>(jobs)), handler_(handler), writer_(writer) {}

  // Runs with `ready` (blocks already read) first, then what `reader` gives.
  void Run(std::vector<std::string> ready, BlockReader& reader) {
    std::vector<std::thread> threads;
    threads.reserve(jobs_ + 1);
    for (unsigned i = 0; i < jobs_; ++i) threads.emplace_back([this] { Work(); });
    threads.emplace_back([this] { WriteAll(); });
    std::exception_ptr read_error;
    try {
      std::size_t next_ready = 0;
      std::string block = std::move(ready[next_ready++]);
      for (;;) {
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [&] { return stop_ || filled_ - written_ < slots_.size(); });
          if (stop_) break;
          Slot& slot = slots_[filled_ % slots_.size()];
          slot.in.swap(block);
          slot.answer = BlockAnswer{};
          ++filled_;
        }
        changed_.notify_all();
        if (next_ready < ready.size()) {
          block = std::move(ready[next_ready++]);
        } else if (!reader.Next(block)) {
          break;
        }
      }
    } catch (...) {
      read_error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      reading_done_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads) t.join();
    if (write_error_) std::rethrow_exception(write_error_);
    if (read_error && !stopped_by_strict_) std::rethrow_exception(read_error);
  }

 private:
  struct Slot {
    std::string in;
    BlockAnswer answer;
    bool done = false;
  };

  void Work() {
    for (;;) {
      Slot* slot;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || taken_ < filled_ || reading_done_; });
        if (stop_ || taken_ == filled_) return;
        slot = &slots_[taken_ % slots_.size()];
        ++taken_;
      }
      handler_(slot->in, slot->answer);
      {
        std::lock_guard lock(mutex_);
        slot->done = true;
      }
      changed_.notify_all();
    }
  }

  void WriteAll() {
    for (;;) {
      Slot* slot;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
          return stop_ || (written_ < filled_ && slots_[written_ % slots_.size()].done) ||
                 (reading_done_ && written_ == filled_);
        });
        if (stop_ || written_ == filled_) return;
        slot = &slots_[written_ % slots_.size()];
      }
      bool go_on = false;
      try {
        go_on = writer_.Write(slot->answer);
      } catch (...) {
        write_error_ = std::current_exception();
      }
      {
        std::lock_guard lock(mutex_);
        slot->done = false;
        slot->in.clear();
        slot->answer = BlockAnswer{};
        ++written_;
        if (!go_on) {
          stop_ = true;
          stopped_by_strict_ = !write_error_;
        }
      }
      changed_.notify_all();
      if (!go_on) return;
    }
  }

  unsigned jobs_;
  std::vector<Slot> slots_;
  const BlockHandler& handler_;
  AnswerWriter& writer_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t filled_ = 0;   // blocks handed to the slots
  std::size_t taken_ = 0;    // blocks a worker took
  std::size_t written_ = 0;  // blocks written (their slots free again)
  bool reading_done_ = false;
  bool stop_ = false;
  bool stopped_by_strict_ = false;
  std::exception_ptr write_error_;  // set by the writer thread only
};

}  // namespace

void AnswerLines(int fd, std::string_view source, const LineOptions& options,
                 const BlockHandler& handler, Output& out, Refusals& refusals) {
  const unsigned jobs = options.jobs == 0 ? UsableCores() : options.jobs;
  BlockReader reader(fd, source, options.block_bytes);
  AnswerWriter writer(source, out, refusals);
  std::string block;
  if (!reader.Next(block)) return;
  if (jobs > 1) {
    std::string second;
    if (reader.Next(second)) {
      // More than one block: the parallel path.
      std::vector<std::string> ready;
      ready.push_back(std::move(block));
      ready.push_back(std::move(second));
      Pipeline pipeline(jobs, handler, writer);
      pipeline.Run(std::move(ready), reader);
      return;
    }
    // A single block: answered here, as one core would.
    BlockAnswer answer;
    handler(block, answer);
    writer.Write(answer);
    return;
  }
  do {
    BlockAnswer answer;
    handler(block, answer);
    if (!writer.Write(answer)) return;
  } while (reader.Next(block));
}

void AddLineOptions(CLI::App& verb, LineOptions& options) {
  verb.add_option("-j,--jobs", options.jobs,
                  "Threads that answer stdin's lines (default 0: every core); the output is the same "
                  "for any number")
      ->option_text("N");
  verb.add_option("--block-bytes", options.block_bytes, "Input bytes per block")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 30))
      ->group("");
}

}  // namespace cli
