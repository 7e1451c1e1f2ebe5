/*
 * Names the sheets of a geographic map series and turns points, codes and boxes into sheets and
 * back. A sheet is a scale, a standard and a column and row counted from 0 degrees east and the
 * equator; the kScales table gives the sizes, counts and code letters for it. Points go through
 * PlaceAt to a sheet and through WriteCodeOf to its code. Codes go first to quick readers that
 * only accept or refuse, and a refused one is read again by Reader, which finds the reason. Angles
 * and grids use the same integer units, so edges compare exactly.
 */
#include "frame/sheet.h"
#include "frame/sheet_refusal.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "frame/decimal_degrees.h"

namespace frame {
namespace {

// One scale of the series: its size in units and the number of its sheets
// along each side of a 1:1,000,000 sheet.
struct ScaleInfo {
  std::int32_t scale;
  std::int32_t width, height;  // units
  // Splits an index both ways: column / per_million is the column of the 1:1,000,000 sheet, column
  // % per_million the place inside it.
  std::int32_t per_million;    // sheets per 1:1,000,000 sheet side
  char new_letter;             // the new standard's scale letter
  // Three digits are enough up to 576 sheets per side; 1152 and 2304 need four, which makes those
  // codes 12 characters long instead of 10.
  int digits;                  // digits of the new code's row and column
  bool in_old;                 // whether the old standard has the scale
};

// A 1:1,000,000 sheet spans 6 degrees of longitude by 4 of latitude. With 28,800 units to a
// degree, as the size checks below fix, that is 172,800 by 115,200 units.
constexpr std::int32_t kMillionWidth = 6 * kUnitsPerDegree;
constexpr std::int32_t kMillionHeight = 4 * kUnitsPerDegree;
// Zones and row letters of the series: zone 31 starts at 0 degrees, row "A" at
// the equator; 30 zones and 22 rows ("A" to "V") fill the domain.
constexpr std::int32_t kFirstZone = 31;
constexpr std::int32_t kZones = kSeriesEast / kMillionWidth;
constexpr std::int32_t kRowLetters = kSeriesNorth / kMillionHeight;
// Letter V is written out in ReadMillion, and both limits in the refusal texts, so a change of the
// domain that moves these counts stops the build here.
static_assert(kZones == 30 && kRowLetters == 22);

// Largest sheet first, and relied on by position: ScaleIndex, the scale letters of ParseNew and
// FastParseNew, and the numbered cases of SheetAt and WriteSheetCode use a row's index. A new or
// moved row means changing them together.
constexpr std::array<ScaleInfo, 11> kScales{{
    {1000000, kMillionWidth, kMillionHeight, 1, 'A', 3, true},
    {500000, kMillionWidth / 2, kMillionHeight / 2, 2, 'B', 3, true},
    {250000, kMillionWidth / 4, kMillionHeight / 4, 4, 'C', 3, true},
    {100000, kMillionWidth / 12, kMillionHeight / 12, 12, 'D', 3, true},
    {50000, kMillionWidth / 24, kMillionHeight / 24, 24, 'E', 3, true},
    {25000, kMillionWidth / 48, kMillionHeight / 48, 48, 'F', 3, true},
    {10000, kMillionWidth / 96, kMillionHeight / 96, 96, 'G', 3, true},
    {5000, kMillionWidth / 192, kMillionHeight / 192, 192, 'H', 3, true},
    {2000, kMillionWidth / 576, kMillionHeight / 576, 576, 'I', 3, false},
    {1000, kMillionWidth / 1152, kMillionHeight / 1152, 1152, 'J', 4, false},
    {500, kMillionWidth / 2304, kMillionHeight / 2304, 2304, 'K', 4, false},
}};
// Every size is a whole number of units and divides the size of every larger
// scale, so every sheet lies in exactly one sheet of each larger scale.
static_assert(kMillionWidth % 2304 == 0 && kMillionHeight % 2304 == 0);
// These two pin the unit to an eighth of a second: 37.5 x 8 = 300 and 9.375 x 8 = 75.
static_assert(kScales[8].width == 300 && kScales[8].height == 200);  // 37.5" x 25"
static_assert(kScales[10].width == 75 && kScales[10].height == 50);  // 9.375" x 6.25"

// SheetParents walks these lists and stops at the first scale that is not larger than the sheet's,
// so they have to stay in descending order.
constexpr std::array<std::int32_t, 11> kNewScales{1000000, 500000, 250000, 100000, 50000, 25000,
                                                  10000,   5000,   2000,   1000,   500};
// Has to agree with the in_old flags of kScales: FindScale goes by the flags, SheetScales by this
// list.
constexpr std::array<std::int32_t, 8> kOldScales{1000000, 500000, 250000, 100000, 50000, 25000, 10000, 5000};

// The index of a scale in kScales, -1 for none.
constexpr int ScaleIndex(std::int32_t scale) {
  switch (scale) {
    case 1000000: return 0;
    case 500000: return 1;
    case 250000: return 2;
    case 100000: return 3;
    case 50000: return 4;
    case 25000: return 5;
    case 10000: return 6;
    case 5000: return 7;
    case 2000: return 8;
    case 1000: return 9;
    case 500: return 10;
    default: return -1;
  }
}

// The scale's row if the standard has it, else nullptr.
const ScaleInfo* FindScale(std::int32_t scale, Standard standard) {
  // The pointer leads into the constant table, so callers may keep it. A null result covers both
  // an unknown scale and one that the standard lacks.
  const int i = ScaleIndex(scale);
  if (i < 0) return nullptr;
  const ScaleInfo& info = kScales[static_cast<std::size_t>(i)];
  if (standard == Standard::Old && !info.in_old) return nullptr;
  return &info;
}

// Counts over the whole series: 1:500 has 30 * 2304 = 69,120 columns and 22 * 2304 = 50,688 rows.
constexpr std::int32_t SheetColumns(const ScaleInfo& info) { return kZones * info.per_million; }
constexpr std::int32_t SheetRows(const ScaleInfo& info) { return kRowLetters * info.per_million; }

// The gate for sheets handed in by callers, whose fields can hold anything: the scale has to exist
// in the sheet's standard, and column and row have to lie in the series. Success gives the scale's
// table row, which saves a second lookup.
const ScaleInfo* ValidInfo(const Sheet& sheet) {
  const ScaleInfo* info = FindScale(sheet.scale, sheet.standard);
  if (info == nullptr || sheet.column < 0 || sheet.row < 0 || sheet.column >= SheetColumns(*info) ||
      sheet.row >= SheetRows(*info)) {
    return nullptr;
  }
  return info;
}

// ---- texts of the reasons ----

char* Append(char* out, std::string_view text) {
  // Copies without a terminating zero and gives the new end, so calls can be chained; the caller
  // provides the room.
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// "1:1,000,000", "1:10,000", "1:5000".
std::string ScaleText(std::int32_t scale) {
  char digits[16];
  const char* end = std::to_chars(digits, digits + sizeof digits, scale).ptr;
  const auto n = static_cast<std::size_t>(end - digits);
  std::string text = "1:";
  // For 10000, n is 5 and the comma goes in at i = 2, where three digits remain. A negative value
  // is left ungrouped.
  for (std::size_t i = 0; i < n; ++i) {
    // Groups of three from the right, from five digits on ("1:10,000", "1:5000").
    if (n >= 5 && i > 0 && (n - i) % 3 == 0 && digits[0] != '-') text += ',';
    text += digits[i];
  }
  return text;
}

// A byte as a reason shows it: 'x', or \xNN for a byte that is not printable.
std::string CharText(char c) {
  // Goes through unsigned char because a plain char may be negative from 0x80 on, which would
  // upset the range test and the kHex indices.
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7f) return std::string("'") + c + "'";
  constexpr const char* kHex = "0123456789ABCDEF";
  return std::string("byte \\x") + kHex[u >> 4] + kHex[u & 15];
}

// The input as a reason starts: non-printable bytes as \xNN, cut after 48 bytes.
std::string InputText(std::string_view text) {
  // Bounds the length of a reason whatever the input's size: an escaped byte takes four
  // characters, so the echo has at most 192 and the dots.
  constexpr std::size_t kShown = 48;
  std::string out;
  constexpr const char* kHex = "0123456789ABCDEF";
  for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u >= 0x20 && u < 0x7f) {
      out += text[i];
    } else {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  if (text.size() > kShown) out += "...";
  if (text.empty()) out = "\"\"";
  return out;
}

// Gives code and angle refusals one form, the echo, a colon and the reason. A null why skips the
// work here, but the reason argument is already built by then, so callers that want to avoid that
// cost test why before calling.
void SetWhy(std::string* why, std::string_view input, const std::string& reason) {
  if (why != nullptr) *why = InputText(input) + ": " + reason;
}

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// "character 7 'x'" or "the end": where a code went wrong.
std::string At(std::string_view code, std::size_t p, std::string_view noun = "code") {
  // Positions count from 0 inside and are shown from 1. A position at or past the end is described
  // by the length, since there is no byte to quote.
  if (p >= code.size()) return "the " + std::string(noun) + " ends after character " + std::to_string(code.size());
  return "character " + std::to_string(p + 1) + " " + CharText(code[p]);
}

// ---- parsing ----

// The English words of a refusal's parts.
std::string FieldText(SheetField field) {
  // There is no default case: a value without a word falls through to the empty text, and a
  // compiler that warns about unhandled enumerators points here when one is added.
  switch (field) {
    case SheetField::kRow: return "row";
    case SheetField::kColumn: return "column";
    case SheetField::kZone: return "zone";
    case SheetField::kNumber: return "number";
  }
  return {};
}

// Words for what the reader wanted. kDigits needs r.digits and r.field, and kNumber needs r.last,
// so whoever fills a refusal of these kinds has to set them too.
std::string ExpectationText(const SheetRefusal& r) {
  switch (r.expected) {
    case SheetExpectation::kRowLetter: return "a row letter A to V";
    case SheetExpectation::kDashAfterRowLetter: return "'-' after the row letter";
    case SheetExpectation::kEndOrScaleLetter: return "the end of the code or a scale letter A to K";
    case SheetExpectation::kDigits: return std::to_string(r.digits) + " digits of the " + FieldText(r.field);
    case SheetExpectation::kEndOrDash: return "the end of the code or '-'";
    case SheetExpectation::kQuarterParenOrNumber: return "a letter A to D, '(' or a number 1 to 144";
    case SheetExpectation::kNumber: return "a number 1 to " + std::to_string(r.last);
    case SheetExpectation::kCloseParen: return "')'";
    case SheetExpectation::kCloseBracket: return "']'";
    case SheetExpectation::kQuarterOrParen: return "a letter A to D or '('";
    case SheetExpectation::kLowerQuarter: return "a letter a to d";
  }
  return {};
}

std::string PartText(SheetCodePart part) {
  switch (part) {
    case SheetCodePart::kColumn: return "the column";
    case SheetCodePart::kCloseParen: return "')'";
    case SheetCodePart::kCloseBracket: return "']'";
    case SheetCodePart::kLetter500000: return "the 1:500,000 letter";
    case SheetCodePart::kLetter5000: return "the 1:5000 letter";
    case SheetCodePart::kNumber25000: return "the 1:25,000 number";
  }
  return {};
}

// The reason after the input's echo.
std::string ReasonText(std::string_view code, const SheetRefusal& r) {
  // Needs the same code that the refusal was made from, since r.position indexes it. Nothing else
  // is consulted, so a stored refusal can be worded later.
  switch (r.kind) {
    case SheetRefusalKind::kNone: return {};
    case SheetRefusalKind::kEmpty: return "empty code: expected a row letter A to V";
    case SheetRefusalKind::kExpected: return At(code, r.position) + ": expected " + ExpectationText(r);
    case SheetRefusalKind::kRowLetterPastV:
      return At(code, r.position) + ": row letter " + std::string(1, r.letter) +
             " is past V (the series ends at 88 degrees north)";
    case SheetRefusalKind::kZoneWest: return "zone " + r.text + " is west of 0 degrees: zones run 31 to 60";
    case SheetRefusalKind::kZonePast: return "zone " + r.text + " is past 60 (the series ends at 180 degrees east)";
    case SheetRefusalKind::kLeadingZero: return At(code, r.position) + ": " + ExpectationText(r) + " starts with a zero";
    case SheetRefusalKind::kTooManyDigits:
      return At(code, r.position) + ": " + ExpectationText(r) + " has more than three digits";
    case SheetRefusalKind::kBeforeFirst:
      // The first number is written as wide as the refused one: "000" gives "row 000 is before the
      // first, 001". The text must not be empty, or size() - 1 would wrap.
      return FieldText(r.field) + " " + r.text + " is before the first, " + std::string(r.text.size() - 1, '0') + "1";
    case SheetRefusalKind::kPastLast:
      return FieldText(r.field) + " " + std::to_string(r.value) + " is past " + std::to_string(r.last) + " at " +
             ScaleText(r.scale);
    case SheetRefusalKind::kExpectedEnd:
      return At(code, r.position) + ": expected the end of the code after " + PartText(r.after);
  }
  return {};
}

// A strict reader over one code; every failure fills `why` and `refusal`
// (those given) and returns false. Without either, a failure only returns
// false: no reason is built.
struct Reader {
  // A view, so the text has to outlive the reader. The members are filled by position in braces,
  // which makes their order matter.
  std::string_view code;
  std::string* why;
  SheetRefusal* refusal = nullptr;
  // The next byte to read. It moves only past accepted characters, so after a failure it marks the
  // place to report.
  std::size_t p = 0;

