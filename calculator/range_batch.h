// The batch range file: one frame code per line in, one line per input line
// with the code's scale and edges out.
//
// Input, read byte by byte: a line ends at CR or at CR LF; an LF alone belongs
// to the line's text. The input ends at its physical end or at the first byte
// 26 (Ctrl-Z); the last line needs no line end. A line's text is every byte
// before its line end, unchanged (blanks, NUL bytes, bytes >= 128 included,
// no upper-casing); an empty line has the empty text.
//
// Output, one line per input line, six fields separated by one TAB (byte 9),
// ending in CR LF: the text as read, the scale, and the west, east, south and
// north edge texts ("/"-separated degrees, minutes and seconds, with a tenths
// digit for 1:5000):
//   "K49H192097\t5000\t111/0/0\t111/1/52.5\t40/0/0\t40/1/15\r\n"
// The separator is a TAB because a code line may itself hold blanks and
// commas, while the other five fields never hold a TAB: a spreadsheet's or a
// script's TAB split gives the six fields exactly when the text has no TAB,
// and the last five fields are always the last five TAB-separated pieces.
//
// Memory: constant, except that one line's text is held whole to decode it
// (the buffer grows to the longest line). A line longer than
// kMaxRangeLineBytes, or one the memory cannot hold, fails with
// "Line N is too long" (N counts the input's lines from 1), keeping the lines
// before it.
//
// Failures are file failures only (FileError, window/file_io.h). On every
// failure and on a cancel the result keeps each complete line written before
// and nothing else, and both files are closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "frame/enumeration.h"
#include "calculator/file_io.h"
#include "calculator/progress.h"

// The longest line text the batch holds (1 GiB).
inline constexpr std::size_t kMaxRangeLineBytes = std::size_t{1} << 30;

// Reads `input` and writes `result` (created, or emptied if it exists). The
// result file being the input file is refused with FileError(kResultIsInput)
// before the result is touched.
void RunRangeBatch(const std::filesystem::path& input, const std::filesystem::path& result,
                   frame::Standard standard);
// The same, calling progress->Report(bytes read, input size) about every
// 256 KiB of input (progress may be null). Returns false if Report asked to
// stop: both files are then closed and the result keeps every complete line.
bool RunRangeBatch(const std::filesystem::path& input, const std::filesystem::path& result,
                   frame::Standard standard, Progress* progress);
// The batch over any source and sink; the caller owns and closes them. Throws
// as above; on a failure or cancel the sink has been cut back to whole lines.
// Returns false on a cancel.
bool RunRangeBatch(ByteSource& input, ByteSink& result, frame::Standard standard,
                   Progress* progress);
// The same with another limit than kMaxRangeLineBytes on a line's text.
bool RunRangeBatch(ByteSource& input, ByteSink& result, frame::Standard standard, Progress* progress,
                   std::size_t max_line_bytes);

// The message of a line over the limit: "Line 3 is too long".
std::string RangeLineTooLongMessage(std::uint64_t line);

// The batch over memory. If `error` is null, a failure throws as above.
// Otherwise its message goes to *error and the text written before the
// failure is returned; *error is emptied on success. Either way the returned
// text is a sequence of whole lines, each ending in CR LF.
std::string RangeBatchText(std::string_view input, frame::Standard standard,
                           std::string* error = nullptr);
