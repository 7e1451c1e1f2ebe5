// Table rows shared by the encoder and decoder tests of both coding
// standards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>

#include "frame/angles.h"

namespace code_cases {

inline constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// The scales of each standard, 1:1,000,000 first.
inline constexpr std::int32_t kNewScales[] = {1000000, 500000, 250000, 100000, 50000, 25000, 10000, 5000};
inline constexpr std::int32_t kOldScales[] = {1000000, 500000, 250000, 100000, 50000, 25000, 10000};

// A point (in seconds) and the code of its frame.
struct EncodeCase {
  std::int32_t scale;
  std::int32_t longitude;
  std::int32_t latitude;
  std::string_view code;
};

// A code text and the frame it decodes to.
struct DecodeCase {
  std::string_view code;
  frame::FrameRange range;
};

// Checks every field of what a decoder gave for the row's code.
inline void ExpectRange(const frame::FrameRange& r, const DecodeCase& c) {
  SCOPED_TRACE(testing::Message() << '"' << c.code << '"');
  EXPECT_EQ(r.Scale, c.range.Scale);
  EXPECT_EQ(r.Long1, c.range.Long1);
  EXPECT_EQ(r.Long2, c.range.Long2);
  EXPECT_EQ(r.Lat1, c.range.Lat1);
  EXPECT_EQ(r.Lat2, c.range.Lat2);
}

}  // namespace code_cases
