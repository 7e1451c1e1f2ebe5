// The range batch over memory. The first byte chooses the standard and the
// way the input and result are streamed; the rest is the input file. Nothing
// may leave it (memory cannot fail), and the result is exactly one line per
// input line as a reference reader, written from the file format, gives it:
// the text as read, the scale and the four edges, separated by TABs, ending
// in CR LF. The same holds when the input arrives in small pieces, and when
// the result stream fails part-way the result is cut back to the whole lines
// that fit and the batch reports "Disk full".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/angles.h"
#include "frame/enumeration.h"
#include "frame/new_standard.h"
#include "frame/old_standard.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_streams.h"
#include "calculator/file_io.h"
#include "calculator/range_batch.h"

namespace {

struct Expected {
  std::string text;
  std::vector<std::size_t> ends;  // where each line ends
  std::size_t lines = 0;          // input lines read
};

Expected Reference(std::string_view input, frame::Standard standard) {
  Expected x;
  const std::size_t end = std::min(input.size(), input.find('\x1a'));
  std::size_t pos = 0;
  while (pos < end) {
    const std::size_t start = pos;
    while (pos < end && input[pos] != '\r') ++pos;
    const std::string_view line = input.substr(start, pos - start);
    if (pos < end) ++pos;
    if (pos < end && input[pos] == '\n') ++pos;
    ++x.lines;

    const frame::FrameRange f =
        standard == frame::Standard::New ? frame::ParseNewFrameCode(line) : frame::ParseOldFrameCode(line);
    const auto edge = [&](std::int32_t v) {
      return f.Scale == 5000 ? frame::TenthsToDmsText(v) : frame::SecondsToDmsText(v);
    };
    x.text.append(line);
    x.text += "\t" + std::to_string(f.Scale) + "\t" + edge(f.Long1) + "\t" + edge(f.Long2) + "\t" + edge(f.Lat1) +
              "\t" + edge(f.Lat2) + "\r\n";
    x.ends.push_back(x.text.size());
  }
  return x;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes in(data, size);
  const std::uint8_t mode = in.Byte();
  const std::string_view input = in.Rest();
  const frame::Standard standard = (mode & 1) != 0 ? frame::Standard::Old : frame::Standard::New;

  const Expected want = Reference(input, standard);
  FUZZ_CHECK(want.ends.size() == want.lines);

  std::string error = "unset";
  std::string text;
  try {
    text = RangeBatchText(input, standard, &error);
  } catch (...) {
    FUZZ_FAIL("RangeBatchText let an error out");
  }
  FUZZ_CHECK(error.empty());
  FUZZ_CHECK(text == want.text);

  const std::size_t piece = 1 + (mode >> 1) % 16;
  const bool fail = (mode & 0x80) != 0;
  const std::size_t room = fail && !want.text.empty() ? (size * 7919u) % want.text.size() : SIZE_MAX;
  PieceSource source(input, piece);
  std::string out;
  FillingSink sink(out, room);
  std::string message;
  try {
    FUZZ_CHECK(RunRangeBatch(source, sink, standard, nullptr));
  } catch (const FileError& e) {
    message = e.what();
  } catch (...) {
    FUZZ_FAIL("RunRangeBatch let out something else than FileError");
  }
  if (room == SIZE_MAX) {
    FUZZ_CHECK(message.empty() && out == want.text);
  } else {
    FUZZ_CHECK(message == kDiskFull);
    FUZZ_CHECK(out == want.text.substr(0, FittingLines(want.ends, room)));
  }
  return 0;
}
