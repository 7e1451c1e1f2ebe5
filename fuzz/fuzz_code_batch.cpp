// The code batch over memory. The first byte chooses the standard and the
// way the input and result are streamed; the rest is the input file. Only the
// batch's messages may leave it ("Invalid numeric input" and the two
// floating-point ones), and the result is exactly the lines that a reference
// reader, written from the file format, gives for the records before the
// failing one: whole lines, each ending in CR LF. The same holds when the
// input arrives in small pieces and when the result stream fails part-way
// (then the result is cut back to whole lines of that output).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "frame/angles.h"
#include "frame/enumeration.h"
#include "frame/new_standard.h"
#include "frame/old_standard.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_streams.h"
#include "calculator/code_batch.h"
#include "calculator/file_io.h"

namespace {

bool IsBlank(unsigned char c) { return c <= 32 && c != 26; }

bool WellFormedScale(std::string_view t, std::int32_t& value) {
  if (!t.empty() && t[0] == '$') {
    if (t.size() < 2 || t.size() > 9) return false;
    std::uint32_t v = 0;
    for (std::size_t i = 1; i < t.size(); ++i) {
      const char c = t[i];
      std::uint32_t d = 0;
      if (c >= '0' && c <= '9') d = static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<std::uint32_t>(c - 'A' + 10);
      else return false;
      v = v * 16 + d;
    }
    value = static_cast<std::int32_t>(v);
    return true;
  }
  std::size_t i = 0;
  const bool negative = !t.empty() && t[0] == '-';
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) i = 1;
  if (i == t.size()) return false;
  std::int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (!fuzz::IsDigit(static_cast<unsigned char>(t[i]))) return false;
    v = v * 10 + (t[i] - '0');
    if (v > std::int64_t{1} << 31) v = std::int64_t{1} << 32;  // saturate: beyond the range anyway
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

bool WellFormedAngle(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  if (i == t.size()) return false;
  const auto digit_at = [&](std::size_t k) { return k < t.size() && fuzz::IsDigit(static_cast<unsigned char>(t[k])); };
  while (digit_at(i)) ++i;
  if (i < t.size() && t[i] == '.') {
    if (i + 1 == t.size()) return false;  // the point may not be last
    ++i;
    while (digit_at(i)) ++i;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digit_at(i)) return false;
    while (digit_at(i)) ++i;
  }
  return i == t.size();
}

// The six-decimal text: the magnitude to 18 significant digits counted from
// its units digit (below 10) or its leading digit, then to six decimals with
// a seventh decimal of 5 or more rounding up.
std::string SixDecimals(double value) {
  const double magnitude = std::fabs(value);
  char text[512];
  if (magnitude < 10) {
    std::snprintf(text, sizeof text, "%.17f", magnitude);
  } else {
    // 18 significant digits, written out in fixed form.
    char e[64];
    std::snprintf(e, sizeof e, "%.17e", magnitude);
    std::string digits;
    for (const char* p = e; *p != 'e'; ++p) {
      if (*p != '.') digits += *p;
    }
    const int exponent = std::atoi(std::strchr(e, 'e') + 1);
    std::string fixed;
    if (exponent + 1 >= static_cast<int>(digits.size())) {
      fixed = digits + std::string(static_cast<std::size_t>(exponent + 1) - digits.size(), '0') + ".0";
    } else {
      fixed = digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
              digits.substr(static_cast<std::size_t>(exponent + 1));
    }
    std::snprintf(text, sizeof text, "%s", fixed.c_str());
  }
  std::string s = text;
  const std::size_t point = s.find('.');
  std::string integer = s.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : s.substr(point + 1);
  fraction.resize(std::max<std::size_t>(fraction.size(), 7), '0');
  const bool up = fraction[6] >= '5';
  fraction.resize(6);
  if (up) {
    std::string all = integer + fraction;
    std::size_t k = all.size();
    while (k > 0) {
      --k;
      if (all[k] == '9') {
        all[k] = '0';
      } else {
        ++all[k];
        break;
      }
      if (k == 0) all.insert(all.begin(), '1');
    }
    integer = all.substr(0, all.size() - 6);
    fraction = all.substr(all.size() - 6);
  }
  const std::size_t nonzero = integer.find_first_not_of('0');
  integer = nonzero == std::string::npos ? "0" : integer.substr(nonzero);
  return (std::signbit(value) ? "-" : "") + integer + "." + fraction;
}

std::string Right(std::string_view text, std::size_t width) {
  std::string out;
  if (text.size() < width) out.assign(width - text.size(), ' ');
  out += text;
  return out;
}

struct Expected {
  std::string text;          // the lines before the failing record
  std::vector<std::size_t> ends;  // where each of its lines ends
  std::string errors[2];     // the messages it may end with (empty: none)
};

