// The plane sheet toolkit (see plane_sheet.h).
#include "frame/plane_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace frame {

namespace {

// Coarsest first, and every per-scale table below uses the same order, so ScaleIndex, these
// entries and the size tables must change together. ParsePlaneBasic also relies on it when it
// steps to the next finer scale with level + 1.
constexpr std::int32_t kScales[] = {5000, 2000, 1000, 500};
constexpr std::int64_t kMillimetresPerKilometre = 1'000'000;

// Sheet sizes in mm, by scale index, height (x) then width (y).
constexpr std::int64_t kSquareSize[] = {2'000'000, 1'000'000, 500'000, 250'000};
// Rectangles do not nest from 1:5000 to 1:2000: a height of 2'000'000 holds two and a half sheets
// of 800'000. From 1:2000 down each size is half the one before, as for squares.
constexpr std::int64_t kRectangleHeight[] = {2'000'000, 800'000, 400'000, 200'000};
constexpr std::int64_t kRectangleWidth[] = {2'500'000, 1'000'000, 500'000, 250'000};
// The fewest decimals of a kilometre in a number, by scale index.
constexpr int kMinimumDecimals[] = {0, 1, 1, 2};
// The index is the exponent, so kPowersOfTen[6 - d] is the number of millimetres in one unit of
// the d-th decimal of a kilometre: d = 2 gives 10'000 mm, or 0.01 km.
constexpr std::int64_t kPowersOfTen[] = {1, 10, 100, 1000, 10'000, 100'000, 1'000'000};

// The result indexes the tables above, so -1 has to be ruled out before it reaches Sizes,
// AxisDecimals or kSquareSize.
int ScaleIndex(std::int32_t scale) {
  switch (scale) {
    case 5000: return 0;
    case 2000: return 1;
    case 1000: return 2;
    case 500: return 3;
    default: return -1;
  }
}

// Floor division and the matching remainder (0 <= r < b) for b > 0.
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  // C++ division truncates toward zero, which would put points just below the origin in the sheet
  // above it. FloorDiv(-1, 1000) is -1, where -1 / 1000 is 0, and the matching FloorMod(-1, 1000)
  // is 999.
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
constexpr std::int64_t FloorMod(std::int64_t a, std::int64_t b) {
  const std::int64_t r = a % b;
  return r < 0 ? r + b : r;
}

bool InDomain(std::int64_t v) { return v >= -kPlaneLimit && v <= kPlaneLimit; }

// A sheet is the division's when it holds a point of the domain: its south
// or west edge may lie up to a sheet below the domain's.
constexpr std::int64_t kLargestSheet = 2'500'000;
// Sheets are half-open, owning their south and west edges only. An edge exactly `size` below the
// domain is therefore refused, because that sheet ends where the domain begins, while an edge at
// kPlaneLimit itself still holds that one line of points.
bool EdgeInDomain(std::int64_t edge, std::int64_t size) { return edge <= kPlaneLimit && edge > -kPlaneLimit - size; }

// floor((t + 1) / 10) for t in tenths of a millimetre: the rule's last step
// (a value within a tenth of a millimetre below a whole one is that one).
std::int64_t TenthsToMillimetres(std::int64_t tenths) { return FloorDiv(tenths + 1, 10); }

// The decimals of a kilometre an axis of the division writes at a scale:
// the scale's fewest, more when the origin or the size needs them.
int AxisDecimals(int index, std::int64_t origin, std::int64_t size) {
  // Every edge is the origin plus a multiple of the size, so decimals that write both of these
  // exactly write all edges exactly. A width of 2'500'000 with origin 0 starts at 0 decimals,
  // leaves 500'000 over a whole kilometre and ends at 1. An origin with odd millimetres forces all
  // six.
  int d = kMinimumDecimals[index];
  while (d < 6 && (FloorMod(origin, kPowersOfTen[6 - d]) != 0 || size % kPowersOfTen[6 - d] != 0)) ++d;
  return d;
}

// Neither argument is checked here: the index must be 0 to 3, and a shape other than Square takes
// the rectangle sizes.
void Sizes(PlaneShape shape, int index, std::int64_t& height, std::int64_t& width) {
  if (shape == PlaneShape::Square) {
    height = width = kSquareSize[index];
  } else {
    height = kRectangleHeight[index];
    width = kRectangleWidth[index];
  }
}

// "00" to "99", for writing two digits at a time.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    t[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// The pair must be below 100. Exactly two bytes are written, with no terminator.
void WritePair(char* out, std::uint32_t pair) { std::memcpy(out, &kDigitPairs[2 * pair], 2); }

// Writes mm as kilometres with `decimals` decimals (the value is exact at
// them for every sheet of the division).
char* WriteKilometres(char* out, std::int64_t mm, int decimals) {
  // The sign is written apart from the digits so that values between -1 km and 0 keep it: -250'000
  // with two decimals becomes "-0.25".
  if (mm < 0) *out++ = '-';
  // Negating in unsigned arithmetic is defined even for the smallest int64 value, where -mm would
  // overflow.
  const std::uint64_t value = mm < 0 ? 0 - static_cast<std::uint64_t>(mm) : static_cast<std::uint64_t>(mm);
  // At most 7 digits of whole kilometres in the domain (10^6 km); a few more
  // for any other value.
  std::uint64_t whole = value / 1'000'000u;
  char digits[24];
  char* end = digits + sizeof digits;
  char* at = end;
  // Digits are filled from the right, two per division. 39512 writes "12", then "95", and leaves 3
  // for the single-digit branch below. A value of 0 skips the loop and still gives "0".
  while (whole >= 100) {
    at -= 2;
    WritePair(at, static_cast<std::uint32_t>(whole % 100u));
    whole /= 100u;
  }
  if (whole >= 10) {
    at -= 2;
    WritePair(at, static_cast<std::uint32_t>(whole));
  } else {
    *--at = static_cast<char>('0' + whole);
  }
  const auto length = static_cast<std::size_t>(end - at);
  std::memcpy(out, at, length);
  out += length;
  if (decimals > 0) {
    // All six decimals, of which the first `decimals` stay.
    const auto fraction = static_cast<std::uint32_t>(value % 1'000'000u);
    // Seven bytes are always written, whatever `decimals` is, so the buffer needs room for the
    // point and six digits. Only the pointer is moved back to the wanted length, and later output
    // overwrites the surplus. The digits are cut, not rounded, which is why AxisDecimals has to
    // find enough of them.
    out[0] = '.';
    WritePair(out + 1, fraction / 10'000u);
    WritePair(out + 3, fraction / 100u % 100u);
    WritePair(out + 5, fraction % 100u);
    out += 1 + decimals;
  }
  return out;
}

char* WriteNumber(char* out, std::int64_t x, std::int64_t y, int x_decimals, int y_decimals) {
  // The separator is the same character as a minus sign, so a negative y gives two in a row: x = 2
  // km and y = -3 km is "2--3". ReadCorner takes the first as the separator and the second as the
  // sign.
  out = WriteKilometres(out, x, x_decimals);
  *out++ = '-';
  return WriteKilometres(out, y, y_decimals);
}

std::string Printable(std::string_view text) {
  std::string s;
  for (const char c : text) {
    // Going through unsigned char keeps bytes from 0x80 up positive where char is signed.
    // Otherwise they would give negative indexes into kHex.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f) {
      s.push_back(c);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      s += "\\x";
      s.push_back(kHex[u >> 4]);
      s.push_back(kHex[u & 15]);
    }
  }
  return s;
}

// Returns false every time so that a bool function can report and leave in one statement. Callers
// that return an optional ignore the result and return nullopt themselves. `why` may be null, and
// then the reason is dropped.
bool Fail(std::string* why, std::string reason) {
  if (why != nullptr) *why = std::move(reason);
  return false;
}

// Kilometres as a text for reasons: "2", "2.5", "0.25".
std::string KilometresText(std::int64_t mm) {
  char buffer[kMaxPlaneNumberLength];
  int d = 0;
  while (d < 6 && FloorMod(mm, kPowersOfTen[6 - d]) != 0) ++d;
  // WriteKilometres fills the buffer while the constructor's arguments are evaluated, and its
  // result is the end of the range, so no terminator is needed.
  return std::string(buffer, WriteKilometres(buffer, mm, d));
}

std::string ScaleName(std::int32_t scale) { return "1:" + std::to_string(scale); }

const char* ShapeName(PlaneShape shape) { return shape == PlaneShape::Square ? "square" : "rectangular"; }

// Reads one coordinate of a number at `at`: an optional "-", digits and an
// optional "." with digits; exact to the millimetre (more decimals must be
// zeros). Advances `at` past it.
bool ReadKilometres(std::string_view text, std::size_t& at, std::int64_t& mm, const char* axis, std::string* why) {
  const std::size_t start = at;
  bool negative = false;
  if (at < text.size() && text[at] == '-') {
    negative = true;
    ++at;
  }
  std::int64_t whole = 0;
  std::size_t digits = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    // Seven digits reach 9'999'999 km, so the product with 10^6 below stays far inside 64 bits.
    // Leading zeros count toward the seven. Values that fit the digits but not the domain are
    // caught by the range test at the end.
    if (digits >= 7) return Fail(why, std::string(axis) + " " + Printable(text.substr(start)) + ": beyond the domain (" +
                                          std::to_string(kPlaneLimit / kMillimetresPerKilometre) + " km)");
    whole = whole * 10 + (text[at] - '0');
    ++digits;
    ++at;
  }
  if (digits == 0) {
    if (at == text.size()) return Fail(why, std::string("expected the ") + axis + " kilometres at the end");
    return Fail(why, std::string("expected a digit of the ") + axis + " kilometres at \"" +
                         Printable(text.substr(at, 1)) + "\"");
  }
  std::int64_t fraction = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    std::size_t decimals = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      if (decimals < 6) {
        // The first decimal is worth 100'000 mm, the sixth 1 mm: ".25" adds 2 * 100'000 and 5 *
        // 10'000, which is 250'000. Further zeros pass here and are left for the comparison with
        // the canonical number to refuse.
        fraction += (text[at] - '0') * kPowersOfTen[5 - decimals];
      } else if (text[at] != '0') {
        return Fail(why, std::string(axis) + " " + Printable(text.substr(start, at + 1 - start)) +
                             ": finer than a millimetre");
      }
      ++decimals;
      ++at;
    }
    if (decimals == 0) return Fail(why, std::string("expected a digit after the point of the ") + axis + " kilometres");
  }
  mm = whole * kMillimetresPerKilometre + fraction;
  if (negative) mm = -mm;
  // The lower bound is looser than the domain because a sheet that starts below it may still reach
  // into it. The scale is not known here, so the largest size serves for all, and IsPlaneSheet
  // later applies the limit for the actual size.
  if (mm < -kPlaneLimit - kLargestSheet || mm > kPlaneLimit) {
    return Fail(why, std::string(axis) + " " + Printable(text.substr(start, at - start)) + ": beyond the domain (" +
                         std::to_string(kPlaneLimit / kMillimetresPerKilometre) + " km)");
  }
  return true;
}

