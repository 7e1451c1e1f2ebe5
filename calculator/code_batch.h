// The batch code file: records of a scale and a point in decimal degrees in,
// one fixed-width line with the point's frame code out.
//
// Input, read byte by byte:
// - The input ends at its physical end or at the first byte 26 (Ctrl-Z).
// - Before each number, bytes 0..32 (except 26) are skipped, line ends
//   included. A token is the run of bytes up to the next byte 0..32 or the
//   end; a scale token takes at most 32 bytes and an angle token at most 64,
//   the rest of a longer run being the next token. A number that meets the end
//   of the input before its token reads as 0.
// - A record is three tokens: scale, longitude, latitude. After the third,
//   the rest of the line is skipped: up to and including the next CR and an
//   LF right after it. An LF alone ends no line.
// - Scale token: optional sign and decimal digits within the signed 32-bit
//   range, or "$" and 1 to 8 hex digits (a 32-bit pattern). Angle token: an
//   optional sign, digits (maybe none), optionally "." and digits (the point
//   not last), optionally "E"/"e", an optional sign and digits (at least one),
//   not empty after the sign; its value is frame::DecimalTextToDouble's.
//
// Output, one line per record, ending in CR LF: the scale right-aligned in 8,
// longitude and latitude as read, with six decimals, right-aligned in 15
// each, and the code right-aligned in 18 (18 blanks for no code):
//   "   10000     119.453200      49.432130        M50G062088"
// The six decimals: the magnitude is rounded to 18 significant digits counted
// from its units digit or its first integer digit, then to six decimals
// rounding a seventh decimal of 5 up ("0.0000005" -> "0.000001"); a negative
// value or negative zero keeps its "-" ("-0.0000001" -> "-0.000000").
//
// Failures: a malformed token, "Invalid numeric input" (after the record's
// line is read, before its result line); an angle whose seconds do not fit in
// 32 bits, frame::FloatError "Invalid floating point operation"; a token
// beyond the range of a double, "Floating point overflow"; file failures,
// FileError with the messages of window/file_io.h. A malformed token anywhere
// in a record is reported before a floating-point error of the same record.
//
// On every failure and on a cancel the result keeps each complete line
// written before the failing record and nothing else (never a partial line),
// and both files are closed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "frame/enumeration.h"
#include "calculator/file_io.h"
#include "calculator/progress.h"

// Reads `input` and writes `result` (created, or emptied if it exists). The
// result file being the input file is refused with FileError(kResultIsInput)
// before the result is touched.
void RunCodeBatch(const std::filesystem::path& input, const std::filesystem::path& result,
                  frame::Standard standard);
// The same, calling progress->Report(bytes read, input size) about every
// 256 KiB of input (progress may be null). Returns false if Report asked to
// stop: both files are then closed and the result keeps every complete line.
bool RunCodeBatch(const std::filesystem::path& input, const std::filesystem::path& result,
                  frame::Standard standard, Progress* progress);
// The batch over any source and sink; the caller owns and closes them. Throws
// as above; on a failure or cancel the sink has been cut back to whole lines
// (ByteSink::Truncate). Returns false on a cancel.
bool RunCodeBatch(ByteSource& input, ByteSink& result, frame::Standard standard,
                  Progress* progress);

// Where the input may be cut between records, for running a batch's pieces
// apart: `bytes` start where a record starts (the input's start, or a cut)
// and more input may follow them. Returns the length of the longest prefix
// that ends with a whole record, read as the batch reads it (three tokens,
// then the rest of the line up to and including a CR and an LF right after
// it), and only where the byte after that CR is among `bytes`; 0 when no
// record ends in them, or a byte 26 (the input's end) comes first. The batch
// run over each piece in turn writes byte for byte what it writes over the
// whole: every piece starts where the whole run starts a record.
std::size_t CodeBatchRecordsEnd(std::string_view bytes);

// The batch over memory. If `error` is null, a failure throws as above.
// Otherwise a failure is caught: its message goes to *error and the text
// written before the failing record is returned; *error is emptied on
// success. Either way the returned text is a sequence of whole lines, each
// ending in CR LF, one per record read without failure.
std::string CodeBatchText(std::string_view input, frame::Standard standard,
                          std::string* error = nullptr);

// An angle token of the batch file as the batch reads it: false if it is
// malformed, else its value in `value` (the value frame::DecimalTextToDouble
// gives; the empty token is 0). Throws frame::FloatError("Floating point
// overflow") for a value beyond the range of a double.
bool ReadBatchAngle(std::string_view token, double& value);

// The six-decimal form of a result line's angle field (without padding),
// written to `out` (room for 32 bytes); returns the end. For any finite
// value whose magnitude is below 1e12 (every angle that passed the
// conversion to seconds is below 596524); larger ones are written with
// six decimals of their double value.
char* WriteSixDecimals(char* out, double value);