  bool Wants() const { return why != nullptr || refusal != nullptr; }
  bool Fail(const SheetRefusal& reason) const {
    // Text and structured refusal are both made from the same reason, so they agree.
    if (why != nullptr) SetWhy(why, code, ReasonText(code, reason));
    if (refusal != nullptr) *refusal = reason;
    return false;
  }
  // A refusal of `kind` at the reader's place.
  SheetRefusal Here(SheetRefusalKind kind) const {
    SheetRefusal reason;
    reason.kind = kind;
    reason.position = p;
    return reason;
  }
  bool Expected(SheetExpectation what, std::int32_t last = 0) const {
    if (!Wants()) return false;
    SheetRefusal reason = Here(SheetRefusalKind::kExpected);
    reason.expected = what;
    reason.last = last;
    return Fail(reason);
  }
  bool AtEnd() const { return p == code.size(); }
  // False at the end of the code as well, so callers may test for a character without checking the
  // length first.
  bool Peek(char c) const { return p < code.size() && code[p] == c; }
  // Exactly `n` digits, into value.
  bool FixedDigits(int n, std::int32_t& value, SheetField field) {
    // Stops with p on the first byte that is not a digit, so a short field such as the zone in
    // "J5" is reported where it breaks off, not where it starts.
    value = 0;
    for (int k = 0; k < n; ++k) {
      if (p >= code.size() || !IsDigit(code[p])) {
        if (!Wants()) return false;
        SheetRefusal reason = Here(SheetRefusalKind::kExpected);
        reason.expected = SheetExpectation::kDigits;
        reason.digits = n;
        reason.field = field;
        return Fail(reason);
      }
      value = value * 10 + (code[p++] - '0');
    }
    return true;
  }
  // One to three digits with no leading zero: a number 1 to `last`.
  bool Number(std::int32_t& value, std::int32_t last) {
    // The limit only goes into the reason here; InRange tests the value against it, so a caller
    // needs both calls.
    if (p >= code.size() || !IsDigit(code[p])) return Expected(SheetExpectation::kNumber, last);
    if (code[p] == '0') {
      if (!Wants()) return false;
      SheetRefusal reason = Here(SheetRefusalKind::kLeadingZero);
      reason.expected = SheetExpectation::kNumber;
      reason.last = last;
      return Fail(reason);
    }
    value = 0;
    const std::size_t start = p;
    while (p < code.size() && IsDigit(code[p])) {
      // The test comes before a fourth digit is taken, which keeps value at 999 or less however
      // long the run is.
      if (p - start == 3) {
        if (!Wants()) return false;
        SheetRefusal reason = Here(SheetRefusalKind::kTooManyDigits);
        reason.expected = SheetExpectation::kNumber;
        reason.last = last;
        return Fail(reason);
      }
      value = value * 10 + (code[p++] - '0');
    }
    return true;
  }
  bool End(SheetCodePart after) {
    if (AtEnd()) return true;
    if (!Wants()) return false;
    SheetRefusal reason = Here(SheetRefusalKind::kExpectedEnd);
    reason.after = after;
    return Fail(reason);
  }
};

// Row letter and zone: the 1:1,000,000 sheet's column and row.
bool ReadMillion(Reader& r, bool old, std::int32_t& mcol, std::int32_t& mrow) {
  const std::string_view code = r.code;
  if (code.empty()) return r.Fail(r.Here(SheetRefusalKind::kEmpty));
  const char letter = Upper(code[0]);
  if (letter < 'A' || letter > 'Z') return r.Expected(SheetExpectation::kRowLetter);
  // W to Z are letters but lie north of the series, so they get a reason of their own instead of
  // the plain request for a row letter.
  if (letter > 'V') {
    if (!r.Wants()) return false;
    SheetRefusal reason = r.Here(SheetRefusalKind::kRowLetterPastV);
    reason.position = 0;
    reason.letter = letter;
    return r.Fail(reason);
  }
  // Rows count northwards from the equator: A is 0, J is 9 and V is 21.
  mrow = letter - 'A';
  r.p = 1;
  if (old) {
    if (!r.Peek('-')) return r.Expected(SheetExpectation::kDashAfterRowLetter);
    ++r.p;
  }
  const std::size_t zone_at = r.p;
  std::int32_t zone = 0;
  if (!r.FixedDigits(2, zone, SheetField::kZone)) return false;
  // Two digits can say 00 to 99, of which 31 to 60 lie in the series. The refusal points back to
  // the zone's first digit, as p is already past both, and keeps the text so that 05 is shown as
  // written.
  if (zone < kFirstZone || zone >= kFirstZone + kZones) {
    if (!r.Wants()) return false;
    SheetRefusal reason = r.Here(zone < kFirstZone ? SheetRefusalKind::kZoneWest : SheetRefusalKind::kZonePast);
    reason.position = zone_at;
    reason.field = SheetField::kZone;
    reason.value = zone;
    reason.text = std::string(code.substr(zone_at, 2));
    return r.Fail(reason);
  }
  // Zone 50 gives column 19, whose west edge is 19 * 6 = 114 degrees.
  mcol = zone - kFirstZone;
  return true;
}

// The number (1-based, within its range) or its failure.
bool InRange(Reader& r, std::int32_t value, std::int32_t last, std::int32_t scale) {
  // Reader::Number has already refused zero, so what fails here is too large, and kPastLast is the
  // right reason.
  if (value >= 1 && value <= last) return true;
  if (!r.Wants()) return false;
  SheetRefusal reason = r.Here(SheetRefusalKind::kPastLast);
  reason.field = SheetField::kNumber;
  reason.value = value;
  reason.last = last;
  reason.scale = scale;
  return r.Fail(reason);
}

// Reads row letter, zone, scale letter, row and column in that order. In "J50E001001" the
// 1:1,000,000 sheet is column 19 and row 9, and E has 24 sheets per side, so the column is 19 * 24
// + 1 - 1 = 456 and the row 9 * 24 + 24 - 1 = 239. The sheet is complete only when the result is
// true.
bool ParseNew(Reader& r, Sheet& sheet) {
  std::int32_t mcol = 0, mrow = 0;
  if (!ReadMillion(r, false, mcol, mrow)) return false;
  sheet.standard = Standard::New;
  // Three characters name the 1:1,000,000 sheet itself. The longer form with scale letter A and
  // 001001 names the same sheet and takes the general path below.
  if (r.AtEnd()) {
    sheet.scale = 1000000;
    sheet.column = mcol;
    sheet.row = mrow;
    return true;
  }
  const char letter = Upper(r.code[r.p]);
  if (letter < 'A' || letter > 'K') return r.Expected(SheetExpectation::kEndOrScaleLetter);
  const ScaleInfo& info = kScales[static_cast<std::size_t>(letter - 'A')];
  ++r.p;
  const std::size_t row_at = r.p;
  std::int32_t row = 0, column = 0;
  if (!r.FixedDigits(info.digits, row, SheetField::kRow)) return false;
  const std::size_t column_at = r.p;
  if (!r.FixedDigits(info.digits, column, SheetField::kColumn)) return false;
  // The end is checked before the ranges, so row and column are judged only once the whole code
  // has the right shape.
  if (!r.End(SheetCodePart::kColumn)) return false;
  const std::int32_t n = info.per_million;
  // If both are out of range, the row is the one reported. 000 gives kBeforeFirst, a value above n
  // kPastLast.
  if (row < 1 || row > n || column < 1 || column > n) {
    if (!r.Wants()) return false;
    const bool bad_row = row < 1 || row > n;
    const std::size_t at = bad_row ? row_at : column_at;
    const std::int32_t value = bad_row ? row : column;
    SheetRefusal reason = r.Here(value < 1 ? SheetRefusalKind::kBeforeFirst : SheetRefusalKind::kPastLast);
    reason.position = at;
    reason.field = bad_row ? SheetField::kRow : SheetField::kColumn;
    reason.text = std::string(r.code.substr(at, static_cast<std::size_t>(info.digits)));
    reason.value = value;
    reason.last = n;
    reason.scale = info.scale;
    return r.Fail(reason);
  }
  sheet.scale = info.scale;
  // Code columns run from 1 at the west, in the same direction as the sheet's. Code rows run from
  // 1 at the north while sheet rows grow northwards, hence n - row.
  sheet.column = mcol * n + column - 1;
  sheet.row = mrow * n + n - row;
  return true;
}

// A letter A to D (or a to d; either case at every scale) as 0 to 3.
bool Quarter(Reader& r, std::int32_t& value, SheetExpectation what) {
  if (r.AtEnd()) return r.Expected(what);
  // Setting bit 0x20 folds A to D onto a to d, and no other byte lands in that range, so one range
  // test is enough.
  const char lower = static_cast<char>(r.code[r.p] | 0x20);
  if (lower < 'a' || lower > 'd') return r.Expected(what);
  value = lower - 'a';
  ++r.p;
  return true;
}

// Descends from the 1:1,000,000 sheet: a part that divides the sheet k by k turns lc into lc * k
// plus the place inside, and lr likewise. "J-50-5-B-4" goes from (4, 0) for 5 to (9, 0) for B and
// (19, 1) for the last 4, then to column 19 * 48 + 19 = 931 and row 9 * 48 + 47 - 1 = 478 at
// 1:25,000.
bool ParseOld(Reader& r, Sheet& sheet) {
  std::int32_t mcol = 0, mrow = 0;
  if (!ReadMillion(r, true, mcol, mrow)) return false;
  sheet.standard = Standard::Old;
  // lc, lr: the sheet's column from the west and row from the north inside
  // its 1:1,000,000 sheet, both from 0.
  std::int32_t lc = 0, lr = 0;
  // The scale of the last part read; an accepted part replaces it, so a code that stops early
  // names the larger sheet.
  std::int32_t scale = 1000000;
  if (!r.AtEnd()) {
    if (!r.Peek('-')) return r.Expected(SheetExpectation::kEndOrDash);
    ++r.p;
    if (r.AtEnd()) return r.Expected(SheetExpectation::kQuarterParenOrNumber);
    const char c = r.code[r.p];
    // Round and square brackets are both read for 1:250,000, and the closing one has to match.
    // WriteCodeOf writes round ones.
    if (c == '(' || c == '[') {
      ++r.p;
      std::int32_t n = 0;
      if (!r.Number(n, 16)) return false;
      if (!InRange(r, n, 16, 250000)) return false;
      if (!r.Peek(c == '(' ? ')' : ']')) {
        return r.Expected(c == '(' ? SheetExpectation::kCloseParen : SheetExpectation::kCloseBracket);
      }
      ++r.p;
      if (!r.End(c == '(' ? SheetCodePart::kCloseParen : SheetCodePart::kCloseBracket)) return false;
      scale = 250000;
      // Numbers run west to east, then north to south, four to a row: 6 gives lc = 1 and lr = 1.
      lc = (n - 1) % 4;
      lr = (n - 1) / 4;
    } else if (!IsDigit(c)) {
      std::int32_t q = 0;
      if (!Quarter(r, q, SheetExpectation::kQuarterParenOrNumber)) return false;
      if (!r.End(SheetCodePart::kLetter500000)) return false;
      scale = 500000;
      // A and B are the northern pair, C and D the southern, so the low bit is the column and the
      // next one the row.
      lc = q % 2;
      lr = q / 2;
    } else {
      std::int32_t n = 0;
      if (!r.Number(n, 144)) return false;
      if (!InRange(r, n, 144, 100000)) return false;
      scale = 100000;
      // Twelve to a row: 144 gives 11 and 11, the south-east corner.
      lc = (n - 1) % 12;
      lr = (n - 1) / 12;
      if (!r.AtEnd()) {
        if (!r.Peek('-')) return r.Expected(SheetExpectation::kEndOrDash);
        ++r.p;
        // The parenthesis tells 1:10,000 from 1:50,000, whose letter follows the dash directly.
        // Each may then have one finer part, a letter for 1:5000 or a number for 1:25,000.
        if (r.Peek('(')) {
          ++r.p;
          std::int32_t m = 0;
          if (!r.Number(m, 64)) return false;
          if (!InRange(r, m, 64, 10000)) return false;
          if (!r.Peek(')')) return r.Expected(SheetExpectation::kCloseParen);
          ++r.p;
          scale = 10000;
          // A 1:100,000 sheet has eight 1:10,000 sheets per side: (64) under 144 gives 11 * 8 + 7
          // = 95 for both lc and lr.
          lc = lc * 8 + (m - 1) % 8;
          lr = lr * 8 + (m - 1) / 8;
          if (!r.AtEnd()) {
            if (!r.Peek('-')) return r.Expected(SheetExpectation::kEndOrDash);
            ++r.p;
            std::int32_t q = 0;
            if (!Quarter(r, q, SheetExpectation::kLowerQuarter)) return false;
            if (!r.End(SheetCodePart::kLetter5000)) return false;
            scale = 5000;
            lc = lc * 2 + q % 2;
            lr = lr * 2 + q / 2;
          }
        } else {
          std::int32_t q = 0;
          if (!Quarter(r, q, SheetExpectation::kQuarterOrParen)) return false;
          scale = 50000;
          lc = lc * 2 + q % 2;
          lr = lr * 2 + q / 2;
          if (!r.AtEnd()) {
            if (!r.Peek('-')) return r.Expected(SheetExpectation::kEndOrDash);
            ++r.p;
            std::int32_t m = 0;
            if (!r.Number(m, 4)) return false;
            if (!InRange(r, m, 4, 25000)) return false;
            if (!r.End(SheetCodePart::kNumber25000)) return false;
            scale = 25000;
            lc = lc * 2 + (m - 1) % 2;
            lr = lr * 2 + (m - 1) / 2;
          }
        }
      }
    }
  }
  const ScaleInfo& info = kScales[static_cast<std::size_t>(ScaleIndex(scale))];
  const std::int32_t n = info.per_million;
  sheet.scale = scale;
  sheet.column = mcol * n + lc;
  // lr counts from the north and the sheet's row from the south, so it is turned round inside the
  // 1:1,000,000 sheet: lr = 0 becomes the topmost row, n - 1.
  sheet.row = mrow * n + n - 1 - lr;
  return true;
}

// ---- writing ----

// "000" to "999", three bytes each.
constexpr std::array<char, 3000> kThreeDigits = [] {
  std::array<char, 3000> t{};
  for (int v = 0; v < 1000; ++v) {
    t[static_cast<std::size_t>(3 * v)] = static_cast<char>('0' + v / 100);
    t[static_cast<std::size_t>(3 * v + 1)] = static_cast<char>('0' + v / 10 % 10);
    t[static_cast<std::size_t>(3 * v + 2)] = static_cast<char>('0' + v % 10);
  }
  return t;
}();

// v (below 10^kDigits, not negative) with kDigits digits, leading zeros kept.
template <int kDigits>
char* WriteDigits(char* out, std::int32_t v) {
  static_assert(kDigits >= 2 && kDigits <= 4);
  if constexpr (kDigits == 4) {
    *out++ = static_cast<char>('0' + v / 1000);
    v %= 1000;
  }
  // A two-digit value skips the leading zero of its table entry: 50 is stored as 050 and the copy
  // starts one byte in.
  constexpr int kSkip = kDigits == 2 ? 1 : 0;
  std::memcpy(out, &kThreeDigits[static_cast<std::size_t>(3 * v + kSkip)], 3 - kSkip);
  return out + 3 - kSkip;
}

// 1 to 3 digits, no leading zero.
char* WriteSmall(char* out, std::int32_t v) {
  if (v >= 100) {
    *out++ = static_cast<char>('0' + v / 100);
    *out++ = static_cast<char>('0' + v / 10 % 10);
  } else if (v >= 10) {
    *out++ = static_cast<char>('0' + v / 10);
  }
  *out++ = static_cast<char>('0' + v % 10);
  return out;
}

}  // namespace

std::span<const std::int32_t> SheetScales(Standard standard) {
  if (standard == Standard::Old) return kOldScales;
  return kNewScales;
}

bool IsSheetScale(std::int32_t scale, Standard standard) { return FindScale(scale, standard) != nullptr; }

// Looks the scale up in the new standard, which has the old one's scales as well, so the size does
// not depend on a standard. The outputs stay untouched on failure.
bool SheetSize(std::int32_t scale, std::int32_t& width, std::int32_t& height) {
  const ScaleInfo* info = FindScale(scale, Standard::New);
  if (info == nullptr) return false;
  width = info->width;
  height = info->height;
  return true;
}

namespace {
// Zero for an unknown scale makes the edges of such a sheet zero and keeps -1 from being used as
// an index.
std::int32_t WidthOf(std::int32_t scale) {
  const int i = ScaleIndex(scale);
  return i < 0 ? 0 : kScales[static_cast<std::size_t>(i)].width;
}
std::int32_t HeightOf(std::int32_t scale) {
  const int i = ScaleIndex(scale);
  return i < 0 ? 0 : kScales[static_cast<std::size_t>(i)].height;
}
// A product or sum of a sheet that is not one of the series' may leave 32
// bits; it wraps (defined behaviour) rather than overflow.
std::int32_t Wrap(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}
}  // namespace

// The edge methods take column and row unchecked. The product is formed in 64 bits, and East and
// North widen before adding 1, so even the largest 32-bit column does not overflow.
std::int32_t Sheet::West() const { return Wrap(std::int64_t{column} * WidthOf(scale)); }
std::int32_t Sheet::East() const { return Wrap((std::int64_t{column} + 1) * WidthOf(scale)); }
std::int32_t Sheet::South() const { return Wrap(std::int64_t{row} * HeightOf(scale)); }
std::int32_t Sheet::North() const { return Wrap((std::int64_t{row} + 1) * HeightOf(scale)); }

bool IsSheet(const Sheet& sheet) { return ValidInfo(sheet) != nullptr; }

namespace {

// Column and row of the sheet of scale kScales[I] that holds a point of the
// domain; the sizes are constants here, so the divisions are multiplications.
template <int I>
void PlaceAt(Sheet& sheet, std::int32_t longitude, std::int32_t latitude) {
  constexpr ScaleInfo info = kScales[static_cast<std::size_t>(I)];
  // Both are non-negative here, so the division (unsigned, the quicker) is
  // the floor.
  sheet.column = static_cast<std::int32_t>(static_cast<std::uint32_t>(longitude) / std::uint32_t{info.width});
  // The floor gives a shared edge to the sheet east or north of it: latitude 36 degrees falls in
  // row 9, letter J, not in I.
  sheet.row = static_cast<std::int32_t>(static_cast<std::uint32_t>(latitude) / std::uint32_t{info.height});
  // The series' east and north edges belong to the last sheet.
  if (sheet.column == SheetColumns(info)) --sheet.column;
  // At 1:1,000,000, latitude 88 degrees divides to row 22, one past V, and is brought back to 21.
  if (sheet.row == SheetRows(info)) --sheet.row;
}

}  // namespace

std::optional<Sheet> SheetAt(std::int32_t scale, Standard standard, std::int32_t longitude, std::int32_t latitude,
                             std::string* why) {
  // The scale is tested before the point, so when both are wrong the scale is the one reported.
  // The texts are built only if why is given.
  const ScaleInfo* info = FindScale(scale, standard);
  if (info == nullptr) {
    if (why != nullptr) {
      *why = ScaleText(scale) + " is not a scale of the " + (standard == Standard::New ? "new" : "old") + " standard";
    }
    return std::nullopt;
  }
  // Both ends are included, since PlaceAt assigns the far edges to the last sheet. Refusing
  // negative values here is also what allows the unsigned division there.
  if (longitude < 0 || longitude > kSeriesEast || latitude < 0 || latitude > kSeriesNorth) {
    if (why != nullptr) {
      *why = "the point (" + UnitsToDmsText(longitude) + ", " + UnitsToDmsText(latitude) +
             ") is outside the series (0 to 180 degrees east, 0 to 88 degrees north)";
    }
    return std::nullopt;
  }
  Sheet sheet;
  sheet.standard = standard;
  sheet.scale = scale;
  // Picks the instance with the sizes built in. FindScale has ruled out -1, so default stands for
  // index 10 alone.
  switch (ScaleIndex(scale)) {
    case 0: PlaceAt<0>(sheet, longitude, latitude); break;
    case 1: PlaceAt<1>(sheet, longitude, latitude); break;
    case 2: PlaceAt<2>(sheet, longitude, latitude); break;
    case 3: PlaceAt<3>(sheet, longitude, latitude); break;
    case 4: PlaceAt<4>(sheet, longitude, latitude); break;
    case 5: PlaceAt<5>(sheet, longitude, latitude); break;
    case 6: PlaceAt<6>(sheet, longitude, latitude); break;
    case 7: PlaceAt<7>(sheet, longitude, latitude); break;
    case 8: PlaceAt<8>(sheet, longitude, latitude); break;
    case 9: PlaceAt<9>(sheet, longitude, latitude); break;
    default: PlaceAt<10>(sheet, longitude, latitude); break;
  }
  return sheet;
}

namespace {

// The code of a sheet of scale kScales[I]; the sizes are constants here, so
// the divisions are multiplications.
template <int I>
char* WriteCodeOf(char* out, const Sheet& sheet) {
  constexpr ScaleInfo info = kScales[static_cast<std::size_t>(I)];
  constexpr std::int32_t n = info.per_million;
  // A sheet outside the series writes nothing, which the caller sees as an end equal to the start.
  // The test has to come before the unsigned casts below, where a negative index would turn into a
  // large one.
  if (sheet.column < 0 || sheet.row < 0 || sheet.column >= SheetColumns(info) || sheet.row >= SheetRows(info)) {
    return out;
  }
  // Column and row are non-negative: the divisions are floors, done
  // unsigned (GCC divides signed values by a constant with idiv when both
  // quotient and remainder are used).
  const auto column = static_cast<std::uint32_t>(sheet.column);
  const auto row = static_cast<std::uint32_t>(sheet.row);
  constexpr auto un = static_cast<std::uint32_t>(n);
  // For 1:5000, n is 192: column 3839 and row 1728 give mcol = 19, mrow = 9, lc = 191 and lr = 191
  // - 0 = 191, the south-east corner of J50.
  const auto mcol = static_cast<std::int32_t>(column / un);
  const auto mrow = static_cast<std::int32_t>(row / un);
  const auto lc = static_cast<std::int32_t>(column % un);           // from the west, from 0
  const auto lr = static_cast<std::int32_t>(un - 1 - row % un);  // from the north, from 0
  // The new form is written in full even at 1:1,000,000, as J50A001001, although the short J50 is
  // read as well.
  if (sheet.standard == Standard::New) {
    *out++ = static_cast<char>('A' + mrow);
    out = WriteDigits<2>(out, kFirstZone + mcol);
    *out++ = info.new_letter;
    out = WriteDigits<info.digits>(out, lr + 1);
    return WriteDigits<info.digits>(out, lc + 1);
  }
  // 1:2000, 1:1000 and 1:500 have no old code, so out comes back unmoved.
  if constexpr (!info.in_old) {
    return out;
  } else {
    *out++ = static_cast<char>('A' + mrow);
    *out++ = '-';
    out = WriteDigits<2>(out, kFirstZone + mcol);
    if constexpr (n == 1) return out;
    *out++ = '-';
    if constexpr (info.scale == 500000) {
      *out++ = static_cast<char>('A' + lr * 2 + lc);
      return out;
    } else if constexpr (info.scale == 250000) {
      *out++ = '(';
      // The inverse of the reader's (n - 1) % 4 and (n - 1) / 4.
      out = WriteSmall(out, lr * 4 + lc + 1);
      *out++ = ')';
      return out;
    } else {
      // The 1:100,000 sheet, which the smaller scales divide.
      constexpr std::int32_t k = n / 12;  // sheets per 1:100,000 side
      // For the 1:5000 sheet with lc = lr = 191, k is 16 and 191 / 16 = 11 both ways, so the
      // number is 11 * 12 + 11 + 1 = 144.
      out = WriteSmall(out, lr / k * 12 + lc / k + 1);
      if constexpr (k == 1) return out;
      *out++ = '-';
      // The same sheet leaves 15 and 15 here. At 1:5000 that splits once more: 15 / 2 = 7 gives
      // the number 7 * 8 + 7 + 1 = 64, and the remainders 1 and 1 give d, so the whole code is
      // J-50-144-(64)-d.
      const std::int32_t sc = lc % k;  // inside the 1:100,000 sheet
      const std::int32_t sr = lr % k;
      if constexpr (info.scale == 50000) {
        *out++ = static_cast<char>('A' + sr * 2 + sc);
      } else if constexpr (info.scale == 25000) {
        *out++ = static_cast<char>('A' + sr / 2 * 2 + sc / 2);
        *out++ = '-';
        *out++ = static_cast<char>('1' + sr % 2 * 2 + sc % 2);
      } else if constexpr (info.scale == 10000) {
        *out++ = '(';
        out = WriteSmall(out, sr * 8 + sc + 1);
        *out++ = ')';
      } else {  // 5000
        *out++ = '(';
        out = WriteSmall(out, sr / 2 * 8 + sc / 2 + 1);
        *out++ = ')';
        *out++ = '-';
        *out++ = static_cast<char>('a' + sr % 2 * 2 + sc % 2);
      }
      return out;
    }
  }
}

}  // namespace

char* WriteSheetCode(char* out, const Sheet& sheet) {
  switch (ScaleIndex(sheet.scale)) {
    case 0: return WriteCodeOf<0>(out, sheet);
    case 1: return WriteCodeOf<1>(out, sheet);
    case 2: return WriteCodeOf<2>(out, sheet);
    case 3: return WriteCodeOf<3>(out, sheet);
    case 4: return WriteCodeOf<4>(out, sheet);
    case 5: return WriteCodeOf<5>(out, sheet);
    case 6: return WriteCodeOf<6>(out, sheet);
    case 7: return WriteCodeOf<7>(out, sheet);
    case 8: return WriteCodeOf<8>(out, sheet);
    case 9: return WriteCodeOf<9>(out, sheet);
    case 10: return WriteCodeOf<10>(out, sheet);
    default: return out;
  }
}

namespace {

// SheetCodeWriter's work at scale kScales[I] of standard S.
template <int I, Standard S>
char* WriteCodeAt(char* out, std::int32_t longitude, std::int32_t latitude) {
  // nullptr marks a point outside the series, as distinct from the unmoved out that WriteCodeOf
  // gives for a sheet without a code.
  if (longitude < 0 || longitude > kSeriesEast || latitude < 0 || latitude > kSeriesNorth) return nullptr;
  Sheet sheet;
  sheet.standard = S;
  sheet.scale = kScales[static_cast<std::size_t>(I)].scale;
  PlaceAt<I>(sheet, longitude, latitude);
  return WriteCodeOf<I>(out, sheet);
}

template <Standard S, std::size_t... I>
constexpr auto CodeWriters(std::index_sequence<I...>) {
  using Write = char* (*)(char*, std::int32_t, std::int32_t);
  return std::array<Write, sizeof...(I)>{&WriteCodeAt<static_cast<int>(I), S>...};
}
constexpr auto kNewCodeWriters = CodeWriters<Standard::New>(std::make_index_sequence<kScales.size()>());
// Holds entries for the three scales that the old standard lacks too, which keeps the indices in
// step with kScales; the constructor below does not select them.
constexpr auto kOldCodeWriters = CodeWriters<Standard::Old>(std::make_index_sequence<kScales.size()>());

}  // namespace

SheetCodeWriter::SheetCodeWriter(std::int32_t scale, Standard standard) {
  // A scale that the standard lacks leaves write_ as the class initialises it. Otherwise scale and
  // standard are resolved once, here, and not again for each point.
  if (FindScale(scale, standard) == nullptr) return;
  const auto i = static_cast<std::size_t>(ScaleIndex(scale));
  write_ = standard == Standard::New ? kNewCodeWriters[i] : kOldCodeWriters[i];
}

std::string SheetCode(const Sheet& sheet) {
  // Fifteen characters is the longest code, as in J-50-144-(64)-d; new codes reach 12. The string
  // is then cut to the part written, down to nothing for a sheet without a code.
  std::string code(15, '\0');  // every code fits the string's own buffer
  code.resize(static_cast<std::size_t>(WriteSheetCode(code.data(), sheet) - code.data()));
  return code;
}

namespace {

// Digit value of c, or a value above 9 for a byte that is not a digit.
constexpr std::uint32_t DigitOf(char c) { return static_cast<std::uint32_t>(static_cast<unsigned char>(c)) - '0'; }

// The value of `n` digits at `p`, or false.
template <int kDigits>
bool ReadDigits(const char* p, std::int32_t& value) {
  // Reads the digits first and judges them together, with no length check: the caller has to know
  // that kDigits bytes are there. The value is written even when the result is false.
  std::uint32_t v = 0;
  std::uint32_t bad = 0;
  for (int k = 0; k < kDigits; ++k) {
    const std::uint32_t d = DigitOf(p[k]);
    bad |= d > 9 ? 1u : 0u;
    v = v * 10 + d;
  }
  value = static_cast<std::int32_t>(v);
  return bad == 0;
}

template <int kDigits>
bool FastRowColumn(const char* p, const ScaleInfo& info, std::int32_t mcol, std::int32_t mrow, Sheet& sheet) {
  std::int32_t row = 0, column = 0;
  if (!ReadDigits<kDigits>(p, row) || !ReadDigits<kDigits>(p + kDigits, column)) return false;
  const std::int32_t n = info.per_million;
  if (row < 1 || row > n || column < 1 || column > n) return false;
  // The same formulas as at the end of ParseNew; both readers have to give the same sheet for a
  // code, so they change together.
  sheet = Sheet{Standard::New, info.scale, mcol * n + column - 1, mrow * n + n - row};
  return true;
}

// A new-standard code read by its fixed positions alone, for the codes that
// are right; false for any other (the full reader then finds the reason).
bool FastParseNew(std::string_view code, Sheet& sheet) {
  const std::size_t size = code.size();
  // The lengths follow from the form: 3 for letter and zone, then 4 + 2 * 3 = 10 or 4 + 2 * 4 = 12
  // with a scale. This test also keeps the fixed-position reads below inside the code.
  if (size != 3 && size != 10 && size != 12) return false;
  // Folding to lower case keeps exactly A-V and a-v in "a" to "v".
  const auto letter = static_cast<std::uint32_t>(static_cast<unsigned char>(code[0]) | 0x20u) - 'a';
  std::int32_t zone = 0;
  if (letter >= static_cast<std::uint32_t>(kRowLetters) || !ReadDigits<2>(code.data() + 1, zone) ||
      zone < kFirstZone || zone >= kFirstZone + kZones) {
    return false;
  }
  const std::int32_t mcol = zone - kFirstZone;
  const auto mrow = static_cast<std::int32_t>(letter);
  if (size == 3) {
    sheet = Sheet{Standard::New, 1000000, mcol, mrow};
    return true;
  }
  const auto index = static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]) | 0x20u) - 'a';
  if (index >= kScales.size()) return false;
  const ScaleInfo& info = kScales[index];
  // Refuses a scale letter with the other digit count, such as J followed by six digits instead of
  // eight.
  if (size != static_cast<std::size_t>(4 + 2 * info.digits)) return false;
  return info.digits == 3 ? FastRowColumn<3>(code.data() + 4, info, mcol, mrow, sheet)
                          : FastRowColumn<4>(code.data() + 4, info, mcol, mrow, sheet);
}

