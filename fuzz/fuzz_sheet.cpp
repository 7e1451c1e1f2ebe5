// The strict sheet parser and angle reader on any bytes. Neither fails in any
// other way than refusing, and a refusal always has a reason. An accepted code
// names a sheet of the series whose code is the input written canonically
// (upper case, the old 1:5000 quarter lower case, "[n]" as "(n)", the new
// 1:1,000,000 code with "A001001"), reads back to the same sheet, and has
// neighbours, parents and a conversion that are sheets too. An accepted angle
// lies within +-360 degrees and its text reads back to it. Both answer the
// same with and without a reason asked for, and ParseSheet's fast reader
// accepts exactly what its reader of reasons accepts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame/coordinates.h"
#include "frame/decimal_degrees.h"
#include "frame/sheet.h"
#include "fuzz/fuzz_check.h"

namespace {

// The input as the toolkit writes it, for a text the parser accepted.
std::string Canonical(std::string_view text, const frame::Sheet& sheet) {
  std::string out;
  for (const char c : text) {
    char d = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (d == '[') d = '(';
    if (d == ']') d = ')';
    out += d;
  }
  if (sheet.standard == frame::Standard::Old && sheet.scale == 5000) {
    out.back() = static_cast<char>(out.back() - 'A' + 'a');
  }
  if (sheet.standard == frame::Standard::New && out.size() == 3) out += "A001001";
  return out;
}

void CheckSheet(std::string_view text) {
  std::string why;
  const std::optional<frame::Sheet> sheet = frame::ParseSheet(text, &why);
  const std::optional<frame::Sheet> quiet = frame::ParseSheet(text);
  FUZZ_CHECK(sheet.has_value() == quiet.has_value());
  // The fast reader and the reader of reasons accept the same codes.
  FUZZ_CHECK(frame::detail::ParseSheetWithReasons(text) == quiet);
  if (!sheet) {
    FUZZ_CHECK(!why.empty());
    return;
  }
  FUZZ_CHECK(*sheet == *quiet);
  FUZZ_CHECK(frame::IsSheet(*sheet));
  const std::string code = frame::SheetCode(*sheet);
  FUZZ_CHECK(code == Canonical(text, *sheet));
  FUZZ_CHECK(code.size() <= frame::kMaxSheetCodeLength);
  const std::optional<frame::Sheet> back = frame::ParseSheet(code);
  FUZZ_CHECK(back && *back == *sheet);

  for (const std::optional<frame::Sheet>& n : frame::SheetNeighbours(*sheet)) {
    if (n) FUZZ_CHECK(frame::IsSheet(*n) && n->scale == sheet->scale);
  }
  std::array<frame::Sheet, 10> parents{};
  const std::size_t count = frame::SheetParents(*sheet, parents);
  for (std::size_t k = 0; k < count; ++k) {
    FUZZ_CHECK(frame::IsSheet(parents[k]));
    FUZZ_CHECK(parents[k].West() <= sheet->West() && sheet->East() <= parents[k].East());
    FUZZ_CHECK(parents[k].South() <= sheet->South() && sheet->North() <= parents[k].North());
  }
  const std::optional<frame::Sheet> other = frame::ConvertSheet(*sheet);
  FUZZ_CHECK(other.has_value() == (sheet->scale >= 5000));
  if (other) {
    FUZZ_CHECK(frame::IsSheet(*other) && other->West() == sheet->West() && other->South() == sheet->South());
    FUZZ_CHECK(frame::ConvertSheet(*other) == sheet);
  }
}

// The coordinate rule on the same text: every angle the strict reader takes
// it takes too, one unit up at most from the truncated value (toward +inf
// for a value within the tolerance below a unit, toward -inf for a negative
// value floored), and a refusal has a reason.
void CheckRule(std::string_view text, const std::optional<std::int32_t>& truncated) {
  std::int64_t units = 0;
  std::string why;
  bool floored = false;
  const bool read = frame::TextToUnits(text, units, &why, &floored);
  std::int64_t quiet = 0;
  FUZZ_CHECK(frame::TextToUnits(text, quiet) == read);
  if (!read) {
    FUZZ_CHECK(!why.empty() && !truncated);
    return;
  }
  FUZZ_CHECK(quiet == units);
  constexpr std::int64_t kFar = frame::kSaturationDegrees * frame::kUnitsPerDegree;
  FUZZ_CHECK(units >= -kFar && units <= kFar);
  if (truncated) {
    const bool negative = !text.empty() && text[0] == '-';
    FUZZ_CHECK(units == *truncated || units == *truncated + (negative ? -1 : 1));
  }
}

void CheckAngle(std::string_view text) {
  std::string why;
  const std::optional<std::int32_t> units = frame::ParseAngleUnits(text, &why);
  const std::optional<std::int32_t> quiet = frame::ParseAngleUnits(text);
  FUZZ_CHECK(units == quiet);
  CheckRule(text, units);
  if (!units) {
    FUZZ_CHECK(!why.empty());
    // ...and the quick reader never takes a text that is refused whole.
    std::int32_t quick = 0;
    FUZZ_CHECK(text.empty() ||
               frame::ReadDecimalDegrees(text.data(), text.data() + text.size(), quick) != text.data() + text.size());
    return;
  }
  constexpr std::int32_t kMax = 360 * frame::kUnitsPerDegree;
  FUZZ_CHECK(*units >= -kMax && *units <= kMax);
  // The quick reader, where it reads the whole text, reads the same value.
  std::int32_t quick = 0;
  if (frame::ReadDecimalDegrees(text.data(), text.data() + text.size(), quick) == text.data() + text.size() &&
      !text.empty()) {
    FUZZ_CHECK(quick == *units);
  }
  const std::string dms = frame::UnitsToDmsText(*units);
  FUZZ_CHECK(dms.size() <= frame::kMaxUnitsTextLength);
  FUZZ_CHECK(frame::ParseAngleUnits(dms) == units);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  CheckSheet(text);
  CheckAngle(text);
  return 0;
}
