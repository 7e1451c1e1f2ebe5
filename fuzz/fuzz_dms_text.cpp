// DmsTextToSeconds on any bytes: it never throws and gives the value of its
// first three digit groups, degrees x 3600 + minutes x 60 + seconds, every
// step wrapping modulo 2^32. The first four bytes also go through the two
// formatters, whose texts must read back to the same seconds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "frame/angles.h"
#include "fuzz/fuzz_check.h"

namespace {

// The value the text spells, computed in unsigned arithmetic (wrap-around is
// defined there) and brought back to the signed pattern.
std::int32_t ReferenceSeconds(std::string_view text) {
  std::uint32_t group[3] = {0, 0, 0};
  int groups = 0;
  bool inside = false;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (!fuzz::IsDigit(c)) {
      inside = false;
      continue;
    }
    if (!inside) {
      inside = true;
      ++groups;
    }
    if (groups <= 3) group[groups - 1] = group[groups - 1] * 10u + (c - '0');
  }
  return static_cast<std::int32_t>(group[0] * 3600u + group[1] * 60u + group[2]);
}

std::string Join(std::int32_t d, std::int32_t m, std::int32_t s) {
  return std::to_string(d) + "/" + std::to_string(m) + "/" + std::to_string(s);
}

void CheckFormatters(std::int32_t x) {
  // Seconds: d/m/s with truncating division, each part with its own sign.
  const std::int32_t d = x / 3600;
  const std::int32_t r = x - 3600 * d;
  const std::string seconds_text = Join(d, r / 60, r - 60 * (r / 60));
  FUZZ_CHECK(frame::SecondsToDmsText(x) == seconds_text);

  // Tenths: the same, and a tenths digit only when it is not 0.
  const std::int32_t td = x / 36000;
  const std::int32_t tr = x - 36000 * td;
  const std::int32_t tm = tr / 600;
  const std::int32_t tr2 = tr - 600 * tm;
  const std::int32_t ts = tr2 / 10;
  const std::int32_t tt = tr2 - 10 * ts;
  std::string tenths_text = Join(td, tm, ts);
  if (tt != 0) tenths_text += "." + std::to_string(tt);
  FUZZ_CHECK(frame::TenthsToDmsText(x) == tenths_text);

  // The buffer forms write the same texts into exactly the room they claim.
  const auto room = std::make_unique<char[]>(frame::kMaxDmsTextLength);
  char* end = frame::WriteSecondsDms(room.get(), x);
  FUZZ_CHECK(std::string_view(room.get(), static_cast<std::size_t>(end - room.get())) == seconds_text);
  end = frame::WriteTenthsDms(room.get(), x);
  FUZZ_CHECK(std::string_view(room.get(), static_cast<std::size_t>(end - room.get())) == tenths_text);

  // A non-negative angle's text reads back to it; a tenths text to its whole
  // seconds (the tenths digit is a fourth group, which is ignored).
  if (x >= 0) {
    FUZZ_CHECK(frame::DmsTextToSeconds(seconds_text) == x);
    FUZZ_CHECK(frame::DmsTextToSeconds(tenths_text) == x / 10);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  std::int32_t got = 0;
  try {
    got = frame::DmsTextToSeconds(text);
  } catch (...) {
    FUZZ_FAIL("DmsTextToSeconds threw");
  }
  FUZZ_CHECK(got == ReferenceSeconds(text));

  fuzz::Bytes bytes(data, size);
  CheckFormatters(bytes.I32());
  return 0;
}
