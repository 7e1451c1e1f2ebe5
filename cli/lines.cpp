#include "cli/lines.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "calculator/file_io.h"

namespace cli {

namespace {

// More threads than this only cost memory (two blocks each).
constexpr unsigned kMaxJobs = 256;

// A block of input: its bytes, held in `owned` when they were read, or a
// view of the mapped file.
struct Block {
  std::string owned;
  std::string_view mapped;
  bool is_mapped = false;
  std::string_view Text() const { return is_mapped ? mapped : std::string_view(owned); }
};

// Reads the input and cuts it into blocks that end after a line end. A
// regular file of more than two blocks is mapped into memory rather than
// read: its blocks are views into the mapping (no copy), and the pages of
// the blocks written are unmapped as the run goes on, so that the process
// does not hold the whole file. Anything else (a pipe, a terminal, a small
// file) is read in blocks.
class BlockReader {
 public:
  BlockReader(int fd, std::string_view source, const LineOptions& options)
      : fd_(fd),
        source_(source),
        block_bytes_(std::max<std::size_t>(options.block_bytes, 1)),
        line_ends_(options.lf_ends_lines ? "\r\n" : "\r"),
        end_byte_(options.end_byte) {
    Map();
  }
  ~BlockReader() {
    if (map_ != nullptr) ::munmap(map_, map_length_);
  }
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // Fills `block` with the next block; false at the end of the input.
  // Throws RunError when a read fails.
  bool Next(Block& block) {
    if (map_ != nullptr) return NextMapped(block);
    std::string& bytes = block.owned;
    bytes.clear();
    bytes.swap(carry_);
    std::size_t limit = block_bytes_;
    std::size_t scanned = 0;  // bytes of `bytes` known to hold no line end
    for (;;) {
      while (bytes.size() < limit && !eof_) ReadSome(bytes, limit - bytes.size());
      if (pending_cr_ && !bytes.empty()) {
        pending_cr_ = false;
        if (bytes[0] == '\n') {
          // The LF of a CR LF split between two blocks.
          bytes.erase(0, 1);
          continue;
        }
      }
      if (eof_) {
        block.is_mapped = false;
        return !bytes.empty();
      }
      std::size_t cut = std::string_view(bytes).substr(scanned).find_last_of(line_ends_);
      if (cut == std::string_view::npos) {
        // A line longer than a block: read on until it ends.
        scanned = bytes.size();
        limit = bytes.size() + block_bytes_;
        continue;
      }
      cut += scanned;
      // When LF ends no line alone, the last CR may have the LF of its CR LF
      // after it.
      if (bytes[cut] == '\r' && cut + 1 < bytes.size() && bytes[cut + 1] == '\n') ++cut;
      carry_.assign(bytes, cut + 1);
      bytes.resize(cut + 1);
      // An LF right after a final CR belongs to it; it comes with the next read.
      pending_cr_ = bytes[cut] == '\r' && carry_.empty();
      block.is_mapped = false;
      return true;
    }
  }

  // After `block` and every block before it are written: gives the mapped
  // pages before its end back. Thread-safe for blocks released in order.
  void Release(const Block& block) {
    if (map_ == nullptr || !block.is_mapped || block.mapped.empty()) return;
    const char* const end = block.mapped.data() + block.mapped.size();
    const std::size_t upto = static_cast<std::size_t>(end - static_cast<const char*>(map_)) / page_ * page_;
    std::size_t from = released_.load(std::memory_order_relaxed);
    if (upto > from) {
      ::munmap(static_cast<char*>(map_) + from, upto - from);
      released_.store(upto, std::memory_order_relaxed);
    }
  }

 private:
  void Map() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return;
    const off_t offset = ::lseek(fd_, 0, SEEK_CUR);
    if (offset < 0 || st.st_size <= offset) return;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const auto at = static_cast<std::uint64_t>(offset);
    if (size - at <= 2 * std::uint64_t{block_bytes_}) return;  // small: read it
    page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t base = at / page_ * page_;
    void* map = ::mmap(nullptr, static_cast<std::size_t>(size - base), PROT_READ, MAP_PRIVATE, fd_, static_cast<off_t>(base));
    if (map == MAP_FAILED) return;  // read it instead
    ::madvise(map, static_cast<std::size_t>(size - base), MADV_SEQUENTIAL);
    map_ = map;
    map_length_ = static_cast<std::size_t>(size - base);
    pos_ = static_cast<std::size_t>(at - base);
    end_ = map_length_;
    file_end_ = static_cast<off_t>(size);
  }

  bool NextMapped(Block& block) {
    const char* const data = static_cast<const char*>(map_);
    if (pos_ >= end_) {
      // Reading on from stdin would find its end: leave it there.
      if (!at_file_end_) {
        ::lseek(fd_, file_end_, SEEK_SET);
        at_file_end_ = true;
      }
      return false;
    }
    std::size_t limit = std::min(end_, pos_ + block_bytes_);
    if (end_byte_ >= 0 && limit > scanned_for_end_) {
      // The input ends at the first end byte.
      const std::size_t from = std::max(pos_, scanned_for_end_);
      if (const void* e = std::memchr(data + from, end_byte_, limit - from); e != nullptr) {
        end_ = static_cast<std::size_t>(static_cast<const char*>(e) - data);
        limit = std::min(limit, end_);
      }
      scanned_for_end_ = limit;
    }
    std::size_t cut = std::string_view::npos;
    if (limit < end_) {
      std::size_t scanned = pos_;
      for (;;) {
        cut = std::string_view(data + scanned, limit - scanned).find_last_of(line_ends_);
        if (cut != std::string_view::npos) {
          cut += scanned;
          break;
        }
        if (limit == end_) break;
        // A line longer than a block: look further.
        scanned = limit;
        limit = std::min(end_, limit + block_bytes_);
        if (end_byte_ >= 0 && limit > scanned_for_end_) {
          if (const void* e = std::memchr(data + scanned_for_end_, end_byte_, limit - scanned_for_end_); e != nullptr) {
            end_ = static_cast<std::size_t>(static_cast<const char*>(e) - data);
            limit = std::min(limit, end_);
          }
          scanned_for_end_ = limit;
        }
      }
    }
    std::size_t stop;  // the block's end
    if (cut == std::string_view::npos) {
      stop = end_;  // the rest of the input
    } else {
      stop = cut + 1;
      if (data[cut] == '\r' && stop < end_ && data[stop] == '\n') ++stop;  // its CR LF
    }
    block.mapped = std::string_view(data + pos_, stop - pos_);
    block.is_mapped = true;
    pos_ = stop;
    return true;
  }

