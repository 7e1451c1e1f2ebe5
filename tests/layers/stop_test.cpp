// SIGINT stops the long loops of the shapes within half a second: the
// cover of a polygon whose ring crosses itself everywhere, and an exploded
// tag of a large box. Each runs in a child process that turns SIGINT into
// a false Report, as the command line and the window do.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "layers/cover.h"
#include "layers/tag.h"
#include "tests/layers/shape_fixtures.h"
#include "tests/test_files.h"

namespace {

using namespace shape_fixtures;

volatile std::sig_atomic_t interrupted = 0;
extern "C" void OnInterrupt(int) { interrupted = 1; }

// Says on `started` (a pipe) when the work first reports, that is when its
// long loop runs.
class InterruptProgress final : public Progress {
 public:
  explicit InterruptProgress(int started) : started_(started) {}
  bool Report(std::uint64_t, std::uint64_t) override {
    if (started_ >= 0) {
      const char byte = 1;
      if (write(started_, &byte, 1) != 1) _exit(2);
      close(started_);
      started_ = -1;
    }
    return interrupted == 0;
  }

 private:
  int started_;
};

constexpr int kStopped = 3, kFinished = 4;
// Half a second; the sanitizers' build runs some five to ten times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kMostSeconds = 2.0;
#else
constexpr double kMostSeconds = 0.5;
#endif

// Runs `work` in a child that SIGINT asks to stop, sends SIGINT 0.2 s after
// its long loop has begun and returns the child's exit status and how long
// it took to end after the signal.
std::pair<int, double> InterruptAfterAWhile(const std::function<bool(Progress&)>& work) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {-1, 0};
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    InterruptProgress progress(pipe_ends[1]);
    bool finished = false;
    try {
      finished = work(progress);
    } catch (...) {
      _exit(1);
    }
    _exit(finished ? kFinished : kStopped);
  }
  close(pipe_ends[1]);
  char byte = 0;
  const bool started = read(pipe_ends[0], &byte, 1) == 1;
  close(pipe_ends[0]);
  EXPECT_TRUE(started) << "the work never reported";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(child, SIGINT);
  const auto sent = std::chrono::steady_clock::now();
  int status = 0;
  waitpid(child, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  std::printf("stopped %.3f s after SIGINT\n", seconds);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, seconds};
}

std::string SelfCrossingPolygon(int n, double west, double south, double size) {
  std::mt19937 random(19);
  std::uniform_real_distribution<double> x(west, west + size), y(south, south + size);
  std::string wkt = "POLYGON((";
  const std::string first = Xy(x(random), y(random));
  wkt += first;
  for (int i = 1; i < n; ++i) wkt += "," + Xy(x(random), y(random));
  return wkt + "," + first + "))";
}

TEST(Stop, SigintStopsTheCoverOfASelfCrossingPolygon) {
  // 20,000 random vertices over 4 x 4 degrees at 1:500: many seconds of work.
  const auto boundary =
      std::make_shared<const layers::Boundary>(layers::Boundary::FromWkt(SelfCrossingPolygon(20000, 110, 30, 4)));
  const auto [status, seconds] = InterruptAfterAWhile([&](Progress& progress) {
    const layers::SheetCover cover(boundary, layers::CoverOptions{500, frame::Standard::New, false}, &progress);
    return cover.Complete();
  });
  EXPECT_EQ(status, kStopped);
  EXPECT_LT(seconds, kMostSeconds);
}

TEST(Stop, SigintStopsAnExplodedTagAndLeavesNothing) {
  test_files::ScratchDir dir;
  // A box of 3 x 3 degrees: 1,990,656 sheets at 1:500, one feature each.
  WriteLayer(dir / "box.gpkg", "GPKG", 4490, {"POLYGON((110 30,113 30,113 33,110 33,110 30))"});
  for (const char* name : {"exploded.fgb", "exploded.gpkg"}) {
    SCOPED_TRACE(name);
    const auto [status, seconds] = InterruptAfterAWhile([&](Progress& progress) {
      layers::TagOptions options;
      options.cover = layers::CoverOptions{500, frame::Standard::New, false};
      options.explode = true;
      return layers::TagLayer(dir / "box.gpkg", dir / name, options, &progress).has_value();
    });
    EXPECT_EQ(status, kStopped);
    EXPECT_LT(seconds, kMostSeconds);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"box.gpkg"});
  }
}

}  // namespace
