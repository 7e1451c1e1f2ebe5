// What the toolkit-free window tests share: fixture files, a scratch folder,
// open-descriptor counts, and byte streams that fail at a chosen point.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/test_files.h"
#include "calculator/file_io.h"
#include "calculator/progress.h"

namespace core_test {

using test_files::DataFile;
using test_files::ReadDataFile;
using test_files::ReadFile;
using test_files::WriteFile;

using test_files::ScratchDir;

// Descriptors this process holds open.
inline int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
    --count;  // the one opendir itself holds
  }
  return count;
}

inline std::size_t CountLines(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = text.find("\r\n"); i != std::string_view::npos; i = text.find("\r\n", i + 2)) ++n;
  return n;
}

// Input from memory, handed out in small pieces, that fails with `error`
// once `fail_at` bytes have been read.
class FailingSource final : public ByteSource {
 public:
  FailingSource(std::string bytes, std::size_t fail_at, std::size_t piece = 4096, int error = EIO)
      : bytes_(std::move(bytes)), fail_at_(fail_at), piece_(piece), error_(error) {}
  std::size_t Read(char* data, std::size_t size) override {
    if (pos_ >= fail_at_) throw FileError(ErrnoMessage(error_));
    const std::size_t n = std::min({size, piece_, bytes_.size() - pos_, fail_at_ - pos_});
    std::copy_n(bytes_.data() + pos_, n, data);
    pos_ += n;
    return n;
  }
  std::uint64_t SizeHint() const override { return bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t fail_at_, piece_, pos_ = 0;
  int error_;
};

// Output to memory that takes `limit` bytes in all. Then, as `mode` says, it
// fails with EIO, or takes no more bytes (a short write, then none).
class FailingSink final : public ByteSink {
 public:
  enum class Mode { kError, kShortWrite };
  FailingSink(std::size_t limit, Mode mode) : limit_(limit), mode_(mode) {}
  std::size_t Write(const char* data, std::size_t size) override {
    const std::size_t room = limit_ - std::min(limit_, taken_);
    if (room == 0 && mode_ == Mode::kError) throw FileError(ErrnoMessage(EIO));
    const std::size_t n = std::min(size, room);
    bytes_.append(data, n);
    taken_ += n;
    return n;
  }
  void Truncate(std::uint64_t size) noexcept override {
    if (size < bytes_.size()) bytes_.resize(static_cast<std::size_t>(size));
    ++truncations_;
  }
  const std::string& bytes() const { return bytes_; }
  int truncations() const { return truncations_; }

 private:
  std::size_t limit_, taken_ = 0;
  Mode mode_;
  std::string bytes_;
  int truncations_ = 0;
};

// Lets `allowed` reports through, then asks to stop; keeps what it was told.
class StopAfter final : public Progress {
 public:
  explicit StopAfter(int allowed) : allowed_(allowed) {}
  bool Report(std::uint64_t done, std::uint64_t total) override {
    ok_ = ok_ && done >= last_done_ && (total == 0 || done <= total);
    last_done_ = done;
    last_total_ = total;
    return calls_++ < allowed_;
  }
  int calls() const { return calls_; }
  std::uint64_t last_done() const { return last_done_; }
  std::uint64_t last_total() const { return last_total_; }
  bool consistent() const { return ok_; }  // done never went back nor past total

 private:
  int allowed_;
  int calls_ = 0;
  std::uint64_t last_done_ = 0, last_total_ = 0;
  bool ok_ = true;
};

// `count` copies of `record`.
inline std::string Repeat(std::string_view record, std::size_t count) {
  std::string s;
  s.reserve(record.size() * count);
  for (std::size_t i = 0; i < count; ++i) s.append(record);
  return s;
}

}  // namespace core_test
