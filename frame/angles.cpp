#include "frame/angles.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "frame/int32.h"

namespace frame {
namespace {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits appended to a 32-bit value modulo 2^32.
constexpr std::uint32_t AppendDigit(std::uint32_t value, char digit) {
  return value * 10u + static_cast<std::uint32_t>(digit - '0');
}

// Writes v in plain decimal ("-" before a negative value).
char* WriteInt(char* out, std::int32_t v) {
  return std::to_chars(out, out + 11, v).ptr;
}

// One row of the size tables, in seconds; the tenths table is ten times it,
// plus the 1:5000 row that only the tenths table has.
struct SizeRow {
  std::int32_t scale, width, height;
};
constexpr std::array<SizeRow, 7> kSecondsSizes{{
    {1000000, 21600, 14400},
    {500000, 10800, 7200},
    {250000, 5400, 3600},
    {100000, 1800, 1200},
    {50000, 900, 600},
    {25000, 450, 300},
    {10000, 225, 150},
}};
constexpr SizeRow kTenths5000{5000, 1125, 750};

}  // namespace

std::int32_t DmsTextToSeconds(std::string_view text) {
  std::uint32_t groups[3] = {0, 0, 0};
  int group = 0;
  std::size_t i = 0;
  while (i < text.size() && group < 3) {
    if (!IsDigit(text[i])) {
      ++i;
      continue;
    }
    std::uint32_t value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) value = AppendDigit(value, text[i]);
    groups[group++] = value;
  }
  // degrees x 3600 + minutes x 60 + seconds, modulo 2^32.
  const std::uint32_t sum = groups[0] * 3600u + groups[1] * 60u + groups[2];
  return static_cast<std::int32_t>(sum);
}

double DecimalTextToDouble(std::string_view text, std::size_t* used) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t sign_end = i;
  std::size_t int_digits = 0;  // digits before the point, leading zeros skipped
  bool nonzero_seen = false;
  std::size_t frac_leading_zeros = 0;
  while (i < text.size() && IsDigit(text[i])) {
    if (text[i] != '0') nonzero_seen = true;
    if (nonzero_seen) ++int_digits;
    ++i;
  }
  std::size_t mantissa_digits = i - sign_end;
  if (i < text.size() && text[i] == '.') {
    std::size_t j = i + 1;
    bool frac_nonzero = nonzero_seen;
    while (j < text.size() && IsDigit(text[j])) {
      if (!frac_nonzero) {
        if (text[j] == '0') {
          ++frac_leading_zeros;
        } else {
          frac_nonzero = true;
        }
      }
      ++j;
    }
    mantissa_digits += j - i - 1;
    if (mantissa_digits > 0) i = j;  // "." alone, or "+.", is no number
  }
  if (mantissa_digits == 0) {
    if (used != nullptr) *used = 0;
    return 0.0;
  }
  // The exponent counts only with at least one digit; its value saturates,
  // since it only decides between overflow and underflow below.
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool negative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) negative = text[j++] == '-';
    if (j < text.size() && IsDigit(text[j])) {
      for (; j < text.size() && IsDigit(text[j]); ++j) {
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[j] - '0');
      }
      if (negative) exponent = -exponent;
      i = j;
    }
  }
  if (used != nullptr) *used = i;

  // std::from_chars takes no leading "+": skip it, the value is the same.
  const char* first = text.data() + start;
  if (*first == '+') ++first;
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(first, text.data() + i, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Out of range either way: decide by the decimal order of magnitude of
    // the leading digit. The two cases lie hundreds of orders apart.
    const std::int64_t order = int_digits > 0 ? static_cast<std::int64_t>(int_digits) + exponent
                                              : exponent - static_cast<std::int64_t>(frac_leading_zeros);
    if (order > 0) throw FloatError(kFloatOverflow);
    return text[start] == '-' ? -0.0 : 0.0;
  }
  (void)ptr;
  return value;
}

std::int32_t DegreeTextToSeconds(std::string_view text) { return DegreesToSeconds(DecimalTextToDouble(text)); }