// Reads "X-Y" at the start of `number`; `at` is left after Y.
bool ReadCorner(std::string_view number, std::size_t& at, std::int64_t& x, std::int64_t& y, std::string* why) {
  if (number.empty()) return Fail(why, "empty number");
  at = 0;
  if (!ReadKilometres(number, at, x, "x", why)) return false;
  if (at == number.size()) return Fail(why, Printable(number) + ": expected \"-\" and the y kilometres after x");
  // ReadKilometres stops at the first character it cannot use, so after x that character has to be
  // the separator. In "2.5-3" it stops on the "-".
  if (number[at] != '-') {
    return Fail(why, Printable(number) + ": expected \"-\" after x at \"" + Printable(number.substr(at, 1)) + "\"");
  }
  ++at;
  return ReadKilometres(number, at, y, "y", why);
}

// Whether the corner is on the division's grid at the scale; the reason
// names the axis.
bool OnGrid(const PlaneDivision& division, std::int32_t scale, std::int64_t x, std::int64_t y, std::string* why) {
  // The scale must already be known to be one of the four, because the index is used unchecked.
  // Both callers test it first.
  const int index = ScaleIndex(scale);
  std::int64_t height = 0, width = 0;
  Sizes(division.shape, index, height, width);
  const auto edge = [&](const char* axis, std::int64_t v, std::int64_t origin, std::int64_t size, const char* side) {
    return Fail(why, std::string(axis) + " " + KilometresText(v) + " km is not a " + side + " edge of the " +
                         ScaleName(scale) + " " + ShapeName(division.shape) + " sheets (every " +
                         KilometresText(size) + " km from " + KilometresText(origin) + ")");
  };
  // Offsets are taken from the grid origin, not from zero, and a remainder of 0 means the value is
  // an edge. When both axes are off the grid only x is reported.
  if (FloorMod(x - division.origin_x, height) != 0) return edge("x", x, division.origin_x, height, "south");
  if (FloorMod(y - division.origin_y, width) != 0) return edge("y", y, division.origin_y, width, "west");
  return true;
}

