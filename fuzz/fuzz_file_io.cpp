// The buffered streams under both batches, with buffers small enough that
// short inputs cross their edges (the batches use 1 MiB buffers, which fuzz
// inputs never fill). The reader, fed in pieces and read by bytes and spans,
// gives back the input exactly. The line writer, driven by a script of pieces,
// reservations and line ends, hands the sink exactly what was put; when the
// sink fills up part-way, or the writing is abandoned mid-line, the sink keeps
// the longest run of whole lines that fits, never part of a line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_streams.h"
#include "calculator/file_io.h"

namespace {

void CheckReader(std::string_view input, std::size_t piece, std::size_t capacity) {
  PieceSource source(input, piece);
  BufferedReader reader(source, capacity);
  std::string got;
  std::size_t step = 0;
  for (;;) {
    const auto b = input.empty() ? 0u : static_cast<unsigned char>(input[step++ % input.size()]);
    if ((b & 1) != 0) {
      const int c = reader.Peek();
      if (c < 0) break;
      got += static_cast<char>(c);
      reader.Skip();
    } else {
      const std::string_view span = reader.Span();
      if (span.empty()) break;
      const std::size_t n = std::min<std::size_t>(span.size(), (b >> 1) + 1);
      got.append(span.substr(0, n));
      reader.Advance(n);
    }
    FUZZ_CHECK(reader.Consumed() == got.size());
  }
  FUZZ_CHECK(got == input);
  FUZZ_CHECK(reader.Peek() == -1 && reader.Span().empty());
}

// One step of the writer's script.
struct Step {
  enum Kind { Put, Reserve, End } kind;
  std::size_t size;
};

std::vector<Step> Script(std::string_view bytes) {
  std::vector<Step> steps;
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    const std::size_t size = (static_cast<std::size_t>(b >> 2) * 613u) % 6000u;  // up to past the buffer
    switch (b & 3) {
      case 0: steps.push_back({Step::Put, size}); break;
      case 1: steps.push_back({Step::Reserve, std::min<std::size_t>(size, LineWriter::kMinLineWriterCapacity)}); break;
      case 2: steps.push_back({Step::End, 0}); break;
      default: steps.push_back({Step::Put, size % 7}); break;
    }
  }
  return steps;
}

// Line text without CR: the pieces never hold one.
char Filler(std::size_t at) { return static_cast<char>('a' + at % 26); }

void CheckWriter(std::string_view script_bytes, std::size_t room, std::size_t chunk, std::size_t stop) {
  const std::vector<Step> steps = Script(script_bytes);
  const bool cancel = stop < steps.size();
  const std::size_t run = cancel ? stop : steps.size();

  std::string expect;
  std::vector<std::size_t> ends;
  for (std::size_t k = 0; k < run; ++k) {
    if (steps[k].kind == Step::End) {
      expect += "\r\n";
      ends.push_back(expect.size());
    } else {
      for (std::size_t i = 0; i < steps[k].size; ++i) expect += Filler(expect.size());
    }
  }
  std::string out;
  FillingSink sink(out, room, chunk);
  LineWriter writer(sink, 1);  // the smallest buffer it allows
  bool failed = false;
  std::string piece;
  try {
    for (std::size_t k = 0; k < run; ++k) {
      const Step& s = steps[k];
      const auto at = static_cast<std::size_t>(writer.Offset());
      if (s.kind == Step::End) {
        writer.EndLine();
      } else if (s.kind == Step::Put) {
        piece.resize(s.size);
        for (std::size_t i = 0; i < s.size; ++i) piece[i] = Filler(at + i);
        writer.Put(piece);
      } else {
        char* p = writer.Reserve(s.size);
        for (std::size_t i = 0; i < s.size; ++i) p[i] = Filler(at + i);
        writer.Commit(p + s.size);
      }
      FUZZ_CHECK(writer.Offset() == at + (s.kind == Step::End ? 2 : s.size));
    }
    if (!cancel) writer.Flush();
  } catch (const FileError& e) {
    FUZZ_CHECK(std::string_view(e.what()) == kDiskFull);
    failed = true;
  }

  if (!failed && !cancel) {
    FUZZ_CHECK(room >= expect.size() && out == expect);
    return;
  }
  // Before the abandon the sink holds the start of what was put.
  FUZZ_CHECK(expect.compare(0, out.size(), out) == 0);
  const bool ok = writer.Abandon();
  const std::string_view committed(expect.data(), ends.empty() ? 0 : ends.back());
  if (!failed && committed.size() <= room) {
    FUZZ_CHECK(ok && out == committed);
  } else {
    // The sink ran out: every whole line that fitted, nothing more.
    FUZZ_CHECK(out == expect.substr(0, FittingLines(ends, room)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes in(data, size);
  const std::uint8_t mode = in.Byte();
  const std::uint32_t room_pick = in.U32();
  const std::size_t piece = 1 + in.Byte() % 64u;
  const std::size_t capacity = 1 + in.Byte() % 64u;
  const std::size_t chunk = 1 + static_cast<std::size_t>(in.U32() % 20000u);
  const std::uint8_t stop = in.Byte();
  const std::string_view rest = in.Rest();

  CheckReader(rest, piece, capacity);

  const std::size_t room = (mode & 1) != 0 ? room_pick % 200000u : SIZE_MAX;
  CheckWriter(rest, room, chunk, (mode & 2) != 0 ? stop : SIZE_MAX);
  return 0;
}
