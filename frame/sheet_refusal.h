// Why the strict sheet reader refused a code, as data: a kind and its
// parameters, so that each face words the reason in its own language. The
// English words of the command line (ParseSheet's `why`) are
// SheetRefusalText of the same value.
//
// Positions are byte offsets into the text given to the reader (UTF-8 where
// a face gives UTF-8): `position` is the byte at fault, or the text's length
// where the text ended too early. A face that shows characters turns the
// offset into its own character count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame/sheet.h"

namespace frame {

enum class SheetRefusalKind {
  kNone,            // not refused
  kEmpty,           // the text is empty
  kExpected,        // at `position`, `expected` was expected
  kRowLetterPastV,  // at `position`, the row letter `letter` is past V (88 degrees north)
  kZoneWest,        // zone `text` (two digits) is below 31, west of 0 degrees
  kZonePast,        // zone `text` is past 60, east of 180 degrees
  kLeadingZero,     // at `position`, the number `expected` starts with a zero
  kTooManyDigits,   // at `position`, the number `expected` has more than three digits
  kBeforeFirst,     // the new standard's `field` `text` is before the first (all zeros)
  kPastLast,        // `field` `value` is past `last` at `scale`
  kExpectedEnd,     // at `position`, the end of the code was expected after `after`
};

// What the reader expected where it stopped.
enum class SheetExpectation {
  kRowLetter,              // a row letter A to V
  kDashAfterRowLetter,     // '-' after the row letter (old standard)
  kEndOrScaleLetter,       // the end of the code or a scale letter A to K
  kDigits,                 // `digits` digits of the `field`
  kEndOrDash,              // the end of the code or '-'
  kQuarterParenOrNumber,   // a letter A to D, '(' or a number 1 to 144
  kNumber,                 // a number 1 to `last`
  kCloseParen,             // ')'
  kCloseBracket,           // ']'
  kQuarterOrParen,         // a letter A to D or '('
  kLowerQuarter,           // a letter a to d (the old 1:5000 quarter)
};

// The part of a code that a number or a digit field is.
enum class SheetField { kRow, kColumn, kZone, kNumber };

// The part after which the code should have ended.
enum class SheetCodePart { kColumn, kCloseParen, kCloseBracket, kLetter500000, kLetter5000, kNumber25000 };

struct SheetRefusal {
  SheetRefusalKind kind = SheetRefusalKind::kNone;
  std::size_t position = 0;  // byte offset (see above)
  SheetExpectation expected = SheetExpectation::kRowLetter;
  SheetField field = SheetField::kRow;
  SheetCodePart after = SheetCodePart::kColumn;
  int digits = 0;           // kDigits: how many
  std::int32_t value = 0;   // kPastLast: the number read
  std::int32_t last = 0;    // kPastLast, kNumber: the last number allowed
  std::int32_t scale = 0;   // kPastLast: the scale whose numbers end at `last`
  char letter = 0;          // kRowLetterPastV: the letter, upper case
  std::string text;         // kZoneWest, kZonePast, kBeforeFirst: the digits as typed
};

// ParseSheet with the reason as data: nothing, and `refusal` filled, for
// a text ParseSheet refuses; the sheet, and `refusal` left as it was, for a
// code it reads.
std::optional<Sheet> ParseSheet(std::string_view code, SheetRefusal& refusal);

// The reason in the command line's English, as ParseSheet's `why` gives it:
// "J50H193001: row 193 is past 192 at 1:5000".
std::string SheetRefusalText(std::string_view code, const SheetRefusal& refusal);

}  // namespace frame