// A number of one to three digits with no leading zero at code[p], from 1 to
// `last`, with p moved past it; 0 for none.
std::int32_t FastNumber(std::string_view code, std::size_t& p, std::int32_t last) {
  // Up to four digits are taken, so 1440 exceeds the limit and is refused as a whole instead of
  // being read as 144 with a stray 0. Stopping there also bounds v at 9999.
  std::int32_t v = 0;
  const std::size_t start = p;
  while (p < code.size() && p - start < 4 && DigitOf(code[p]) <= 9) v = v * 10 + static_cast<std::int32_t>(DigitOf(code[p++]));
  if (p == start || code[start] == '0' || v > last) return 0;
  return v;
}

// A letter at code[p] from "A" + 0 to "A" + 3, either case, as 0 to 3 with p
// moved past it; -1 for none.
std::int32_t FastQuarter(std::string_view code, std::size_t& p) {
  if (p >= code.size()) return -1;
  const auto q = static_cast<std::uint32_t>(static_cast<unsigned char>(code[p]) | 0x20u) - 'a';
  if (q > 3) return -1;
  ++p;
  return static_cast<std::int32_t>(q);
}

// An old-standard code read straight down its shape, for the codes that are
// right; false for any other (the full reader then finds the reason).
bool FastParseOld(std::string_view code, Sheet& sheet) {
  const std::size_t size = code.size();
  // Four characters is the shortest old code, as in J-50, and covers the fixed reads of letter,
  // dash and zone.
  if (size < 4 || code[1] != '-') return false;
  const auto letter = static_cast<std::uint32_t>(static_cast<unsigned char>(code[0]) | 0x20u) - 'a';
  std::int32_t zone = 0;
  if (letter >= static_cast<std::uint32_t>(kRowLetters) || !ReadDigits<2>(code.data() + 2, zone) ||
      zone < kFirstZone || zone >= kFirstZone + kZones) {
    return false;
  }
  std::int32_t scale = 1000000;
  std::int32_t lc = 0, lr = 0;  // inside the 1:1,000,000 sheet, from the west and the north
  std::size_t p = 4;
  if (p < size) {
    // The increment inside the test steps over the dash and also refuses a code that ends on it,
    // so code[p] exists from here on.
    if (code[p] != '-' || ++p == size) return false;
    const char c = code[p];
    if (c == '(' || c == '[') {
      ++p;
      const std::int32_t n = FastNumber(code, p, 16);
      // p + 1 != size is tested before code[p], so the bracket is read only when exactly one byte
      // is left.
      if (n == 0 || p + 1 != size || code[p] != (c == '(' ? ')' : ']')) return false;
      scale = 250000;
      lc = (n - 1) % 4;
      lr = (n - 1) / 4;
    } else if (DigitOf(c) > 9) {
      const std::int32_t q = FastQuarter(code, p);
      if (q < 0 || p != size) return false;
      scale = 500000;
      lc = q % 2;
      lr = q / 2;
    } else {
      const std::int32_t n = FastNumber(code, p, 144);
      if (n == 0) return false;
      scale = 100000;
      lc = (n - 1) % 12;
      lr = (n - 1) / 12;
      if (p < size) {
        if (code[p] != '-' || ++p == size) return false;
        if (code[p] == '(') {
          ++p;
          const std::int32_t m = FastNumber(code, p, 64);
          if (m == 0 || p >= size || code[p] != ')') return false;
          ++p;
          scale = 10000;
          // The same refinement of lc and lr as in ParseOld. The two readers have to accept the
          // same codes, so a change in one belongs in the other.
          lc = lc * 8 + (m - 1) % 8;
          lr = lr * 8 + (m - 1) / 8;
          if (p < size) {
            if (code[p] != '-') return false;
            ++p;
            const std::int32_t q = FastQuarter(code, p);
            if (q < 0 || p != size) return false;
            scale = 5000;
            lc = lc * 2 + q % 2;
            lr = lr * 2 + q / 2;
          }
        } else {
          const std::int32_t q = FastQuarter(code, p);
          if (q < 0) return false;
          scale = 50000;
          lc = lc * 2 + q % 2;
          lr = lr * 2 + q / 2;
          if (p < size) {
            if (code[p] != '-') return false;
            ++p;
            const std::int32_t m = FastNumber(code, p, 4);
            if (m == 0 || p != size) return false;
            scale = 25000;
            lc = lc * 2 + (m - 1) % 2;
            lr = lr * 2 + (m - 1) / 2;
          }
        }
      }
    }
  }
  const std::int32_t n = kScales[static_cast<std::size_t>(ScaleIndex(scale))].per_million;
  // The sheet is assigned only here, once the whole code is accepted, so a refusal leaves the
  // caller's value as it was.
  sheet = Sheet{Standard::Old, scale, (zone - kFirstZone) * n + lc, static_cast<std::int32_t>(letter) * n + n - 1 - lr};
  return true;
}

}  // namespace