bool ValidDivision(const PlaneDivision& division) {
  // An enum object can hold a value that is none of its enumerators, so the shape is tested too.
  // Otherwise Sizes would treat such a value as a rectangle.
  return (division.shape == PlaneShape::Square || division.shape == PlaneShape::Rectangle) &&
         InDomain(division.origin_x) && InDomain(division.origin_y);
}

// Basic numerals: quarter 1 (I, north-west) to 4 (IV, south-east).
constexpr const char* kNumerals[] = {"I", "II", "III", "IV"};

// Bijective base 26: row 0 "A", 25 "Z", 26 "AA".
std::string RowLetters(std::int64_t row) {
  // The decrement before each digit makes the letters run from 1 to 26 with no zero digit. Row 27
  // starts with n = 28: 27 % 26 gives "B", n becomes 1, then 0 gives "A", so the result is "AB".
  std::string s;
  std::int64_t n = row + 1;
  while (n > 0) {
    --n;
    s.insert(s.begin(), static_cast<char>('A' + n % 26));
    n /= 26;
  }
  return s;
}

// Reads a whole number without sign or leading zeros, at most 18 digits.
bool ReadCount(std::string_view text, std::int64_t& n) {
  // Eighteen digits stay below 10^18, which fits in 64 bits, so the loop cannot overflow. Refusing
  // a leading zero refuses "0" as well, so a successful n is at least 1, and callers need to check
  // the upper bound only.
  if (text.empty() || text.size() > 18 || (text[0] == '0')) return false;
  n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return true;
}

}  // namespace

// ---- the coordinate rule ----

