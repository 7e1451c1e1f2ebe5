#include "calculator/code_batch.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "frame/angles.h"
#include "frame/new_standard.h"
#include "frame/old_standard.h"

namespace {

// Longest tokens: a longer run of bytes is cut and its rest is the next token.
constexpr std::size_t kScaleTokenMax = 32;
constexpr std::size_t kAngleTokenMax = 64;
// Field widths of a result line.
constexpr int kScaleWidth = 8;
constexpr int kAngleWidth = 15;
constexpr int kCodeWidth = 18;
// Room for the longest result line: an 11-byte scale, two angle fields (15
// bytes below 596524 in magnitude; WriteSixDecimals is given 32), the
// longest code and CR LF.
constexpr std::size_t kMaxResultLine = 11 + 2 * 32 + frame::kMaxOldCodeLength + 2;
// Input bytes between two progress reports.
constexpr std::uint64_t kProgressStep = std::uint64_t{256} << 10;

constexpr int kCtrlZ = 26;

// Reports progress every kProgressStep bytes of input and learns whether to
// go on. Every loop that reads input asks it (the record loop per record,
// the loops that skip blanks or the rest of a line per read block), so that
// a cancel is seen within a block however the bytes fall into records. A
// stop throws CommandCancelled.
class Pacer {
 public:
  Pacer(Progress* progress, BufferedReader& in) : progress_(progress), in_(in), total_(in.SizeHint()) {}
  void Check() {
    if (progress_ == nullptr || in_.Consumed() < next_) return;
    if (!progress_->Report(in_.Consumed(), total_)) throw CommandCancelled();
    next_ = in_.Consumed() + kProgressStep;
  }

 private:
  Progress* progress_;
  BufferedReader& in_;
  std::uint64_t total_;
  std::uint64_t next_ = kProgressStep;
};

bool AtEnd(BufferedReader& in) {
  const int c = in.Peek();
  return c < 0 || c == kCtrlZ;
}

// Skips bytes 0..32 (except 26), then reads a token of at most `max` bytes
// into `token`. Returns its length; 0 when the end of the input came first.
std::size_t ReadToken(BufferedReader& in, char* token, std::size_t max, Pacer& pace) {
  for (;;) {
    const std::string_view span = in.Span();
    if (span.empty()) return 0;
    std::size_t i = 0;
    while (i < span.size() && static_cast<unsigned char>(span[i]) <= ' ' && span[i] != kCtrlZ) ++i;
    in.Advance(i);
    if (i < span.size()) {
      if (span[i] == kCtrlZ) return 0;
      break;
    }
    pace.Check();  // a whole block of blanks
  }
  std::size_t n = 0;
  while (n < max) {
    const std::string_view span = in.Span();
    if (span.empty()) break;
    std::size_t i = 0;
    const std::size_t room = std::min(span.size(), max - n);
    while (i < room && static_cast<unsigned char>(span[i]) > ' ') ++i;
    std::memcpy(token + n, span.data(), i);
    n += i;
    in.Advance(i);
    if (i < room) break;  // a byte 0..32 ends the token
  }
  return n;
}

// Skips the rest of the line: up to and including the next CR, and an LF
// right after it.
void SkipRestOfLine(BufferedReader& in, Pacer& pace) {
  for (;;) {
    const std::string_view span = in.Span();
    if (span.empty()) return;
    const void* cr = std::memchr(span.data(), '\r', span.size());
    const std::size_t limit =
        cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - span.data()) : span.size();
    if (const void* z = std::memchr(span.data(), kCtrlZ, limit); z != nullptr) {
      in.Advance(static_cast<std::size_t>(static_cast<const char*>(z) - span.data()));
      return;  // the input ends here
    }
    if (cr == nullptr) {
      in.Advance(span.size());
      pace.Check();
      continue;
    }
    in.Advance(limit + 1);
    if (in.Peek() == '\n') in.Skip();
    return;
  }
}

