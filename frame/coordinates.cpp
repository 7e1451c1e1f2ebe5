#include "frame/coordinates.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "frame/sheet.h"

namespace frame {

namespace {

constexpr std::int64_t kSaturationUnits = kSaturationDegrees * kUnitsPerDegree;
// The tolerance in units: 28800 x 1e-9.
constexpr double kToleranceUnits = kUnitsPerDegree * kDegreeTolerance;
// Exponents beyond this move every digit past the saturation or below any
// digit that matters to the rule (a value below 1e-1000 is 0 either way), so
// they are clamped here; the text's own length bounds the rest of the work.
constexpr long kMaxExponent = 1100;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void SetReason(std::string* why, std::string_view text, std::string_view reason) {
  if (why == nullptr) return;
  why->clear();
  why->append("\"");
  // The text as typed, printable bytes only, cut after 40 bytes.
  std::size_t shown = 0;
  for (const char c : text) {
    if (shown == 40) {
      why->append("...");
      break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      why->push_back(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      why->append(hex);
    }
    ++shown;
  }
  why->append("\": ");
  why->append(reason);
}

// A non-negative decimal: whole part (saturated) and the digits after the
// point.
struct Decimal {
  std::int64_t whole = 0;
  bool huge = false;  // whole part at or beyond kSaturationDegrees
  std::string fraction;
};

// Adds (up) or subtracts (down) `digits` placed so that their last digit is
// fraction digit `last` (1-based), carrying into the whole part. Subtracting
// assumes the decimal is at least the amount.
void Shift(Decimal& d, std::string_view digits, std::size_t last, bool up) {
  if (d.fraction.size() < last) d.fraction.append(last - d.fraction.size(), '0');
  int carry = 0;
  std::size_t k = digits.size();
  for (std::size_t i = last; i > 0; --i) {
    int digit = d.fraction[i - 1] - '0';
    const int add = k > 0 ? digits[--k] - '0' : 0;
    if (add == 0 && carry == 0) {
      if (k == 0) break;
      continue;
    }
    digit += up ? add + carry : -(add + carry);
    carry = 0;
    if (digit >= 10) {
      digit -= 10;
      carry = 1;
    } else if (digit < 0) {
      digit += 10;
      carry = 1;
    }
    d.fraction[i - 1] = static_cast<char>('0' + digit);
  }
  if (carry != 0) d.whole += up ? 1 : -1;
}

// Compares the decimal with the amount 0.000...digits (last digit at `last`):
// whether the decimal is below it.
bool Below(const Decimal& d, std::string_view digits, std::size_t last) {
  if (d.whole != 0 || d.huge) return false;
  const std::size_t first = last - digits.size();  // 0-based index of the amount's first digit
  for (std::size_t i = 0; i < first; ++i) {
    if (i < d.fraction.size() && d.fraction[i] != '0') return false;
  }
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const char c = first + i < d.fraction.size() ? d.fraction[first + i] : '0';
    if (c != digits[i]) return c < digits[i];
  }
  return false;  // equal
}

// floor (or ceil) of factor x 0.fraction, exactly: a long multiplication from
// the last digit, whose carry stays below `factor`.
std::int64_t FractionTimes(const std::string& fraction, std::int64_t factor, bool ceiling) {
  std::int64_t carry = 0;
  bool inexact = false;
  for (std::size_t i = fraction.size(); i > 0; --i) {
    const std::int64_t v = (fraction[i - 1] - '0') * factor + carry;
    inexact = inexact || v % 10 != 0;
    carry = v / 10;
  }
  return carry + (ceiling && inexact ? 1 : 0);
}

// For a non-negative value y of which a unit is 1/`factor`, with the
// tolerance t (`tolerance`'s digits ending at fraction digit `last`):
// floor(factor x (y + t)) ...
std::int64_t FloorPlus(Decimal d, std::int64_t factor, std::string_view tolerance, std::size_t last) {
  Shift(d, tolerance, last, true);
  return d.whole * factor + FractionTimes(d.fraction, factor, false);
}
// ... and ceil(factor x (y - t)), which is 0 when y is within t of 0.
std::int64_t CeilMinus(Decimal d, std::int64_t factor, std::string_view tolerance, std::size_t last) {
  if (Below(d, tolerance, last)) return 0;
  Shift(d, tolerance, last, false);
  return d.whole * factor + FractionTimes(d.fraction, factor, true);
}

// The rule for +y or -y: the units, and whether the value lies more than the
// tolerance above them (it was floored, not taken as a unit). A whole unit
// lies within t of the value exactly when ceil(factor x (y - t)) <=
// floor(factor x (y + t)), for either sign.
std::int64_t RuleUnits(const Decimal& d, bool negative, std::int64_t factor, std::string_view tolerance,
                       std::size_t last, bool& floored) {
  floored = false;
  if (d.huge) return negative ? -kSaturationUnits : kSaturationUnits;
  const std::int64_t plus = FloorPlus(d, factor, tolerance, last);
  const std::int64_t minus = CeilMinus(d, factor, tolerance, last);
  floored = minus > plus;
  // floor(factor x (t - y)) = -ceil(factor x (y - t))
  return negative ? -minus : plus;
}

// Reads digits at text[p...]: their value (saturated) and count.
std::size_t Digits(std::string_view text, std::size_t& p, std::int64_t& value, bool& huge) {
  const std::size_t begin = p;
  value = 0;
  huge = false;
  while (p < text.size() && IsDigit(text[p])) {
    if (!huge) {
      value = value * 10 + (text[p] - '0');
      if (value >= kSaturationDegrees) huge = true;
    }
    ++p;
  }
  return p - begin;
}

std::string Describe(std::string_view text, std::size_t p) {
  if (p >= text.size()) return "at the end";
  return "at byte " + std::to_string(p + 1);
}

// Degrees as a short text for reasons: up to nine decimals, trailing zeros
// dropped.
std::string DegreesText(std::int64_t units) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.9f", static_cast<double>(units) / kUnitsPerDegree);
  std::string text(buffer);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

std::string DoubleText(double value) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

constexpr std::string_view kLongitudeRange = "0 to 180 degrees east";
constexpr std::string_view kLatitudeRange = "0 to 88 degrees north";

// Where the point lies outside the series; empty when inside.
std::string OutsideReason(std::int64_t longitude, std::int64_t latitude, const std::string& lon_text,
                          const std::string& lat_text) {
  if (longitude < 0) return "longitude " + lon_text + " is west of the series (" + std::string(kLongitudeRange) + ")";
  if (longitude > kSeriesEast) {
    return "longitude " + lon_text + " is east of the series (" + std::string(kLongitudeRange) + ")";
  }
  if (latitude < 0) return "latitude " + lat_text + " is south of the series (" + std::string(kLatitudeRange) + ")";
  if (latitude > kSeriesNorth) {
    return "latitude " + lat_text + " is north of the series (" + std::string(kLatitudeRange) + ")";
  }
  return {};
}

std::optional<UnitPoint> InSeries(std::int64_t longitude, std::int64_t latitude, bool lon_floored, bool lat_floored,
                                  const std::string& lon_text, const std::string& lat_text, std::string* why) {
  // A value floored onto the east or north edge lay beyond it.
  const std::int64_t x = longitude == kSeriesEast && lon_floored ? longitude + 1 : longitude;
  const std::int64_t y = latitude == kSeriesNorth && lat_floored ? latitude + 1 : latitude;
  if (x >= 0 && x <= kSeriesEast && y >= 0 && y <= kSeriesNorth) {
    return UnitPoint{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
  }
  if (why != nullptr) *why = OutsideReason(x, y, lon_text, lat_text);
  return std::nullopt;
}

std::optional<UnitBox> BoxInSeries(std::int64_t west, std::int64_t east, std::int64_t south, std::int64_t north,
                                   bool west_floored, bool east_floored, bool south_floored, bool north_floored,
                                   std::string* why) {
  // A side floored onto the east or north edge lay beyond it.
  const auto beyond = [](std::int64_t value, bool floored, std::int64_t edge) {
    return value == edge && floored ? value + 1 : value;
  };
  west = beyond(west, west_floored, kSeriesEast);
  east = beyond(east, east_floored, kSeriesEast);
  south = beyond(south, south_floored, kSeriesNorth);
  north = beyond(north, north_floored, kSeriesNorth);
  if (east < west) std::swap(west, east);
  if (north < south) std::swap(south, north);
  const auto outside = [&](const std::string& where) -> std::optional<UnitBox> {
    if (why != nullptr) {
      *why = "the box (" + DegreesText(west) + " to " + DegreesText(east) + " east, " + DegreesText(south) + " to " +
             DegreesText(north) + " north) lies " + where + " the series (" + std::string(kLongitudeRange) + ", " +
             std::string(kLatitudeRange) + ")";
    }
    return std::nullopt;
  };
  if (east < 0 || (east == 0 && west < 0)) return outside("west of");
  if (west > kSeriesEast || (west == kSeriesEast && east > kSeriesEast)) return outside("east of");
  if (north < 0 || (north == 0 && south < 0)) return outside("south of");
  if (south > kSeriesNorth || (south == kSeriesNorth && north > kSeriesNorth)) return outside("north of");
  UnitBox box;
  box.west = static_cast<std::int32_t>(std::max<std::int64_t>(west, 0));
  box.east = static_cast<std::int32_t>(std::min<std::int64_t>(east, kSeriesEast));
  box.south = static_cast<std::int32_t>(std::max<std::int64_t>(south, 0));
  box.north = static_cast<std::int32_t>(std::min<std::int64_t>(north, kSeriesNorth));
  return box;
}

std::string Shown(std::string_view t) { return std::string(t.substr(0, 40)) + (t.size() > 40 ? "..." : ""); }

}  // namespace

bool DegreesToUnits(double degrees, std::int64_t& units, bool* floored) {
  if (floored != nullptr) *floored = false;
  if (!std::isfinite(degrees)) return false;
  if (degrees >= static_cast<double>(kSaturationDegrees)) {
    units = kSaturationUnits;
    return true;
  }
  if (degrees <= -static_cast<double>(kSaturationDegrees)) {
    units = -kSaturationUnits;
    return true;
  }
  // degrees x 28800 == product + error exactly: the error of a product of
  // two doubles is itself a double, and fma finds it.
  const double product = degrees * kUnitsPerDegree;
  const double error = std::fma(degrees, static_cast<double>(kUnitsPerDegree), -product);
  const double whole = std::floor(product);
  // The exact value's part above `whole`, to within one rounding of about
  // 1e-16: |product| is below 2^35, so product - whole is exact.
  double rest = (product - whole) + error;
  auto value = static_cast<std::int64_t>(whole);
  if (rest < 0) {
    --value;
    rest += 1;
  }
  // Within a hair of the tolerance's bounds, where that rounding could
  // decide, the double's exact decimal expansion decides: every double of
  // magnitude 1e-9 or more has at most 82 decimals, and a smaller one is
  // within the tolerance of 0 whatever its digits.
  constexpr double kHair = 1e-12;
  if (std::fabs(rest - (1 - kToleranceUnits)) < kHair || std::fabs(rest - kToleranceUnits) < kHair) {
    char exact[512];
    std::snprintf(exact, sizeof exact, "%.100f", degrees);
    return TextToUnits(exact, units, nullptr, floored);
  }
  if (rest >= 1 - kToleranceUnits) {
    ++value;
  } else if (rest > kToleranceUnits && floored != nullptr) {
    *floored = true;
  }
  units = value;
  return true;
}

bool TextToUnits(std::string_view text, std::int64_t& units, std::string* why, bool* floored) {
  bool ignored = false;
  bool& above = floored != nullptr ? *floored : ignored;
  above = false;
  const auto fail = [&](const std::string& reason) {
    SetReason(why, text, reason);
    return false;
  };
  if (text.empty()) return fail("empty angle: expected decimal degrees or d/m/s");
  std::size_t p = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    p = 1;
  }
  Decimal value;
  if (Digits(text, p, value.whole, value.huge) == 0) return fail("expected a digit " + Describe(text, p));

