// Faults that the fuzz targets found, each pinned by the inputs that showed it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/enumeration.h"
#include "frame/new_standard.h"

namespace {

// The tenths encoder at 1:5000 divided by a frame width of 1120 tenths (the
// seconds width 112 times ten) instead of 1125, so points in the east part of
// a frame got the next column, and the drift grew eastward across the zone.
struct TenthsCase {
  std::int32_t longitude, latitude;  // tenths
  std::string_view code;
};

TEST(FuzzRegressions, TenthsEncoderUsesTheWholeWidthAt5000) {
  const TenthsCase cases[] = {
      // K49H192097 spans 3996000 to 3997125 tenths: its last tenth is inside.
      {3997124, 1440000, "K49H192097"},
      {3997120, 1440000, "K49H192097"},
      {3997125, 1440000, "K49H192098"},
      // The easternmost column of zone 50, from 4318875 to 4320000.
      {4318875, 1440000, "K50H192192"},
      {4319999, 1440749, "K50H192192"},
      // The frame that the first fuzz input named, R51H065005.
      {4325624, 2543999, "R51H065005"},
  };
  for (const TenthsCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.longitude << ", " << c.latitude << ")");
    EXPECT_EQ(frame::NewFrameCodeTenths(5000, c.longitude, c.latitude), c.code);
  }
  // In whole seconds the same points give the same codes (399712" lies west
  // of the 399712.5" edge).
  EXPECT_EQ(frame::NewFrameCode(5000, 399712, 144000), "K49H192097");
  EXPECT_EQ(frame::NewFrameCodeTenths(5000, 3997120, 1440000), frame::NewFrameCode(5000, 399712, 144000));
}

// The enumeration names each 1:5000 frame by its centre, through the same
// encoder: the zone's last column came out as column 193.
TEST(FuzzRegressions, EnumerationNamesTheEasternmostColumn) {
  struct Lines final : frame::FrameReceiver {
    void Count(std::int32_t n) override { count = n; }
    void Line(std::string_view line) override { lines.emplace_back(line); }
    std::int32_t count = -1;
    std::vector<std::string> lines;
  } got;
  frame::EnumerateFrames(5000, 431888, 431890, 144000, 144010, frame::Standard::New, got);
  EXPECT_EQ(got.count, 1);
  EXPECT_EQ(got.lines, (std::vector<std::string>{"1: K50H192192, 119/58/7.5, 120/0/0, 40/0/0, 40/1/15"}));
}

}  // namespace
