#include "frame/old_standard.h"

#include <charconv>

#include "frame/code_string.h"
#include "frame/int32.h"

namespace frame {
namespace {

using i32::Add;
using i32::Div;
using i32::Mul;
using i32::Rem;
using i32::Sub;

constexpr bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The character with code 65 + v, taken to its low eight bits.
char LetterFrom(std::int32_t v) {
  return static_cast<char>(static_cast<unsigned char>(static_cast<std::uint32_t>(Add(65, v)) & 0xffu));
}

char* WriteInt(char* out, std::int32_t v) { return std::to_chars(out, out + 11, v).ptr; }

// Column (1..m, with 0 read as m) and row counted from the north (from 0) of
// index value v in a grid of m columns; both truncate toward zero.
struct GridCell {
  std::int32_t column;
  std::int32_t row;
};
GridCell Locate(std::int32_t v, std::int32_t m) {
  std::int32_t column = Rem(v, m);
  if (column == 0) column = m;
  return {column, Div(Sub(v, 1), m)};
}

}  // namespace

char* WriteOldFrameCode(char* out, std::int32_t scale, std::int32_t longitude, std::int32_t latitude) {
  switch (scale) {
    case 1000000:
    case 500000:
    case 250000:
    case 100000:
    case 50000:
    case 25000:
    case 10000:
      break;
    default:
      return out;
  }
  *out++ = LetterFrom(Div(latitude, 14400));
  *out++ = '-';
  out = WriteInt(out, Add(Div(longitude, 21600), 31));
  // Distances north and east of the 1:1,000,000 frame's south-west corner.
  const std::int32_t a = Rem(latitude, 14400);
  const std::int32_t b = Rem(longitude, 21600);

  if (scale == 1000000) return out;
  if (scale == 500000) {
    const std::int32_t y = Div(a, 7200);
    const std::int32_t x = Div(b, 10800);
    *out++ = '-';
    *out++ = LetterFrom(Add(x, Mul(2, Sub(1, y))));
    return out;
  }
  if (scale == 250000) {
    const std::int32_t y = Div(a, 3600);
    const std::int32_t x = Div(b, 5400);
    *out++ = '-';
    *out++ = '(';
    out = WriteInt(out, Add(Add(Mul(Sub(3, y), 4), x), 1));
    *out++ = ')';
    return out;
  }
  // The 1:100,000 frame, which the three smallest scales divide.
  const std::int32_t y = Div(a, 1200);
  const std::int32_t x = Div(b, 1800);
  const std::int32_t n = Add(Add(Mul(Sub(11, y), 12), x), 1);
  const std::int32_t a1 = Sub(a, Mul(y, 1200));
  const std::int32_t b1 = Sub(b, Mul(x, 1800));
  *out++ = '-';
  out = WriteInt(out, n);
  if (scale == 100000) return out;
  if (scale == 10000) {
    const std::int32_t y8 = Div(a1, 150);
    const std::int32_t x8 = Div(b1, 225);
    *out++ = '-';
    *out++ = '(';
    out = WriteInt(out, Add(Add(Mul(Sub(7, y8), 8), x8), 1));
    *out++ = ')';
    return out;
  }
  const std::int32_t y2 = Div(a1, 600);
  const std::int32_t x2 = Div(b1, 900);
  *out++ = '-';
  *out++ = LetterFrom(Add(x2, Mul(2, Sub(1, y2))));
  if (scale == 50000) return out;
  // 1:25,000
  const std::int32_t a2 = Sub(a1, Mul(y2, 600));
  const std::int32_t b2 = Sub(b1, Mul(x2, 900));
  const std::int32_t y3 = Div(a2, 300);
  const std::int32_t x3 = Div(b2, 450);
  *out++ = '-';
  return WriteInt(out, Add(Add(Mul(Sub(1, y3), 2), x3), 1));
}

std::string OldFrameCode(std::int32_t scale, std::int32_t longitude, std::int32_t latitude) {
  // In zones -9 to 99 no code is longer than 13 bytes.
  const std::int32_t zone = Add(Div(longitude, 21600), 31);
  return detail::CodeString<kMaxOldCodeLength>(
      zone >= -9 && zone <= 99, [&](char* out) { return WriteOldFrameCode(out, scale, longitude, latitude); });
}

namespace {

// A run of one to three digits at code[p], which must end there: its value,
// with p moved past it; -1 (p anywhere) for none or a longer run.
std::int32_t ShortNumber(std::string_view code, std::size_t& p) {
  const std::size_t n = code.size();
  if (p >= n || !IsDigit(code[p])) return -1;
  std::int32_t value = code[p++] - '0';
  if (p < n && IsDigit(code[p])) value = value * 10 + (code[p++] - '0');
  if (p < n && IsDigit(code[p])) value = value * 10 + (code[p++] - '0');
  if (p < n && IsDigit(code[p])) return -1;
  return value;
}

// The tokens and scale of a code in the encoder's own form, read straight
// down its shape: "J-50", "J-50-A", "J-50-(3)", "J-50-5", "J-50-5-B",
// "J-50-5-B-2", "J-50-5-(12)", with numbers of one to three digits and
// letters of either case. For these texts the token rules give exactly this;
// false for every other text, which then goes through the token reader.
bool ReadEncoderForm(std::string_view code, std::int32_t& scale, std::int32_t (&t)[5]) {
  const std::size_t n = code.size();
  if (n < 3 || !IsLetter(code[0]) || code[1] != '-') return false;
  t[0] = static_cast<unsigned char>(code[0]);
  std::size_t p = 2;
  if ((t[1] = ShortNumber(code, p)) < 0) return false;
  scale = 1000000;
  if (p == n) return true;
  if (code[p] != '-' || ++p == n) return false;
  const char c2 = code[p];
  if (IsLetter(c2)) {
    t[2] = static_cast<unsigned char>(c2);
    scale = 500000;
    return ++p == n;
  }
  if (c2 == '(') {
    ++p;
    if ((t[2] = ShortNumber(code, p)) < 0 || p == n || code[p] != ')') return false;
    scale = 250000;
    return ++p == n;
  }
  if ((t[2] = ShortNumber(code, p)) < 0) return false;
  scale = 100000;
  if (p == n) return true;
  if (code[p] != '-' || ++p == n) return false;
  const char c3 = code[p];
  if (c3 == '(') {
    ++p;
    if ((t[3] = ShortNumber(code, p)) < 0 || p == n || code[p] != ')') return false;
    scale = 10000;
    return ++p == n;
  }
  if (!IsLetter(c3)) return false;
  t[3] = static_cast<unsigned char>(c3);
  scale = 50000;
  if (++p == n) return true;
  if (code[p] != '-') return false;
  ++p;
  if ((t[4] = ShortNumber(code, p)) < 0) return false;
  scale = 25000;
  return p == n;
}

// The token rules for any text: the scale of the last token that sets one,
// and tokens T0..T4 by the number of "-" before them.
void ReadTokens(std::string_view code, std::int32_t& scale, std::int32_t (&t)[5]) {
  scale = 1000000;
  for (std::int32_t& token : t) token = 0;
  std::size_t index = 0;  // the number of "-" seen so far
  for (std::size_t p = 0; p < code.size();) {
    const char c = code[p];
    if (c == '-') {
      ++index;
      ++p;
    } else if (c == '(') {
      if (index == 2) scale = 250000;
      ++p;
    } else if (IsDigit(c)) {
      // One token for the whole run; only its first ten digits count, and a
      // value beyond 32 bits wraps modulo 2^32.
      std::uint64_t value = 0;
      for (int k = 0; p < code.size() && IsDigit(code[p]); ++p, ++k) {
        if (k < 10) value = value * 10u + static_cast<std::uint64_t>(code[p] - '0');
      }
      if (index <= 4) {
        t[index] = i32::Wrap(static_cast<std::int64_t>(value));
        if (index == 1) scale = 1000000;
        if (index == 2 && scale != 250000) scale = 100000;
        if (index == 3) scale = 10000;
        if (index == 4) scale = 25000;
      }
    } else if (IsLetter(c)) {
      if (index <= 4) {
        t[index] = static_cast<unsigned char>(c);
        if (index == 0) scale = 1000000;
        if (index == 2) scale = 500000;
        if (index == 3) scale = 50000;
      }
      ++p;
    } else {
      ++p;
    }
  }
}

}  // namespace

FrameRange ParseOldFrameCode(std::string_view code) {
  FrameRange range{1, 0, 0, 0, 0};
  if (code.empty()) return range;

  std::int32_t scale = 1000000;
  std::int32_t t[5] = {0, 0, 0, 0, 0};
  if (!ReadEncoderForm(code, scale, t)) ReadTokens(code, scale, t);

  range.Scale = scale;
  const std::int32_t s = Mul(Sub(t[0], 65), 14400);
  const std::int32_t w = Mul(Sub(t[1], 31), 21600);
  // Lat1 and Long1 of a frame at (column, row from the north) of a grid whose
  // frames are width x height, inside a frame whose south-west corner is
  // (west, south) and which has `rows` rows.
  const auto place = [&range](std::int32_t west, std::int32_t south, GridCell cell, std::int32_t rows,
                              std::int32_t width, std::int32_t height) {
    range.Lat1 = Add(south, Mul(Sub(Sub(rows, 1), cell.row), height));
    range.Long1 = Add(west, Mul(Sub(cell.column, 1), width));
    range.Lat2 = Add(range.Lat1, height);
    range.Long2 = Add(range.Long1, width);
  };
  switch (scale) {
    case 1000000:
      place(w, s, GridCell{1, 0}, 1, 21600, 14400);
      break;
    case 500000:
      place(w, s, Locate(Sub(t[2], 64), 2), 2, 10800, 7200);
      break;
    case 250000:
      place(w, s, Locate(t[2], 4), 4, 5400, 3600);
      break;
    default: {
      // The 1:100,000 frame first.
      place(w, s, Locate(t[2], 12), 12, 1800, 1200);
      if (scale == 100000) break;
      const std::int32_t w1 = range.Long1;
      const std::int32_t s1 = range.Lat1;
      if (scale == 10000) {
        place(w1, s1, Locate(t[3], 8), 8, 225, 150);
        break;
      }
      place(w1, s1, Locate(Sub(t[3], 64), 2), 2, 900, 600);
      if (scale == 50000) break;
      place(range.Long1, range.Lat1, Locate(t[4], 2), 2, 450, 300);
      break;
    }
  }
  return range;
}

}  // namespace frame
