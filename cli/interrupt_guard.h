// The GIS verbs' stop on a signal (velmorin-cli-layers): SIGINT, SIGTERM and
// SIGHUP (the terminal closed) ask the running verb to stop while an
// InterruptGuard lives; the work stops at its next progress check, cleans up
// and ends with 128 + the signal.
#pragma once

#include <signal.h>

#include <atomic>

namespace cli {

// The stopping signal, 0 while none came: set by the handler, read by every
// thread of the run (lock-free, so that a handler may set it).
extern std::atomic<int> interrupted;
static_assert(std::atomic<int>::is_always_lock_free);

class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  struct sigaction old_int_ {}, old_term_ {}, old_hup_ {};
};

// The status of a stopped run: 128 + the signal (SIGINT's when none is
// known).
int InterruptedStatus();

}  // namespace cli