bool MetresToMillimetres(double metres, std::int64_t& millimetres) {
  // This coarse bound also refuses NaN and infinities and keeps the casts to int64 below in range.
  // The exact limit is tested on the rounded millimetres by InDomain.
  if (!std::isfinite(metres) || std::fabs(metres) > 1e9 + 1.0) return false;
  // Quick path: the rounded product is within 2^-10 of the exact one
  // (|product| < 2^44), so away from a whole number its floor is the exact
  // product's floor.
  const double rounded = metres * 10000.0;
  auto estimate = static_cast<std::int64_t>(rounded);  // toward zero
  // The cast rounds toward zero, so negative values need one more step down: -12.5 is cast to -12
  // and becomes -13, with a fraction of 0.5.
  if (static_cast<double>(estimate) > rounded) --estimate;  // toward -inf
  const double fraction = rounded - static_cast<double>(estimate);  // exact
  // The margin of 0.01 is wider than the error of 2^-10, so inside it the estimate is exact. For
  // example, 1.23495 m gives 12349.5, the floor 12349, and TenthsToMillimetres makes it (12349 +
  // 1) / 10 = 1235 mm. Values nearer a whole number go on to the integer arithmetic below.
  if (fraction > 0.01 && fraction < 0.99) {
    const std::int64_t quick = TenthsToMillimetres(estimate);
    if (!InDomain(quick)) return false;
    millimetres = quick;
    return true;
  }
  // From here the double is taken apart into its IEEE 754 fields, so that the product with 10000
  // can be formed without rounding. Copying the bytes avoids the aliasing trouble of a pointer
  // cast.
  std::uint64_t bits = 0;
  std::memcpy(&bits, &metres, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int exponent = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int shift = 1074;  // value = mantissa / 2^shift
  // A zero exponent field marks zero and subnormal numbers, which have no implicit leading bit and
  // keep the shift of 1074. For 1.0 the field is 1023, so the mantissa is 2^52 and the shift 52.
  if (exponent != 0) {
    mantissa |= std::uint64_t{1} << 52;
    shift = 1075 - exponent;
  }
  // |metres| < 2^30, so the value has a fraction part unless shift <= 0,
  // which needs |metres| >= 2^52: never here.
  const unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * 10000u;  // < 2^67
  unsigned __int128 whole = 0;
  bool rest = false;
  // Shifting a 128-bit value by 128 or more is undefined, and tiny inputs give shifts up to 1074.
  // The product is below 2^67, so at these shifts the whole part is 0 and only the question
  // whether something is left matters.
  if (shift >= 127) {
    rest = product != 0;
  } else if (shift > 0) {
    whole = product >> shift;
    rest = (product & ((static_cast<unsigned __int128>(1) << shift) - 1)) != 0;
  } else {
    whole = product;
  }
  // floor(10000 * metres), exactly.
  auto tenths = static_cast<std::int64_t>(whole);
  // The shift truncates the magnitude, so a negative value with a remainder goes one lower to be a
  // floor. -0.00001 m is -0.1 tenths: whole is 0, rest is true, tenths is -1, and the last step
  // turns that into 0 mm.
  if (negative) tenths = -tenths - (rest ? 1 : 0);
  const std::int64_t mm = TenthsToMillimetres(tenths);
  if (!InDomain(mm)) return false;
  // The output is assigned only after all checks, so a refused value leaves the caller's variable
  // as it was.
  millimetres = mm;
  return true;
}

// Works on the decimal digits themselves and never forms a double, so "0.0009" is exactly 9 tenths
// and becomes 1 mm. The last step is the one MetresToMillimetres uses.
bool TextToMillimetres(std::string_view text, std::int64_t& millimetres, std::string* why) {
  const std::string shown = Printable(text);
  if (text.empty()) return Fail(why, "empty coordinate");
  std::size_t at = 0;
  bool negative = false;
  if (text[at] == '+' || text[at] == '-') {
    negative = text[at] == '-';
    ++at;
  }
  // The significant digits (leading zeros dropped) and the power of ten of
  // the last one.
  std::string digits;
  std::int64_t power = 0;
  std::size_t integer_digits = 0, fraction_digits = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++integer_digits) {
    if (!digits.empty() || text[at] != '0') digits.push_back(text[at]);
  }
  if (at < text.size() && text[at] == '.') {
    ++at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++fraction_digits) {
      if (!digits.empty() || text[at] != '0') digits.push_back(text[at]);
      // The power drops for every decimal, including leading zeros that are not stored: "0.0025"
      // leaves the digits "25" with power -4.
      --power;
    }
  }
  // Digits may be missing on one side of the point, so "5." and ".5" pass, but a sign or a point
  // alone does not.
  if (integer_digits + fraction_digits == 0) return Fail(why, shown + ": expected a number of metres");
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    bool exponent_negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      exponent_negative = text[at] == '-';
      ++at;
    }
    std::int64_t exponent = 0;
    std::size_t exponent_digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++exponent_digits) {
      // Once the exponent reaches 100'000 further digits are read but not added, so it stays below
      // 1'000'000 and cannot overflow however long the text is.
      if (exponent < 100'000) exponent = exponent * 10 + (text[at] - '0');
    }
    if (exponent_digits == 0) return Fail(why, shown + ": expected the digits of the exponent");
    power += exponent_negative ? -exponent : exponent;
  }
  if (at != text.size()) {
    return Fail(why, shown + ": unexpected \"" + Printable(text.substr(at, 1)) + "\" (expected metres as a decimal "
                                                                                  "number: 39512500, -0.25, 1.5e3)");
  }
  const std::string beyond = shown + ": beyond the domain (+-" + std::to_string(kPlaneLimit / 1000) + " m)";
  // floor(10000 * value) from the digits: the digits shifted by power + 4.
  std::int64_t tenths = 0;
  if (!digits.empty()) {
    const std::int64_t shift = power + 4;
    // For "1.5e3" the digits are "15" and the power is 2, so the shift is 6 and kept is 8. The two
    // digits are followed by six zeros, giving 15'000'000 tenths, or 1'500'000 mm. When kept is
    // zero or negative, every digit counts only toward `rest`.
    const auto kept = static_cast<std::int64_t>(digits.size()) + shift;  // digits before the point
    // The first stored digit is not zero, so more than 15 digits means at least 10^15 tenths,
    // which is past the domain. The test also bounds the loops below, so `whole` cannot overflow.
    if (kept > 15) return Fail(why, beyond);
    bool rest = false;
    std::uint64_t whole = 0;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(digits.size()); ++i) {
      if (i < kept) {
        whole = whole * 10u + static_cast<std::uint64_t>(digits[static_cast<std::size_t>(i)] - '0');
      } else if (digits[static_cast<std::size_t>(i)] != '0') {
        rest = true;
      }
    }
    for (std::int64_t i = static_cast<std::int64_t>(digits.size()); i < kept; ++i) whole *= 10u;
    tenths = static_cast<std::int64_t>(whole);
    // Same floor for negative values as in MetresToMillimetres: anything cut off moves the result
    // one tenth down.
    if (negative) tenths = -tenths - (rest ? 1 : 0);
  }
  const std::int64_t mm = TenthsToMillimetres(tenths);
  if (!InDomain(mm)) return Fail(why, beyond);
  millimetres = mm;
  return true;
}

// ---- the division ----

std::span<const std::int32_t> PlaneScales() { return kScales; }

bool IsPlaneScale(std::int32_t scale) { return ScaleIndex(scale) >= 0; }

bool PlaneSheetSize(PlaneShape shape, std::int32_t scale, std::int64_t& height, std::int64_t& width) {
  const int index = ScaleIndex(scale);
  // On failure height and width are left untouched, so callers must look at the result before
  // using them.
  if (index < 0 || (shape != PlaneShape::Square && shape != PlaneShape::Rectangle)) return false;
  Sizes(shape, index, height, width);
  return true;
}

std::int64_t PlaneSheet::XMax() const {
  std::int64_t height = 0, width = 0;
  // The north edge, which belongs to the next sheet. An unknown scale or shape gives 0, which is
  // also a possible edge, so validity has to be tested with IsPlaneSheet.
  return PlaneSheetSize(shape, scale, height, width) ? x + height : 0;
}

std::int64_t PlaneSheet::YMax() const {
  std::int64_t height = 0, width = 0;
  return PlaneSheetSize(shape, scale, height, width) ? y + width : 0;
}

bool IsPlaneSheet(const PlaneDivision& division, const PlaneSheet& sheet) {
  std::int64_t height = 0, width = 0;
  // The order of the tests matters: OnGrid indexes the size tables without a check, so
  // PlaneSheetSize must have accepted the scale, and the origin and edges must be bounded before
  // they are subtracted.
  return ValidDivision(division) && sheet.shape == division.shape &&
         PlaneSheetSize(sheet.shape, sheet.scale, height, width) && EdgeInDomain(sheet.x, height) &&
         EdgeInDomain(sheet.y, width) && OnGrid(division, sheet.scale, sheet.x, sheet.y, nullptr);
}

