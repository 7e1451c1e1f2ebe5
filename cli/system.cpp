#include "cli/system.h"

#include "cli/platform.h"

#include <sys/stat.h>

#include <atomic>
#include <csignal>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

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
#ifdef _WIN32
  std::signal(signal, OnStopSignal);  // the C runtime resets it to the default
#endif
}

}  // namespace

#ifdef _WIN32

void CatchStopSignals() {
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
}

bool IsTerminal(int fd) { return _isatty(fd) != 0; }

bool InputWaiting(int fd) {
  // A pipe: bytes in it (or a writer gone, which the read reports); the
  // console: typed lines are answered one by one; a file: always.
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  switch (GetFileType(handle)) {
    case FILE_TYPE_PIPE: {
      DWORD available = 0;
      if (PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) return available > 0;
      // A pipe that cannot be asked (wine's view of a Linux pipe) counts as
      // a slow one: what came is answered.
      return GetLastError() != ERROR_NOT_SUPPORTED;
    }
    case FILE_TYPE_CHAR:
      return false;
    default:
      return true;
  }
}

#else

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

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

bool InputWaiting(int fd) {
  struct pollfd p {};
  p.fd = fd;
  p.events = POLLIN;
  return ::poll(&p, 1, 0) != 0;  // ready, at its end, or an error that the read reports
}

#endif

int StopSignal() { return stop_signal.load(std::memory_order_relaxed); }

int StopStatus(int signal) { return 128 + signal; }

bool IsRegularFile(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

#ifdef _WIN32

// Windows has no inode numbers (stat gives 0): the volume and the file index
// of an open handle name the file; the path (UTF-8) is opened by its wide
// name without access to ask for them.
bool SameFile(int fd, const std::string& path) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return false;
  const HANDLE other = CreateFileW(PathFromArgument(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  const bool same = GetFileInformationByHandle(handle, &a) && GetFileInformationByHandle(other, &b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                    a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(other);
  return same;
}

bool PathExists(const std::string& path) {
  return GetFileAttributesW(PathFromArgument(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

#else

bool SameFile(int fd, const std::string& path) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

#endif

#ifdef _WIN32

bool SameOpenFile(int a, int b) {
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  const auto ha = reinterpret_cast<HANDLE>(_get_osfhandle(a));
  const auto hb = reinterpret_cast<HANDLE>(_get_osfhandle(b));
  return ha != INVALID_HANDLE_VALUE && hb != INVALID_HANDLE_VALUE && GetFileType(ha) == FILE_TYPE_DISK &&
         GetFileInformationByHandle(ha, &x) && GetFileInformationByHandle(hb, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

#else

bool SameOpenFile(int a, int b) {
  struct stat x {}, y {};
  return ::fstat(a, &x) == 0 && ::fstat(b, &y) == 0 && S_ISREG(x.st_mode) && x.st_dev == y.st_dev &&
         x.st_ino == y.st_ino;
}

#endif

}  // namespace cli