  if (p < text.size() && text[p] == '/') {
    // d/m/s: degrees x 28800 + minutes x 480 + the seconds' units by the
    // rule (8 units a second, a tolerance of 3.6e-6 second).
    ++p;
    std::int64_t minutes = 0, seconds = 0;
    bool huge = false;
    const std::size_t minutes_at = p;
    if (Digits(text, p, minutes, huge) == 0) return fail("expected the minutes " + Describe(text, p));
    if (huge || minutes >= 60) {
      return fail("minutes " + std::string(text.substr(minutes_at, p - minutes_at)) + " are not below 60");
    }
    if (p >= text.size() || text[p] != '/') return fail("expected '/' and the seconds " + Describe(text, p));
    ++p;
    const std::size_t seconds_at = p;
    Decimal second;
    if (Digits(text, p, seconds, huge) == 0) return fail("expected the seconds " + Describe(text, p));
    if (huge || seconds >= 60) {
      return fail("seconds " + std::string(text.substr(seconds_at, p - seconds_at)) + " are not below 60");
    }
    if (p < text.size() && text[p] == '.') {
      const std::size_t begin = ++p;
      while (p < text.size() && IsDigit(text[p])) ++p;
      if (p == begin) return fail("expected a digit after the decimal point " + Describe(text, p));
      second.fraction.assign(text.substr(begin, p - begin));
    }
    if (p != text.size()) return fail("expected the end of the angle " + Describe(text, p));
    if (value.huge) {
      units = negative ? -kSaturationUnits : kSaturationUnits;
      return true;
    }
    // The whole seconds of the angle, then its fraction of a second.
    second.whole = (value.whole * 60 + minutes) * 60 + seconds;
    units = RuleUnits(second, negative, kUnitsPerSecond, "36", 7, above);
    return true;
  }

