// Speed and memory of velmorin-cli, run as a child process on generated
// files:
// - "code --scale 5000" over records "LON LAT" from stdin to a file, on one
//   core (--jobs 1) and on every core, against a baseline that reads the same
//   input and writes as many output bytes in 1 MiB blocks;
// - batch-code and batch-range against the window's batches (RunCodeBatch,
//   RunRangeBatch in this process) on the same files, with the peak memory
//   (ru_maxrss) of the child; each on one core and on every core.
// Each figure is the shortest of three runs; the ratios and the core count
// are printed at the end.
//
// Inputs go to a scratch folder under $VELMORIN_BENCH_DIR or $TMPDIR (or
// /tmp), removed at the end. By default 1 million records; VELMORIN_BENCH_FULL=1
// gives 10 million.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/batch_files.h"
#include "calculator/code_batch.h"
#include "calculator/file_io.h"
#include "calculator/range_batch.h"
#include "frame/new_standard.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace batch_files;

std::uint64_t Records() { return FullSizes() ? 10'000'000 : 1'000'000; }

fs::path& ScratchFolder() {
  static fs::path folder = batch_files::MakeScratchFolder("velmorin-cli-bench");
  return folder;
}

unsigned Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  return 1;
}

// Its own inputs, not batch_bench's.
constexpr std::uint64_t kSeed = 0x2545f4914f6cdd1dULL;

// GPS-like points in China, six and five decimals, LF.
const fs::path& PointInput() {
  static const fs::path path = [] {
    const fs::path p = ScratchFolder() / "points.txt";
    Lcg rng{kSeed};
    GenerateLines(p, Records(), [&](std::string& b) {
      char line[64];
      const double longitude = 73.0 + (rng.Next() % 62000000) / 1e6;
      const double latitude = 18.0 + (rng.Next() % 35000000) / 1e6;
      const int n = std::snprintf(line, sizeof line, "%.6f %.5f\n", longitude, latitude);
      b.append(line, static_cast<std::size_t>(n));
    });
    return p;
  }();
  return path;
}

// The code batch's records: a scale and such a point, CR LF.
const fs::path& CodeBatchInput() {
  static const fs::path path = [] {
    const fs::path p = ScratchFolder() / "code_batch.txt";
    Lcg rng{kSeed};
    GenerateLines(p, Records(), [&](std::string& b) { FillCodeRecord(rng, b); });
    return p;
  }();
  return path;
}

// New-standard codes of such points, CR LF.
const fs::path& RangeBatchInput() {
  static const fs::path path = [] {
    const fs::path p = ScratchFolder() / "range_batch.txt";
    Lcg rng{kSeed};
    GenerateLines(p, Records(), [&](std::string& b) { FillRangeLine(rng, b); });
    return p;
  }();
  return path;
}

struct Child {
  int status = -1;
  long peak_kb = 0;
};

// Runs velmorin-cli with `args`, stdin from `input` and stdout to `output`.
Child RunCli(const std::vector<std::string>& args, const fs::path& input, const fs::path& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string program = VELMORIN_CLI_PATH;
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  Child child;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) {
      child.status = WEXITSTATUS(status);
      child.peak_kb = usage.ru_maxrss;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// Before each timed run: the result files of earlier runs removed and every
// written page on disk, so that no run pays for the write-back or the
// truncation of another's output.
void Settle(benchmark::State&) {
  for (const char* name : {"code_jobs1.txt", "code_jobs0.txt", "code_baseline.txt", "window_batch.txt",
                           "cli_batch.txt"}) {
    std::error_code ec;
    fs::remove(ScratchFolder() / name, ec);
  }
  ::sync();
}

// Runs `work` kBestOf times, each after Settle, and takes the shortest run as
// the iteration's time: the machine may be shared, and the shortest run is
// the one least disturbed.
constexpr int kBestOf = 3;
template <typename Work>
void TimeBestOf(benchmark::State& state, Work work) {
  double best = 0;
  for (int i = 0; i < kBestOf; ++i) {
    Settle(state);
    const auto start = std::chrono::steady_clock::now();
    work();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (i == 0 || seconds < best) best = seconds;
  }
  state.SetIterationTime(best);
}

void Rate(benchmark::State& state) {
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(Records()), benchmark::Counter::kIsIterationInvariantRate);
}

