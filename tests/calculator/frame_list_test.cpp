// The saved frame list.
#include <gtest/gtest.h>

#include <string>

#include "tests/calculator/test_support.h"
#include "calculator/frame_list_file.h"
#include "calculator/pages.h"

namespace {

using core_test::DataFile;
using core_test::ReadFile;
using frame::Standard;

// 7 x 7 degrees at 1:5000: 224 columns x 336 rows, 75264 lines, more than
// one block of lines between two progress reports.
frame::FrameGrid LargeGrid() {
  // The angles are read as decimal degrees because the fifth argument is true. 7 degrees are 25200
  // seconds, which gives 25200 / 112.5 = 224 columns and 25200 / 75 = 336 rows.
  return ComputeFrameGrid("5000", "100", "107", "30", "37", true, Standard::New);
}

class Collect final : public frame::FrameReceiver {
 public:
  void Count(std::int32_t) override {}
  void Line(std::string_view line) override {
    // The receiver gets each line without its end, so CR LF is added here to match the bytes of a
    // saved file.
    text.append(line);
    text.append("\r\n");
  }
  std::string text;
};

TEST(SaveFrameList, FourLinesByteForByte) {
  core_test::ScratchDir dir;
  const auto file = dir / "list.txt";
  // 3'45" is two frame widths of 1'52.5" and 2'30" is two heights of 1'15", hence four lines.
  SaveFrameList(ComputeFrameGrid("5000", "116/0/0", "116/3/45", "40/0/0", "40/2/30", false, Standard::New), file);
  EXPECT_EQ(ReadFile(file), ReadFile(DataFile("list_new_5000.txt")));
}

TEST(SaveFrameList, EmptyListGivesEmptyFile) {
  core_test::ScratchDir dir;
  const auto file = dir / "list.txt";
  // Content from before the save shows that an empty list still empties the file instead of
  // leaving it alone.
  core_test::WriteFile(file, "old content");
  SaveFrameList(frame::FrameGrid(), file);
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
  // a scale the standard does not have
  SaveFrameList(ComputeFrameGrid("5000", "116", "117", "40", "41", true, Standard::Old), file);
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

// The save's blocks of lines join into exactly what the enumeration gives.
TEST(SaveFrameList, EqualsTheEnumeration) {
  const frame::FrameGrid grid = LargeGrid();
  ASSERT_EQ(grid.Lines(), 75264);
  Collect all;
  // The same area as LargeGrid() in whole seconds, e.g. 100 * 3600 = 360000 and 37 * 3600 =
  // 133200.
  frame::EnumerateFrames(5000, 360000, 385200, 108000, 133200, Standard::New, all);
  std::string saved;
  StringSink sink(saved);
  EXPECT_TRUE(SaveFrameList(grid, sink, nullptr));
  EXPECT_EQ(saved.size(), all.text.size());
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both very long strings.
  EXPECT_TRUE(saved == all.text);
}

TEST(SaveFrameList, CancelKeepsWholeLines) {
  core_test::ScratchDir dir;
  const auto file = dir / "list.txt";
  const frame::FrameGrid grid = LargeGrid();
  core_test::StopAfter stop(0);
  const int fds = core_test::OpenDescriptors();
  // StopAfter(0) refuses the very first report, so the save returns false after one call. The
  // lines written up to then stay in the file.
  EXPECT_FALSE(SaveFrameList(grid, file, &stop));
  EXPECT_EQ(core_test::OpenDescriptors(), fds);
  EXPECT_EQ(stop.calls(), 1);
  EXPECT_EQ(stop.last_total(), 75264u);
  const std::string saved = ReadFile(file);
  EXPECT_EQ(core_test::CountLines(saved), stop.last_done());
  std::string full;
  StringSink sink(full);
  SaveFrameList(grid, sink, nullptr);
  EXPECT_EQ(full.compare(0, saved.size(), saved), 0);
  // saved is a prefix of full, so these are its own last two bytes. At least one line must have
  // been saved, or size() - 2 would wrap around and substr would throw.
  EXPECT_EQ(full.substr(saved.size() - 2, 2), "\r\n");
}

TEST(SaveFrameList, Failures) {
  core_test::ScratchDir dir;
  const frame::FrameGrid grid = LargeGrid();
  const int fds = core_test::OpenDescriptors();
  const auto missing = dir / "no such folder" / "list.txt";
  try {
    SaveFrameList(grid, missing);
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.what(), "Cannot create file " + missing.string());
  }
  try {
    // /dev/full opens normally but refuses writes, so this reaches the write error and not the
    // create error above.
    SaveFrameList(grid, "/dev/full");
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(), "Stream write error");
  }
  EXPECT_EQ(core_test::OpenDescriptors(), fds);

  // a write error in the middle: whole lines only
  core_test::FailingSink sink(1500000, core_test::FailingSink::Mode::kError);
  try {
    SaveFrameList(grid, sink, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(), "Stream write error");
  }
  std::string full;
  StringSink all(full);
  SaveFrameList(grid, all, nullptr);
  // The sink takes at most 1500000 bytes, a point that can fall inside a line. The lower bound
  // shows that only the tail is dropped, and it makes the size() - 2 below valid.
  ASSERT_GT(sink.bytes().size(), 1400000u);
  EXPECT_EQ(full.compare(0, sink.bytes().size(), sink.bytes()), 0);
  EXPECT_EQ(sink.bytes().substr(sink.bytes().size() - 2), "\r\n");
}

}  // namespace