  std::string digits;  // the fraction as written
  if (p < text.size() && text[p] == '.') {
    const std::size_t begin = ++p;
    while (p < text.size() && IsDigit(text[p])) ++p;
    if (p == begin) return fail("expected a digit after the decimal point " + Describe(text, p));
    digits.assign(text.substr(begin, p - begin));
  }
  long exponent = 0;
  if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
    ++p;
    bool minus = false;
    if (p < text.size() && (text[p] == '-' || text[p] == '+')) minus = text[p++] == '-';
    const std::size_t begin = p;
    while (p < text.size() && IsDigit(text[p])) {
      if (exponent <= kMaxExponent) exponent = exponent * 10 + (text[p] - '0');
      ++p;
    }
    if (p == begin) return fail("expected the exponent's digits " + Describe(text, p));
    if (exponent > kMaxExponent) exponent = kMaxExponent;
    if (minus) exponent = -exponent;
  }
  if (p != text.size()) return fail("expected a digit, '.', '/', an exponent or the end of the angle " + Describe(text, p));

  if (exponent != 0) {
    // Move the decimal point: rebuild the whole part and the fraction from
    // all the digits written.
    std::string all(text.substr(negative || text[0] == '+' ? 1 : 0));
    all = all.substr(0, all.find_first_not_of("0123456789"));  // the whole part's digits
    long point = static_cast<long>(all.size()) + exponent;      // digits before the point
    all += digits;
    // Leading zeros of the whole part carry no value.
    const std::size_t nonzero = all.find_first_not_of('0');
    if (nonzero == std::string::npos) {
      units = 0;
      return true;
    }
    point -= static_cast<long>(nonzero);
    all.erase(0, nonzero);
    value = Decimal{};
    if (point > 7) {
      value.huge = true;
    } else if (point <= 0) {
      value.fraction.assign(static_cast<std::size_t>(-point), '0');
      value.fraction += all;
    } else {
      const auto whole_digits = static_cast<std::size_t>(point);
      if (all.size() < whole_digits) all.append(whole_digits - all.size(), '0');
      for (std::size_t i = 0; i < whole_digits; ++i) value.whole = value.whole * 10 + (all[i] - '0');
      value.huge = value.whole >= kSaturationDegrees;
      value.fraction = all.substr(whole_digits);
    }
  } else {
    value.fraction = std::move(digits);
  }
  units = RuleUnits(value, negative, kUnitsPerDegree, "1", 9, above);
  return true;
}

