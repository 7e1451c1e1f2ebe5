// What every fuzz target shares: a property check that stops the run with a
// readable line, and a reader that takes integers from the fuzzer's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "frame/angles.h"

// A violated property ends the run as a crash, so that libFuzzer keeps the
// input that caused it.
#define FUZZ_CHECK(cond)                                                              \
  do {                                                                                \
    if (!(cond)) {                                                                    \
      std::fprintf(stderr, "%s:%d: property violated: %s\n", __FILE__, __LINE__, #cond); \
      __builtin_trap();                                                               \
    }                                                                                 \
  } while (0)

// A path that must never be taken.
#define FUZZ_FAIL(what)                                                  \
  do {                                                                   \
    std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, what);       \
    __builtin_trap();                                                    \
  } while (0)

namespace fuzz {

// Takes fixed-size values from the front of the input; past its end every
// value reads as 0, so short inputs still run.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte() {
    if (pos_ >= size_) return 0;
    return data_[pos_++];
  }
  std::uint32_t U32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return v;
  }
  // The bit pattern as a signed value (a conversion C++20 defines).
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  std::int16_t I16() {
    const auto hi = static_cast<std::uint16_t>(Byte());
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((hi << 8) | Byte()));
  }
  // What is left, as text.
  std::string_view Rest() {
    if (pos_ >= size_) return {};
    std::string_view rest(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
    pos_ = size_;
    return rest;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return size == 0 ? std::string_view{} : std::string_view(reinterpret_cast<const char*>(data), size);
}

inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// One of the two messages of frame::FloatError.
inline bool IsFloatMessage(const char* message) {
  return std::strcmp(message, frame::kInvalidFloatOperation) == 0 || std::strcmp(message, frame::kFloatOverflow) == 0;
}

// The scales in the order of the tables, 1:1,000,000 first.
inline constexpr std::int32_t kScales[8] = {1000000, 500000, 250000, 100000, 50000, 25000, 10000, 5000};

}  // namespace fuzz