// The fast readers take every right code; the full reader runs only for the
// rest, to refuse them with a reason (and accepts exactly the same codes).
std::optional<Sheet> ParseSheet(std::string_view code, std::string* why) {
  Sheet fast;
  // A dash in second place tells the standards apart: an old code has it after the row letter,
  // where a new one has the first digit of the zone.
  if (code.size() >= 2 && code[1] == '-' ? FastParseOld(code, fast) : FastParseNew(code, fast)) return fast;
  return detail::ParseSheetWithReasons(code, why);
}

// Runs the full reader alone. With a null why it decides the same way and merely builds no reason.
std::optional<Sheet> detail::ParseSheetWithReasons(std::string_view code, std::string* why) {
  Reader r{code, why};
  Sheet sheet;
  const bool old = code.size() >= 2 && code[1] == '-';
  if (!(old ? ParseOld(r, sheet) : ParseNew(r, sheet))) return std::nullopt;
  return sheet;
}

std::optional<Sheet> ParseSheet(std::string_view code, SheetRefusal& refusal) {
  Sheet fast;
  if (code.size() >= 2 && code[1] == '-' ? FastParseOld(code, fast) : FastParseNew(code, fast)) return fast;
  // Collected apart and moved out only on failure, so the caller's refusal stays as it was when
  // the code is right.
  SheetRefusal reason;
  Reader r{code, nullptr, &reason};
  const bool old = code.size() >= 2 && code[1] == '-';
  if (old ? ParseOld(r, fast) : ParseNew(r, fast)) return fast;
  refusal = std::move(reason);
  return std::nullopt;
}

