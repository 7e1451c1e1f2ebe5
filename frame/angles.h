// Angle units, angle texts, scales and frame sizes.
//
// Angles are signed 32-bit integers: whole arc-seconds (1 degree = 3600) or
// tenths of an arc-second (1 degree = 36000). East and north are positive.
// Every integer operation of the frame arithmetic is signed 32-bit with
// wrap-around, division truncating toward zero and the remainder taking the
// dividend's sign; see frame/int32.h for how that is kept defined behaviour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace frame {

// Seconds and tenths per degree.
inline constexpr std::int32_t kSecondsPerDegree = 3600;
inline constexpr std::int32_t kTenthsPerDegree = 36000;

// A frame's scale and extent as the decoders return it. The edges are in
// seconds, except that the new-standard decoder gives a 1:5000 frame's edges
// in tenths. A text too short to be a code gives Scale 1 and four zero edges.
struct FrameRange {
  std::int32_t Scale;
  std::int32_t Long1;  // west edge
  std::int32_t Long2;  // east edge
  std::int32_t Lat1;   // south edge
  std::int32_t Lat2;   // north edge

  friend bool operator==(const FrameRange&, const FrameRange&) = default;
};

// The only failure of the frame arithmetic: a decimal angle whose value does
// not fit. what() is "Invalid floating point operation" (seconds beyond the
// signed 32-bit range, or NaN) or "Floating point overflow" (a decimal text
// beyond the range of a double).
class FloatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kInvalidFloatOperation = "Invalid floating point operation";
inline constexpr const char* kFloatOverflow = "Floating point overflow";

// Degree/minute/second text to seconds. Every maximal run of ASCII digits is a
// group; the first three are degrees, minutes and seconds (a missing group is
// 0, later groups are ignored) and every other byte only separates, so no sign
// is recognised. "123/45/56" -> 445556, "123.758" -> 488280 (758 minutes),
// "-12/30/0" -> 45000, "" and "abc" -> 0. A group beyond 32 bits and a sum
// beyond 32 bits wrap around modulo 2^32. Never fails, never allocates.
std::int32_t DmsTextToSeconds(std::string_view text);

// Reads a decimal number as a double, locale-independently: leading blanks and
// tabs skipped, an optional sign, digits, an optional "." with digits, an
// optional exponent "E"/"e" with an optional sign and digits. The value is the
// correctly rounded double of the longest well-formed prefix; "1e" reads as 1,
// a lone sign or point as 0, "" as 0. "inf", "nan" and hexadecimal forms are
// not numbers here (they read as 0). If `used` is given it receives the number
// of bytes of the prefix (blanks included; 0 when no number was found).
// Throws FloatError("Floating point overflow") when the value lies beyond the
// range of a double; a value below the smallest double reads as 0.
double DecimalTextToDouble(std::string_view text, std::size_t* used = nullptr);

// Decimal-degree text to seconds: DecimalTextToDouble, then DegreesToSeconds.
// "119.4532" -> 430031, "0.3" -> 1079, "-0.0001" -> 0, "600000" throws.
std::int32_t DegreeTextToSeconds(std::string_view text);

// Degrees to seconds: degrees x 3600, rounded to a 64-bit significand and then
// truncated toward zero. Throws FloatError("Invalid floating point operation")
// when the truncated product does not fit in a signed 32-bit integer, and for
// NaN and infinities.
std::int32_t DegreesToSeconds(double degrees);

// Seconds to "d/m/s": 445556 -> "123/45/56", -3661 -> "-1/-1/-1".
std::string SecondsToDmsText(std::int32_t seconds);
// Tenths to "d/m/s" or "d/m/s.t": 1125 -> "0/1/52.5", -15 -> "0/0/-1.-5".
std::string TenthsToDmsText(std::int32_t tenths);

// Room for the longest text the two formatters give ("-59652/-19/-24.-8").
inline constexpr std::size_t kMaxDmsTextLength = 18;
// The same texts written to `out`, which has room for kMaxDmsTextLength
// bytes; returns the end of what was written. No allocation.
char* WriteSecondsDms(char* out, std::int32_t seconds);
char* WriteTenthsDms(char* out, std::int32_t tenths);

// Frame size of a scale. Both write the 1:1,000,000 size first, then the
// scale's row if the table has it. The seconds table has the seven scales of
// both standards (no 1:5000), the tenths table all eight.
bool GetFrameSizeSeconds(std::int32_t scale, std::int32_t& width, std::int32_t& height);
bool GetFrameSizeTenths(std::int32_t scale, std::int32_t& width, std::int32_t& height);

}  // namespace frame
