// The batch range file, byte for byte, through real files and from memory.
#include <gtest/gtest.h>

#include <string>

#include "tests/calculator/test_support.h"
#include "calculator/range_batch.h"

namespace {

using core_test::DataFile;
using core_test::ReadFile;
using frame::Standard;

struct FileCase {
  const char* input;
  Standard standard;
  const char* expected;
};

const FileCase kFileCases[] = {
    // lone CR, CR LF, an empty line, no upper-casing, no line end at the end
    {"range_mixed.txt", Standard::Old, "range_mixed_old.txt"},
    // the new standard's examples; the empty line at the end gives a line
    {"range_new.txt", Standard::New, "range_new_out.txt"},
    // an LF alone belongs to the text: one line for the whole file
    {"range_lf.txt", Standard::New, "range_lf_new.txt"},
    // Ctrl-Z ends the input inside a line
    {"range_ctrlz.txt", Standard::Old, "range_ctrlz_old.txt"},
    // NUL bytes and bytes >= 128 pass through unchanged
    {"range_bytes.txt", Standard::New, "range_bytes_new.txt"},
    // 0 bytes in, 0 bytes out
    {"empty.txt", Standard::Old, "empty.txt"},
};

TEST(RangeBatchFile, FixturesByteForByte) {
  for (const FileCase& c : kFileCases) {
    SCOPED_TRACE(c.input);
    core_test::ScratchDir dir;
    const auto result = dir / "result.txt";
    RunRangeBatch(DataFile(c.input), result, c.standard);
    EXPECT_EQ(ReadFile(result), ReadFile(DataFile(c.expected)));
  }
}

TEST(RangeBatchText, LineEnds) {
  const std::string empty_line = "\t1\t0/0/0\t0/0/0\t0/0/0\t0/0/0\r\n";
  const struct {
    const char* input;
    std::string output;
  } cases[] = {
      // a last code with its line end gives no extra line
      {"J-50\r\n", "J-50" + empty_line},
      {"J-50\r", "J-50" + empty_line},
      // CR CR: an empty line between
      {"J-50\r\rJ-50", "J-50" + empty_line + empty_line + "J-50" + empty_line},
      // CR LF LF: the second LF starts the next line's text
      {"J-50\r\n\nJ", "J-50" + empty_line + "\nJ" + empty_line},
      // Ctrl-Z at the very start: nothing
      {"\x1a" "J-50\r\n", ""},
      // a line of blanks is a line; blanks stay part of the text
      {"  \r\n", "  " + empty_line},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // "J-50" and "J" are too short for the new standard's decoder: scale 1.
    EXPECT_EQ(RangeBatchText(c.input, Standard::New), c.output);
  }
}

TEST(RangeBatchText, DecodesAsReadInEitherStandard) {
  EXPECT_EQ(RangeBatchText("j-50-a\r\n", Standard::Old),
            "j-50-a\t500000\t114/0/0\t117/0/0\t134/0/0\t136/0/0\r\n");
  EXPECT_EQ(RangeBatchText("k49h192097", Standard::New),
            "k49h192097\t1000000\t108/0/0\t114/0/0\t168/0/0\t172/0/0\r\n");
  // blanks and commas in the text do not disturb the TAB-separated fields
  EXPECT_EQ(RangeBatchText(" K49H192097, x", Standard::New).substr(14),
            "\t5000\t111/0/0\t111/1/52.5\t40/0/0\t40/1/15\r\n");
}

// A line far longer than the read buffer is held whole and written whole.
TEST(RangeBatchFile, HundredMegabyteLineWithoutLineEnd) {
  core_test::ScratchDir dir;
  const auto input = dir / "long.txt";
  const auto result = dir / "result.txt";
  const std::string code = "K49H192097";
  const std::size_t blanks = std::size_t{100} << 20;
  {
    std::string text = code;
    text.append(blanks, ' ');
    core_test::WriteFile(input, text);
  }
  const int fds = core_test::OpenDescriptors();
  RunRangeBatch(input, result, Standard::New);
  EXPECT_EQ(core_test::OpenDescriptors(), fds);
  const std::string out = ReadFile(result);
  const std::string fields = "\t5000\t111/0/0\t111/1/52.5\t40/0/0\t40/1/15\r\n";
  ASSERT_EQ(out.size(), code.size() + blanks + fields.size());
  EXPECT_EQ(out.compare(0, code.size(), code), 0);
  EXPECT_EQ(out.find_first_not_of(' ', code.size()), code.size() + blanks);
  EXPECT_EQ(out.substr(code.size() + blanks), fields);
}

}  // namespace