// Reads one record from the bytes already buffered, without copying: the
// three tokens are views into the read buffer, valid until the reader moves
// on. Returns false, having taken nothing, when the record may run past the
// buffered bytes; the caller then reads it with ReadToken and SkipRestOfLine.
bool ReadBufferedRecord(BufferedReader& in, std::string_view& scale, std::string_view& longitude,
                        std::string_view& latitude) {
  const std::string_view span = in.Span();
  const char* p = span.data();
  const char* const end = p + span.size();
  const auto token = [&](std::size_t max, std::string_view& t) {
    while (p < end && static_cast<unsigned char>(*p) <= ' ' && *p != kCtrlZ) ++p;
    if (p == end) return false;
    const char* start = p;
    if (*p == kCtrlZ) {  // the end of the input: the number reads as 0
      t = {};
      return true;
    }
    const char* limit = static_cast<std::size_t>(end - p) > max ? p + max : end;
    while (p < limit && static_cast<unsigned char>(*p) > ' ') ++p;
    if (p == end) return false;
    t = {start, static_cast<std::size_t>(p - start)};
    return true;
  };
  if (!token(kScaleTokenMax, scale) || !token(kAngleTokenMax, longitude) || !token(kAngleTokenMax, latitude)) {
    return false;
  }
  while (p < end && *p != '\r' && *p != kCtrlZ) ++p;
  if (p == end) return false;
  if (*p == '\r') {
    if (p + 1 == end) return false;  // an LF may follow in the next block
    p += p[1] == '\n' ? 2 : 1;
  }
  in.Advance(static_cast<std::size_t>(p - span.data()));
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A scale token: sign and decimal digits within the signed 32-bit range, or
// "$" and 1 to 8 hex digits. The empty token (end of input) is 0.
bool ParseScaleToken(std::string_view t, std::int32_t& value) {
  value = 0;
  if (t.empty()) return true;
  if (t[0] == '$') {
    if (t.size() < 2 || t.size() > 9) return false;
    std::uint32_t v = 0;
    for (std::size_t i = 1; i < t.size(); ++i) {
      const int h = HexValue(t[i]);
      if (h < 0) return false;
      v = v << 4 | static_cast<std::uint32_t>(h);
    }
    value = static_cast<std::int32_t>(v);  // the 32-bit pattern, modulo 2^32
    return true;
  }
  std::size_t i = 0;
  const bool negative = t[0] == '-';
  if (t[0] == '+' || t[0] == '-') ++i;
  if (i == t.size()) return false;
  std::int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (!IsDigit(t[i])) return false;
    v = v * 10 + (t[i] - '0');
    if (v > std::int64_t{1} << 31) return false;  // beyond either bound
  }
  if (negative) v = -v;
  if (v > INT32_MAX) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

// Checks and reads an angle token. Returns false if it is malformed; a well-formed
// token is [sign] digits* ["." digits*] with the point not last,
// [("E"|"e") [sign] digit+], not empty after the sign, and the empty token
// (end of input) reads as 0. Its value is frame::DecimalTextToDouble's.
// Plain decimals of at most 15 significant digits, the usual case, are
// computed here directly: an integer below 2^53 divided by an exact power
// of ten below 10^23 is the correctly rounded double, the same that the
// general reader gives. For everything else `general` is set, and the caller
// reads the token with that reader (which throws "Floating point overflow"
// for a value beyond a double) once the whole record is known well formed.
// Never throws.
bool ReadAngleToken(std::string_view t, double& value, bool& general) {
  value = 0.0;
  general = false;
  if (t.empty()) return true;
  std::size_t i = 0;
  const std::size_t n = t.size();
  const bool negative = t[0] == '-';
  if (t[i] == '+' || t[i] == '-') ++i;
  if (i == n) return false;
  std::uint64_t mantissa = 0;
  int digits = 0;    // significant digits in `mantissa`
  int decimals = 0;  // digits after the point
  bool simple = true;
  const auto take_digit = [&](char c) {
    if (mantissa != 0 || c != '0') ++digits;
    if (digits > 15) simple = false;
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
  };
  while (i < n && IsDigit(t[i])) take_digit(t[i++]);
  if (i < n && t[i] == '.') {
    if (i == n - 1) return false;
    ++i;
    for (; i < n && IsDigit(t[i]); ++i, ++decimals) take_digit(t[i]);
  }
  if (i < n && (t[i] == 'E' || t[i] == 'e')) {
    simple = false;
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (i == n || !IsDigit(t[i])) return false;
    while (i < n && IsDigit(t[i])) ++i;
  }
  if (i != n) return false;
  if (simple && decimals <= 22) {
    static constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const double magnitude = static_cast<double>(mantissa) / kExactPow10[decimals];
    value = negative ? -magnitude : magnitude;
  } else {
    general = true;
  }
  return true;
}

char* PadLeft(char* out, const char* text, std::size_t size, int width) {
  if (size < static_cast<std::size_t>(width)) {
    const std::size_t pad = static_cast<std::size_t>(width) - size;
    std::memset(out, ' ', pad);
    out += pad;
  }
  std::memcpy(out, text, size);
  return out + size;
}

constexpr std::uint64_t kPow10[] = {1ULL,
                                    10ULL,
                                    100ULL,
                                    1000ULL,
                                    10000ULL,
                                    100000ULL,
                                    1000000ULL,
                                    10000000ULL,
                                    100000000ULL,
                                    1000000000ULL,
                                    10000000000ULL,
                                    100000000000ULL,
                                    1000000000000ULL,
                                    10000000000000ULL,
                                    100000000000000ULL,
                                    1000000000000000ULL,
                                    10000000000000000ULL,
                                    100000000000000000ULL,
                                    1000000000000000000ULL};

// Significant digits a result angle is first rounded to.
constexpr int kSignificantDigits = 18;
constexpr int kDecimals = 6;

}  // namespace

