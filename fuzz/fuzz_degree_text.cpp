// DegreeTextToSeconds on any bytes. Only frame::FloatError may leave it, with
// one of its two messages; when it returns, the value is
// DegreesToSeconds(DecimalTextToDouble(text)). Both steps are also checked
// against references of their own: the longest well-formed decimal prefix
// read by the C library in the "C" locale, and degrees x 3600 in extended
// precision truncated toward zero.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "frame/angles.h"
#include "fuzz/fuzz_check.h"

static_assert(LDBL_MANT_DIG == 64, "the reference needs the x87 extended format");

namespace {

// The well-formed number at the front of the text: blanks and tabs, a sign,
// digits, "." and digits (either run may be empty, not both), and an
// exponent only when digits follow its letter and sign.
struct Prefix {
  std::string number;   // sign, mantissa and exponent, no blanks
  std::size_t end = 0;  // bytes up to the end of the number, blanks included
  bool found = false;   // at least one mantissa digit
};

Prefix LongestNumber(std::string_view t) {
  Prefix p;
  const auto digit_at = [&](std::size_t k) {
    return k < t.size() && fuzz::IsDigit(static_cast<unsigned char>(t[k]));
  };
  std::size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  const std::size_t start = i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (digit_at(i)) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    std::size_t j = i + 1;
    while (digit_at(j)) ++j, ++digits;
    if (digits > 0) i = j;
  }
  if (digits == 0) return p;
  p.found = true;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    if (digit_at(j)) {
      while (digit_at(j)) ++j;
      i = j;
    }
  }
  p.number = std::string(t.substr(start, i - start));
  p.end = i;
  return p;
}

enum class Outcome { Value, Invalid };

Outcome ReferenceSeconds(double degrees, std::int32_t& seconds) {
  const long double product = static_cast<long double>(degrees) * 3600.0L;
  if (std::isnan(product) || product <= -2147483649.0L || product >= 2147483648.0L) return Outcome::Invalid;
  seconds = static_cast<std::int32_t>(product);  // truncates toward zero
  return Outcome::Value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);

  // First step: the double.
  double degrees = 0;
  bool overflow = false;
  std::size_t used = 0;
  try {
    degrees = frame::DecimalTextToDouble(text, &used);
  } catch (const frame::FloatError& e) {
    FUZZ_CHECK(std::strcmp(e.what(), frame::kFloatOverflow) == 0);
    overflow = true;
  } catch (...) {
    FUZZ_FAIL("DecimalTextToDouble let out something else than FloatError");
  }

  const Prefix prefix = LongestNumber(text);
  if (!prefix.found) {
    FUZZ_CHECK(!overflow && degrees == 0 && used == 0);
  } else {
    errno = 0;
    const double expect = std::strtod(prefix.number.c_str(), nullptr);
    if (std::isinf(expect)) {
      FUZZ_CHECK(overflow);
    } else {
      FUZZ_CHECK(!overflow);
      FUZZ_CHECK(used == prefix.end);
      if (std::fabs(expect) >= DBL_MIN) {
        FUZZ_CHECK(degrees == expect && std::signbit(degrees) == std::signbit(expect));
      } else {
        // Below the normal range: the exact subnormal or 0.
        FUZZ_CHECK(degrees == expect || degrees == 0);
      }
    }
  }

  // Second step and the whole.
  std::int32_t expect_seconds = 0;
  const Outcome outcome = overflow ? Outcome::Invalid : ReferenceSeconds(degrees, expect_seconds);
  try {
    const std::int32_t seconds = frame::DegreeTextToSeconds(text);
    FUZZ_CHECK(!overflow && outcome == Outcome::Value);
    FUZZ_CHECK(seconds == expect_seconds);
    FUZZ_CHECK(seconds == frame::DegreesToSeconds(degrees));
  } catch (const frame::FloatError& e) {
    FUZZ_CHECK(fuzz::IsFloatMessage(e.what()));
    if (overflow) {
      FUZZ_CHECK(std::strcmp(e.what(), frame::kFloatOverflow) == 0);
    } else {
      FUZZ_CHECK(outcome == Outcome::Invalid);
      FUZZ_CHECK(std::strcmp(e.what(), frame::kInvalidFloatOperation) == 0);
    }
  } catch (...) {
    FUZZ_FAIL("DegreeTextToSeconds let out something else than FloatError");
  }
  return 0;
}