Expected Reference(std::string_view input, frame::Standard standard) {
  Expected x;
  const std::size_t end = std::min(input.size(), input.find('\x1a'));
  std::size_t pos = 0;
  const auto token = [&](std::size_t limit) {
    while (pos < end && IsBlank(static_cast<unsigned char>(input[pos]))) ++pos;
    const std::size_t start = pos;
    while (pos < end && pos - start < limit && !IsBlank(static_cast<unsigned char>(input[pos]))) ++pos;
    return input.substr(start, pos - start);
  };
  while (pos < end) {
    const std::string_view scale_token = token(32);
    const std::string_view lon_token = token(64);
    const std::string_view lat_token = token(64);
    while (pos < end && input[pos] != '\r') ++pos;
    if (pos < end) ++pos;
    if (pos < end && input[pos] == '\n') ++pos;

    std::int32_t scale = 0;
    const bool ok = (scale_token.empty() || WellFormedScale(scale_token, scale)) &&
                    (lon_token.empty() || WellFormedAngle(lon_token)) &&
                    (lat_token.empty() || WellFormedAngle(lat_token));
    if (!ok) {
      x.errors[0] = kInvalidNumericInput;
      return x;
    }
    // Reading a value beyond a double fails as it is read; the conversion to
    // seconds comes after. Which of a longitude's range error and a
    // latitude's overflow comes first is the reader's choice.
    double value[2] = {0, 0};
    bool overflow[2] = {false, false};
    const std::string_view tokens[2] = {lon_token, lat_token};
    for (int k = 0; k < 2; ++k) {
      try {
        value[k] = frame::DecimalTextToDouble(tokens[k]);
      } catch (const frame::FloatError&) {
        overflow[k] = true;
      }
    }
    std::int32_t seconds[2] = {0, 0};
    bool invalid[2] = {false, false};
    for (int k = 0; k < 2; ++k) {
      if (overflow[k]) continue;
      try {
        seconds[k] = frame::DegreesToSeconds(value[k]);
      } catch (const frame::FloatError&) {
        invalid[k] = true;
      }
    }
    if (overflow[0] || (overflow[1] && !invalid[0])) {
      x.errors[0] = frame::kFloatOverflow;
      return x;
    }
    if (invalid[0] || invalid[1]) {
      x.errors[0] = frame::kInvalidFloatOperation;
      if (overflow[1]) x.errors[1] = frame::kFloatOverflow;
      return x;
    }
    if (overflow[1]) {
      x.errors[0] = frame::kFloatOverflow;
      return x;
    }
    const std::string code = standard == frame::Standard::New ? frame::NewFrameCode(scale, seconds[0], seconds[1])
                                                              : frame::OldFrameCode(scale, seconds[0], seconds[1]);
    x.text += Right(std::to_string(scale), 8) + Right(SixDecimals(value[0]), 15) + Right(SixDecimals(value[1]), 15) +
              Right(code, 18) + "\r\n";
    x.ends.push_back(x.text.size());
  }
  return x;
}

bool IsOneOf(const std::string& message, const Expected& x) {
  return !message.empty() && (message == x.errors[0] || message == x.errors[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes in(data, size);
  const std::uint8_t mode = in.Byte();
  const std::string_view input = in.Rest();
  const frame::Standard standard = (mode & 1) != 0 ? frame::Standard::Old : frame::Standard::New;

  const Expected want = Reference(input, standard);

  // The memory form, catching.
  std::string error;
  std::string text;
  try {
    text = CodeBatchText(input, standard, &error);
  } catch (...) {
    FUZZ_FAIL("CodeBatchText let an error out although it was asked to catch");
  }
  FUZZ_CHECK(text == want.text);
  if (want.errors[0].empty()) {
    FUZZ_CHECK(error.empty());
  } else {
    FUZZ_CHECK(IsOneOf(error, want));
  }

  // The memory form, throwing: only the batch's messages leave it.
  try {
    const std::string again = CodeBatchText(input, standard);
    FUZZ_CHECK(want.errors[0].empty() && again == want.text);
  } catch (const FileError& e) {
    FUZZ_CHECK(std::string(e.what()) == kInvalidNumericInput && error == e.what());
  } catch (const frame::FloatError& e) {
    FUZZ_CHECK(fuzz::IsFloatMessage(e.what()) && error == e.what());
  } catch (...) {
    FUZZ_FAIL("CodeBatchText let out another error");
  }

  // Streams: the input in pieces, the result failing after some bytes.
  const std::size_t piece = 1 + (mode >> 1) % 16;
  const bool fail = (mode & 0x80) != 0;
  const std::size_t room = fail && !want.text.empty() ? (size * 7919u) % want.text.size() : SIZE_MAX;
  PieceSource source(input, piece);
  std::string out;
  FillingSink sink(out, room);
  std::string message;
  try {
    FUZZ_CHECK(RunCodeBatch(source, sink, standard, nullptr));
  } catch (const FileError& e) {
    message = e.what();
  } catch (const frame::FloatError& e) {
    message = e.what();
  } catch (...) {
    FUZZ_FAIL("RunCodeBatch let out another error");
  }
  if (room == SIZE_MAX) {
    FUZZ_CHECK(out == want.text);
    FUZZ_CHECK(message == error);
  } else {
    // Cut back to the whole lines that fit; the full disk, or the record's
    // own error if it came first.
    FUZZ_CHECK(out == want.text.substr(0, FittingLines(want.ends, room)));
    FUZZ_CHECK(message == kDiskFull || (!error.empty() && message == error));
  }

  // Cut between records as CodeBatchRecordsEnd allows (each cut after the
  // last whole record of up to `piece` x 7 more bytes, the input read only
  // up to a byte 26), the pieces run one after the other give the same text
  // and the same first failure.
  {
    const std::string_view text_part = input.substr(0, std::min(input.find('\x1a'), input.size()));
    std::string joined;
    std::string first_error;
    std::size_t at = 0;
    while (at < text_part.size() && first_error.empty()) {
      std::size_t want_bytes = piece * 7;
      std::size_t cut = 0;
      while (at + want_bytes < text_part.size() &&
             (cut = CodeBatchRecordsEnd(text_part.substr(at, want_bytes))) == 0) {
        want_bytes *= 2;
      }
      if (at + want_bytes >= text_part.size()) cut = text_part.size() - at;  // the last piece takes the rest
      FUZZ_CHECK(cut > 0 && cut <= want_bytes);
      std::string piece_error;
      joined += CodeBatchText(text_part.substr(at, cut), standard, &piece_error);
      first_error = piece_error;
      at += cut;
    }
    FUZZ_CHECK(joined == want.text);
    FUZZ_CHECK(first_error == error);
  }
  return 0;
}
