// Speed of the batch files and of the frame list save, each against a
// baseline on the same files: the baseline reads the same input and writes
// the same number of output bytes in 1 MiB blocks (for the save: writes the
// same number of bytes from memory), and the ratio is printed at the end.
// Peak memory of each batch is measured in a child process (ru_maxrss).
//
// Inputs are generated in a scratch folder under $TMPDIR (or /tmp), or under
// $VELMORIN_BENCH_DIR, and removed at the end. By default the sizes are
// small enough for a quick run; VELMORIN_BENCH_FULL=1 gives the full sizes:
// 10 million records, 10 million codes, a 1 GB input for the memory figure
// and the 24-million-frame list (1:5000, new standard, 0-180 E x 0-88 N).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "frame/new_standard.h"
#include "calculator/code_batch.h"
#include "calculator/file_io.h"
#include "calculator/frame_list_file.h"
#include "calculator/pages.h"
#include "calculator/range_batch.h"

namespace {

namespace fs = std::filesystem;

bool FullSizes() {
  const char* v = std::getenv("VELMORIN_BENCH_FULL");
  return v != nullptr && *v != '\0' && *v != '0';
}

struct Sizes {
  std::uint64_t code_records;
  std::uint64_t range_lines;
  std::uint64_t memory_input_bytes;
  // the box of the saved list, in degrees
  const char *long1, *long2, *lat1, *lat2;
};

const Sizes& GetSizes() {
  static const Sizes sizes = FullSizes()
                                 ? Sizes{10'000'000, 10'000'000, std::uint64_t{1} << 30, "0", "180", "0", "88"}
                                 : Sizes{1'000'000, 1'000'000, std::uint64_t{64} << 20, "100", "130", "20", "50"};
  return sizes;
}

fs::path& ScratchFolder() {
  static fs::path folder = [] {
    const char* base = std::getenv("VELMORIN_BENCH_DIR");
    std::string pattern = ((base != nullptr && *base != '\0') ? fs::path(base) : fs::temp_directory_path()) /
                          "velmorin-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    return fs::path(pattern);
  }();
  return folder;
}

// A small fixed generator, so that every run reads the same inputs.
struct Lcg {
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  std::uint32_t Next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

constexpr std::int32_t kScales[] = {1000000, 500000, 250000, 100000, 50000, 25000, 10000, 5000};

// Writes `path` in 1 MiB blocks, from lines `next` fills in, until `stop`
// says so. Returns the number of lines.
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

// GPS-like records: a scale of the table and a point in China, six or so
// decimals, CR LF.
void FillCodeRecord(Lcg& rng, std::string& out) {
  char line[96];
  const std::int32_t scale = kScales[rng.Next() % 8];
  const double longitude = 73.0 + (rng.Next() % 62000000) / 1e6;
  const double latitude = 18.0 + (rng.Next() % 35000000) / 1e6;
  const int n = std::snprintf(line, sizeof line, "%d %.6f %.5f\r\n", scale, longitude, latitude);
  out.append(line, static_cast<std::size_t>(n));
}

// New-standard codes of such points.
void FillRangeLine(Lcg& rng, std::string& out) {
  char code[frame::kMaxNewCodeLength];
  const std::int32_t scale = kScales[rng.Next() % 8];
  const auto longitude = static_cast<std::int32_t>(73 * 3600 + rng.Next() % (62 * 3600));
  const auto latitude = static_cast<std::int32_t>(18 * 3600 + rng.Next() % (35 * 3600));
  out.append(code, frame::WriteNewFrameCode(code, scale, longitude, latitude));
  out.append("\r\n");
}

const fs::path& CodeInput() {
  static const fs::path path = [] {
    const fs::path p = ScratchFolder() / "code_input.txt";
    Lcg rng;
    GenerateFile(p, [&](std::string& b) { FillCodeRecord(rng, b); },
                 [](std::uint64_t lines, std::uint64_t) { return lines >= GetSizes().code_records; });
    return p;
  }();
  return path;
}

const fs::path& RangeInput() {
  static const fs::path path = [] {
    const fs::path p = ScratchFolder() / "range_input.txt";
    Lcg rng;
    GenerateFile(p, [&](std::string& b) { FillRangeLine(rng, b); },
                 [](std::uint64_t lines, std::uint64_t) { return lines >= GetSizes().range_lines; });
    return p;
  }();
  return path;
}

void WriteBytes(int fd, const std::vector<char>& block, std::uint64_t size) {
  while (size != 0) {
    const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(size, block.size()));
    if (::write(fd, block.data(), part) != static_cast<ssize_t>(part)) std::abort();
    size -= part;
  }
}

// Reads `input` and writes `output_bytes` bytes to `output`, both in 1 MiB
// blocks, the writes spread over the reads as a batch spreads them: the
// floor any batch over these files stands on.
void CopyBaseline(const fs::path& input, const fs::path& output, std::uint64_t output_bytes) {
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

std::uint64_t Lines(bool code) { return code ? GetSizes().code_records : GetSizes().range_lines; }

void BM_CodeBatch(benchmark::State& state) {
  const fs::path& input = CodeInput();
  const fs::path result = ScratchFolder() / "code_result.txt";
  for (auto _ : state) RunCodeBatch(input, result, frame::Standard::New);
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(Lines(true)), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["input_MB"] = static_cast<double>(fs::file_size(input)) / 1e6;
  state.counters["output_MB"] = static_cast<double>(fs::file_size(result)) / 1e6;
}

void BM_CodeBatchBaseline(benchmark::State& state) {
  const fs::path& input = CodeInput();
  const fs::path result = ScratchFolder() / "code_result.txt";
  if (!fs::exists(result)) RunCodeBatch(input, result, frame::Standard::New);
  const std::uint64_t bytes = fs::file_size(result);
  const fs::path copy = ScratchFolder() / "code_baseline.txt";
  for (auto _ : state) CopyBaseline(input, copy, bytes);
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(Lines(true)), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RangeBatch(benchmark::State& state) {
  const fs::path& input = RangeInput();
  const fs::path result = ScratchFolder() / "range_result.txt";
  for (auto _ : state) RunRangeBatch(input, result, frame::Standard::New);
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(Lines(false)), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["input_MB"] = static_cast<double>(fs::file_size(input)) / 1e6;
  state.counters["output_MB"] = static_cast<double>(fs::file_size(result)) / 1e6;
}

void BM_RangeBatchBaseline(benchmark::State& state) {
  const fs::path& input = RangeInput();
  const fs::path result = ScratchFolder() / "range_result.txt";
  if (!fs::exists(result)) RunRangeBatch(input, result, frame::Standard::New);
  const std::uint64_t bytes = fs::file_size(result);
  const fs::path copy = ScratchFolder() / "range_baseline.txt";
  for (auto _ : state) CopyBaseline(input, copy, bytes);
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(Lines(false)), benchmark::Counter::kIsIterationInvariantRate);
}

const frame::FrameGrid& ListGrid() {
  static const frame::FrameGrid grid = [] {
    const Sizes& s = GetSizes();
    return ComputeFrameGrid("5000", s.long1, s.long2, s.lat1, s.lat2, true, frame::Standard::New);
  }();
  return grid;
}

void BM_SaveFrameList(benchmark::State& state) {
  const frame::FrameGrid& grid = ListGrid();
  const fs::path file = ScratchFolder() / "list.txt";
  for (auto _ : state) SaveFrameList(grid, file);
  state.counters["lines"] = static_cast<double>(grid.Lines());
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(grid.Lines()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["output_MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
}

void BM_SaveFrameListBaseline(benchmark::State& state) {
  const fs::path list = ScratchFolder() / "list.txt";
  if (!fs::exists(list)) SaveFrameList(ListGrid(), list);
  const std::uint64_t bytes = fs::file_size(list);
  const fs::path file = ScratchFolder() / "list_baseline.txt";
  std::vector<char> block(kFileBlockSize, 'x');
  for (auto _ : state) {
    const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) std::abort();
    WriteBytes(out, block, bytes);
    ::close(out);
  }
}

// Peak resident memory (kB) of a child process that runs `work`.
template <typename Work>
long ChildPeakKilobytes(Work work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    try {
      work();
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return usage.ru_maxrss;
}

// Peak memory of a batch over an input of memory_input_bytes, against a
// child that does nothing (the process's own footprint).
void BM_PeakMemory(benchmark::State& state, bool code) {
  const std::uint64_t target = GetSizes().memory_input_bytes;
  const fs::path input = ScratchFolder() / (code ? "memory_code.txt" : "memory_range.txt");
  const fs::path result = ScratchFolder() / "memory_result.txt";
  Lcg rng;
  GenerateFile(input, [&](std::string& b) { code ? FillCodeRecord(rng, b) : FillRangeLine(rng, b); },
               [&](std::uint64_t, std::uint64_t bytes) { return bytes >= target; });
  long idle = 0, peak = 0;
  for (auto _ : state) {
    idle = ChildPeakKilobytes([] {});
    peak = ChildPeakKilobytes([&] {
      code ? RunCodeBatch(input, result, frame::Standard::New) : RunRangeBatch(input, result, frame::Standard::New);
    });
  }
  if (peak < 0) state.SkipWithError("the batch failed in the child");
  state.counters["input_MB"] = static_cast<double>(fs::file_size(input)) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
  state.counters["idle_MB"] = static_cast<double>(idle) / 1024.0;
  state.counters["growth_MB"] = static_cast<double>(peak - idle) / 1024.0;
  fs::remove(input);
  fs::remove(result);
}

// Keeps each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.iterations > 0) {
        seconds_[r.run_name.function_name] = r.real_accumulated_time / static_cast<double>(r.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const char* what, const std::string& a, const std::string& b) const {
    const auto x = seconds_.find(a), y = seconds_.find(b);
    if (x == seconds_.end() || y == seconds_.end() || y->second <= 0) return;
    std::printf("%-34s %.3f s / %.3f s = %.2fx\n", what, x->second, y->second, x->second / y->second);
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  const Sizes& s = GetSizes();
  std::printf("sizes: %s (%llu records, %llu codes, %llu MB memory input, list box %s-%s E x %s-%s N)\n",
              FullSizes() ? "full" : "default (VELMORIN_BENCH_FULL=1 for the full sizes)",
              static_cast<unsigned long long>(s.code_records), static_cast<unsigned long long>(s.range_lines),
              static_cast<unsigned long long>(s.memory_input_bytes >> 20), s.long1, s.long2, s.lat1, s.lat2);
  const int repeat = FullSizes() ? 1 : 3;
  benchmark::RegisterBenchmark("code_batch", BM_CodeBatch)->Unit(benchmark::kMillisecond)->Iterations(repeat);
  benchmark::RegisterBenchmark("code_batch_baseline", BM_CodeBatchBaseline)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(repeat);
  benchmark::RegisterBenchmark("range_batch", BM_RangeBatch)->Unit(benchmark::kMillisecond)->Iterations(repeat);
  benchmark::RegisterBenchmark("range_batch_baseline", BM_RangeBatchBaseline)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(repeat);
  benchmark::RegisterBenchmark("save_frame_list", BM_SaveFrameList)->Unit(benchmark::kMillisecond)->Iterations(repeat);
  benchmark::RegisterBenchmark("save_frame_list_baseline", BM_SaveFrameListBaseline)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(repeat);
  benchmark::RegisterBenchmark("code_batch_peak_memory", BM_PeakMemory, true)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  benchmark::RegisterBenchmark("range_batch_peak_memory", BM_PeakMemory, false)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nratios to the baselines (same input read, same output bytes written):\n");
  reporter.PrintRatio("code batch / baseline", "code_batch", "code_batch_baseline");
  reporter.PrintRatio("range batch / baseline", "range_batch", "range_batch_baseline");
  reporter.PrintRatio("save frame list / baseline", "save_frame_list", "save_frame_list_baseline");
  std::error_code ec;
  fs::remove_all(ScratchFolder(), ec);
  return 0;
}
