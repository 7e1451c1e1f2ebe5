// FdSource and FdSink on Windows (mingw-w64): the C run-time's descriptors
// over files opened by their wide-character names, in binary mode. Named
// pipes and devices are read and written as they come (no waits in steps:
// Windows has no poll on them), and a pipe whose reader has gone gives
// EPIPE as on Linux (Windows has no SIGPIPE).
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <string>

#include "calculator/file_io.h"

namespace {

[[noreturn]] void ThrowErrno(int error) { throw FileError(ErrnoMessage(error)); }

// A read or write of at most this many bytes (the run-time counts them in
// an unsigned int).
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// The path as _wopen takes it; an empty name or one with a NUL is no valid
// file name.
const wchar_t* SystemName(const std::filesystem::path& path) {
  const std::wstring& name = path.native();
  if (name.empty() || name.find(L'\0') != std::wstring::npos) throw FileError(kInvalidFilename);
  return name.c_str();
}

// The volume and the file index: the same pair is the same file (a hard
// link or another spelling of its name included).
bool SameFile(int a, int b) {
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  const auto ha = reinterpret_cast<HANDLE>(_get_osfhandle(a));
  const auto hb = reinterpret_cast<HANDLE>(_get_osfhandle(b));
  return ha != INVALID_HANDLE_VALUE && hb != INVALID_HANDLE_VALUE && GetFileInformationByHandle(ha, &x) &&
         GetFileInformationByHandle(hb, &y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
         x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

bool IsFolder(const wchar_t* name) {
  const DWORD attributes = GetFileAttributesW(name);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

// ---- FdSource ----

FdSource::FdSource(const std::filesystem::path& path, Progress* waits) : waits_(waits) {
  const wchar_t* name = SystemName(path);
  if (IsFolder(name)) ThrowErrno(EISDIR);  // as Linux says it (Windows: access denied)
  fd_ = _wopen(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd_ < 0) ThrowErrno(errno);
  struct _stat64 st {};
  if (_fstat64(fd_, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG && st.st_size > 0) {
    size_ = static_cast<std::uint64_t>(st.st_size);
  }
}

FdSource::~FdSource() {
  if (fd_ >= 0) _close(fd_);
}

std::size_t FdSource::Read(char* data, std::size_t size) {
  const int n = _read(fd_, data, static_cast<unsigned>(size < kMaxTransfer ? size : kMaxTransfer));
  if (n < 0) ThrowErrno(errno);
  return static_cast<std::size_t>(n);
}

// ---- FdSink ----

FdSink::FdSink(const std::filesystem::path& path, const FdSource* input, Progress* waits) : waits_(waits) {
  const wchar_t* name = SystemName(path);
  if (IsFolder(name)) ThrowErrno(EISDIR);
  // Opened without _O_TRUNC: the file is emptied only once it is known not
  // to be the input.
  fd_ = _wopen(name, _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd_ < 0) ThrowErrno(errno);
  if (input != nullptr && SameFile(fd_, input->Descriptor())) {
    _close(fd_);
    fd_ = -1;
    throw FileError(kResultIsInput);
  }
  struct _stat64 st {};
  if (_fstat64(fd_, &st) != 0) {
    const int error = errno;
    _close(fd_);
    fd_ = -1;
    ThrowErrno(error);
  }
  regular_ = (st.st_mode & _S_IFMT) == _S_IFREG;
  if (regular_ && st.st_size != 0 && _chsize_s(fd_, 0) != 0) {
    const int error = errno;
    _close(fd_);
    fd_ = -1;
    ThrowErrno(error);
  }
}

FdSink::~FdSink() {
  if (fd_ >= 0) _close(fd_);
}

std::size_t FdSink::Write(const char* data, std::size_t size) {
  const int n = _write(fd_, data, static_cast<unsigned>(size < kMaxTransfer ? size : kMaxTransfer));
  if (n < 0) ThrowErrno(errno == EINVAL ? EPIPE : errno);
  return static_cast<std::size_t>(n);
}

void FdSink::Truncate(std::uint64_t size) noexcept {
  // Best effort: a file that cannot shrink keeps its bytes.
  if (fd_ >= 0 && regular_ && _chsize_s(fd_, static_cast<long long>(size)) != 0) return;
}

void FdSink::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  if (_close(fd) != 0) ThrowErrno(errno);
}