std::optional<PlaneSheet> PlaneSheetAt(const PlaneDivision& division, std::int32_t scale, std::int64_t x,
                                       std::int64_t y, std::string* why) {
  const int index = ScaleIndex(scale);
  if (index < 0) {
    Fail(why, ScaleName(scale) + " is not a scale of the plane sheets (5000, 2000, 1000, 500)");
    return std::nullopt;
  }
  if (!ValidDivision(division)) {
    Fail(why, "the grid origin is beyond the domain");
    return std::nullopt;
  }
  if (!InDomain(x) || !InDomain(y)) {
    Fail(why, "the point is beyond the domain (+-" + std::to_string(kPlaneLimit / 1000) + " m)");
    return std::nullopt;
  }
  std::int64_t height = 0, width = 0;
  Sizes(division.shape, index, height, width);
  // Rounds down from the origin on both axes, so a point on an edge belongs to the sheet north or
  // east of it. With origin 0 and a size of 250'000, x = 612'345 gives the edge 500'000 and x = -1
  // gives -250'000.
  return PlaneSheet{division.shape, scale, division.origin_x + FloorDiv(x - division.origin_x, height) * height,
                    division.origin_y + FloorDiv(y - division.origin_y, width) * width};
}

// ---- numbers ----

char* WritePlaneSheetNumber(char* out, const PlaneDivision& division, const PlaneSheet& sheet) {
  // An invalid sheet writes nothing and returns `out` unchanged, so PlaneSheetNumber gets an empty
  // range and returns an empty string. PlaneNumberWriter::Write signals refusal with nullptr
  // instead.
  if (!IsPlaneSheet(division, sheet)) return out;
  const int index = ScaleIndex(sheet.scale);
  std::int64_t height = 0, width = 0;
  Sizes(division.shape, index, height, width);
  // Decimals are chosen per axis, so the two halves can differ: rectangular 1:5000 sheets with
  // origin 0 have whole kilometres in x and one decimal in y, as in "2-2.5".
  return WriteNumber(out, sheet.x, sheet.y, AxisDecimals(index, division.origin_x, height),
                     AxisDecimals(index, division.origin_y, width));
}

std::string PlaneSheetNumber(const PlaneDivision& division, const PlaneSheet& sheet) {
  char buffer[kMaxPlaneNumberLength];
  return std::string(buffer, WritePlaneSheetNumber(buffer, division, sheet));
}

std::string PlaneBasicNumber(const PlaneDivision& division, const PlaneSheet& sheet) {
  if (division.shape != PlaneShape::Square || !IsPlaneSheet(division, sheet)) return {};
  const std::optional<PlaneSheet> top = PlaneSheetAt(division, 5000, sheet.x, sheet.y);
  if (!top) return {};
  std::string number = PlaneSheetNumber(division, *top);
  PlaneSheet at = *top;
  // Walks down from the 1:5000 sheet one quarter at a time. With origin 0, the 1:500 sheet at x =
  // 750'000, y = 250'000 lies in the south-west quarter (III), then the north-west (I), then the
  // north-east (II), which gives "0-0-III-I-II". A 1:5000 sheet stops at once and has no numerals.
  for (const std::int32_t scale : {2000, 1000, 500}) {
    if (ScaleIndex(scale) > ScaleIndex(sheet.scale)) break;
    // The size at this scale is half that of the sheet in `at`, so adding it gives the line
    // between the quarters. This holds for squares only.
    const std::int64_t half = kSquareSize[ScaleIndex(scale)];
    const bool north = sheet.x >= at.x + half;
    const bool east = sheet.y >= at.y + half;
    number += '-';
    number += kNumerals[(north ? 0 : 2) + (east ? 1 : 0)];
    at = PlaneSheet{at.shape, scale, at.x + (north ? half : 0), at.y + (east ? half : 0)};
  }
  return number;
}

PlaneNumberWriter::PlaneNumberWriter(const PlaneDivision& division, std::int32_t scale)
    : division_(division), scale_(scale) {
  const int index = ScaleIndex(scale);
  // Leaves before any size is set. Write tests height_ for 0 and refuses every point in that case.
  if (index < 0 || !ValidDivision(division)) return;
  Sizes(division.shape, index, height_, width_);
  x_decimals_ = AxisDecimals(index, division.origin_x, height_);
  y_decimals_ = AxisDecimals(index, division.origin_y, width_);
  inverse_height_ = 1.0 / static_cast<double>(height_);
  inverse_width_ = 1.0 / static_cast<double>(width_);
  // Enough whole sheets to exceed 2 * kPlaneLimit, the largest distance between a point and an
  // origin that are both in the domain. The biased offset in Edge is therefore always positive.
  bias_x_ = 2 * kPlaneLimit / height_ + 1;
  bias_y_ = 2 * kPlaneLimit / width_ + 1;
}

// The edge at or below `v` of the sheets every `size` from `origin`, without
// a division instruction: the offset from the origin is biased to be
// positive, its quotient estimated in floating point (off by at most one,
// the offsets being below 2^53) and corrected.
std::int64_t PlaneNumberWriter::Edge(std::int64_t v, std::int64_t origin, std::int64_t size, double inverse,
                                    std::int64_t bias) {
  const std::int64_t n = v - origin + bias * size;  // 0 to 4 * 10^12 and a size
  // For a positive n the cast is a floor, but multiplying by a rounded inverse can land on the
  // wrong side of a whole number. For v = -1 and origin 0 the quotient may come out as `bias`;
  // then r is -1 and the step below makes it bias - 1, which is the edge -size.
  auto q = static_cast<std::int64_t>(static_cast<double>(n) * inverse);
  const std::int64_t r = n - q * size;
  if (r < 0) {
    --q;
  } else if (r >= size) {
    ++q;
  }
  return origin + (q - bias) * size;
}

char* PlaneNumberWriter::Write(char* out, std::int64_t x, std::int64_t y) const {
  if (height_ == 0 || !InDomain(x) || !InDomain(y)) return nullptr;
  const std::int64_t south = Edge(x, division_.origin_x, height_, inverse_height_, bias_x_);
  const std::int64_t west = Edge(y, division_.origin_y, width_, inverse_width_, bias_y_);
  // Uses the same decimals and the same writer as WritePlaneSheetNumber, so the text equals the
  // number of the sheet that PlaneSheetAt finds for this point.
  return WriteNumber(out, south, west, x_decimals_, y_decimals_);
}

