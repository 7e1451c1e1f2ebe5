// cli/platform.h on Linux (and other POSIX systems).
#include "cli/platform.h"

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "cli/output.h"

namespace cli {

void StartProcess(int&, char**&) {
  // A run is one verb, and its large buffers (the blocks of a parallel read,
  // a few MB each thread) are freed only at its end: they come from the heap
  // rather than each from its own mapping, and freed memory is kept rather
  // than handed back piece by piece. Unmapping them one by one cost about
  // 6 ms at the end of a run on every core (each unmap interrupts every core
  // that ran a thread); the kernel takes the memory back at exit at once.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

std::filesystem::path PathFromArgument(const std::string& argument) { return argument; }

int OpenFile(const std::string& argument, int flags, int mode) {
  for (;;) {
    const int fd = ::open(argument.c_str(), flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

long long ReadSome(int fd, char* data, std::size_t size) { return ::read(fd, data, size); }

long long WriteSome(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }

long long ReadAt(int fd, char* to, std::size_t want, std::uint64_t offset) {
  return ::pread(fd, to, want, static_cast<off_t>(offset));
}

unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

}  // namespace cli
