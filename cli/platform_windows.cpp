// cli/platform.h on Windows (mingw-w64, see cmake/mingw-w64-x86_64.cmake).
#include "cli/platform.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/output.h"

namespace cli {

namespace {

// A read or write of at most this many bytes: the C run-time counts them
// in an unsigned int, ReadFile in a DWORD.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

std::string Utf8(const wchar_t* text) {
  const int wide = static_cast<int>(wcslen(text));
  if (wide == 0) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, wide, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, wide, out.data(), n, nullptr, nullptr);
  return out;
}

UINT old_output_code_page = 0;
UINT old_input_code_page = 0;

void RestoreConsole() {
  if (old_output_code_page != 0) SetConsoleOutputCP(old_output_code_page);
  if (old_input_code_page != 0) SetConsoleCP(old_input_code_page);
}

}  // namespace

void StartProcess(int& argc, char**& argv) {
  // The arguments as the user typed them, whatever the ANSI code page.
  static std::vector<std::string> arguments;
  static std::vector<char*> pointers;
  int n = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n); wide != nullptr) {
    arguments.clear();
    for (int i = 0; i < n; ++i) arguments.push_back(Utf8(wide[i]));
    LocalFree(wide);
    pointers.clear();
    for (std::string& a : arguments) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    argc = n;
    argv = pointers.data();
  }
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // Codes, messages and file names are UTF-8: the console shows them so
  // (and reads typed records so); its own code pages come back at exit.
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) || GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) ||
      GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) {
    old_output_code_page = GetConsoleOutputCP();
    old_input_code_page = GetConsoleCP();
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    std::atexit(RestoreConsole);
  }
  // The run-time writes an unbuffered stream to the console a byte at a
  // time, and the console cannot put a character together from single
  // bytes of UTF-8: a message with a Chinese file name came out as "���".
  // Buffered, each message goes out in one piece (at the latest at exit).
  if (GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode)) std::setvbuf(stderr, nullptr, _IOFBF, 1 << 16);
}

std::filesystem::path PathFromArgument(const std::string& argument) {
  return std::filesystem::path(std::u8string(argument.begin(), argument.end()));
}

int OpenFile(const std::string& argument, int flags, int mode) {
  const std::filesystem::path path = PathFromArgument(argument);
  const int fd = _wopen(path.c_str(), flags, mode);
  if (fd < 0 && errno == EACCES) {
    // A folder: Windows says access denied, Linux (and the message) EISDIR.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) errno = EISDIR;
  }
  return fd;
}

long long ReadSome(int fd, char* data, std::size_t size) {
  const int n = _read(fd, data, static_cast<unsigned>(size < kMaxTransfer ? size : kMaxTransfer));
  if (n < 0 && errno == EINVAL) {
    // A folder given as a file reads as EISDIR, as on Linux.
    struct _stat64 st {};
    if (_fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR) errno = EISDIR;
  }
  return n;
}

long long WriteSome(int fd, const char* data, std::size_t size) {
  const int n = _write(fd, data, static_cast<unsigned>(size < kMaxTransfer ? size : kMaxTransfer));
  if (n < 0) {
    // A write to a pipe fails when its reader has gone (the run-time says
    // EINVAL for ERROR_NO_DATA; wine at times EBADF).
    const DWORD error = GetLastError();
    const bool pipe = GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) == FILE_TYPE_PIPE;
    if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || pipe) {
      // The reader of the pipe has gone ("velmorin-cli ... | more" quit).
      // On Linux SIGPIPE ends the run quietly, status 141 in the shell; so
      // here for stdout, and EPIPE (as on Linux) for any other file.
      if (fd == 1) ExitProcess(141);
      errno = EPIPE;
    }
  }
  return n;
}

// Windows has no pread: ReadFile at an explicit offset reads there, but on
// a handle opened for ordinary reads it also moves the file position, which
// pread leaves alone (the command line reads the start of a file at an
// offset and then on from where it was). So the position is put back, one
// read at a time: the reads themselves are copies from the cache, the work
// on what they read stays parallel.
long long ReadAt(int fd, char* to, std::size_t want, std::uint64_t offset) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  static std::mutex one_at_a_time;
  const std::lock_guard<std::mutex> lock(one_at_a_time);
  LARGE_INTEGER zero{}, position{};
  if (!SetFilePointerEx(handle, zero, &position, FILE_CURRENT)) {
    errno = EIO;
    return -1;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xffffffffu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const BOOL ok = ReadFile(handle, to, static_cast<DWORD>(want < kMaxTransfer ? want : kMaxTransfer), &got, &at);
  const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
  if (!ok) {
    if (error == ERROR_HANDLE_EOF) return 0;
    errno = error == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return -1;
  }
  return static_cast<long long>(got);
}

unsigned UsableCores() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

}  // namespace cli
