#include "cli/system.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace cli {

namespace {

// Read by every thread, written by the handler (lock-free, so safe there).
std::atomic<int> stop_signal{0};

extern "C" void OnStopSignal(int signal) {
  if (stop_signal.load(std::memory_order_relaxed) == signal) {
    // The second one: end now, as the default action would.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  stop_signal.store(signal, std::memory_order_relaxed);
}

}  // namespace

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  action.sa_flags = 0;  // no SA_RESTART: a blocked read returns EINTR
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    // A signal the shell ignores (a background job's SIGINT) stays ignored.
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

int StopSignal() { return stop_signal.load(std::memory_order_relaxed); }

int StopStatus(int signal) { return 128 + signal; }

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

bool IsRegularFile(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool SameFile(int fd, const std::string& path) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool InputWaiting(int fd) {
  struct pollfd p {};
  p.fd = fd;
  p.events = POLLIN;
  return ::poll(&p, 1, 0) != 0;  // ready, at its end, or an error that the read reports
}

long long ReadAt(int fd, char* to, std::size_t want, std::uint64_t offset) {
  return static_cast<long long>(::pread(fd, to, want, static_cast<off_t>(offset)));
}

}  // namespace cli
