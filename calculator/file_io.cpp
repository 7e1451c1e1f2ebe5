#include "calculator/file_io.h"

// FdSource and FdSink here are the POSIX ones; Windows has its own in
// file_io_windows.cpp.
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <string>

std::string ErrnoMessage(int error) {
  switch (error) {
    case ENOENT:
      return kFileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return kFileAccessDenied;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case ENAMETOOLONG:
    case ENOTDIR:
    case EILSEQ:
      return kInvalidFilename;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return kDiskFull;
    default:
      return "I/O error " + std::to_string(error);
  }
}

#ifndef _WIN32
namespace {

[[noreturn]] void ThrowErrno(int error) { throw FileError(ErrnoMessage(error)); }

// The path as the system call takes it; an empty name or one with a NUL
// byte is no valid file name.
const char* SystemName(const std::filesystem::path& path) {
  const std::string& name = path.native();
  if (name.empty() || name.find('\0') != std::string::npos) throw FileError(kInvalidFilename);
  return name.c_str();
}

int OpenRetrying(const char* name, int flags, mode_t mode = 0) {
  for (;;) {
    const int fd = ::open(name, flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// How long one step of a wait on a pipe or device lasts; between two steps
// the command is asked whether to stop.
constexpr int kWaitStepMilliseconds = 100;

// The file at `name` is a socket (open gave ENXIO).
bool IsSocket(const char* name) {
  struct stat st {};
  return ::stat(name, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool IsFifo(const char* name) {
  struct stat st {};
  return ::stat(name, &st) == 0 && S_ISFIFO(st.st_mode);
}

// Throws CommandCancelled if `waits` asks to stop.
void CheckStop(Progress* waits) {
  if (waits != nullptr && waits->StopRequested()) throw CommandCancelled();
}

// Waits until `fd` is ready for `events` (or hung up), in steps that ask
// `waits` whether to stop; without `waits`, for good.
void WaitReady(int fd, short events, Progress* waits) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, waits != nullptr ? kWaitStepMilliseconds : -1);
    if (n > 0) return;  // ready, or an error or hang-up the next call reports
    if (n < 0 && errno != EINTR) ThrowErrno(errno);
    CheckStop(waits);
  }
}

void SetBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// write() on a pipe whose reader has gone raises SIGPIPE, which would end
// the program. The signal is blocked in this thread for the call, and one
// the call raised is taken back, so that the write gives EPIPE instead.
ssize_t WriteWithoutSigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_signal, old_mask, pending;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
  sigemptyset(&pending);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t n = ::write(fd, data, size);
  const int error = errno;
  if (n < 0 && error == EPIPE && !was_pending) {
    const timespec now{0, 0};
    while (sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = error;
  return n;
}

}  // namespace

// ---- FdSource ----

FdSource::FdSource(const std::filesystem::path& path, Progress* waits) : waits_(waits) {
  const char* name = SystemName(path);
  // Without O_NONBLOCK a named pipe would block here until a writer opens it.
  fd_ = OpenRetrying(name, O_RDONLY | O_NONBLOCK);
  if (fd_ < 0) {
    const int error = errno;
    if (error == ENXIO && IsSocket(name)) throw FileError(kSocketFile);
    ThrowErrno(error);
  }
  struct stat st {};
  if (::fstat(fd_, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      // A folder opens for reading but cannot be read; say so before the
      // result file is created.
      ::close(fd_);
      fd_ = -1;
      ThrowErrno(EISDIR);
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0) size_ = static_cast<std::uint64_t>(st.st_size);
    waitable_ = S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode);
  }
  if (!waitable_) SetBlocking(fd_);
}

FdSource::~FdSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t FdSource::Read(char* data, std::size_t size) {
  for (;;) {
    // A pipe with no writer yet reads as its end: wait for bytes or for the
    // writer to close it first.
    if (waitable_) WaitReady(fd_, POLLIN, waits_);
    const ssize_t n = ::read(fd_, data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR && errno != EAGAIN) ThrowErrno(errno);
  }
}

// ---- FdSink ----

FdSink::FdSink(const std::filesystem::path& path, const FdSource* input, Progress* waits) : waits_(waits) {
  const char* name = SystemName(path);
  // Opened without O_TRUNC: the file is emptied only once it is known not to
  // be the input. Without O_NONBLOCK a named pipe would block here until a
  // reader opens it; with it the open fails (ENXIO) until then.
  for (;;) {
    fd_ = OpenRetrying(name, O_WRONLY | O_CREAT | O_NONBLOCK, 0666);
    if (fd_ >= 0) break;
    const int error = errno;
    if (error != ENXIO) ThrowErrno(error);
    if (IsSocket(name)) throw FileError(kSocketFile);
    if (!IsFifo(name)) ThrowErrno(error);
    if (waits == nullptr) {
      fd_ = OpenRetrying(name, O_WRONLY);  // waits for a reader
      if (fd_ < 0) ThrowErrno(errno);
      break;
    }
    CheckStop(waits);
    ::poll(nullptr, 0, kWaitStepMilliseconds / 2);
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    ThrowErrno(error);
  }
  if (input != nullptr) {
    struct stat in {};
    if (::fstat(input->Descriptor(), &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino) {
      ::close(fd_);
      fd_ = -1;
      throw FileError(kResultIsInput);
    }
  }
  regular_ = S_ISREG(st.st_mode);
  waitable_ = S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode);
  if (!waitable_) SetBlocking(fd_);
  if (regular_ && st.st_size != 0 && ::ftruncate(fd_, 0) != 0) {
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    ThrowErrno(error);
  }
}

FdSink::~FdSink() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t FdSink::Write(const char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = waitable_ ? WriteWithoutSigpipe(fd_, data, size) : ::write(fd_, data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EAGAIN) {
      WaitReady(fd_, POLLOUT, waits_);  // a full pipe: wait for room
    } else if (errno != EINTR) {
      ThrowErrno(errno);
    }
  }
}

void FdSink::Truncate(std::uint64_t size) noexcept {
  if (fd_ >= 0 && regular_) {
    // Best effort: a file that cannot shrink keeps its bytes. (A cast to
    // void does not silence _FORTIFY_SOURCE's warn_unused_result.)
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return;
  }
}

void FdSink::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  // The descriptor is released even when close reports an error (Linux);
  // EINTR is not retried for that reason.
  if (::close(fd) != 0 && errno != EINTR) ThrowErrno(errno);
}
#endif  // _WIN32