bool ReadBatchAngle(std::string_view token, double& value) {
  bool general = false;
  if (!ReadAngleToken(token, value, general)) return false;
  if (general) value = frame::DecimalTextToDouble(token);
  return true;
}

char* WriteSixDecimals(char* out, double value) {
  const double magnitude = std::fabs(value);
  if (!(magnitude < 1e12)) {
    // Never reached by a result line; a plain form that fits the room.
    return std::to_chars(out, out + 32, value, std::chars_format::scientific, kDecimals).ptr;
  }
  if (std::signbit(value)) *out++ = '-';
  // Digits of the integer part (1 below 10): the rounding keeps
  // 18 - digits decimals.
  const auto integer = static_cast<std::uint64_t>(magnitude);
  int digits = 1;
  while (digits < 12 && integer >= kPow10[digits]) ++digits;
  const int keep = kSignificantDigits - digits;  // 6..17

  // magnitude = m x 2^e exactly, m < 2^53 (IEEE 754 binary64).
  const auto bits = std::bit_cast<std::uint64_t>(magnitude);
  const auto biased = static_cast<int>(bits >> 52);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int e = -1074;  // a subnormal
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    e = biased - 1075;
  }
  // The magnitude times 10^keep to the nearest integer (a tie upward), in
  // 128-bit integers: m x 10^17 < 2^110. The result is below 10^18.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(m) * kPow10[keep];
  std::uint64_t rounded = 0;
  if (e >= 0) {
    rounded = static_cast<std::uint64_t>(scaled << e);  // magnitude is a whole number
  } else if (e > -128) {
    const int k = -e;
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (k - 1);
    rounded = static_cast<std::uint64_t>((scaled + half) >> k);
  }  // else far below one half: 0

  // Cut after the sixth decimal, raising it when the seventh is 5 or more.
  // (Constant divisors, one per case, so that no division instruction runs.)
  std::uint64_t sevenths = rounded * 10;
  switch (keep - kDecimals - 1) {
    case 0: sevenths = rounded; break;
    case 1: sevenths = rounded / 10; break;
    case 2: sevenths = rounded / 100; break;
    case 3: sevenths = rounded / 1000; break;
    case 4: sevenths = rounded / 10000; break;
    case 5: sevenths = rounded / 100000; break;
    case 6: sevenths = rounded / 1000000; break;
    case 7: sevenths = rounded / 10000000; break;
    case 8: sevenths = rounded / 100000000; break;
    case 9: sevenths = rounded / 1000000000; break;
    case 10: sevenths = rounded / 10000000000; break;
    default: break;  // keep == 6: six decimals already
  }
  const std::uint64_t sixths = sevenths / 10 + (sevenths % 10 >= 5 ? 1 : 0);
  const std::uint64_t whole = sixths / 1000000;
  auto decimals = static_cast<std::uint32_t>(sixths % 1000000);
  out = std::to_chars(out, out + 20, whole).ptr;
  *out++ = '.';
  for (int i = kDecimals - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + decimals % 10);
    decimals /= 10;
  }
  return out + kDecimals;
}

