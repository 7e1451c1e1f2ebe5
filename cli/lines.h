// Records one per line from a file descriptor (stdin), answered in parallel
// and written in input order.
//
// A line ends at LF, at CR, or at CR LF (one line end). The input is read in
// blocks cut after a line end; each block is answered on its own (by one of
// `jobs` worker threads, or on the calling thread when jobs is 1 or the input
// is a single block) and the answers are written in the blocks' order, so the
// output is byte for byte the same whatever the number of jobs or the block
// size. A CR LF split between two reads stays one line end: a block that ends
// in CR drops an LF that starts the next one. A regular file of more than a
// block (without an end byte) is read in parallel: each worker reads its
// block at its own offset, only the cuts are found one block at a time.
//
// Memory: up to 2 x jobs blocks in flight, each the block size plus its
// answer; a line longer than a block makes its block grow to hold it, up to
// max_line_bytes: a longer line ends the run ("Line N is too long", N the
// input's line, whatever the number of jobs), after the answers to the lines
// before it.
//
// A terminal or a pipe gets the answers to its lines as they come: a block
// read from one ends at the last line end read when no more input is waiting,
// and its answers are written at once. A stop signal (system.h) ends the run
// after the last whole block (Stopped).
//
// Options (LineOptions) let the window's range batch use the same path: lines
// ended by CR or CR LF only, and a byte 26 that ends the input; and its code
// batch, whose blocks end after a whole record (records_end), read in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output.h"

namespace cli {

// The answer to one block: the output bytes, and the refused lines.
struct BlockAnswer {
  struct Refusal {
    std::uint64_t line;    // within the block, from 1
    std::size_t out_size;  // out.size() when the line was refused
    std::string reason;
  };
  std::string out;
  std::vector<Refusal> refusals;
  std::uint64_t lines = 0;  // lines in the block
  std::uint64_t blank = 0;  // of which blank (no record)
  // A failure that ends the run once `out` is written (RunError's message).
  std::string fatal;

  void Refuse(std::uint64_t line, std::string reason) {
    refusals.push_back({line, out.size(), std::move(reason)});
  }
};

// Answers one block (whole lines, see ForEachLine); must fill answer.lines.
// Called from worker threads, so it may touch nothing shared and must not
// throw (a failure goes to answer.fatal).
using BlockHandler = std::function<void(std::string_view block, BlockAnswer& answer)>;

// Calls line(text, number) for each line of `block` (text without its line
// end, number from 1) and returns how many there are; a last line without a
// line end counts when it is not empty.
template <class F>
std::uint64_t ForEachLine(std::string_view block, F&& line) {
  const char* p = block.data();
  const char* const end = p + block.size();
  std::uint64_t n = 0;
  while (p < end) {
    const char* q = p;
    // One test per byte: LF (10) and CR (13) are the only line ends among
    // the bytes up to 13.
    while (q < end && (static_cast<unsigned char>(*q) > '\r' || (*q != '\n' && *q != '\r'))) ++q;
    line(std::string_view(p, static_cast<std::size_t>(q - p)), ++n);
    if (q == end) break;
    if (*q == '\r' && q + 1 < end && q[1] == '\n') ++q;
    p = q + 1;
  }
  return n;
}

// The longest line (record) the line verbs and the batches take: 1 MiB.
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

struct LineOptions {
  unsigned jobs = 0;                               // worker threads (0: every core)
  std::size_t block_bytes = std::size_t{1} << 20;  // input bytes per block
  // False: only CR and CR LF end a line, an LF alone is data (the window's
  // range batch); blocks are then cut after a CR only.
  bool lf_ends_lines = true;
  // A byte that ends the input (26, Ctrl-Z, for the window's files), or -1.
  int end_byte = -1;
  // For records that are not lines (the window's code batch): where a block
  // may end. Given a block's bytes so far (starting where a record starts)
  // with more input after them, the length of the longest prefix made of
  // whole records, 0 for none yet. Set, it replaces the cut after a line end,
  // the input is read in order (not in parallel), and refusals are named as
  // "SOURCE: record N" with N counted in answer.lines.
  std::function<std::size_t(std::string_view)> records_end;
  // A line (or record) longer than this ends the run.
  std::size_t max_line_bytes = kMaxLineBytes;
  // The start of the message of such a line ("SOURCE: " when empty).
  std::string failure_prefix;
  // Bytes read from the input before (a look at its start): answered first.
  std::string_view prefix;
  // Lines of the input read before (a header): the numbers in messages
  // count them.
  std::uint64_t lines_before = 0;
};

// Reads `fd` to its end, answers every block with `handler` and writes the
// answers to `out` in order; refused lines go to `refusals` as
// "SOURCE:LINE: reason". With --strict (refusals.Strict()) the output stops
// before the first refused line and nothing after it is read. Throws RunError
// when reading fails (after writing the answers to the blocks read before)
// and when writing fails.
// Returns the records read (lines less blank ones).
std::uint64_t AnswerLines(int fd, std::string_view source, const LineOptions& options,
                          const BlockHandler& handler, Output& out, Refusals& refusals);

// Adds the hidden "--block-bytes" option (for tests of the block cutting)
// and "-j,--jobs" to a verb.
void AddLineOptions(CLI::App& verb, LineOptions& options);

}  // namespace cli
