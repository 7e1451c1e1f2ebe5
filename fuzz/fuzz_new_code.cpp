// ParseNewFrameCode on any bytes. Fewer than 9 bytes give {1, 0, 0, 0, 0};
// every longer text gives one of the eight scales and exactly the frame that
// a reference decoder, written from the code's definition, computes from the
// first five tokens. Every decoded frame has its scale's size. A code whose
// tokens are in range (row letter A to V, zone 31 to 60, row and column 1 to
// N) names a frame inside the covered area: encoding its south-west corner
// gives the code's canonical text, which decodes to the same frame.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "frame/angles.h"
#include "frame/new_standard.h"
#include "fuzz/fuzz_check.h"

namespace {

struct ScaleRow {
  char letter;
  std::int32_t scale, n, height, width;  // height and width in seconds (5000: tenths)
};
constexpr ScaleRow kRows[8] = {
    {'A', 1000000, 1, 14400, 21600}, {'B', 500000, 2, 7200, 10800}, {'C', 250000, 4, 3600, 5400},
    {'D', 100000, 12, 1200, 1800},   {'E', 50000, 24, 600, 900},    {'F', 25000, 48, 300, 450},
    {'G', 10000, 96, 150, 225},      {'H', 5000, 192, 750, 1125},
};

struct Tokens {
  std::int32_t t[5] = {0, 0, 0, 0, 0};
};

Tokens Tokenise(std::string_view text) {
  Tokens k;
  int next = 0;
  std::size_t i = 0;
  while (i < text.size() && next < 5) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (fuzz::IsLetter(c)) {
      k.t[next++] = c;
      ++i;
    } else if (fuzz::IsDigit(c)) {
      std::int32_t v = 0;
      for (int d = 0; d < 3 && i < text.size() && fuzz::IsDigit(static_cast<unsigned char>(text[i])); ++d, ++i) {
        v = v * 10 + (text[i] - '0');
      }
      k.t[next++] = v;
    } else {
      ++i;
    }
  }
  return k;
}

const ScaleRow& RowOf(std::int32_t token) {
  for (const ScaleRow& row : kRows) {
    if (token == row.letter) return row;
  }
  return kRows[0];
}

frame::FrameRange Reference(const Tokens& k) {
  const ScaleRow& row = RowOf(k.t[2]);
  const std::int32_t s0 = (k.t[0] - 65) * 14400;
  const std::int32_t w0 = (k.t[1] - 31) * 21600;
  const std::int32_t r = k.t[3], c = k.t[4];
  frame::FrameRange f{row.scale, 0, 0, 0, 0};
  if (row.scale == 1000000) {
    f.Lat1 = s0;
    f.Long1 = w0;
  } else if (row.scale == 5000) {
    f.Lat1 = (s0 + (192 - r) * 75) * 10;
    f.Long1 = w0 * 10 + (c - 1) * 1125;
  } else {
    f.Lat1 = s0 + (row.n - r) * row.height;
    f.Long1 = w0 + (c - 1) * row.width;
  }
  f.Lat2 = f.Lat1 + row.height;
  f.Long2 = f.Long1 + row.width;
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  const frame::FrameRange got = frame::ParseNewFrameCode(text);
  if (text.size() < 9) {
    FUZZ_CHECK(got == (frame::FrameRange{1, 0, 0, 0, 0}));
    return 0;
  }

  const Tokens k = Tokenise(text);
  const ScaleRow& row = RowOf(k.t[2]);
  FUZZ_CHECK(got.Scale == row.scale);
  FUZZ_CHECK(got == Reference(k));

  // The scale's size, in seconds (1:5000 in tenths) as GetFrameSizeTenths
  // gives it.
  std::int32_t w = 0, h = 0;
  FUZZ_CHECK(frame::GetFrameSizeTenths(got.Scale, w, h));
  if (got.Scale != 5000) w /= 10, h /= 10;
  FUZZ_CHECK(got.Long2 - got.Long1 == w && got.Lat2 - got.Lat1 == h);

  // Tokens in range: the canonical code round-trips through the encoder.
  const bool letter_ok = k.t[0] >= 'A' && k.t[0] <= 'V';
  const bool zone_ok = k.t[1] >= 31 && k.t[1] <= 60;
  const bool index_ok = row.scale == 1000000 ||
                        (k.t[3] >= 1 && k.t[3] <= row.n && k.t[4] >= 1 && k.t[4] <= row.n);
  if (letter_ok && zone_ok && index_ok) {
    char canonical[16];
    if (row.scale == 1000000) {
      std::snprintf(canonical, sizeof canonical, "%c%dA001001", static_cast<char>(k.t[0]), k.t[1]);
    } else {
      std::snprintf(canonical, sizeof canonical, "%c%d%c%03d%03d", static_cast<char>(k.t[0]), k.t[1],
                    row.letter, k.t[3], k.t[4]);
    }
    const std::string code = row.scale == 5000 ? frame::NewFrameCodeTenths(got.Scale, got.Long1, got.Lat1)
                                               : frame::NewFrameCode(got.Scale, got.Long1, got.Lat1);
    FUZZ_CHECK(code == canonical);
    FUZZ_CHECK(frame::ParseNewFrameCode(code) == got);
    // The frame's last inside point (north-east corner less one unit) too.
    const std::string far = row.scale == 5000 ? frame::NewFrameCodeTenths(got.Scale, got.Long2 - 1, got.Lat2 - 1)
                                              : frame::NewFrameCode(got.Scale, got.Long2 - 1, got.Lat2 - 1);
    FUZZ_CHECK(far == canonical);
  }
  return 0;
}
