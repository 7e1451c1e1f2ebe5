#include "window/code_batch.h"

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
// The longest result line: an 11-byte scale, two 15-byte angles (below
// 596524 in magnitude), the longest code and CR LF.
constexpr std::size_t kMaxResultLine = 11 + 2 * 32 + frame::kMaxOldCodeLength + 2;
// Input bytes between two progress reports.
constexpr std::uint64_t kProgressStep = std::uint64_t{256} << 10;

constexpr int kCtrlZ = 26;

bool AtEnd(BufferedReader& in) {
  const int c = in.Peek();
  return c < 0 || c == kCtrlZ;
}

// Skips bytes 0..32 (except 26), then reads a token of at most `max` bytes
// into `token`. Returns its length; 0 when the end of the input came first.
std::size_t ReadToken(BufferedReader& in, char* token, std::size_t max) {
  for (;;) {
    const int c = in.Peek();
    if (c < 0 || c == kCtrlZ) return 0;
    if (c > ' ') break;
    in.Skip();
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
void SkipRestOfLine(BufferedReader& in) {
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
      continue;
    }
    in.Advance(limit + 1);
    if (in.Peek() == '\n') in.Skip();
    return;
  }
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

// Whether an angle token is well formed: [sign] digits* ["." digits*] with
// the point not last, [("E"|"e") [sign] digit+], not empty after the sign.
// The empty token (end of input) reads as 0 and is no error.
bool IsAngleToken(std::string_view t) {
  if (t.empty()) return true;
  std::size_t i = 0;
  const std::size_t n = t.size();
  if (t[i] == '+' || t[i] == '-') ++i;
  if (i == n) return false;
  while (i < n && IsDigit(t[i])) ++i;
  if (i < n && t[i] == '.') {
    if (i == n - 1) return false;
    ++i;
    while (i < n && IsDigit(t[i])) ++i;
  }
  if (i < n && (t[i] == 'E' || t[i] == 'e')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (i == n || !IsDigit(t[i])) return false;
    while (i < n && IsDigit(t[i])) ++i;
  }
  return i == n;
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

  // magnitude = m x 2^e exactly, m < 2^53. The magnitude times 10^keep,
  // taken to the nearest integer (a tie upward), with 128-bit integers:
  // m x 10^17 < 2^110. The result is below 10^18.
  int e = 0;
  const double fraction = std::frexp(magnitude, &e);
  const auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  e -= 53;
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
  const int dropped = keep - kDecimals;
  std::uint64_t sixths = rounded;
  if (dropped > 0) {
    sixths = rounded / kPow10[dropped];
    const std::uint64_t seventh = rounded / kPow10[dropped - 1] % 10;
    if (seventh >= 5) ++sixths;
  }
  const std::uint64_t whole = sixths / kPow10[kDecimals];
  std::uint64_t decimals = sixths % kPow10[kDecimals];
  out = std::to_chars(out, out + 20, whole).ptr;
  *out++ = '.';
  for (int i = kDecimals - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + decimals % 10);
    decimals /= 10;
  }
  return out + kDecimals;
}

bool RunCodeBatch(ByteSource& input, ByteSink& result, frame::Standard standard,
                  Progress* progress) {
  BufferedReader in(input);
  LineWriter out(result);
  const std::uint64_t total = in.SizeHint();
  std::uint64_t next_report = kProgressStep;
  bool finished = true;
  try {
    char scale_token[kScaleTokenMax];
    char long_token[kAngleTokenMax];
    char lat_token[kAngleTokenMax];
    char code[frame::kMaxOldCodeLength > frame::kMaxNewCodeLength ? frame::kMaxOldCodeLength
                                                                  : frame::kMaxNewCodeLength];
    char field[40];
    while (!AtEnd(in)) {
      if (progress != nullptr && in.Consumed() >= next_report) {
        if (!progress->Report(in.Consumed(), total)) {
          finished = false;
          break;
        }
        next_report = in.Consumed() + kProgressStep;
      }
      // One record: three tokens, then the rest of the line.
      const std::string_view scale_text(scale_token, ReadToken(in, scale_token, kScaleTokenMax));
      const std::string_view long_text(long_token, ReadToken(in, long_token, kAngleTokenMax));
      const std::string_view lat_text(lat_token, ReadToken(in, lat_token, kAngleTokenMax));
      SkipRestOfLine(in);

      std::int32_t scale = 0;
      if (!ParseScaleToken(scale_text, scale) || !IsAngleToken(long_text) || !IsAngleToken(lat_text)) {
        throw FileError(kInvalidNumericInput);
      }
      const double longitude = frame::DecimalTextToDouble(long_text);
      const double latitude = frame::DecimalTextToDouble(lat_text);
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
    out.Flush();
  } catch (...) {
    out.Abandon();
    throw;
  }
  return finished;
}

bool RunCodeBatch(const std::filesystem::path& input, const std::filesystem::path& result,
                  frame::Standard standard, Progress* progress) {
  FdSource source(input);
  FdSink sink(result, &source);
  const bool finished = RunCodeBatch(source, sink, standard, progress);
  sink.Close();  // the result first, then the input (with `source`)
  return finished;
}

void RunCodeBatch(const std::filesystem::path& input, const std::filesystem::path& result,
                  frame::Standard standard) {
  RunCodeBatch(input, result, standard, nullptr);
}

std::string CodeBatchText(std::string_view input, frame::Standard standard, std::string* error) {
  std::string text;
  MemorySource source(input);
  StringSink sink(text);
  if (error == nullptr) {
    RunCodeBatch(source, sink, standard, nullptr);
    return text;
  }
  error->clear();
  try {
    RunCodeBatch(source, sink, standard, nullptr);
  } catch (const FileError& e) {
    *error = e.what();
  } catch (const frame::FloatError& e) {
    *error = e.what();
  }
  return text;
}