// Gives the text that the other ParseSheet puts in why, provided the code is the one the refusal
// came from, as positions are looked up in it.
std::string SheetRefusalText(std::string_view code, const SheetRefusal& refusal) {
  return InputText(code) + ": " + ReasonText(code, refusal);
}

std::optional<Sheet> SheetParent(const Sheet& sheet, std::int32_t scale) {
  const ScaleInfo* info = ValidInfo(sheet);
  const ScaleInfo* parent = FindScale(scale, sheet.standard);
  if (info == nullptr || parent == nullptr || parent->scale <= info->scale) return std::nullopt;
  // The number of sheets along one side of the parent. From 1:10,000 to 1:50,000 it is 96 / 24 =
  // 4, so column 1827 lies in column 456. Indices start at the same corner at both scales, so
  // plain division finds the parent.
  const std::int32_t k = info->per_million / parent->per_million;
  return Sheet{sheet.standard, scale, sheet.column / k, sheet.row / k};
}

std::size_t SheetParents(const Sheet& sheet, std::array<Sheet, 10>& out) {
  const ScaleInfo* info = ValidInfo(sheet);
  if (info == nullptr) return 0;
  std::size_t count = 0;
  for (const std::int32_t scale : SheetScales(sheet.standard)) {
    // The lists run from the largest sheet down, so the first scale that is not larger ends the
    // walk. 1:500 has ten scales above it, which fills the array exactly.
    if (scale <= sheet.scale) break;
    const ScaleInfo& parent = kScales[static_cast<std::size_t>(ScaleIndex(scale))];
    const std::int32_t k = info->per_million / parent.per_million;
    out[count++] = Sheet{sheet.standard, scale, sheet.column / k, sheet.row / k};
  }
  return count;
}