std::size_t CodeBatchRecordsEnd(std::string_view bytes) {
  const std::size_t n = bytes.size();
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::size_t records_end = 0;
  std::size_t p = 0;
  for (;;) {
    // Three tokens, as ReadToken takes them: blanks (bytes 0..32 but 26)
    // skipped, then up to `max` bytes above 32.
    for (const std::size_t max : {kScaleTokenMax, kAngleTokenMax, kAngleTokenMax}) {
      while (p < n && byte(p) <= ' ' && byte(p) != kCtrlZ) ++p;
      if (p == n || byte(p) == kCtrlZ) return records_end;
      const std::size_t start = p;
      while (p < n && p - start < max && byte(p) > ' ') ++p;
      if (p == n) return records_end;  // the token may go on
    }
    // The rest of the line, as SkipRestOfLine skips it.
    while (p < n && byte(p) != '\r' && byte(p) != kCtrlZ) ++p;
    if (p + 1 >= n || byte(p) == kCtrlZ) return records_end;  // no CR, or its next byte unknown
    p += bytes[p + 1] == '\n' ? std::size_t{2} : std::size_t{1};
    records_end = p;
  }
}

bool RunCodeBatch(ByteSource& input, ByteSink& result, frame::Standard standard,
                  Progress* progress) {
  BufferedReader in(input);
  LineWriter out(result);
  Pacer pace(progress, in);
  // A stop keeps the whole lines written so far.
  return WriteWholeLines(out, [&] {
    char scale_token[kScaleTokenMax];
    char long_token[kAngleTokenMax];
    char lat_token[kAngleTokenMax];
    char code[frame::kMaxOldCodeLength > frame::kMaxNewCodeLength ? frame::kMaxOldCodeLength
                                                                  : frame::kMaxNewCodeLength];
    char field[40];
    while (!AtEnd(in)) {
      pace.Check();
      // One record: three tokens, then the rest of the line.
      std::string_view scale_text, long_text, lat_text;
      if (!ReadBufferedRecord(in, scale_text, long_text, lat_text)) {
        scale_text = {scale_token, ReadToken(in, scale_token, kScaleTokenMax, pace)};
        long_text = {long_token, ReadToken(in, long_token, kAngleTokenMax, pace)};
        lat_text = {lat_token, ReadToken(in, lat_token, kAngleTokenMax, pace)};
        SkipRestOfLine(in, pace);
      }

      std::int32_t scale = 0;
      double longitude = 0.0, latitude = 0.0;
      bool long_general = false, lat_general = false;
      // A malformed token is reported before an overflow of another one.
      if (!ParseScaleToken(scale_text, scale) || !ReadAngleToken(long_text, longitude, long_general) ||
          !ReadAngleToken(lat_text, latitude, lat_general)) {
        throw FileError(kInvalidNumericInput);
      }
      if (long_general) longitude = frame::DecimalTextToDouble(long_text);
      if (lat_general) latitude = frame::DecimalTextToDouble(lat_text);
      const std::int32_t long_seconds = frame::DegreesToSeconds(longitude);
      const std::int32_t lat_seconds = frame::DegreesToSeconds(latitude);
      const char* code_end = standard == frame::Standard::New
                                 ? frame::WriteNewFrameCode(code, scale, long_seconds, lat_seconds)
                                 : frame::WriteOldFrameCode(code, scale, long_seconds, lat_seconds);

      char* line = out.Reserve(kMaxResultLine);
      char* end = std::to_chars(field, field + sizeof field, scale).ptr;
      line = PadLeft(line, field, static_cast<std::size_t>(end - field), kScaleWidth);
      end = WriteSixDecimals(field, longitude);
      line = PadLeft(line, field, static_cast<std::size_t>(end - field), kAngleWidth);
      end = WriteSixDecimals(field, latitude);
      line = PadLeft(line, field, static_cast<std::size_t>(end - field), kAngleWidth);
      line = PadLeft(line, code, static_cast<std::size_t>(code_end - code), kCodeWidth);
      out.Commit(line);
      out.EndLine();
    }
  });
}

bool RunCodeBatch(const std::filesystem::path& input, const std::filesystem::path& result,
                  frame::Standard standard, Progress* progress) {
  return RunBetweenFiles(input, result, progress, [&](ByteSource& source, ByteSink& sink) {
    return RunCodeBatch(source, sink, standard, progress);
  });
}

void RunCodeBatch(const std::filesystem::path& input, const std::filesystem::path& result,
                  frame::Standard standard) {
  RunCodeBatch(input, result, standard, nullptr);
}

std::string CodeBatchText(std::string_view input, frame::Standard standard, std::string* error) {
  return RunOverMemory(input, error, [&](ByteSource& source, ByteSink& sink) {
    return RunCodeBatch(source, sink, standard, nullptr);
  });
}
