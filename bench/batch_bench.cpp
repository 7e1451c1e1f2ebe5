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
#include "bench/batch_files.h"

namespace {

namespace fs = std::filesystem;
using namespace batch_files;

// Pairs each batch with a baseline through files in one scratch folder: a batch benchmark leaves
// its result file there, and its baseline takes from that file the number of bytes to write.
// Folder, inputs and grid are function-local statics, made on first use and kept for the process,
// so the benchmarks share them and none builds them inside its timed loop. main registers each
// batch ahead of its baseline, runs them through a reporter that keeps the times, prints the
// ratios and then deletes the folder. The memory benchmarks stand apart: they write their own
// input and run the batch in a forked child.
struct Sizes {
  std::uint64_t code_records;
  std::uint64_t range_lines;
  // A lower bound, not an exact size: generation stops after the line that reaches it.
  std::uint64_t memory_input_bytes;
  // the box of the saved list, in degrees
  const char *long1, *long2, *lat1, *lat2;
};

const Sizes& GetSizes() {
  // The environment is read on the first call only, so the sizes cannot change between a batch and
  // its baseline. The shifts give 1024 MiB and 64 MiB, which main shifts back by 20 to print.
  static const Sizes sizes = FullSizes()
                                 ? Sizes{10'000'000, 10'000'000, std::uint64_t{1} << 30, "0", "180", "0", "88"}
                                 : Sizes{1'000'000, 1'000'000, std::uint64_t{64} << 20, "100", "130", "20", "50"};
  return sizes;
}

fs::path& ScratchFolder() {
  // The first call creates the folder and later calls return the same path. If no benchmark has
  // asked for it, the clean-up in main creates it and removes it again.
  static fs::path folder = batch_files::MakeScratchFolder("velmorin-bench");
  return folder;
}

const fs::path& CodeInput() {
  static const fs::path path = [] {
    const fs::path p = ScratchFolder() / "code_input.txt";
    Lcg rng;
    // The stop test runs before each line is added, so the file gets exactly code_records lines,
    // the count that the rate counters assume.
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

std::uint64_t Lines(bool code) { return code ? GetSizes().code_records : GetSizes().range_lines; }

void BM_CodeBatch(benchmark::State& state) {
  // Taken before the loop, so that generating the input is not timed.
  const fs::path& input = CodeInput();
  const fs::path result = ScratchFolder() / "code_result.txt";
  for (auto _ : state) RunCodeBatch(input, result, frame::Standard::New);
  // The library multiplies this value by the iterations and divides by the measured time: 3
  // iterations of 1,000,000 records in 1.5 s show as 2,000,000 records/s.
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(Lines(true)), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["input_MB"] = static_cast<double>(fs::file_size(input)) / 1e6;
  state.counters["output_MB"] = static_cast<double>(fs::file_size(result)) / 1e6;
}

void BM_CodeBatchBaseline(benchmark::State& state) {
  const fs::path& input = CodeInput();
  const fs::path result = ScratchFolder() / "code_result.txt";
  // Needed when a filter selects the baseline alone: the batch then runs once, untimed, just to
  // fix the output size.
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
  // A file of its own, so that the result whose size was just read stays as the batch left it.
  const fs::path copy = ScratchFolder() / "range_baseline.txt";
  for (auto _ : state) CopyBaseline(input, copy, bytes);
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(Lines(false)), benchmark::Counter::kIsIterationInvariantRate);
}

const frame::FrameGrid& ListGrid() {
  // Computed once and outside the timed loops, so the save benchmark measures writing the list and
  // not setting up the grid.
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
    // O_TRUNC makes each iteration write the whole file anew instead of adding to the last one.
    const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) std::abort();
    // Writes the same block over and over, the last time only in part: 2.5 MiB goes out as 1, 1
    // and 0.5 MiB.
    WriteBytes(out, block, bytes);
    ::close(out);
  }
}

// Peak resident memory (kB) of a child process that runs `work`.
template <typename Work>
long ChildPeakKilobytes(Work work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child must end here whatever happens: an exception that left this function would carry
    // on the parent's benchmark run in the child. _exit also skips the exit handlers and the flush
    // of stdio buffers copied from the parent, which would print pending output twice.
    try {
      work();
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  int status = 0;
  rusage usage{};
  // The order matters: after a failed fork pid is -1, and wait4 would take that as any child. The
  // exit code is read only once WIFEXITED holds, so a child killed by a signal gives -1, as does
  // one whose work threw.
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
    // A forked child starts with memory inherited from this process, so its peak is not zero even
    // without work; growth_MB subtracts that share.
    idle = ChildPeakKilobytes([] {});
    peak = ChildPeakKilobytes([&] {
      code ? RunCodeBatch(input, result, frame::Standard::New) : RunRangeBatch(input, result, frame::Standard::New);
    });
  }
  if (peak < 0) state.SkipWithError("the batch failed in the child");
  // Counted in units of 1,000,000 bytes, while the memory figures divide kB by 1024: an input of
  // 64 MiB shows as about 67.1.
  state.counters["input_MB"] = static_cast<double>(fs::file_size(input)) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
  state.counters["idle_MB"] = static_cast<double>(idle) / 1024.0;
  state.counters["growth_MB"] = static_cast<double>(peak - idle) / 1024.0;
  fs::remove(input);
  fs::remove(result);
}

}  // namespace

int main(int argc, char** argv) {
  const Sizes& s = GetSizes();
  std::printf("sizes: %s (%llu records, %llu codes, %llu MB memory input, list box %s-%s E x %s-%s N)\n",
              FullSizes() ? "full" : "default (VELMORIN_BENCH_FULL=1 for the full sizes)",
              static_cast<unsigned long long>(s.code_records), static_cast<unsigned long long>(s.range_lines),
              static_cast<unsigned long long>(s.memory_input_bytes >> 20), s.long1, s.long2, s.lat1, s.lat2);
  // A fixed count replaces the library's own choice of iterations.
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
  // Takes the library's own flags, such as --benchmark_filter, out of argv, so it has to come
  // before the run.
  benchmark::Initialize(&argc, argv);
  batch_files::RatioReporter reporter(34);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nratios to the baselines (same input read, same output bytes written):\n");
  // The names must match the registered ones, which are the reporter's keys. A pair with a missing
  // time, for instance after a filter, prints no line.
  reporter.PrintRatio("code batch / baseline", "code_batch", "code_batch_baseline");
  reporter.PrintRatio("range batch / baseline", "range_batch", "range_batch_baseline");
  reporter.PrintRatio("save frame list / baseline", "save_frame_list", "save_frame_list_baseline");
  std::error_code ec;
  // With the error code a failed removal does not throw, and the exit status stays 0.
  fs::remove_all(ScratchFolder(), ec);
  return 0;
}
