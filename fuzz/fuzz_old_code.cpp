// ParseOldFrameCode on any bytes. It never fails; "" gives {1, 0, 0, 0, 0};
// every other text gives one of the seven scales and exactly the frame that a
// reference decoder, written from the code's definition, computes: tokens by
// "-" count, ten-digit runs wrapping modulo 2^32, the last scale-setting token
// deciding, 32-bit wrap-around edges. Long2 - Long1 and Lat2 - Lat1 are the
// scale's frame size modulo 2^32. A frame whose exact (unwrapped) edges lie in
// 0 to 180 degrees east and 0 to 88 degrees north is a frame of the grid:
// encoding its corner gives a code that decodes to the same frame.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/angles.h"
#include "frame/int32.h"
#include "frame/old_standard.h"
#include "fuzz/fuzz_check.h"

namespace {

using frame::i32::Wrap;

struct Decoded {
  std::int32_t scale = 1000000;
  std::int32_t t[5] = {0, 0, 0, 0, 0};
};

Decoded Tokenise(std::string_view text) {
  Decoded d;
  std::size_t index = 0;  // "-" seen so far
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '-') {
      ++index;
      ++i;
    } else if (c == '(') {
      if (index == 2) d.scale = 250000;
      ++i;
    } else if (fuzz::IsDigit(c)) {
      std::uint64_t v = 0;
      for (int n = 0; i < text.size() && fuzz::IsDigit(static_cast<unsigned char>(text[i])); ++i, ++n) {
        if (n < 10) v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
      }
      if (index > 4) continue;
      d.t[index] = Wrap(static_cast<std::int64_t>(v));
      if (index == 1) d.scale = 1000000;
      if (index == 2 && d.scale != 250000) d.scale = 100000;
      if (index == 3) d.scale = 10000;
      if (index == 4) d.scale = 25000;
    } else if (fuzz::IsLetter(c)) {
      ++i;
      if (index > 4) continue;
      d.t[index] = c;
      if (index == 0) d.scale = 1000000;
      if (index == 2) d.scale = 500000;
      if (index == 3) d.scale = 50000;
    } else {
      ++i;
    }
  }
  return d;
}

// Edges in exact 64-bit arithmetic; the decoder's are these modulo 2^32. The
// grid positions come from 32-bit values (v = T - 64 wraps as the decoder's
// does), every division truncating, every remainder with the dividend's sign.
struct Exact {
  std::int64_t long1, long2, lat1, lat2;
};

// Column (1..m, 0 read as m) and row from the north (from 0) of index v.
void Place(std::int32_t v, std::int32_t m, std::int64_t& column, std::int64_t& row) {
  const std::int32_t rem = frame::i32::Rem(v, m);
  column = rem == 0 ? m : rem;
  row = frame::i32::Div(frame::i32::Sub(v, 1), m);
}

Exact Reference(const Decoded& d) {
  const std::int64_t s = (std::int64_t{d.t[0]} - 65) * 14400;
  const std::int64_t w = (std::int64_t{d.t[1]} - 31) * 21600;
  std::int64_t column = 0, row = 0;
  Exact e{};
  switch (d.scale) {
    case 1000000:
      e = {w, w + 21600, s, s + 14400};
      break;
    case 500000:
      Place(frame::i32::Sub(d.t[2], 64), 2, column, row);
      e.lat1 = s + (1 - row) * 7200;
      e.long1 = w + (column - 1) * 10800;
      e.lat2 = e.lat1 + 7200;
      e.long2 = e.long1 + 10800;
      break;
    case 250000:
      Place(d.t[2], 4, column, row);
      e.lat1 = s + (3 - row) * 3600;
      e.long1 = w + (column - 1) * 5400;
      e.lat2 = e.lat1 + 3600;
      e.long2 = e.long1 + 5400;
      break;
    default: {  // the four that hang off a 1:100,000 frame
      Place(d.t[2], 12, column, row);
      const std::int64_t s1 = s + (11 - row) * 1200;
      const std::int64_t w1 = w + (column - 1) * 1800;
      if (d.scale == 100000) {
        e = {w1, w1 + 1800, s1, s1 + 1200};
      } else if (d.scale == 10000) {
        Place(d.t[3], 8, column, row);
        e.lat1 = s1 + (7 - row) * 150;
        e.long1 = w1 + (column - 1) * 225;
        e.lat2 = e.lat1 + 150;
        e.long2 = e.long1 + 225;
      } else {
        Place(frame::i32::Sub(d.t[3], 64), 2, column, row);
        const std::int64_t s2 = s1 + (1 - row) * 600;
        const std::int64_t w2 = w1 + (column - 1) * 900;
        if (d.scale == 50000) {
          e = {w2, w2 + 900, s2, s2 + 600};
        } else {
          Place(d.t[4], 2, column, row);
          e.lat1 = s2 + (1 - row) * 300;
          e.long1 = w2 + (column - 1) * 450;
          e.lat2 = e.lat1 + 300;
          e.long2 = e.long1 + 450;
        }
      }
    }
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  frame::FrameRange got{};
  try {
    got = frame::ParseOldFrameCode(text);
  } catch (...) {
    FUZZ_FAIL("ParseOldFrameCode threw");
  }
  if (text.empty()) {
    FUZZ_CHECK(got == (frame::FrameRange{1, 0, 0, 0, 0}));
    return 0;
  }

  const Decoded d = Tokenise(text);
  FUZZ_CHECK(got.Scale == d.scale);
  std::int32_t w = 0, h = 0;
  FUZZ_CHECK(frame::GetFrameSizeSeconds(got.Scale, w, h));

  const Exact e = Reference(d);
  FUZZ_CHECK(got.Long1 == Wrap(e.long1) && got.Long2 == Wrap(e.long2));
  FUZZ_CHECK(got.Lat1 == Wrap(e.lat1) && got.Lat2 == Wrap(e.lat2));
  FUZZ_CHECK(frame::i32::Sub(got.Long2, got.Long1) == w && frame::i32::Sub(got.Lat2, got.Lat1) == h);

  // Inside the covered area the frame is one of the grid's.
  constexpr std::int64_t kEast = 180 * 3600, kNorth = 88 * 3600;
  if (e.long1 >= 0 && e.long2 <= kEast && e.lat1 >= 0 && e.lat2 <= kNorth) {
    const std::string code = frame::OldFrameCode(got.Scale, got.Long1, got.Lat1);
    FUZZ_CHECK(frame::ParseOldFrameCode(code) == got);
    FUZZ_CHECK(frame::OldFrameCode(got.Scale, got.Long2 - 1, got.Lat2 - 1) == code);
  }
  return 0;
}
