// What the runs over many sheets share (clip, split): a stop flag that
// every thread reads, and threads watched by the calling thread. Internal
// to layers/.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "layers/clip.h"

namespace layers {

// Whether a run is to stop: asked by its caller's Report (`stop`), or now
// (StopRequested).
struct StopFlag {
  std::atomic<bool> stop{false};
  const ClipObserver* observer = nullptr;
  bool operator()() const {
    return stop.load() || (observer != nullptr && observer->StopRequested());
  }
};

// Runs `work` on `threads` threads while this thread calls `poll` about 5
// times a second until all are done.
inline void RunPolling(int threads, const std::function<void()>& work, const std::function<void()>& poll) {
  std::mutex mutex;
  std::condition_variable done;
  int running = threads;
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(threads));
  for (int i = 0; i < threads; ++i) {
    pool.emplace_back([&] {
      work();
      const std::lock_guard lock(mutex);
      --running;
      done.notify_all();
    });
  }
  for (;;) {
    poll();
    std::unique_lock lock(mutex);
    if (done.wait_for(lock, std::chrono::milliseconds(200), [&] { return running == 0; })) break;
  }
  for (std::thread& thread : pool) thread.join();
  poll();
}

// How a run ended for one sheet.
enum class SheetOutcome { Written, Skipped, Empty, Failed, Stopped };

// Counts the sheets' outcomes into `summary` (written, skipped, empty,
// failed; stopped when any was) and lists the sheets written or kept in
// summary.sheets, in their order.
template <class Sheet, class Summary>
void TallyOutcomes(const std::vector<SheetOutcome>& outcomes, const std::vector<Sheet>& sheets, Summary& summary) {
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    switch (outcomes[i]) {
      case SheetOutcome::Written: ++summary.written; break;
      case SheetOutcome::Skipped: ++summary.skipped; break;
      case SheetOutcome::Empty: ++summary.empty; break;
      case SheetOutcome::Failed: ++summary.failed; break;
      case SheetOutcome::Stopped: summary.stopped = true; break;
    }
    if (outcomes[i] == SheetOutcome::Written || outcomes[i] == SheetOutcome::Skipped) {
      summary.sheets.push_back(sheets[i]);
    }
  }
}

inline int Threads(int jobs) {
  if (jobs > 0) return jobs;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

}  // namespace layers
