#include "calculator/range_batch.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <new>

#include "frame/angles.h"
#include "frame/new_standard.h"
#include "frame/old_standard.h"

namespace {

constexpr int kCtrlZ = 26;
// Separates the six fields of a result line (see range_batch.h).
constexpr char kFieldSeparator = '\t';
// Input bytes between two progress reports.
constexpr std::uint64_t kProgressStep = std::uint64_t{256} << 10;
// The five fields after the text, with their separators and CR LF: an
// 11-byte scale and four edge texts.
constexpr std::size_t kMaxFieldsBytes = 5 * (1 + 11 + frame::kMaxDmsTextLength) + 2;

// Where a line's text ends within `span`: at the first CR or byte 26, or at
// the span's end (npos) if neither is in it.
std::size_t TextEnd(std::string_view span) {
  const void* cr = std::memchr(span.data(), '\r', span.size());
  const std::size_t limit =
      cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - span.data()) : span.size();
  if (const void* z = std::memchr(span.data(), kCtrlZ, limit); z != nullptr) {
    return static_cast<std::size_t>(static_cast<const char*>(z) - span.data());
  }
  return cr != nullptr ? limit : std::string_view::npos;
}

[[noreturn]] void ThrowLineTooLong(std::uint64_t line) { throw FileError(RangeLineTooLongMessage(line)); }

void WriteResultLine(LineWriter& out, std::string_view text, frame::Standard standard) {
  const frame::FrameRange r =
      standard == frame::Standard::New ? frame::ParseNewFrameCode(text) : frame::ParseOldFrameCode(text);
  out.Put(text);
  char* p = out.Reserve(kMaxFieldsBytes);
  *p++ = kFieldSeparator;
  p = std::to_chars(p, p + 11, r.Scale).ptr;
  // 1:5000 edges come in tenths from the new-standard decoder; the old one
  // never gives 5000.
  auto edge = r.Scale == 5000 ? frame::WriteTenthsDms : frame::WriteSecondsDms;
  for (const std::int32_t value : {r.Long1, r.Long2, r.Lat1, r.Lat2}) {
    *p++ = kFieldSeparator;
    p = edge(p, value);
  }
  out.Commit(p);
  out.EndLine();
}

}  // namespace

bool RunRangeBatch(ByteSource& input, ByteSink& result, frame::Standard standard, Progress* progress,
                   std::size_t max_line_bytes) {
  BufferedReader in(input);
  LineWriter out(result);
  const std::uint64_t total = in.SizeHint();
  std::uint64_t next_report = kProgressStep;
  // Reports every kProgressStep bytes: per line, and per read block of a
  // line that runs past the buffer, so that a cancel is seen within a block
  // however long the lines are. A stop throws CommandCancelled.
  const auto pace = [&] {
    if (progress == nullptr || in.Consumed() < next_report) return;
    if (!progress->Report(in.Consumed(), total)) throw CommandCancelled();
    next_report = in.Consumed() + kProgressStep;
  };
  std::uint64_t line_number = 0;
  std::string long_line;  // a line that runs past the read buffer, held whole
  // A stop keeps the whole lines written so far.
  return WriteWholeLines(out, [&] {
    for (;;) {
      pace();
      std::string_view span = in.Span();
      if (span.empty() || span[0] == kCtrlZ) break;  // the end of the input
      ++line_number;
      std::size_t end = TextEnd(span);
      std::string_view text;
      if (end != std::string_view::npos) {
        // The usual case: the whole line lies in the buffer.
        if (end > max_line_bytes) ThrowLineTooLong(line_number);
        text = span.substr(0, end);
        in.Advance(end);
      } else {
        long_line.clear();
        for (;;) {
          const std::size_t take = end == std::string_view::npos ? span.size() : end;
          if (take > max_line_bytes - std::min(max_line_bytes, long_line.size())) ThrowLineTooLong(line_number);
          try {
            long_line.append(span.data(), take);
          } catch (const std::bad_alloc&) {
            ThrowLineTooLong(line_number);
          }
          in.Advance(take);
          if (end != std::string_view::npos) break;
          pace();
          span = in.Span();
          if (span.empty()) break;
          end = TextEnd(span);
        }
        text = long_line;
      }
      // The text stays valid in the buffer until the reader moves past the
      // line end: write the result line first.
      WriteResultLine(out, text, standard);
      if (in.Peek() == '\r') {
        in.Skip();
        if (in.Peek() == '\n') in.Skip();
      }
    }
  });
}

bool RunRangeBatch(ByteSource& input, ByteSink& result, frame::Standard standard, Progress* progress) {
  return RunRangeBatch(input, result, standard, progress, kMaxRangeLineBytes);
}

std::string RangeLineTooLongMessage(std::uint64_t line) {
  return "Line " + std::to_string(line) + " is too long";
}

bool RunRangeBatch(const std::filesystem::path& input, const std::filesystem::path& result,
                   frame::Standard standard, Progress* progress) {
  return RunBetweenFiles(input, result, progress, [&](ByteSource& source, ByteSink& sink) {
    return RunRangeBatch(source, sink, standard, progress);
  });
}

void RunRangeBatch(const std::filesystem::path& input, const std::filesystem::path& result,
                   frame::Standard standard) {
  RunRangeBatch(input, result, standard, nullptr);
}

std::string RangeBatchText(std::string_view input, frame::Standard standard, std::string* error) {
  return RunOverMemory(input, error, [&](ByteSource& source, ByteSink& sink) {
    return RunRangeBatch(source, sink, standard, nullptr);
  });
}