std::array<std::optional<Sheet>, 8> SheetNeighbours(const Sheet& sheet) {
  std::array<std::optional<Sheet>, 8> out{};
  const ScaleInfo* info = ValidInfo(sheet);
  if (info == nullptr) return out;
  // N, NE, E, SE, S, SW, W, NW as (east, north) steps.
  constexpr std::array<std::pair<int, int>, 8> kSteps{
      {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}}};
  const std::int32_t columns = SheetColumns(*info);
  const std::int32_t rows = SheetRows(*info);
  for (std::size_t i = 0; i < 8; ++i) {
    const std::int32_t c = sheet.column + kSteps[i].first;
    const std::int32_t r = sheet.row + kSteps[i].second;
    // A step over the series' edge leaves its entry empty; columns do not wrap from 180 degrees
    // back to 0.
    if (c >= 0 && c < columns && r >= 0 && r < rows) out[i] = Sheet{sheet.standard, sheet.scale, c, r};
  }
  return out;
}

std::optional<Sheet> ConvertSheet(const Sheet& sheet) {
  const ScaleInfo* info = ValidInfo(sheet);
  // Refuses new sheets of 1:2000, 1:1000 and 1:500, which have no old counterpart. For the rest
  // both standards share the sizes in kScales, so column and row carry over unchanged.
  if (info == nullptr || !info->in_old) return std::nullopt;
  Sheet other = sheet;
  other.standard = sheet.standard == Standard::New ? Standard::Old : Standard::New;
  return other;
}

