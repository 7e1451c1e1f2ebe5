#include "frame/angles.h"

#include <array>
#include <bit>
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

namespace {

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr bool IsDigitAt(const char* p) { return static_cast<unsigned char>(*p - '0') < 10u; }

// The common short number ("119.4532"): at most 19 digits in all, so that
// they fit a 64-bit integer exactly, a value below 2^53 and a decimal
// exponent within 10^22 — then one multiplication or division of two exact
// doubles rounds correctly. Returns false, having set nothing, for every
// other text, which the general reader below takes. Both agree on the value
// and on the length wherever this one answers.
bool ReadShortDecimal(std::string_view text, double& value, std::size_t& length) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  const bool negative = p < end && *p == '-';
  if (p < end && (*p == '+' || *p == '-')) ++p;
  std::uint64_t mantissa = 0;  // wraps past 19 digits, but is then not used
  const char* const int_begin = p;
  for (; p < end && IsDigitAt(p); ++p) mantissa = mantissa * 10u + static_cast<std::uint64_t>(*p - '0');
  std::size_t digits = static_cast<std::size_t>(p - int_begin);
  std::size_t fraction_digits = 0;
  if (p < end && *p == '.') {
    const char* q = p + 1;
    for (; q < end && IsDigitAt(q); ++q) mantissa = mantissa * 10u + static_cast<std::uint64_t>(*q - '0');
    fraction_digits = static_cast<std::size_t>(q - (p + 1));
    digits += fraction_digits;
    if (digits > 0) p = q;  // "." alone is no number
  }
  if (digits == 0 || digits > 19 || mantissa >= (std::uint64_t{1} << 53)) return false;
  std::int64_t e10 = -static_cast<std::int64_t>(fraction_digits);
  if (p < end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    bool exponent_negative = false;
    if (q < end && (*q == '+' || *q == '-')) exponent_negative = *q++ == '-';
    if (q < end && IsDigitAt(q)) {
      std::int64_t exponent = 0;
      for (; q < end && IsDigitAt(q); ++q) {
        if (exponent < 1000) exponent = exponent * 10 + (*q - '0');
      }
      e10 += exponent_negative ? -exponent : exponent;
      p = q;
    }
  }
  if (e10 < -22 || e10 > 22) return false;
  const auto m = static_cast<double>(mantissa);
  const double magnitude = e10 < 0 ? m / kPowersOfTen[-e10] : m * kPowersOfTen[e10];
  value = negative ? -magnitude : magnitude;
  length = static_cast<std::size_t>(p - text.data());
  return true;
}

}  // namespace

double DecimalTextToDouble(std::string_view text, std::size_t* used) {
  {
    double value = 0.0;
    std::size_t length = 0;
    if (ReadShortDecimal(text, value, length)) {
      if (used != nullptr) *used = length;
      return value;
    }
  }
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  const std::size_t start = i;
  const bool negative = i < n && text[i] == '-';
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;

  // The mantissa's digits, gathered for the fast path below while there are
  // at most 19 significant ones.
  std::uint64_t mantissa = 0;
  int significant = 0;          // significant digits gathered (leading zeros skipped)
  bool exact = true;            // every significant digit is in `mantissa`
  std::int64_t point_shift = 0; // decimal exponent that the point adds
  std::int64_t order = 0;       // decimal position of the leading digit, for overflow
  bool seen_nonzero = false;
  std::size_t digits = 0;
  const auto take = [&](char c, bool after_point) {
    ++digits;
    if (c != '0') seen_nonzero = true;
    if (!seen_nonzero) {
      if (after_point) {
        --order;
        --point_shift;
      }
      return;
    }
    if (!after_point) ++order;
    if (significant < 19) {
      mantissa = mantissa * 10u + static_cast<std::uint64_t>(c - '0');
      ++significant;
      if (after_point) --point_shift;
    } else {
      if (c != '0') exact = false;
      if (!after_point) ++point_shift;
    }
  };
  for (; i < n && IsDigit(text[i]); ++i) take(text[i], false);
  if (i < n && text[i] == '.') {
    std::size_t j = i + 1;
    for (; j < n && IsDigit(text[j]); ++j) take(text[j], true);
    if (digits > 0) i = j;  // "." alone, or "+.", is no number
  }
  if (digits == 0) {
    if (used != nullptr) *used = 0;
    return 0.0;
  }
  // The exponent counts only with at least one digit. Its value saturates: a
  // billion is far beyond any double either way.
  std::int64_t exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool exponent_negative = false;
    if (j < n && (text[j] == '+' || text[j] == '-')) exponent_negative = text[j++] == '-';
    if (j < n && IsDigit(text[j])) {
      for (; j < n && IsDigit(text[j]); ++j) {
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[j] - '0');
      }
      if (exponent_negative) exponent = -exponent;
      i = j;
    }
  }
  if (used != nullptr) *used = i;
  if (!seen_nonzero) return negative ? -0.0 : 0.0;

  // Fast path: a mantissa below 2^53 and a power of ten up to 10^22 are both
  // exact doubles, so one multiplication or division rounds correctly.
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const std::int64_t e10 = point_shift + exponent;
  if (exact && mantissa < (std::uint64_t{1} << 53) && e10 >= -22 && e10 <= 22) {
    const auto m = static_cast<double>(mantissa);
    const double value = e10 < 0 ? m / kPowers[-e10] : m * kPowers[e10];
    return negative ? -value : value;
  }

  // std::from_chars takes no leading "+"; without it the value is the same.
  const char* first = text.data() + start;
  if (*first == '+') ++first;
  double value = 0.0;
  const auto result = std::from_chars(first, text.data() + i, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Beyond the range either way: the leading digit's decimal position tells
    // overflow from underflow, as they lie hundreds of orders apart.
    if (order + exponent > 0) throw FloatError(kFloatOverflow);
    return negative ? -0.0 : 0.0;
  }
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
  static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<double>::digits == 53);
  const auto bits = std::bit_cast<std::uint64_t>(degrees);
  const bool negative = (bits >> 63) != 0;
  const auto biased = static_cast<int>((bits >> 52) & 0x7ffu);
  std::uint64_t significand = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0x7ff) throw FloatError(kInvalidFloatOperation);  // NaN, infinities
  // |degrees| = significand x 2^(exp2), significand < 2^53, exactly.
  int exp2 = 0;
  if (biased == 0) {
    exp2 = -1074;  // zero and subnormals
  } else {
    significand |= std::uint64_t{1} << 52;
    exp2 = biased - 1075;
  }
  // x 3600 = x 225 x 2^4; the significand times 225 stays below 2^61.
  const std::uint64_t times225 = significand * 225u;
  const int shift = exp2 + 4;
  std::uint64_t magnitude = 0;
  if (shift >= 0) {
    // Only a zero significand stays small here; anything else is at least
    // 2^52 x 225 seconds, far out of range.
    if (times225 != 0) throw FloatError(kInvalidFloatOperation);
  } else if (shift > -64) {
    magnitude = times225 >> (-shift);  // truncation toward zero of the magnitude
  }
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