std::optional<PlaneSheet> ParsePlaneSheet(const PlaneDivision& division, std::int32_t scale,
                                          std::string_view number, std::string* why) {
  if (!IsPlaneScale(scale)) {
    Fail(why, ScaleName(scale) + " is not a scale of the plane sheets (5000, 2000, 1000, 500)");
    return std::nullopt;
  }
  if (!ValidDivision(division)) {
    Fail(why, "the grid origin is beyond the domain");
    return std::nullopt;
  }
  std::size_t at = 0;
  std::int64_t x = 0, y = 0;
  if (!ReadCorner(number, at, x, y, why)) return std::nullopt;
  if (at != number.size()) {
    Fail(why, Printable(number) + ": unexpected \"" + Printable(number.substr(at)) + "\" after the y kilometres");
    return std::nullopt;
  }
  if (!OnGrid(division, scale, x, y, why)) {
    // OnGrid has already filled the reason, so the number is only put in front of it.
    if (why != nullptr) *why = Printable(number) + ": " + *why;
    return std::nullopt;
  }
  const PlaneSheet sheet{division.shape, scale, x, y};
  // Writing the sheet back and comparing gives each sheet one accepted spelling: "2.50", "02" or
  // "-0" for a coordinate is refused. It also applies IsPlaneSheet, because a corner outside the
  // domain for this size gives an empty string, which cannot equal the number read.
  const std::string canonical = PlaneSheetNumber(division, sheet);
  if (canonical != number) {
    Fail(why, Printable(number) + ": write " + ScaleName(scale) + " " + ShapeName(division.shape) +
                  " numbers as " + canonical);
    return std::nullopt;
  }
  return sheet;
}

std::optional<PlaneSheet> ParsePlaneBasic(const PlaneDivision& division, std::string_view number,
                                          std::string* why) {
  if (division.shape != PlaneShape::Square) {
    Fail(why, "basic numbers name square sheets only (a rectangular 1:5000 sheet does not hold four 1:2000 ones)");
    return std::nullopt;
  }
  // The 1:5000 number ends before the first "-" followed by a numeral.
  std::size_t end = number.size();
  // A coordinate never starts with a letter, so the first "-" before "I" or "V" ends the
  // coordinates. In "39-512-II-IV" that is at position 6, leaving "39-512". Without a numeral the
  // whole text is read as a 1:5000 number.
  for (std::size_t i = 1; i + 1 < number.size(); ++i) {
    if (number[i] == '-' && (number[i + 1] == 'I' || number[i + 1] == 'V')) {
      end = i;
      break;
    }
  }
  std::optional<PlaneSheet> sheet = ParsePlaneSheet(division, 5000, number.substr(0, end), why);
  if (!sheet) return std::nullopt;
  std::size_t at = end;
  int level = 0;
  while (at < number.size()) {
    std::size_t stop = at + 1;
    while (stop < number.size() && number[stop] != '-') ++stop;
    // The text between two separators. A "-" at the very end leaves it empty, which matches no
    // numeral and is refused.
    const std::string_view numeral = number.substr(at + 1, stop - at - 1);
    int quarter = -1;
    for (int q = 0; q < 4; ++q) {
      if (numeral == kNumerals[q]) quarter = q;
    }
    if (quarter < 0) {
      Fail(why, Printable(number) + ": \"" + Printable(numeral) +
                    "\" is not a numeral of a quarter (I, II north, III, IV south, west to east)");
      return std::nullopt;
    }
    // Must come before the table lookups below, since level + 1 would otherwise be 4, past the
    // last entry.
    if (level == 3) {
      Fail(why, Printable(number) + ": more than three numerals (1:500 is the last scale)");
      return std::nullopt;
    }
    const std::int32_t scale = kScales[level + 1];
    const std::int64_t half = kSquareSize[level + 1];
    // The inverse of the step in PlaneBasicNumber: quarters 0 and 1 are the northern ones and odd
    // quarters the eastern ones. III keeps the parent's corner, because corners are south-west.
    sheet = PlaneSheet{PlaneShape::Square, scale, sheet->x + (quarter < 2 ? half : 0),
                       sheet->y + (quarter % 2 == 1 ? half : 0)};
    ++level;
    at = stop;
  }
  return sheet;
}

// ---- neighbours, parents ----

std::array<std::optional<PlaneSheet>, 8> PlaneSheetNeighbours(const PlaneDivision& division,
                                                              const PlaneSheet& sheet) {
  std::array<std::optional<PlaneSheet>, 8> around;
  if (!IsPlaneSheet(division, sheet)) return around;
  std::int64_t height = 0, width = 0;
  Sizes(division.shape, ScaleIndex(sheet.scale), height, width);
  // N, NE, E, SE, S, SW, W, NW.
  constexpr int kNorth[] = {1, 1, 0, -1, -1, -1, 0, 1};
  // Read together with kNorth by index: position 1 is (1, 1), north-east. The opposite direction
  // is always four places further round.
  constexpr int kEast[] = {0, 1, 1, 1, 0, -1, -1, -1};
  for (std::size_t i = 0; i < around.size(); ++i) {
    // Moving by whole sheets from a sheet on the grid stays on the grid, so only the domain has to
    // be tested. Directions that leave it stay empty, and the others keep their places.
    const PlaneSheet next{sheet.shape, sheet.scale, sheet.x + kNorth[i] * height, sheet.y + kEast[i] * width};
    if (EdgeInDomain(next.x, height) && EdgeInDomain(next.y, width)) around[i] = next;
  }
  return around;
}

std::optional<PlaneSheet> PlaneSheetParent(const PlaneDivision& division, const PlaneSheet& sheet,
                                           std::int32_t scale) {
  const int index = ScaleIndex(scale);
  if (index < 0 || !IsPlaneSheet(division, sheet) || index >= ScaleIndex(sheet.scale)) return std::nullopt;
  const std::optional<PlaneSheet> parent = PlaneSheetAt(division, scale, sheet.x, sheet.y);
  // Holding the south-west corner is not enough. With origin 0, a rectangular 1:2000 sheet from x
  // = 1'600'000 ends at 2'400'000, but the 1:5000 sheet around its corner ends at 2'000'000, so
  // there is no parent.
  if (!parent || parent->XMax() < sheet.XMax() || parent->YMax() < sheet.YMax()) return std::nullopt;
  return parent;
}

