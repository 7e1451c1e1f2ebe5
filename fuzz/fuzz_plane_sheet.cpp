// The plane sheet toolkit's readers: the metre rule and the strict number
// readers. The first byte chooses the shape, the scale and the reader; the
// rest is the text. Properties: a read number is the number the toolkit
// writes for the sheet it names, which is a sheet of the grid; a read
// coordinate lies in the domain and its own metres text reads back to it.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "frame/plane_sheet.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const frame::PlaneShape shape = (choice & 1) != 0 ? frame::PlaneShape::Rectangle : frame::PlaneShape::Square;
  const std::int32_t scale = frame::PlaneScales()[(choice >> 1) & 3];
  // An origin off the whole 10 m now and then, so that numbers get more decimals.
  const frame::PlaneDivision division{shape, (choice & 0x40) != 0 ? 123'456 : 0, (choice & 0x40) != 0 ? -5 : 0};
  std::string why;
  switch ((choice >> 3) & 3) {
    case 0: {
      std::int64_t mm = 0;
      if (frame::TextToMillimetres(text, mm, &why)) {
        FUZZ_CHECK(mm >= -frame::kPlaneLimit && mm <= frame::kPlaneLimit);
        const std::uint64_t magnitude = mm < 0 ? 0 - static_cast<std::uint64_t>(mm) : static_cast<std::uint64_t>(mm);
        char metres[48];
        std::snprintf(metres, sizeof metres, "%s%" PRIu64 ".%03" PRIu64, mm < 0 ? "-" : "", magnitude / 1000,
                      magnitude % 1000);
        std::int64_t again = 0;
        FUZZ_CHECK(frame::TextToMillimetres(metres, again));
        FUZZ_CHECK(again == mm);
      } else {
        FUZZ_CHECK(!why.empty());
      }
      // The same bytes as a double: read as its exact decimal expansion.
      if (text.size() >= sizeof(double)) {
        double value = 0;
        std::memcpy(&value, text.data(), sizeof value);
        std::int64_t from_double = 0;
        if (frame::MetresToMillimetres(value, from_double)) {
          static char exact[1200];
          std::snprintf(exact, sizeof exact, "%.1080f", value);
          std::int64_t from_text = 0;
          FUZZ_CHECK(frame::TextToMillimetres(exact, from_text));
          FUZZ_CHECK(from_text == from_double);
        }
      }
      break;
    }
    case 1: {
      const std::optional<frame::PlaneSheet> sheet = frame::ParsePlaneSheet(division, scale, text, &why);
      if (sheet) {
        FUZZ_CHECK(frame::IsPlaneSheet(division, *sheet));
        FUZZ_CHECK(frame::PlaneSheetNumber(division, *sheet) == text);
        FUZZ_CHECK(frame::PlaneSheetAt(division, scale, sheet->x, sheet->y) == sheet ||
                   sheet->x < -frame::kPlaneLimit || sheet->y < -frame::kPlaneLimit);
      } else {
        FUZZ_CHECK(!why.empty());
      }
      break;
    }
    case 2: {
      const frame::PlaneDivision square{frame::PlaneShape::Square, division.origin_x, division.origin_y};
      const std::optional<frame::PlaneSheet> sheet = frame::ParsePlaneBasic(square, text, &why);
      if (sheet) {
        FUZZ_CHECK(frame::IsPlaneSheet(square, *sheet));
        FUZZ_CHECK(frame::PlaneBasicNumber(square, *sheet) == text);
      } else {
        FUZZ_CHECK(!why.empty());
      }
      break;
    }
    default: {
      // Running and row-column numbers of a small area.
      const frame::PlaneSheetGrid area(division, scale, 0, 30'000'000, 0, 20'000'000);
      const std::optional<frame::PlaneSheet> running = area.ParseRunning(text, "XX", &why);
      if (running) FUZZ_CHECK(area.RunningNumber(*running, "XX") == text);
      const std::optional<frame::PlaneSheet> cell = area.ParseRowColumn(text, &why);
      if (cell) FUZZ_CHECK(area.RowColumnNumber(*cell) == text);
      break;
    }
  }
  return 0;
}