  void ReadSome(std::string& block, std::size_t want) {
    const std::size_t old = block.size();
    block.resize(old + want);
    for (;;) {
      const ssize_t n = ::read(fd_, block.data() + old, want);
      if (n >= 0) {
        std::size_t got = static_cast<std::size_t>(n);
        if (n == 0) eof_ = true;
        if (end_byte_ >= 0) {
          if (const void* end = std::memchr(block.data() + old, end_byte_, got); end != nullptr) {
            // The input ends here; nothing after it is read.
            got = static_cast<std::size_t>(static_cast<const char*>(end) - (block.data() + old));
            eof_ = true;
          }
        }
        block.resize(old + got);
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
  const char* line_ends_;
  int end_byte_;
  // Reading.
  std::string carry_;
  bool eof_ = false;
  bool pending_cr_ = false;
  // Mapping.
  void* map_ = nullptr;
  std::size_t map_length_ = 0;
  std::size_t page_ = 4096;
  std::size_t pos_ = 0;              // the next block's start in the mapping
  std::size_t end_ = 0;              // the input's end in the mapping
  std::size_t scanned_for_end_ = 0;  // searched for the end byte up to here
  off_t file_end_ = 0;
  bool at_file_end_ = false;
  std::atomic<std::size_t> released_{0};  // mapped bytes given back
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
    if (!answer.fatal.empty()) throw RunError(answer.fatal);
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

// The parallel path: `jobs` threads (this one included), each of which in
// turn reads the next block (one at a time, in input order), answers it and,
// when it is the next to be written, writes it and every answered block after
// it. No thread only reads or only writes, so a busy machine that stops one
// thread for a while stalls nothing but that thread's block. 2 x jobs blocks
// in flight; each slot keeps its buffers from block to block, so that the
// threads do not allocate (and fault in) fresh memory for every block.
class Pipeline {
 public:
  Pipeline(unsigned jobs, const BlockHandler& handler, BlockReader& reader, AnswerWriter& writer,
           std::vector<Block> ready)
      : jobs_(jobs),
        slots_(2 * static_cast<std::size_t>(jobs)),
        handler_(handler),
        reader_(reader),
        writer_(writer),
        ready_(std::move(ready)) {}

  void Run() {
    std::vector<std::thread> threads;
    threads.reserve(jobs_ - 1);
    for (unsigned i = 1; i < jobs_; ++i) threads.emplace_back([this] { Work(); });
    Work();
    for (std::thread& t : threads) t.join();
    if (write_error_) std::rethrow_exception(write_error_);
    if (read_error_ && !stopped_) std::rethrow_exception(read_error_);
  }

 private:
  struct Slot {
    Block in;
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
      if (next_ready_ < ready_.size()) {
        slot->in.owned.swap(ready_[next_ready_].owned);
        slot->in.mapped = ready_[next_ready_].mapped;
        slot->in.is_mapped = ready_[next_ready_].is_mapped;
        ++next_ready_;
        got = true;
      } else {
        got = reader_.Next(slot->in);
      }
    } catch (...) {
      read_error_ = std::current_exception();
    }
    slot->answer.out.clear();
    slot->answer.refusals.clear();
    slot->answer.lines = 0;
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
          reader_.Release(next.in);
        } catch (...) {
          write_error_ = std::current_exception();
        }
        lock.lock();
        next.done = false;
        ++written_;
        if (!go_on) {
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
  BlockReader& reader_;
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
};

}  // namespace

void AnswerLines(int fd, std::string_view source, const LineOptions& options,
                 const BlockHandler& handler, Output& out, Refusals& refusals) {
  const unsigned jobs = options.jobs == 0 ? UsableCores() : options.jobs;
  BlockReader reader(fd, source, options);
  AnswerWriter writer(source, out, refusals);
  Block block;
  if (!reader.Next(block)) return;
  BlockAnswer answer;
  const auto answer_here = [&] {
    answer.out.clear();
    answer.refusals.clear();
    answer.lines = 0;
    handler(block.Text(), answer);
    const bool go_on = writer.Write(answer);
    reader.Release(block);
    return go_on;
  };
  if (jobs > 1) {
    Block second;
    bool more = false;
    try {
      more = reader.Next(second);
    } catch (...) {
      answer_here();  // the block read before the failure
      throw;
    }
    if (more) {
      // More than one block: the parallel path.
      std::vector<Block> ready(2);
      ready[0] = std::move(block);
      ready[1] = std::move(second);
      Pipeline pipeline(jobs, handler, reader, writer, std::move(ready));
      pipeline.Run();
      return;
    }
    // A single block: answered here, as one core would.
    answer_here();
    return;
  }
  do {
    if (!answer_here()) return;
  } while (reader.Next(block));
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