// ---- memory ----

std::size_t MemorySource::Read(char* data, std::size_t size) {
  const std::size_t n = std::min(size, bytes_.size() - pos_);
  if (n != 0) std::memcpy(data, bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

std::size_t StringSink::Write(const char* data, std::size_t size) {
  out_.append(data, size);
  return size;
}

void StringSink::Truncate(std::uint64_t size) noexcept {
  const std::uint64_t have = out_.size() - base_;
  if (size < have) out_.resize(base_ + static_cast<std::size_t>(size));
}

// ---- BufferedReader ----

BufferedReader::BufferedReader(ByteSource& source, std::size_t capacity)
    : source_(source),
      capacity_(std::max<std::size_t>(capacity, 1)),
      buffer_(new char[capacity_]),
      pos_(buffer_.get()),
      end_(buffer_.get()) {}

bool BufferedReader::Refill() {
  base_ += static_cast<std::uint64_t>(end_ - buffer_.get());
  pos_ = end_ = buffer_.get();
  const std::size_t n = source_.Read(buffer_.get(), capacity_);
  end_ = buffer_.get() + std::min(n, capacity_);
  return n != 0;
}

// ---- LineWriter ----

LineWriter::LineWriter(ByteSink& sink, std::size_t capacity)
    : sink_(sink),
      capacity_(std::max<std::size_t>(capacity, kMinLineWriterCapacity)),
      buffer_(new char[capacity_]),
      pos_(buffer_.get()),
      limit_(buffer_.get() + capacity_) {}

namespace {

// The offset just after the last CR LF among the first `taken` bytes of
// `data`, which start at stream offset `start`; 0 if there is none. Line
// pieces hold no CR, so every CR LF is a line end.
std::uint64_t LastLineEnd(const char* data, std::size_t taken, std::uint64_t start) {
  for (std::size_t i = taken; i >= 2; --i) {
    if (data[i - 1] == '\n' && data[i - 2] == '\r') return start + i;
  }
  return 0;
}

}  // namespace

void LineWriter::WriteAll(const char* data, std::size_t size) {
  const std::uint64_t start = written_;
  std::size_t done = 0;
  try {
    while (done < size) {
      const std::size_t n = sink_.Write(data + done, size - done);
      if (n == 0) throw FileError(kDiskFull);
      const std::size_t taken = std::min(n, size - done);
      written_ += taken;
      done += taken;
    }
  } catch (...) {
    failed_ = true;
    safe_ = std::max(safe_, LastLineEnd(data, done, start));
    throw;
  }
  if (committed_ <= written_) {
    safe_ = committed_;
  } else {
    safe_ = std::max(safe_, LastLineEnd(data, done, start));
  }
}

void LineWriter::Drain() {
  const char* start = buffer_.get();
  const auto size = static_cast<std::size_t>(pos_ - start);
  // On a failure the bytes the sink did not take are dropped; Abandon()
  // knows the last line end the sink holds.
  pos_ = buffer_.get();
  WriteAll(start, size);
}

void LineWriter::PutSlow(const char* data, std::size_t size) {
  Drain();
  if (size <= capacity_) {
    std::memcpy(pos_, data, size);
    pos_ += size;
  } else {
    WriteAll(data, size);
  }
}

void LineWriter::Flush() { Drain(); }

bool LineWriter::Abandon() noexcept {
  bool ok = true;
  if (!failed_ && committed_ > written_) {
    // Whole lines still in the buffer (committed_ lies within it): write
    // them out, leaving the partial line after them.
    try {
      WriteAll(buffer_.get(), static_cast<std::size_t>(committed_ - written_));
    } catch (...) {
      ok = false;
    }
  }
  pos_ = buffer_.get();
  const std::uint64_t keep = failed_ ? safe_ : committed_;
  if (keep < written_) {
    sink_.Truncate(keep);
    written_ = keep;
  }
  committed_ = safe_ = written_;
  return ok;
}