// code --scale 5000 over stdin; jobs 0 is every core.
void BM_CliCode(benchmark::State& state) {
  const std::string jobs = std::to_string(state.range(0));
  const fs::path output = ScratchFolder() / ("code_jobs" + jobs + ".txt");
  Child child;
  for (auto _ : state) {
    TimeBestOf(state, [&] { child = RunCli({"code", "--scale", "5000", "--jobs", jobs}, PointInput(), output); });
  }
  if (child.status != 0) state.SkipWithError("velmorin-cli code failed");
  Rate(state);
  state.counters["jobs"] = static_cast<double>(state.range(0) == 0 ? Cores() : state.range(0));
  state.counters["peak_MB"] = static_cast<double>(child.peak_kb) / 1024.0;
  state.counters["input_MB"] = static_cast<double>(fs::file_size(PointInput())) / 1e6;
  state.counters["output_MB"] = static_cast<double>(fs::file_size(output)) / 1e6;
}

void BM_CliCodeBaseline(benchmark::State& state) {
  const fs::path result = ScratchFolder() / "code_jobs1.txt";
  if (!fs::exists(result)) RunCli({"code", "--scale", "5000", "--jobs", "1"}, PointInput(), result);
  const std::uint64_t bytes = fs::file_size(result);
  const fs::path copy = ScratchFolder() / "code_baseline.txt";
  for (auto _ : state) TimeBestOf(state, [&] { CopyBaseline(PointInput(), copy, bytes); });
  Rate(state);
}

// The window's batch in this process, then the same through velmorin-cli.
void BM_WindowBatch(benchmark::State& state, bool code) {
  const fs::path& input = code ? CodeBatchInput() : RangeBatchInput();
  const fs::path result = ScratchFolder() / "window_batch.txt";
  for (auto _ : state) {
    TimeBestOf(state, [&] {
      if (code) {
        RunCodeBatch(input, result, frame::Standard::New);
      } else {
        RunRangeBatch(input, result, frame::Standard::New);
      }
    });
  }
  Rate(state);
}

// The jobs are the argument (0: every core).
void BM_CliBatch(benchmark::State& state, bool code) {
  const fs::path& input = code ? CodeBatchInput() : RangeBatchInput();
  const fs::path result = ScratchFolder() / "cli_batch.txt";
  std::vector<std::string> args = {code ? "batch-code" : "batch-range", "--overwrite", input.string(),
                                   result.string(), "--jobs", std::to_string(state.range(0))};
  Child child;
  for (auto _ : state) TimeBestOf(state, [&] { child = RunCli(args, "/dev/null", "/dev/null"); });
  if (child.status != 0) state.SkipWithError("velmorin-cli batch failed");
  Rate(state);
  state.counters["peak_MB"] = static_cast<double>(child.peak_kb) / 1024.0;
  state.counters["input_MB"] = static_cast<double>(fs::file_size(input)) / 1e6;
}

// range and convert over the range batch's codes (CR LF lines), and
// neighbours over a tenth of them: the time and the peak memory.
void BM_CliCodes(benchmark::State& state, const char* verb) {
  const fs::path output = ScratchFolder() / "cli_batch.txt";
  std::vector<std::string> args = {verb, "--jobs", std::to_string(state.range(0))};
  Child child;
  for (auto _ : state) TimeBestOf(state, [&] { child = RunCli(args, RangeBatchInput(), output); });
  if (child.status != 0) state.SkipWithError("velmorin-cli failed");
  Rate(state);
  state.counters["peak_MB"] = static_cast<double>(child.peak_kb) / 1024.0;
}

// The memory bound on input that no verb can cut into lines: 256 MiB
// without a line end (every verb stops at its line cap), and for the
// batches 256 MiB of LF-only lines (refused at the start). The bound of the
// benchmarks: 64 MB + 8 MB per worker.
const fs::path& HostileInput(bool lf_lines) {
  static const fs::path one = [] {
    const fs::path p = ScratchFolder() / "no_line_end.txt";
    GenerateLines(p, 256 << 10, [](std::string& b) { b.append(1024, '7'); });
    return p;
  }();
  static const fs::path lf = [] {
    const fs::path p = ScratchFolder() / "lf_lines.txt";
    GenerateLines(p, 16 << 20, [](std::string& b) { b.append("5000 116.1 40.1\n"); });
    return p;
  }();
  return lf_lines ? lf : one;
}