// ---- angle texts ----

char* WriteUnitsDms(char* out, std::int32_t units) {
  // The sign is taken off in unsigned arithmetic, since negating the smallest 32-bit value as a
  // signed one would overflow.
  std::uint32_t magnitude = static_cast<std::uint32_t>(units);
  if (units < 0) {
    *out++ = '-';
    magnitude = 0u - magnitude;
  }
  constexpr auto kPerSecond = static_cast<std::uint32_t>(kUnitsPerSecond);
  // 300 units are 37 seconds and 4 eighths, written 0/0/37.5. The parts get no leading zeros.
  const std::uint32_t eighths = magnitude % kPerSecond;
  const std::uint32_t seconds = magnitude / kPerSecond;
  out = std::to_chars(out, out + 10, seconds / 3600u).ptr;
  *out++ = '/';
  out = std::to_chars(out, out + 2, seconds / 60u % 60u).ptr;
  *out++ = '/';
  out = std::to_chars(out, out + 2, seconds % 60u).ptr;
  if (eighths != 0) {
    // An eighth is 0.125: three decimals at most, trailing zeros dropped.
    constexpr std::array<std::string_view, 8> kFractions{"", ".125", ".25", ".375", ".5", ".625", ".75", ".875"};
    out = Append(out, kFractions[eighths]);
  }
  return out;
}

std::string UnitsToDmsText(std::int32_t units) {
  char buffer[kMaxUnitsTextLength];
  return std::string(buffer, WriteUnitsDms(buffer, units));
}

