// The batch code file, byte for byte, through real files and from memory.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "tests/calculator/test_support.h"
#include "frame/angles.h"
#include "frame/new_standard.h"
#include "calculator/code_batch.h"

namespace {

using core_test::DataFile;
using core_test::ReadFile;
using frame::Standard;
using namespace std::string_view_literals;

// Fixture input, standard, expected result file, expected failure ("" for
// none). On a failure the result holds the lines of the records before it.
struct FileCase {
  const char* input;
  Standard standard;
  const char* expected;
  const char* error;
};

const FileCase kFileCases[] = {
    // the three records of the page's example, in both standards
    {"code_three_crlf.txt", Standard::New, "code_three_new.txt", ""},
    {"code_three_crlf.txt", Standard::Old, "code_three_old.txt", ""},
    // a lone CR ends a line as CR LF does
    {"code_three_cr.txt", Standard::New, "code_three_new.txt", ""},
    // an LF alone ends no line: the first record's line runs to the end
    {"code_three_lf.txt", Standard::New, "code_three_lf_new.txt", ""},
    // Ctrl-Z ends the input, here right after a token
    {"code_ctrlz.txt", Standard::New, "code_ctrlz_new.txt", ""},
    // 0 bytes in, 0 bytes out
    {"empty.txt", Standard::New, "empty.txt", ""},
    // an empty line after the last record gives one line of zeros
    {"code_trailing_blank.txt", Standard::New, "code_trailing_blank_new.txt", ""},
    // nothing but blanks and line ends: the one line of zeros
    {"code_blanks_only.txt", Standard::Old, "code_zeros_line.txt", ""},
    // "10000.0" as scale stops the batch after the lines before it
    {"code_malformed.txt", Standard::New, "code_malformed_new.txt", "Invalid numeric input"},
    // six decimals after rounding to 18 digits, negative zero
    {"code_rounding.txt", Standard::New, "code_rounding_out.txt", ""},
    // "$" scales, a wide scale, records over two lines, token cuts
    {"code_forms.txt", Standard::New, "code_forms_new.txt", ""},
};

TEST(CodeBatchFile, FixturesByteForByte) {
  for (const FileCase& c : kFileCases) {
    SCOPED_TRACE(std::string(c.input) + (c.standard == Standard::New ? " new" : " old"));
    core_test::ScratchDir dir;
    const auto result = dir / "result.txt";
    std::string error;
    try {
      RunCodeBatch(DataFile(c.input), result, c.standard);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(ReadFile(result), ReadFile(DataFile(c.expected)));
  }
}

TEST(CodeBatchFile, ReplacesAnExistingResult) {
  core_test::ScratchDir dir;
  const auto result = dir / "result.txt";
  core_test::WriteFile(result, std::string(5000, 'x'));
  RunCodeBatch(DataFile("code_three_crlf.txt"), result, Standard::New);
  EXPECT_EQ(ReadFile(result), ReadFile(DataFile("code_three_new.txt")));
}

// ---- from memory: tokens and their failures ----

constexpr const char* kA = "   10000     119.453200      49.432130        M50G062088\r\n";

struct TextCase {
  std::string_view input;
  std::string_view output;
  std::string_view error;
};

TEST(CodeBatchText, TokensAndFailures) {
  const std::string zeros = "   20000       0.000000       0.000000" + std::string(18, ' ') + "\r\n";
  const TextCase cases[] = {
      // malformed scale tokens
      {"10000.0 116.5 39.9", "", "Invalid numeric input"},
      {"2147483648 0 0", "", "Invalid numeric input"},
      {"-2147483649 0 0", "", "Invalid numeric input"},
      {"+ 1 2", "", "Invalid numeric input"},
      {"$ 1 2", "", "Invalid numeric input"},
      {"$123456789 1 2", "", "Invalid numeric input"},
      {"$12G 1 2", "", "Invalid numeric input"},
      {"1e4 1 2", "", "Invalid numeric input"},
      // malformed angle tokens
      {"20000 116,5 39.9", "", "Invalid numeric input"},
      {"20000 5. 1", "", "Invalid numeric input"},
      {"20000 . 1", "", "Invalid numeric input"},
      {"20000 - 1", "", "Invalid numeric input"},
      {"20000 1e 1", "", "Invalid numeric input"},
      {"20000 1e+ 1", "", "Invalid numeric input"},
      {"20000 0x10 1", "", "Invalid numeric input"},
      {"20000 inf 1", "", "Invalid numeric input"},
      {"20000 1 \xb6\xab", "", "Invalid numeric input"},
      // the failing record's line is read whole, the lines before it stay
      {"10000 119.4532 49.43213\r\n20000 a 2 x\r\n10000 1 2\r\n", kA, "Invalid numeric input"},
      // a malformed token is reported before a floating-point error
      {"20000 1e400 x", "", "Invalid numeric input"},
      // angles that do not fit
      {"10000 119.4532 49.43213\r20000 600000 0", kA, "Invalid floating point operation"},
      {"20000 0 -596524", "", "Invalid floating point operation"},
      {"20000 1e400 0", "", "Floating point overflow"},
      // well-formed oddities: digits may be missing around the point and
      // before the exponent; NUL bytes and other controls are blanks
      {"20000 5.e0 .5e1", "   20000       5.000000       5.000000" "                  \r\n", ""},
      {"20000\x00" "0\x01" "0\x1f\r\n"sv, zeros, ""},
      {"10000\x00" "119.4532\x00" "49.43213"sv, kA, ""},
      // the numbers missing at the end of the input read as 0
      {"20000", zeros, ""},
      {"20000 0 0\r\n\x1a" "10000 1 2", zeros, ""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    std::string error;
    EXPECT_EQ(CodeBatchText(c.input, Standard::New, &error), c.output);
    EXPECT_EQ(error, c.error);
  }
}

TEST(CodeBatchText, ThrowsWithoutAnErrorOut) {
  EXPECT_THROW(CodeBatchText("20000 116,5 1", Standard::New), FileError);
  EXPECT_THROW(CodeBatchText("20000 600000 1", Standard::New), frame::FloatError);
  EXPECT_EQ(CodeBatchText("1000000 116.5 39.9", Standard::Old),
            " 1000000     116.500000      39.900000              J-50\r\n");
}

// Seconds are truncated, never taken to the nearest: 119.4999999 degrees
// is 430199.99964 seconds, just west of the edge at 119/30/0 (430200), so
// the point lies in the frame west of it although its text shows 119.500000.
TEST(CodeBatchText, AnglesTruncateToSeconds) {
  EXPECT_EQ(frame::NewFrameCode(10000, 430200, 177955), "M50G062089");
  EXPECT_EQ(CodeBatchText("10000 119.4999999 49.43213", Standard::New),
            "   10000     119.500000      49.432130        M50G062088\r\n");
  // toward zero for a negative angle too: -0.0001 degrees is 0 seconds
  const std::string negative = CodeBatchText("10000 -0.0001 -0.0001", Standard::New);
  EXPECT_EQ(negative.substr(0, 38), "   10000      -0.000100      -0.000100");
  EXPECT_EQ(negative.substr(38), CodeBatchText("10000 0 0", Standard::New).substr(38));
  EXPECT_NE(negative.substr(38), CodeBatchText("10000 -0.07 -0.07", Standard::New).substr(38));
}

// The batch reads plain decimals itself; every value must be the one the
// general decimal reader gives, to the bit.
TEST(ReadBatchAngle, SameValueAsTheDecimalReader) {
  std::uint64_t state = 12345;
  const auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>(state >> 33);
  };
  for (int n = 0; n < 200000; ++n) {
    std::string token;
    if (next() % 3 == 0) token += next() % 2 ? '-' : '+';
    const unsigned int_digits = next() % 8, frac_digits = next() % 20;
    for (unsigned i = 0; i < int_digits; ++i) token += static_cast<char>('0' + next() % 10);
    if (frac_digits != 0) {
      token += '.';
      for (unsigned i = 0; i < frac_digits; ++i) token += static_cast<char>('0' + next() % 10);
    }
    if (next() % 10 == 0) token += "e" + std::to_string(static_cast<int>(next() % 40) - 20);
    double value = 0.0;
    if (token.empty() || token == "+" || token == "-" || token[token.size() - 1] == '.') continue;
    if (token[0] == 'e' || ((token[0] == '+' || token[0] == '-') && token[1] == 'e')) continue;
    ASSERT_TRUE(ReadBatchAngle(token, value)) << token;
    const double expected = frame::DecimalTextToDouble(token);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(expected)) << token;
  }
  double value = 1.0;
  EXPECT_TRUE(ReadBatchAngle("", value));
  EXPECT_EQ(value, 0.0);
  EXPECT_FALSE(ReadBatchAngle("1.5.", value));
  EXPECT_THROW(ReadBatchAngle("1e309", value), frame::FloatError);
}

TEST(WriteSixDecimals, RoundsTo18DigitsThenSix) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0000005, "0.000001"},     // 4.99999999999999977e-7: 18 digits give ...5
      {-0.0000001, "-0.000000"},   // negative, all digits zero
      {-0.0, "-0.000000"},         // negative zero
      {0.0, "0.000000"},
      {0.1234565, "0.123457"},     // 0.12345649999999999680: 18 digits round up
      {100.0000005, "100.000000"}, // 100.00000049999999874: 16 decimals stay below
      {0.0000015, "0.000002"},
      {596523.2, "596523.200000"},
      {-119.4532, "-119.453200"},
      {9.99999951, "10.000000"},   // the carry reaches the integer part
      {4.9406564584124654e-324, "0.000000"},  // the smallest double
  };
  for (const auto& c : cases) {
    char buffer[32];
    EXPECT_EQ(std::string(buffer, WriteSixDecimals(buffer, c.value)), c.text) << c.value;
  }
}

}  // namespace