void BM_CliMemoryBound(benchmark::State& state, std::vector<std::string> args, bool lf_lines) {
  const unsigned jobs = state.range(0) == 0 ? Cores() : static_cast<unsigned>(state.range(0));
  args.insert(args.end(), {"--jobs", std::to_string(state.range(0))});
  const fs::path output = ScratchFolder() / "cli_batch.txt";
  Child child;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    child = RunCli(args, HostileInput(lf_lines), output);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  // Refused (1) or stopped at the line cap (2), never killed.
  if (child.status != 1 && child.status != 2) state.SkipWithError("velmorin-cli did not refuse the input");
  state.counters["peak_MB"] = static_cast<double>(child.peak_kb) / 1024.0;
  state.counters["bound_MB"] = 64.0 + 8.0 * jobs;
  if (static_cast<double>(child.peak_kb) / 1024.0 > 64.0 + 8.0 * jobs) state.SkipWithError("over the memory bound");
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("%llu records per input (%s); %u cores\n", static_cast<unsigned long long>(Records()),
              FullSizes() ? "full" : "VELMORIN_BENCH_FULL=1 for 10 million", Cores());
  const int repeat = 1;  // of kBestOf runs each
  // Generated before the timings.
  PointInput();
  CodeBatchInput();
  RangeBatchInput();
  benchmark::RegisterBenchmark("cli_code_baseline", BM_CliCodeBaseline)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(repeat)
      ->UseManualTime();
  benchmark::RegisterBenchmark("cli_code", BM_CliCode)
      ->Arg(1)
      ->Arg(0)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(repeat)
      ->UseManualTime();
  benchmark::RegisterBenchmark("window_code_batch", BM_WindowBatch, true)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(repeat)
      ->UseManualTime();
  benchmark::RegisterBenchmark("cli_batch_code", BM_CliBatch, true)
      ->Arg(1)
      ->Arg(0)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(repeat)
      ->UseManualTime();
  benchmark::RegisterBenchmark("window_range_batch", BM_WindowBatch, false)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(repeat)
      ->UseManualTime();
  benchmark::RegisterBenchmark("cli_batch_range", BM_CliBatch, false)
      ->Arg(1)
      ->Arg(0)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(repeat)
      ->UseManualTime();
  for (const char* verb : {"range", "convert"}) {
    benchmark::RegisterBenchmark((std::string("cli_") + verb).c_str(), BM_CliCodes, verb)
        ->Arg(1)
        ->Arg(0)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(repeat)
        ->UseManualTime();
  }
  const std::vector<std::pair<const char*, std::vector<std::string>>> bounded = {
      {"code", {"code", "-s", "5000"}},
      {"range", {"range"}},
      {"convert", {"convert"}},
      {"neighbours", {"neighbours"}},
      {"batch_range", {"batch-range", "-", "-"}},
      {"batch_code", {"batch-code", "-", "-"}},
  };
  for (const auto& [name, args] : bounded) {
    benchmark::RegisterBenchmark((std::string("cli_memory_no_line_end/") + name).c_str(), BM_CliMemoryBound, args,
                                 false)
        ->Arg(1)
        ->Arg(0)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
  }
  for (const char* name : {"batch-range", "batch-code"}) {
    benchmark::RegisterBenchmark((std::string("cli_memory_lf_lines/") + name).c_str(), BM_CliMemoryBound,
                                 std::vector<std::string>{name, "-", "-"}, true)
        ->Arg(0)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
  }
  benchmark::Initialize(&argc, argv);
  batch_files::RatioReporter reporter(48);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nratios (%u cores):\n", Cores());
  reporter.PrintRatio("code, one core / baseline", "cli_code/1", "cli_code_baseline");
  reporter.PrintRatio("code, every core / baseline", "cli_code/0", "cli_code_baseline");
  reporter.PrintRatio("batch-code, one core / window's code batch", "cli_batch_code/1", "window_code_batch");
  reporter.PrintRatio("batch-code, every core / window's code batch", "cli_batch_code/0", "window_code_batch");
  reporter.PrintRatio("batch-range, one core / window's range batch", "cli_batch_range/1", "window_range_batch");
  reporter.PrintRatio("batch-range, every core / window's range batch", "cli_batch_range/0", "window_range_batch");
  reporter.PrintRatio("range, every core / one core", "cli_range/0", "cli_range/1");
  std::error_code ec;
  fs::remove_all(ScratchFolder(), ec);
  return 0;
}