// The product degrees x 3600 is taken with a 64-bit significand and then
// truncated toward zero. A double's significand has 53 bits and 3600 is
// 225 x 2^4 with 225 < 2^8, so the exact product needs at most 61 bits: the
// 64-bit-significand product is the exact product, with no rounding at all.
// That exact value is computed here with integer arithmetic on the
// significand, which gives the same result on every platform whatever its
// long double is (on x86-64 the tests compare it with the 80-bit product).
std::int32_t DegreesToSeconds(double degrees) {
  if (!std::isfinite(degrees)) throw FloatError(kInvalidFloatOperation);
  if (degrees == 0.0) return 0;
  int exp2 = 0;
  const double fraction = std::frexp(std::fabs(degrees), &exp2);  // in [0.5, 1)
  // degrees = significand x 2^(exp2 - 53), significand < 2^53, exact.
  const auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  const std::uint64_t times225 = significand * 225u;  // < 2^61
  const int shift = exp2 - 53 + 4;                     // x 16
  // The magnitude of the truncated product. The significand is at least
  // 2^52, so a shift of 0 or more gives at least 2^59: out of range.
  if (shift >= 0) throw FloatError(kInvalidFloatOperation);
  const std::uint64_t magnitude = shift > -64 ? times225 >> (-shift) : 0;
  const bool negative = degrees < 0;
  const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
  if (magnitude > limit) throw FloatError(kInvalidFloatOperation);
  const auto value = static_cast<std::int64_t>(magnitude);
  return static_cast<std::int32_t>(negative ? -value : value);
}

char* WriteSecondsDms(char* out, std::int32_t seconds) {
  const std::int32_t d = seconds / 3600;  // truncating toward zero
  const std::int32_t r = seconds - 3600 * d;
  const std::int32_t m = r / 60;
  const std::int32_t s = r - 60 * m;
  out = WriteInt(out, d);
  *out++ = '/';
  out = WriteInt(out, m);
  *out++ = '/';
  return WriteInt(out, s);
}

char* WriteTenthsDms(char* out, std::int32_t tenths) {
  const std::int32_t d = tenths / 36000;  // truncating toward zero
  const std::int32_t r = tenths - 36000 * d;
  const std::int32_t m = r / 600;
  const std::int32_t r2 = r - 600 * m;
  const std::int32_t s = r2 / 10;
  const std::int32_t t = r2 - 10 * s;
  out = WriteInt(out, d);
  *out++ = '/';
  out = WriteInt(out, m);
  *out++ = '/';
  out = WriteInt(out, s);
  if (t != 0) {
    *out++ = '.';
    out = WriteInt(out, t);
  }
  return out;
}

std::string SecondsToDmsText(std::int32_t seconds) {
  char buffer[kMaxDmsTextLength];
  return std::string(buffer, WriteSecondsDms(buffer, seconds));
}

std::string TenthsToDmsText(std::int32_t tenths) {
  char buffer[kMaxDmsTextLength];
  return std::string(buffer, WriteTenthsDms(buffer, tenths));
}

bool GetFrameSizeSeconds(std::int32_t scale, std::int32_t& width, std::int32_t& height) {
  width = kSecondsSizes[0].width;
  height = kSecondsSizes[0].height;
  for (const SizeRow& row : kSecondsSizes) {
    if (row.scale == scale) {
      width = row.width;
      height = row.height;
      return true;
    }
  }
  return false;
}

bool GetFrameSizeTenths(std::int32_t scale, std::int32_t& width, std::int32_t& height) {
  width = kSecondsSizes[0].width * 10;
  height = kSecondsSizes[0].height * 10;
  if (scale == kTenths5000.scale) {
    width = kTenths5000.width;
    height = kTenths5000.height;
    return true;
  }
  for (const SizeRow& row : kSecondsSizes) {
    if (row.scale == scale) {
      width = row.width * 10;
      height = row.height * 10;
      return true;
    }
  }
  return false;
}

}  // namespace frame
