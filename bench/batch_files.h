// What the benchmarks of the batch files (batch_bench.cpp, cli_bench.cpp)
// share: the full-size switch, a scratch folder, the generated inputs, the
// baseline that reads an input and writes as many bytes as a batch, and the
// reporter that prints the ratios to the baselines.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "calculator/file_io.h"
#include "frame/new_standard.h"

namespace batch_files {

namespace fs = std::filesystem;

// VELMORIN_BENCH_FULL=1 asks for the full sizes.
inline bool FullSizes() {
  const char* v = std::getenv("VELMORIN_BENCH_FULL");
  return v != nullptr && *v != '\0' && *v != '0';
}

// A new folder `name`-XXXXXX under $VELMORIN_BENCH_DIR, else $TMPDIR (or
// /tmp); the benchmark ends on an error when it cannot be made.
inline fs::path MakeScratchFolder(const char* name) {
  const char* base = std::getenv("VELMORIN_BENCH_DIR");
  std::string pattern = ((base != nullptr && *base != '\0') ? fs::path(base) : fs::temp_directory_path()) /
                        (std::string(name) + "-XXXXXX");
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return fs::path(pattern);
}

// A small fixed generator, so that every run reads the same inputs.
struct Lcg {
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  std::uint32_t Next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

inline constexpr std::int32_t kScales[] = {1000000, 500000, 250000, 100000, 50000, 25000, 10000, 5000};

// Writes `path` in 1 MiB blocks, from lines `fill` appends, until
// `stop(lines, bytes)` says so. Returns the number of lines.
template <typename Fill, typename Stop>
std::uint64_t GenerateFile(const fs::path& path, Fill fill, Stop stop) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::perror("fopen");
    std::exit(1);
  }
  std::string block;
  block.reserve(kFileBlockSize + 256);
  std::uint64_t lines = 0, bytes = 0;
  while (!stop(lines, bytes)) {
    const std::size_t before = block.size();
    fill(block);
    bytes += block.size() - before;
    ++lines;
    if (block.size() >= kFileBlockSize) {
      std::fwrite(block.data(), 1, block.size(), f);
      block.clear();
    }
  }
  std::fwrite(block.data(), 1, block.size(), f);
  std::fclose(f);
  return lines;
}

// The same with `records` lines.
template <typename Fill>
void GenerateLines(const fs::path& path, std::uint64_t records, Fill fill) {
  GenerateFile(path, fill, [records](std::uint64_t lines, std::uint64_t) { return lines >= records; });
}

// The code batch's records, GPS-like: a scale of the table and a point in
// China, six and five decimals, CR LF.
inline void FillCodeRecord(Lcg& rng, std::string& out) {
  char line[96];
  const std::int32_t scale = kScales[rng.Next() % 8];
  const double longitude = 73.0 + (rng.Next() % 62000000) / 1e6;
  const double latitude = 18.0 + (rng.Next() % 35000000) / 1e6;
  const int n = std::snprintf(line, sizeof line, "%d %.6f %.5f\r\n", scale, longitude, latitude);
  out.append(line, static_cast<std::size_t>(n));
}

// The range batch's lines: new-standard codes of such points, CR LF.
inline void FillRangeLine(Lcg& rng, std::string& out) {
  char code[frame::kMaxNewCodeLength];
  const std::int32_t scale = kScales[rng.Next() % 8];
  const auto longitude = static_cast<std::int32_t>(73 * 3600 + rng.Next() % (62 * 3600));
  const auto latitude = static_cast<std::int32_t>(18 * 3600 + rng.Next() % (35 * 3600));
  out.append(code, frame::WriteNewFrameCode(code, scale, longitude, latitude));
  out.append("\r\n");
}

inline void WriteBytes(int fd, const std::vector<char>& block, std::uint64_t size) {
  while (size != 0) {
    const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(size, block.size()));
    if (::write(fd, block.data(), part) != static_cast<ssize_t>(part)) std::abort();
    size -= part;
  }
}

// Reads `input` and writes `output_bytes` bytes to `output`, both in 1 MiB
// blocks, the writes spread over the reads as a batch spreads them: the
// floor any batch or filter over these files stands on.
inline void CopyBaseline(const fs::path& input, const fs::path& output, std::uint64_t output_bytes) {
  std::vector<char> block(kFileBlockSize, 'x');
  const std::uint64_t input_bytes = std::max<std::uint64_t>(1, fs::file_size(input));
  const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (in < 0 || out < 0) std::abort();
  std::uint64_t read_bytes = 0, written = 0;
  for (;;) {
    const ssize_t n = ::read(in, block.data(), block.size());
    if (n <= 0) break;
    benchmark::DoNotOptimize(block.data());
    read_bytes += static_cast<std::uint64_t>(n);
    const std::uint64_t due = read_bytes * output_bytes / input_bytes;
    WriteBytes(out, block, due - written);
    written = due;
  }
  WriteBytes(out, block, output_bytes - written);
  ::close(in);
  ::close(out);
}

// Keeps each benchmark's time per iteration ("name" or "name/args") for
// the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // `width`: the column of the ratios' names.
  explicit RatioReporter(int width) : width_(width) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.iterations > 0) {
        seconds_[r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args)] =
            r.real_accumulated_time / static_cast<double>(r.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const char* what, const std::string& a, const std::string& b) const {
    const auto x = seconds_.find(a), y = seconds_.find(b);
    if (x == seconds_.end() || y == seconds_.end() || y->second <= 0) return;
    std::printf("%-*s %.3f s / %.3f s = %.2fx\n", width_, what, x->second, y->second, x->second / y->second);
  }

 private:
  int width_;
  std::map<std::string, double> seconds_;
};

}  // namespace batch_files