std::optional<UnitPoint> SeriesPoint(std::int64_t longitude, std::int64_t latitude, std::string* why,
                                     bool longitude_floored, bool latitude_floored) {
  if (why == nullptr) return InSeries(longitude, latitude, longitude_floored, latitude_floored, {}, {}, nullptr);
  return InSeries(longitude, latitude, longitude_floored, latitude_floored, DegreesText(longitude),
                  DegreesText(latitude), why);
}

std::optional<UnitPoint> SeriesPoint(double longitude, double latitude, std::string* why) {
  std::int64_t x = 0, y = 0;
  bool x_floored = false, y_floored = false;
  if (!DegreesToUnits(longitude, x, &x_floored) || !DegreesToUnits(latitude, y, &y_floored)) {
    if (why != nullptr) *why = "a coordinate is not a finite number";
    return std::nullopt;
  }
  if (why == nullptr) return InSeries(x, y, x_floored, y_floored, {}, {}, nullptr);
  return InSeries(x, y, x_floored, y_floored, DoubleText(longitude), DoubleText(latitude), why);
}

std::optional<UnitPoint> SeriesPointText(std::string_view longitude, std::string_view latitude, std::string* why) {
  std::int64_t x = 0, y = 0;
  bool x_floored = false, y_floored = false;
  if (!TextToUnits(longitude, x, why, &x_floored)) {
    if (why != nullptr) *why = "longitude " + *why;
    return std::nullopt;
  }
  if (!TextToUnits(latitude, y, why, &y_floored)) {
    if (why != nullptr) *why = "latitude " + *why;
    return std::nullopt;
  }
  if (why == nullptr) return InSeries(x, y, x_floored, y_floored, {}, {}, nullptr);
  return InSeries(x, y, x_floored, y_floored, Shown(longitude), Shown(latitude), why);
}

