#include "python/sheet_arrays.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace velmorin_python {
namespace {

// 28800 = 225 x 2^7: the odd factor and the power of two of the units per
// degree.
constexpr std::uint64_t kOddFactor = 225;
constexpr int kTwoPower = 7;
static_assert(kOddFactor << kTwoPower == static_cast<std::uint64_t>(frame::kUnitsPerDegree));
constexpr double kMaxDegrees = 360.0;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The code of the point in `buffer`, NUL-padded to kPadded bytes; its length,
// 0 when refused.
constexpr std::size_t kPadded = 16;  // every code is at most 15 bytes
static_assert(kPadded <= frame::kMaxSheetCodeLength);
std::size_t PointCode(std::int32_t scale, frame::Standard standard, double lon, double lat,
                      char (&buffer)[frame::kMaxSheetCodeLength]) {
  std::memset(buffer, 0, kPadded);
  std::int32_t x = 0, y = 0;
  if (!DegreesToUnits(lon, x) || !DegreesToUnits(lat, y)) return 0;
  const std::optional<frame::Sheet> sheet = frame::SheetAt(scale, standard, x, y);
  if (!sheet) return 0;
  return static_cast<std::size_t>(frame::WriteSheetCode(buffer, *sheet) - buffer);
}

bool CodeBounds(std::string_view code, const EdgeColumns& out, std::size_t i) {
  const std::optional<frame::Sheet> sheet = frame::ParseSheet(code);
  if (!sheet) {
    out.west[i] = out.east[i] = out.south[i] = out.north[i] = kNaN;
    return false;
  }
  out.west[i] = UnitsToDegrees(sheet->West());
  out.east[i] = UnitsToDegrees(sheet->East());
  out.south[i] = UnitsToDegrees(sheet->South());
  out.north[i] = UnitsToDegrees(sheet->North());
  return true;
}

}  // namespace

bool DegreesToUnits(double degrees, std::int32_t& units) {
  if (!(std::fabs(degrees) <= kMaxDegrees)) return false;  // NaN fails here too
  // degrees = m x 2^e exactly, m the 53-bit significand as an integer.
  const auto bits = std::bit_cast<std::uint64_t>(degrees);
  const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int e = -1074;  // subnormal
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    e = biased - 1075;
  }
  // m x 225 < 2^61 is exact; the power of two moves the binary point, and a
  // right shift of the non-negative magnitude truncates toward zero.
  const std::uint64_t product = m * kOddFactor;
  const int shift = e + kTwoPower;
  std::uint64_t magnitude = 0;
  if (shift >= 0) {
    magnitude = product << shift;  // |degrees| <= 360 keeps this below 2^24
  } else if (shift > -64) {
    magnitude = product >> -shift;
  }
  auto value = static_cast<std::int32_t>(magnitude);
  // The unit just beyond the truncated value, if this double is its nearest
  // (the division is correctly rounded, so the test is exact); no other unit
  // can have it as its nearest double, units being far wider than a double's
  // spacing here.
  if (static_cast<double>(value + 1) / frame::kUnitsPerDegree == std::fabs(degrees)) ++value;
  units = (bits >> 63) != 0 ? -value : value;
  return true;
}

std::size_t CodeWidth(std::int32_t scale, frame::Standard standard) {
  std::int32_t width = 0, height = 0;
  if (!frame::IsSheetScale(scale, standard) || !frame::SheetSize(scale, width, height)) return 0;
  // Every code of a scale has the same row letter and zone fields; the
  // numbers are largest in the south-east sheet of a 1:1,000,000 sheet.
  const std::int32_t per_million = 6 * frame::kUnitsPerDegree / width;
  return frame::SheetCode(frame::Sheet{standard, scale, per_million - 1, 0}).size();
}

std::size_t EncodePoints(std::int32_t scale, frame::Standard standard, const double* lon, const double* lat,
                         std::size_t n, char* out, std::size_t width, bool* refused) {
  std::size_t count = 0;
  char buffer[frame::kMaxSheetCodeLength];
  for (std::size_t i = 0; i < n; ++i, out += width) {
    const std::size_t length = PointCode(scale, standard, lon[i], lat[i], buffer);
    std::memcpy(out, buffer, width);
    refused[i] = length == 0;
    count += length == 0;
  }
  return count;
}

std::size_t EncodePointsUcs4(std::int32_t scale, frame::Standard standard, const double* lon, const double* lat,
                             std::size_t n, std::uint32_t* out, std::size_t width, bool* refused) {
  std::size_t count = 0;
  char buffer[frame::kMaxSheetCodeLength];
  std::uint32_t wide[kPadded];
  for (std::size_t i = 0; i < n; ++i, out += width) {
    const std::size_t length = PointCode(scale, standard, lon[i], lat[i], buffer);
    for (std::size_t k = 0; k < kPadded; ++k) wide[k] = static_cast<unsigned char>(buffer[k]);
    std::memcpy(out, wide, width * sizeof *out);
    refused[i] = length == 0;
    count += length == 0;
  }
  return count;
}

std::size_t DecodeBounds(const char* codes, std::size_t width, std::size_t n, EdgeColumns out, bool* refused) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i, codes += width) {
    std::size_t length = width;
    while (length > 0 && codes[length - 1] == '\0') --length;
    refused[i] = !CodeBounds(std::string_view(codes, length), out, i);
    count += refused[i];
  }
  return count;
}

std::size_t DecodeBoundsUcs4(const std::uint32_t* codes, std::size_t width, std::size_t n, EdgeColumns out,
                             bool* refused) {
  std::size_t count = 0;
  char buffer[frame::kMaxSheetCodeLength + 1];
  for (std::size_t i = 0; i < n; ++i, codes += width) {
    std::size_t length = width;
    while (length > 0 && codes[length - 1] == 0) --length;
    bool narrow = length <= sizeof buffer;
    for (std::size_t k = 0; narrow && k < length; ++k) {
      narrow = codes[k] < 0x80;
      buffer[k] = static_cast<char>(codes[k]);
    }
    // A text longer than the buffer is longer than every code.
    if (!narrow) {
      out.west[i] = out.east[i] = out.south[i] = out.north[i] = kNaN;
      refused[i] = true;
    } else {
      refused[i] = !CodeBounds(std::string_view(buffer, length), out, i);
    }
    count += refused[i];
  }
  return count;
}

}  // namespace velmorin_python
