#include "frame/new_standard.h"

#include <array>
#include <charconv>

#include "frame/code_string.h"
#include "frame/int32.h"

namespace frame {
namespace {

using i32::Add;
using i32::Div;
using i32::Mul;
using i32::Sub;

// One row of the new standard's scale table: the scale letter and the number
// of rows (= columns) into which it divides a 1:1,000,000 frame, with the
// frame size in tenths.
struct ScaleRow {
  std::int32_t scale;
  char letter;
  std::int32_t n;
  std::int32_t width_tenths, height_tenths;
};
constexpr std::array<ScaleRow, 8> kScales{{
    {1000000, 'A', 1, 216000, 144000},
    {500000, 'B', 2, 108000, 72000},
    {250000, 'C', 4, 54000, 36000},
    {100000, 'D', 12, 18000, 12000},
    {50000, 'E', 24, 9000, 6000},
    {25000, 'F', 48, 4500, 3000},
    {10000, 'G', 96, 2250, 1500},
    {5000, 'H', 192, 1125, 750},
}};

const ScaleRow* FindScale(std::int32_t scale) {
  for (const ScaleRow& row : kScales) {
    if (row.scale == scale) return &row;
  }
  return nullptr;
}

// "%3.3d": at least three digits with leading zeros, "-" before a negative
// value ("-003").
char* WriteThreeDigits(char* out, std::int32_t v) {
  std::uint32_t magnitude = static_cast<std::uint32_t>(v);
  if (v < 0) {
    *out++ = '-';
    magnitude = 0u - magnitude;
  }
  if (magnitude < 1000u) {
    out[0] = static_cast<char>('0' + magnitude / 100u);
    out[1] = static_cast<char>('0' + magnitude / 10u % 10u);
    out[2] = static_cast<char>('0' + magnitude % 10u);
    return out + 3;
  }
  return std::to_chars(out, out + 10, magnitude).ptr;
}

// The encoder for a point in `unit` parts of a second (1 or 10). Seconds at
// 1:5000 are taken to tenths, since that frame is 112.5" wide.
char* WriteCode(char* out, std::int32_t scale, std::int32_t longitude, std::int32_t latitude, std::int32_t unit) {
  if (scale > 1000000 || scale < 5000) return out;
  const std::int32_t per_degree = 3600 * unit;
  const std::int32_t q = Div(latitude, 4 * per_degree);
  const std::int32_t zone = Add(Div(longitude, 6 * per_degree), 31);
  const char row_letter = static_cast<char>(static_cast<unsigned char>(static_cast<std::uint32_t>(Add(65, q)) & 0xffu));
  const ScaleRow* row = FindScale(scale);
  if (row == nullptr) return out;
  *out++ = row_letter;
  out = std::to_chars(out, out + 11, zone).ptr;
  if (scale == 1000000) {
    for (char c : std::string_view("A001001")) *out++ = c;
    return out;
  }
  const std::int32_t lat_rem = Sub(latitude, Mul(Mul(q, 4), per_degree));
  const std::int32_t lon_rem = Sub(longitude, Mul(Mul(Sub(zone, 31), 6), per_degree));
  std::int32_t r = 0;
  std::int32_t c = 0;
  if (unit == 1 && scale == 5000) {
    r = Add(Div(Mul(lat_rem, 10), row->height_tenths), 1);
    c = Add(Div(Mul(lon_rem, 10), row->width_tenths), 1);
  } else {
    // In tenths the table's sizes as they stand (1125 at 1:5000); in
    // seconds a tenth of them, exact for every scale but 1:5000.
    const std::int32_t h = unit == 10 ? row->height_tenths : row->height_tenths / 10;
    const std::int32_t w = unit == 10 ? row->width_tenths : row->width_tenths / 10;
    r = Add(Div(lat_rem, h), 1);
    c = Add(Div(lon_rem, w), 1);
  }
  *out++ = row->letter;
  out = WriteThreeDigits(out, Sub(Add(row->n, 1), r));
  return WriteThreeDigits(out, c);
}

constexpr bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

char* WriteNewFrameCode(char* out, std::int32_t scale, std::int32_t longitude, std::int32_t latitude) {
  return WriteCode(out, scale, longitude, latitude, 1);
}

char* WriteNewFrameCodeTenths(char* out, std::int32_t scale, std::int32_t longitude, std::int32_t latitude) {
  return WriteCode(out, scale, longitude, latitude, 10);
}

namespace {

// In zones -9 to 99 no code is longer than 12 bytes.
std::string CodeString(std::int32_t scale, std::int32_t longitude, std::int32_t latitude, std::int32_t unit) {
  const std::int32_t zone = Add(Div(longitude, 6 * 3600 * unit), 31);
  return detail::CodeString<kMaxNewCodeLength>(
      zone >= -9 && zone <= 99, [&](char* out) { return WriteCode(out, scale, longitude, latitude, unit); });
}

}  // namespace

std::string NewFrameCode(std::int32_t scale, std::int32_t longitude, std::int32_t latitude) {
  return CodeString(scale, longitude, latitude, 1);
}

std::string NewFrameCodeTenths(std::int32_t scale, std::int32_t longitude, std::int32_t latitude) {
  return CodeString(scale, longitude, latitude, 10);
}

FrameRange ParseNewFrameCode(std::string_view code) {
  FrameRange range{1, 0, 0, 0, 0};
  if (code.size() < 9) return range;

  // Five token slots: row letter, zone, scale letter, row, column.
  std::int32_t slots[5] = {0, 0, 0, 0, 0};
  int filled = 0;
  for (std::size_t i = 0; i < code.size() && filled < 5;) {
    const char c = code[i];
    if (IsLetter(c)) {
      slots[filled++] = static_cast<unsigned char>(c);
      ++i;
    } else if (IsDigit(c)) {
      // A number token takes at most three digits; a longer run goes on as
      // the next token.
      std::int32_t value = 0;
      for (int k = 0; k < 3 && i < code.size() && IsDigit(code[i]); ++k, ++i) value = value * 10 + (code[i] - '0');
      slots[filled++] = value;
    } else {
      ++i;
    }
  }

  range.Scale = 1000000;
  const ScaleRow* row = &kScales[0];
  for (const ScaleRow& candidate : kScales) {
    if (slots[2] == candidate.letter) row = &candidate;
  }
  range.Scale = row->scale;

  // Tokens are at most 999, so nothing here leaves 32 bits.
  const std::int32_t s0 = (slots[0] - 65) * 14400;
  const std::int32_t w0 = (slots[1] - 31) * 21600;
  const std::int32_t row_number = slots[3];
  const std::int32_t column = slots[4];
  if (row->scale == 1000000) {
    range.Lat1 = s0;
    range.Lat2 = s0 + 14400;
    range.Long1 = w0;
    range.Long2 = w0 + 21600;
  } else if (row->scale == 5000) {
    range.Lat1 = (s0 + (192 - row_number) * 75) * 10;
    range.Lat2 = range.Lat1 + 750;
    range.Long1 = w0 * 10 + (column - 1) * 1125;
    range.Long2 = range.Long1 + 1125;
  } else {
    const std::int32_t h = row->height_tenths / 10;
    const std::int32_t w = row->width_tenths / 10;
    range.Lat1 = s0 + (row->n - row_number) * h;
    range.Lat2 = range.Lat1 + h;
    range.Long1 = w0 + (column - 1) * w;
    range.Long2 = range.Long1 + w;
  }
  return range;
}

}  // namespace frame
