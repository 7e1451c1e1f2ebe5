/*
 * Turns the texts of the input fields into integers, passes them to the coder, decoder or grid of
 * the chosen standard, and returns the result as texts or a grid. The functions share no state;
 * the scale reader accepts any text, while the angle readers may throw.
 */
#include "calculator/pages.h"

#include <string>

#include "frame/angles.h"
#include "frame/new_standard.h"
#include "frame/old_standard.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::int32_t ReadAngle(std::string_view text, bool degrees) {
  return degrees ? frame::DegreeTextToSeconds(text) : frame::DmsTextToSeconds(text);
}

}  // namespace

std::int32_t ReadScaleText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // Unsigned arithmetic: the value wraps modulo 2^32, as documented.
  std::uint32_t value = 0;
  // The "$" is looked for before a sign, so "-$10" takes the decimal path, stops at "$" and gives
  // 0.
  if (i < text.size() && text[i] == '$') {
    for (++i; i < text.size(); ++i) {
      const int h = HexValue(text[i]);
      if (h < 0) break;
      value = value << 4 | static_cast<std::uint32_t>(h);
    }
    return static_cast<std::int32_t>(value);
  }
  bool negative = false;
  // Either sign is stepped over, but only "-" sets the flag.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
  }
  // Negated while unsigned, so that "-2147483648" does not overflow: 2147483648 stays itself
  // modulo 2^32 and converts to the lowest 32-bit value.
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

std::string ComputeFrameCode(std::string_view scale, std::string_view longitude,
                             std::string_view latitude, bool degrees, frame::Standard standard) {
  // Separate statements fix the order of conversion, which the arguments of one call would not; if
  // both angles are bad, the longitude's error is the one thrown.
  const std::int32_t s = ReadScaleText(scale);
  const std::int32_t x = ReadAngle(longitude, degrees);
  const std::int32_t y = ReadAngle(latitude, degrees);
  return standard == frame::Standard::New ? frame::NewFrameCode(s, x, y) : frame::OldFrameCode(s, x, y);
}

RangeTexts ComputeFrameRange(std::string_view code, frame::Standard standard) {
  std::string upper(code);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const frame::FrameRange r =
      standard == frame::Standard::New ? frame::ParseNewFrameCode(upper) : frame::ParseOldFrameCode(upper);
  // At 5000 the edges are whole tenths of a second, since an edge such as 111/1/52.5 is no whole
  // number of seconds: it comes as 3997125.
  auto edge = r.Scale == 5000 ? frame::TenthsToDmsText : frame::SecondsToDmsText;
  return {std::to_string(r.Scale), edge(r.Long1), edge(r.Long2), edge(r.Lat1), edge(r.Lat2)};
}

frame::FrameGrid ComputeFrameGrid(std::string_view scale, std::string_view long1,
                                  std::string_view long2, std::string_view lat1,
                                  std::string_view lat2, bool degrees, frame::Standard standard) {
  const std::int32_t s = ReadScaleText(scale);
  const std::int32_t x1 = ReadAngle(long1, degrees);
  const std::int32_t x2 = ReadAngle(long2, degrees);
  const std::int32_t y1 = ReadAngle(lat1, degrees);
  const std::int32_t y2 = ReadAngle(lat2, degrees);
  return frame::FrameGrid(s, x1, x2, y1, y2, standard);
}