std::size_t PlaneSheetParents(const PlaneDivision& division, const PlaneSheet& sheet,
                              std::array<PlaneSheet, 3>& out) {
  std::size_t n = 0;
  for (const std::int32_t scale : kScales) {
    // Parents come out coarsest first and without gaps. PlaneSheetParent accepts only scales
    // coarser than the sheet's, so there are at most three, and entries from the returned count on
    // are not written.
    if (const std::optional<PlaneSheet> parent = PlaneSheetParent(division, sheet, scale)) out[n++] = *parent;
  }
  return n;
}

// ---- the grid ----

PlaneSheetGrid::PlaneSheetGrid(const PlaneDivision& division, std::int32_t scale, std::int64_t x_min,
                               std::int64_t x_max, std::int64_t y_min, std::int64_t y_max) {
  const int index = ScaleIndex(scale);
  if (index < 0 || !ValidDivision(division)) return;
  if (x_min > x_max) std::swap(x_min, x_max);
  if (y_min > y_max) std::swap(y_min, y_max);
  // Has to be tested before clipping, which would otherwise squeeze an area wholly outside the
  // domain onto its border and give it sheets.
  if (x_max < -kPlaneLimit || x_min > kPlaneLimit || y_max < -kPlaneLimit || y_min > kPlaneLimit) return;
  const auto clip = [](std::int64_t v) { return std::clamp(v, -kPlaneLimit, kPlaneLimit); };
  x_min = clip(x_min);
  x_max = clip(x_max);
  y_min = clip(y_min);
  y_max = clip(y_max);
  division_ = division;
  scale_ = scale;
  Sizes(division.shape, index, height_, width_);
  const auto span = [](std::int64_t low, std::int64_t high, std::int64_t origin, std::int64_t size,
                       std::int64_t& first, std::int64_t& count) {
    first = FloorDiv(low - origin, size);
    // The last index whose sheet starts below `high` (one past an edge at it).
    const std::int64_t last = std::max(first, -FloorDiv(origin - high, size) - 1);
    // The negated floor is a ceiling, so a sheet that only touches the area's upper edge is left
    // out. With size 250'000 and origin 0, 0 to 500'000 gives indexes 0 and 1, and 500'001 adds
    // index 2. The max above keeps one sheet when low and high are the same edge.
    count = last - first + 1;
  };
  span(x_min, x_max, division.origin_x, height_, first_row_, rows_);
  span(y_min, y_max, division.origin_y, width_, first_column_, columns_);
}

PlaneSheetGrid PlaneSheetGrid::Over(const PlaneDivision& division, const PlaneSheet& sheet, std::int32_t scale) {
  if (!IsPlaneSheet(division, sheet)) return {};
  // The sheet's own north and east edges are passed as limits, and the grid does not count sheets
  // that start on them. A square 1:1000 sheet inside the domain therefore gives exactly its four
  // 1:500 sheets.
  return PlaneSheetGrid(division, scale, sheet.XMin(), sheet.XMax(), sheet.YMin(), sheet.YMax());
}

PlaneSheet PlaneSheetGrid::At(std::int64_t n) const {
  // The scale of 0 marks "no such sheet": it is none of the four scales, so IsPlaneSheet refuses
  // the result.
  if (n < 1 || n > Count()) return PlaneSheet{division_.shape, 0, 0, 0};
  const std::int64_t i = n - 1;
  // Rows are stored from the south up but numbered from the north down, hence the reversal. With
  // two rows of three columns, n = 4 gives i = 3, which is the southern row and the first column.
  const std::int64_t row = first_row_ + rows_ - 1 - i / columns_;
  const std::int64_t column = first_column_ + i % columns_;
  return PlaneSheet{division_.shape, scale_, division_.origin_x + row * height_,
                    division_.origin_y + column * width_};
}

std::int64_t PlaneSheetGrid::IndexOf(const PlaneSheet& sheet) const {
  if (Count() == 0 || sheet.scale != scale_ || !IsPlaneSheet(division_, sheet)) return 0;
  // IsPlaneSheet has confirmed that the offsets are exact multiples of the sizes, so plain
  // division is correct here for negative offsets too.
  const std::int64_t row = (sheet.x - division_.origin_x) / height_ - first_row_;
  const std::int64_t column = (sheet.y - division_.origin_y) / width_ - first_column_;
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return 0;
  // The inverse of At: in the grid of two rows and three columns, the first sheet of the southern
  // row gives (2 - 1 - 0) * 3 + 0 + 1 = 4. Numbers start at 1, which leaves 0 for "not in this
  // grid".
  return (rows_ - 1 - row) * columns_ + column + 1;
}

std::string PlaneSheetGrid::RunningNumber(const PlaneSheet& sheet, std::string_view prefix) const {
  const std::int64_t n = IndexOf(sheet);
  if (n == 0) return {};
  std::string number(prefix);
  if (!number.empty()) number += '-';
  return number + std::to_string(n);
}

std::string PlaneSheetGrid::RowColumnNumber(const PlaneSheet& sheet) const {
  const std::int64_t n = IndexOf(sheet);
  if (n == 0) return {};
  // Built from the running number, so both schemes count from the north-west: with three columns,
  // n = 4 is row 1, column 1, written "B-1".
  return RowLetters((n - 1) / columns_) + "-" + std::to_string((n - 1) % columns_ + 1);
}

std::optional<PlaneSheet> PlaneSheetGrid::ParseRunning(std::string_view number, std::string_view prefix,
                                                       std::string* why) const {
  std::string_view rest = number;
  if (!prefix.empty()) {
    // The size test comes first so that reading the character after the prefix stays in range. The
    // prefix must match exactly and be followed by "-", as RunningNumber writes it.
    if (rest.size() <= prefix.size() || rest.substr(0, prefix.size()) != prefix || rest[prefix.size()] != '-') {
      Fail(why, Printable(number) + ": expected the area's prefix \"" + Printable(prefix) + "-\" first");
      return std::nullopt;
    }
    rest.remove_prefix(prefix.size() + 1);
  }
  std::int64_t n = 0;
  if (!ReadCount(rest, n)) {
    Fail(why, Printable(number) + ": expected a running number (1, 2, ...; no leading zeros) at \"" +
                  Printable(rest) + "\"");
    return std::nullopt;
  }
  if (n > Count()) {
    Fail(why, Printable(number) + ": running number " + std::to_string(n) + " is past the area's " +
                  std::to_string(Count()) + " sheets");
    return std::nullopt;
  }
  return At(n);
}

