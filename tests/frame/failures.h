// The failures of a sweep over many cases.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace frame_tests {

// Collects the first few failures of a sweep and counts the rest, so that a
// broken property reports a handful of examples, not thousands of lines; the
// test fails, when it goes, if any was added.
class Failures {
 public:
  Failures() = default;
  Failures(const Failures&) = delete;
  Failures& operator=(const Failures&) = delete;
  void Add(const std::string& what) {
    if (count_++ < 10) examples_ += what + "\n";
  }
  ~Failures() { EXPECT_EQ(count_, 0) << examples_; }

 private:
  int count_ = 0;
  std::string examples_;
};

}  // namespace frame_tests
