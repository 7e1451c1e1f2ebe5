// Sources and sinks that the file fuzz targets feed and fill: input in
// pieces of a chosen size, and a result that fills up like a full disk.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "calculator/file_io.h"

// Input in pieces of at most `piece` bytes a read.
class PieceSource final : public ByteSource {
 public:
  PieceSource(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
  std::size_t Read(char* data, std::size_t size) override {
    FUZZ_CHECK(size > 0);
    const std::size_t n = std::min({size, piece_, bytes_.size() - pos_});
    if (n == 0) return 0;
    std::memcpy(data, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string_view bytes_;
  std::size_t piece_;
  std::size_t pos_ = 0;
};

// A result that takes `room` bytes, at most `chunk` a write, and then fails
// as a full disk does.
class FillingSink final : public ByteSink {
 public:
  FillingSink(std::string& out, std::size_t room, std::size_t chunk = SIZE_MAX)
      : out_(out), room_(room), chunk_(chunk) {}
  std::size_t Write(const char* data, std::size_t size) override {
    FUZZ_CHECK(size > 0);
    const std::size_t n = std::min({size, chunk_, room_ - std::min(room_, out_.size())});
    out_.append(data, n);
    return n;
  }
  void Truncate(std::uint64_t size) noexcept override {
    if (size < out_.size()) out_.resize(static_cast<std::size_t>(size));
  }

 private:
  std::string& out_;
  std::size_t room_;
  std::size_t chunk_;
};

// The length of the longest run of whole expected lines, given where each
// line ends, that fits in `room` bytes.
inline std::size_t FittingLines(const std::vector<std::size_t>& line_ends, std::size_t room) {
  std::size_t fit = 0;
  for (const std::size_t end : line_ends) {
    if (end > room) break;
    fit = end;
  }
  return fit;
}