std::optional<UnitBox> SeriesBox(std::int64_t west, std::int64_t east, std::int64_t south, std::int64_t north,
                                 std::string* why, bool west_floored, bool east_floored, bool south_floored,
                                 bool north_floored) {
  return BoxInSeries(west, east, south, north, west_floored, east_floored, south_floored, north_floored, why);
}

std::optional<UnitBox> SeriesBox(double west, double east, double south, double north, std::string* why) {
  std::int64_t w = 0, e = 0, s = 0, n = 0;
  bool w_floored = false, e_floored = false, s_floored = false, n_floored = false;
  if (!DegreesToUnits(west, w, &w_floored) || !DegreesToUnits(east, e, &e_floored) ||
      !DegreesToUnits(south, s, &s_floored) || !DegreesToUnits(north, n, &n_floored)) {
    if (why != nullptr) *why = "a coordinate is not a finite number";
    return std::nullopt;
  }
  return BoxInSeries(w, e, s, n, w_floored, e_floored, s_floored, n_floored, why);
}

std::optional<UnitBox> SeriesBoxText(std::string_view west, std::string_view east, std::string_view south,
                                     std::string_view north, std::string* why) {
  std::int64_t w = 0, e = 0, s = 0, n = 0;
  bool w_floored = false, e_floored = false, s_floored = false, n_floored = false;
  const std::string_view names[] = {"west", "east", "south", "north"};
  const std::string_view texts[] = {west, east, south, north};
  std::int64_t* values[] = {&w, &e, &s, &n};
  bool* flags[] = {&w_floored, &e_floored, &s_floored, &n_floored};
  for (int i = 0; i < 4; ++i) {
    if (!TextToUnits(texts[i], *values[i], why, flags[i])) {
      if (why != nullptr) *why = std::string(names[i]) + " side " + *why;
      return std::nullopt;
    }
  }
  return BoxInSeries(w, e, s, n, w_floored, e_floored, s_floored, n_floored, why);
}

}  // namespace frame