namespace {

// 360 * 28,800 = 10,368,000 units, which fits the 32-bit result with either sign.
constexpr std::int64_t kMaxAngleUnits = std::int64_t{360} * kUnitsPerDegree;

// The digits of a fraction text[begin, end) times `factor`, truncated toward
// zero: an exact long multiplication from the last digit, whose carry stays
// below `factor`.
// `nonzero` tells whether any digit is other than 0.
std::int64_t FractionTimes(std::string_view text, std::size_t begin, std::size_t end, std::int64_t factor,
                           bool& nonzero) {
  // For ".25" and a factor of 8: 5 * 8 / 10 = 4, then (2 * 8 + 4) / 10 = 2 units. Dropping the
  // remainder at each digit gives the same as truncating the exact product, so the fraction may
  // have any number of digits.
  std::int64_t carry = 0;
  for (std::size_t i = end; i > begin; --i) {
    nonzero = nonzero || text[i - 1] != '0';
    carry = ((text[i - 1] - '0') * factor + carry) / 10;
  }
  return carry;
}

// The common case of ParseAngleUnits, read by the header's
// ReadDecimalDegrees: the whole text is such an angle. Gives the value
// through `out`, not as an optional: GCC builds an optional<int32_t> in
// memory and reads it back whole, a stalled load that cost as much as the
// reading itself.
bool PlainDegreeUnits(std::string_view text, std::int32_t& out) {
  if (text.empty()) return false;
  const char* const end = text.data() + text.size();
  std::int32_t units = 0;
  // If the reader stops short of the end, the text is not a plain angle; out is left unchanged and
  // the caller turns to the general reader.
  if (ReadDecimalDegrees(text.data(), end, units) != end) return false;
  out = units;
  return true;
}

// ParseAngleUnits for any text.
[[gnu::noinline]] std::optional<std::int32_t> ParseAnyAngleUnits(std::string_view text, std::string* why) {
  const auto fail = [&](const std::string& reason) -> std::optional<std::int32_t> {
    SetWhy(why, text, reason);
    return std::nullopt;
  };
  const auto expected = [&](std::size_t p, std::string_view what) -> std::optional<std::int32_t> {
    // Leaves before the place is put into words, since that text has no use without why.
    if (why == nullptr) return std::nullopt;
    return fail(At(text, p, "angle") + ": expected " + std::string(what));
  };
  if (text.empty()) return fail("empty angle: expected decimal degrees or d/m/s");
  std::size_t p = 0;
  bool negative = false;
  // The sign is put on at the very end and not on the degrees, so -0/30/0 keeps it although its
  // degrees are zero.
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    p = 1;
  }
  // A run of digits: its value, at most `max` (larger values stop counting).
  const auto digits = [&](std::int64_t& value, std::size_t& count) {
    value = 0;
    count = 0;
    while (p < text.size() && IsDigit(text[p])) {
      // Once the value exceeds the limit, further digits are passed over but not added, so a run
      // of any length cannot overflow and still compares as too large.
      if (value <= kMaxAngleUnits) value = value * 10 + (text[p] - '0');
      ++p;
      ++count;
    }
  };
  std::int64_t degrees = 0;
  std::size_t count = 0;
  digits(degrees, count);
  if (count == 0) return expected(p, "a digit");
  std::int64_t units = 0;
  bool fraction = false;  // a decimal digit other than 0, which the units may drop
  if (p < text.size() && text[p] == '/') {
    // d/m/s
    ++p;
    std::int64_t minutes = 0, seconds = 0;
    const std::size_t minutes_at = p;
    digits(minutes, count);
    if (count == 0) return expected(p, "the minutes");
    if (minutes >= 60) {
      if (why == nullptr) return std::nullopt;
      return fail("minutes " + std::string(text.substr(minutes_at, p - minutes_at)) + " are not below 60");
    }
    if (p >= text.size() || text[p] != '/') return expected(p, "'/' and the seconds");
    ++p;
    const std::size_t seconds_at = p;
    digits(seconds, count);
    if (count == 0) return expected(p, "the seconds");
    if (seconds >= 60) {
      if (why == nullptr) return std::nullopt;
      return fail("seconds " + std::string(text.substr(seconds_at, p - seconds_at)) + " are not below 60");
    }
    // The degrees are not yet checked against 360 here, but the cap on a run of digits keeps the
    // product well within 64 bits.
    units = ((degrees * 60 + minutes) * 60 + seconds) * kUnitsPerSecond;
    if (p < text.size() && text[p] == '.') {
      const std::size_t begin = ++p;
      while (p < text.size() && IsDigit(text[p])) ++p;
      if (p == begin) return expected(p, "a digit after the decimal point");
      units += FractionTimes(text, begin, p, kUnitsPerSecond, fraction);
    }
    if (p != text.size()) return expected(p, "the end of the angle");
  } else {
    units = degrees * kUnitsPerDegree;
    if (p < text.size() && text[p] == '.') {
      const std::size_t begin = ++p;
      while (p < text.size() && IsDigit(text[p])) ++p;
      if (p == begin) return expected(p, "a digit after the decimal point");
      units += FractionTimes(text, begin, p, kUnitsPerDegree, fraction);
    }
    if (p != text.size()) return expected(p, "a digit, '.', '/' or the end of the angle");
  }
  // Truncation can hide an excess: 360.00001 comes to exactly the limit in units, so the flag is
  // needed to refuse it while 360.0 passes.
  if (degrees > 360 || units > kMaxAngleUnits || (units == kMaxAngleUnits && fraction)) {
    return fail("the angle is beyond 360 degrees");
  }
  // The sign goes on after truncation, so positive and negative angles both move toward zero.
  return static_cast<std::int32_t>(negative ? -units : units);
}

}  // namespace

std::optional<std::int32_t> ParseAngleUnits(std::string_view text, std::string* why) {
  std::int32_t units = 0;
  // Plain decimal degrees leave here. Other texts, d/m/s among them, take the general path, which
  // also gives the reasons.
  if (PlainDegreeUnits(text, units)) return units;
  return ParseAnyAngleUnits(text, why);
}

bool ReadAngleUnits(std::string_view text, std::int32_t& units, std::string* why) {
  if (PlainDegreeUnits(text, units)) return true;
  const std::optional<std::int32_t> any = ParseAnyAngleUnits(text, why);
  if (any) units = *any;
  return any.has_value();
}

// ---- grid ----

namespace {

// The first and last index of the sheets of size `size` that cover
// [low, high] (both non-negative), as FrameGrid counts them, at most `last_index`.
std::pair<std::int32_t, std::int32_t> SheetRange(std::int32_t low, std::int32_t high, std::int32_t size,
                                                 std::int32_t last_index) {
  // With size 300, the range 0 to 600 gives 0 and 2, and the step below takes 2 back to 1, since
  // the range only touches that sheet. For 600 to 600 both stay 2, so a line on an edge still has
  // its sheet.
  std::int32_t first = low / size;
  std::int32_t last = high / size;
  if (high % size == 0 && last > first) --last;
  // A range that starts on the series' far edge divides to one past the last index and is moved to
  // the last sheet, as PlaceAt does for points.
  if (first > last_index) first = last_index;
  if (last > last_index) last = last_index;
  return {first, last};
}

}  // namespace

SheetGrid::SheetGrid(std::int32_t scale, Standard standard, std::int32_t west, std::int32_t east, std::int32_t south,
                     std::int32_t north)
    : scale_(scale), standard_(standard) {
  const ScaleInfo* info = FindScale(scale, standard);
  if (info == nullptr) return;
  // Sides in the wrong order are swapped, so an east below west means the same box and not one
  // that crosses 180 degrees.
  if (east < west) std::swap(west, east);
  if (north < south) std::swap(south, north);
  // Touching the series' edge is enough to go on; a box wholly outside leaves the counts as the
  // class initialises them.
  if (east < 0 || west > kSeriesEast || north < 0 || south > kSeriesNorth) return;
  // Clipping comes before the division, since SheetRange needs non-negative values for its
  // quotients to be floors.
  west = std::max(west, 0);
  south = std::max(south, 0);
  east = std::min(east, kSeriesEast);
  north = std::min(north, kSeriesNorth);
  const auto [c1, c2] = SheetRange(west, east, info->width, SheetColumns(*info) - 1);
  const auto [r1, r2] = SheetRange(south, north, info->height, SheetRows(*info) - 1);
  first_column_ = c1;
  first_row_ = r1;
  columns_ = c2 - c1 + 1;
  rows_ = r2 - r1 + 1;
}

Sheet SheetGrid::At(std::int64_t n) const {
  // No table row has scale 0, so IsSheet refuses this result.
  if (n < 1 || n > Count()) return Sheet{standard_, 0, 0, 0};
  // The count runs up a column from the south, then on to the next column east. With three rows, n
  // = 5 gives k = 4: the second column and its second row.
  const std::int64_t k = n - 1;
  return Sheet{standard_, scale_, static_cast<std::int32_t>(first_column_ + k / rows_),
               static_cast<std::int32_t>(first_row_ + k % rows_)};
}

std::int64_t SheetGrid::IndexOf(const Sheet& sheet) const {
  if (Count() == 0 || sheet.scale != scale_ || sheet.standard != standard_) return 0;
  // The differences are taken in 64 bits, as the sheet passed in may hold any 32-bit column and
  // row.
  const std::int64_t c = std::int64_t{sheet.column} - first_column_;
  const std::int64_t r = std::int64_t{sheet.row} - first_row_;
  if (c < 0 || c >= columns_ || r < 0 || r >= rows_) return 0;
  // The inverse of At: with three rows, offsets of one column and one row give 1 * 3 + 1 + 1 = 5.
  return c * rows_ + r + 1;
}

char* SheetGrid::WriteLine(char* out, std::int64_t n) const {
  if (n < 1 || n > Count()) return out;
  // Writes number, code, west, east, south and north with no line end. A new-standard grid of the
  // J50 sheet alone gives "1: J50A001001, 114/0/0, 120/0/0, 36/0/0, 40/0/0".
  const Sheet sheet = At(n);
  out = std::to_chars(out, out + 20, n).ptr;
  out = Append(out, ": ");
  out = WriteSheetCode(out, sheet);
  out = Append(out, ", ");
  out = WriteUnitsDms(out, sheet.West());
  out = Append(out, ", ");
  out = WriteUnitsDms(out, sheet.East());
  out = Append(out, ", ");
  out = WriteUnitsDms(out, sheet.South());
  out = Append(out, ", ");
  return WriteUnitsDms(out, sheet.North());
}

std::string SheetGrid::Line(std::int64_t n) const {
  char buffer[kMaxFrameLineLength];
  // The string is made from the range written, so no terminating zero is needed, and a number
  // outside the grid gives an empty one.
  return std::string(buffer, WriteLine(buffer, n));
}

}  // namespace frame
