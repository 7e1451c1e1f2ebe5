// The three encoders on fuzzed integers. For any scale and point: no
// undefined behaviour, a scale outside the standard gives the empty text, the
// buffer forms write the same text within their stated room, and
// NewFrameCode(s, x, y) equals NewFrameCodeTenths(s, 10x, 10y) whenever 10x
// and 10y fit. The point, folded into 0 to 180 degrees east and 0 to 88
// degrees north, encodes to a code that decodes to a frame of the same scale
// that holds it (west and south edges in, east and north edges out) and has
// the scale's size; at 1:5000 the new standard's frame is in tenths.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "frame/angles.h"
#include "frame/new_standard.h"
#include "frame/old_standard.h"
#include "fuzz/fuzz_check.h"

namespace {

bool IsNewScale(std::int32_t s) {
  for (const std::int32_t k : fuzz::kScales) {
    if (k == s) return true;
  }
  return false;
}
bool IsOldScale(std::int32_t s) { return s != 5000 && IsNewScale(s); }

std::string Written(char* (*write)(char*, std::int32_t, std::int32_t, std::int32_t), std::size_t room,
                    std::int32_t s, std::int32_t x, std::int32_t y) {
  const auto buffer = std::make_unique<char[]>(room);  // exactly the room: overruns show
  char* end = write(buffer.get(), s, x, y);
  FUZZ_CHECK(end >= buffer.get() && static_cast<std::size_t>(end - buffer.get()) <= room);
  return std::string(buffer.get(), end);
}

// Folds any value into 0..limit (inclusive).
std::int32_t Fold(std::int32_t v, std::int64_t limit) {
  std::int64_t r = std::int64_t{v} % (limit + 1);
  if (r < 0) r += limit + 1;
  return static_cast<std::int32_t>(r);
}

bool Holds(const frame::FrameRange& f, std::int64_t x, std::int64_t y) {
  return f.Long1 <= x && x < f.Long2 && f.Lat1 <= y && y < f.Lat2;
}

void CheckSize(const frame::FrameRange& f, bool tenths) {
  std::int32_t w = 0, h = 0;
  if (tenths) {
    FUZZ_CHECK(frame::GetFrameSizeTenths(f.Scale, w, h));
  } else {
    FUZZ_CHECK(frame::GetFrameSizeSeconds(f.Scale, w, h));
  }
  FUZZ_CHECK(f.Long2 - f.Long1 == w && f.Lat2 - f.Lat1 == h);
}

void CheckAnyPoint(std::int32_t s, std::int32_t x, std::int32_t y) {
  const std::string code = frame::NewFrameCode(s, x, y);
  const std::string tenths = frame::NewFrameCodeTenths(s, x, y);
  const std::string old = frame::OldFrameCode(s, x, y);
  FUZZ_CHECK(code == Written(frame::WriteNewFrameCode, frame::kMaxNewCodeLength, s, x, y));
  FUZZ_CHECK(tenths == Written(frame::WriteNewFrameCodeTenths, frame::kMaxNewCodeLength, s, x, y));
  FUZZ_CHECK(old == Written(frame::WriteOldFrameCode, frame::kMaxOldCodeLength, s, x, y));
  FUZZ_CHECK(code.empty() == !IsNewScale(s) && tenths.empty() == !IsNewScale(s));
  FUZZ_CHECK(old.empty() == !IsOldScale(s));

  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  const std::int64_t x10 = std::int64_t{x} * 10, y10 = std::int64_t{y} * 10;
  if (x10 >= kMin && x10 <= kMax && y10 >= kMin && y10 <= kMax) {
    FUZZ_CHECK(code == frame::NewFrameCodeTenths(s, static_cast<std::int32_t>(x10), static_cast<std::int32_t>(y10)));
  }
}

void CheckCoveredPoint(std::int32_t s, std::int32_t x, std::int32_t y, std::int32_t xt, std::int32_t yt) {
  if (IsNewScale(s)) {
    // Seconds encoder: the frame in seconds, at 1:5000 in tenths.
    const std::string code = frame::NewFrameCode(s, x, y);
    FUZZ_CHECK(code.size() == 10);
    const frame::FrameRange f = frame::ParseNewFrameCode(code);
    FUZZ_CHECK(f.Scale == s);
    if (s == 5000) {
      FUZZ_CHECK(Holds(f, std::int64_t{x} * 10, std::int64_t{y} * 10));
      CheckSize(f, true);
    } else {
      FUZZ_CHECK(Holds(f, x, y));
      CheckSize(f, false);
    }
    // Tenths encoder on a point in tenths.
    const std::string tcode = frame::NewFrameCodeTenths(s, xt, yt);
    FUZZ_CHECK(tcode.size() == 10);
    const frame::FrameRange t = frame::ParseNewFrameCode(tcode);
    FUZZ_CHECK(t.Scale == s);
    if (s == 5000) {
      FUZZ_CHECK(Holds(t, xt, yt));
    } else {
      FUZZ_CHECK(t.Long1 * std::int64_t{10} <= xt && xt < t.Long2 * std::int64_t{10});
      FUZZ_CHECK(t.Lat1 * std::int64_t{10} <= yt && yt < t.Lat2 * std::int64_t{10});
    }
  }
  if (IsOldScale(s)) {
    const std::string code = frame::OldFrameCode(s, x, y);
    const frame::FrameRange f = frame::ParseOldFrameCode(code);
    FUZZ_CHECK(f.Scale == s);
    FUZZ_CHECK(Holds(f, x, y));
    CheckSize(f, false);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes in(data, size);
  // Mostly the eight scales, sometimes any value.
  const std::uint8_t pick = in.Byte();
  const std::int32_t raw_scale = in.I32();
  const std::int32_t s = pick < 224 ? fuzz::kScales[pick % 8] : raw_scale;
  const std::int32_t x = in.I32();
  const std::int32_t y = in.I32();

  CheckAnyPoint(s, x, y);
  CheckCoveredPoint(s, Fold(x, 180 * 3600), Fold(y, 88 * 3600), Fold(x, 180 * 36000), Fold(y, 88 * 36000));
  return 0;
}