std::optional<PlaneSheet> PlaneSheetGrid::ParseRowColumn(std::string_view number, std::string* why) const {
  std::size_t at = 0;
  std::int64_t row = 0;
  // Twelve letters stay below 10^17, so `row` cannot overflow. With more letters the loop stops on
  // a letter, and the test for "-" below refuses the text.
  while (at < number.size() && number[at] >= 'A' && number[at] <= 'Z' && at < 12) {
    // Counts from 1, whereas RowLetters takes a row from 0: "AB" is 1 * 26 + 2 = 28, which
    // RowLetters writes for row 27.
    row = row * 26 + (number[at] - 'A' + 1);
    ++at;
  }
  if (at == 0 || at >= number.size() || number[at] != '-') {
    Fail(why, Printable(number) + ": expected row letters (A, B, ... from the north), \"-\" and a column (1, 2, "
                                  "... from the west): \"A-1\"");
    return std::nullopt;
  }
  std::int64_t column = 0;
  if (!ReadCount(number.substr(at + 1), column)) {
    Fail(why, Printable(number) + ": expected a column number (1, 2, ...; no leading zeros) after \"-\"");
    return std::nullopt;
  }
  // Row and column are both bounded before they are combined, which keeps the product in the last
  // line within the grid's count. It also stops a large column from running over into the next
  // row.
  if (row > rows_) {
    Fail(why, Printable(number) + ": row " + Printable(number.substr(0, at)) + " is past the area's " +
                  std::to_string(rows_) + " rows (last " + (rows_ > 0 ? RowLetters(rows_ - 1) : "none") + ")");
    return std::nullopt;
  }
  if (column > columns_) {
    Fail(why, Printable(number) + ": column " + std::to_string(column) + " is past the area's " +
                  std::to_string(columns_) + " columns");
    return std::nullopt;
  }
  return At((row - 1) * columns_ + column);
}

// ---- the four schemes ----

std::string PlaneNumberer::Number(const PlaneSheet& sheet) const {
  switch (numbering) {
    case PlaneNumbering::Coordinates: return PlaneSheetNumber(division, sheet);
    case PlaneNumbering::Basic: return PlaneBasicNumber(division, sheet);
    case PlaneNumbering::Running: return area.RunningNumber(sheet, prefix);
    case PlaneNumbering::RowColumn: return area.RowColumnNumber(sheet);
  }
  return {};
}

std::optional<PlaneSheet> PlaneNumberer::Parse(std::string_view number, std::string* why) const {
  // Number and Parse agree only while the same numbering, division, area and prefix are set. The
  // basic scheme ignores `scale`, because the count of numerals decides it, and the two area
  // schemes take the scale from the grid.
  switch (numbering) {
    case PlaneNumbering::Coordinates: return ParsePlaneSheet(division, scale, number, why);
    case PlaneNumbering::Basic: return ParsePlaneBasic(division, number, why);
    case PlaneNumbering::Running: return area.ParseRunning(number, prefix, why);
    case PlaneNumbering::RowColumn: return area.ParseRowColumn(number, why);
  }
  return std::nullopt;
}

// ---- zones ----

std::string MillimetresToMetresText(std::int64_t millimetres) {
  std::string text;
  std::uint64_t value = static_cast<std::uint64_t>(millimetres);
  if (millimetres < 0) {
    text.push_back('-');
    // The subtraction is done unsigned so that the smallest int64 value is handled as well. The
    // sign is already in the text, so -250 gives "-0.25".
    value = 0 - value;
  }
  text += std::to_string(value / 1000u);
  if (std::uint64_t rest = value % 1000u; rest != 0) {
    // Leading zeros of the fraction must stay and trailing ones go: 1050 mm has the digits "050",
    // cut to "05", giving "1.05". The rest is not zero, so the trimming loop stops at a digit.
    char digits[3] = {static_cast<char>('0' + rest / 100u), static_cast<char>('0' + rest / 10u % 10u),
                      static_cast<char>('0' + rest % 10u)};
    std::size_t length = 3;
    while (digits[length - 1] == '0') --length;
    text.push_back('.');
    text.append(digits, length);
  }
  return text;
}

std::optional<GaussKruegerZone> CgcsGaussKruegerZone(int epsg) {
  GaussKruegerZone z;
  z.epsg = epsg;
  if (epsg >= 4491 && epsg <= 4512) {
    // Each block of codes lists its zones twice, first with the zone number in the easting and
    // then without. The remainder maps both halves to the same zones: 4491 and 4502 are both zone
    // 13 with meridian 75.
    const int i = (epsg - 4491) % 11;
    z.six_degree = true;
    z.zone = 13 + i;
    z.central_meridian = 75 + 6 * i;
    z.zone_prefix = epsg <= 4501;
  } else if (epsg >= 4513 && epsg <= 4554) {
    // Same layout with 21 zones in each half: 4527 gives i = 14, so zone 39 with meridian 117, and
    // it is in the half with the prefix.
    const int i = (epsg - 4513) % 21;
    z.zone = 25 + i;
    z.central_meridian = 75 + 3 * i;
    z.zone_prefix = epsg <= 4533;
  } else {
    return std::nullopt;
  }
  // In millimetres, so the zone number counts millions of metres: zone 39 gives 39'500'000'000, or
  // 39'500'000 m. The product needs 64 bits, hence the cast before multiplying.
  z.false_easting = (z.zone_prefix ? std::int64_t{z.zone} * 1'000'000'000 : 0) + 500'000'000;
  return z;
}

}  // namespace frame
